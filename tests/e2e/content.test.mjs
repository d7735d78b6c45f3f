// Content in the real window, against the real back end, on a German desktop:
// a Fabric instance of 1.21.11 gets "Harbor Cranes" from the browse page's
// project page with the two mods it needs, shows them in its content tab,
// where one is switched off and one removed; a modpack from the browse page
// becomes an instance of its own; and CurseForge's "Deepslate Drills", whose
// file the platform withholds from launchers, opens the manual downloads
// window and is taken from the Downloads folder once the file lands there.
// A project whose description poses as the launcher stays inside its box.
//
// Every service is the loopback stand-in of quarrytide-mocks (game files,
// Java, sign-in, Fabric, and Modrinth, CurseForge and Hangar with their
// download hosts). The CurseForge stand-in wants its key, which the window
// gets the way scripts/start.sh --mocks hands it over; the withheld file's
// bytes lie where the stand-ins wrote them, next to the endpoints file.
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_MOCKS, QT_E2E_ARTIFACTS,
// DISPLAY and a D-Bus session with an unlocked Secret Service.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { copyFileSync, mkdirSync, readdirSync, renameSync } from "node:fs";
import { join } from "node:path";
import {
  answerQuestion,
  button,
  dialog,
  field,
  heading,
  literal,
  nav,
  openWindowWithMocks,
  recorder,
  signIn,
  testId,
} from "./player.mjs";

const artifacts = process.env.QT_E2E_ARTIFACTS;
// The key the CurseForge stand-in expects (see scripts/start.sh --mocks).
const CURSEFORGE_KEY = "quarrytide-mocks-curseforge-key";
const INSTANCE = "Hafen Welt";
// How many Fabric mods for 1.21.11 the stand-ins find on Modrinth and CurseForge together:
// for "harbor", and for no text at all.
const HARBOR_MODS = 2;
const ALL_MODS = 19;

let window, s;

const { screenshot, step } = recorder(() => s, artifacts, "e2e-content");

// What the player sees of the browse page, the install dialog and the content tab.
const typeTab = (label) => `//*[@role='group' and @aria-label='Inhaltstypen']${button(label)}`;
const platformTab = (label) => `//*[@role='group' and @aria-label='Plattform']${button(label)}`;
const searchField = "//main//input[@type='search']";
const hitCard = (title) => `${testId("hit-card")}[.//button[normalize-space(.)=${literal(title)}]]`;
const toast = (text) => `//*[@role='status']//*[contains(normalize-space(.), ${literal(text)})]`;
const contentRow = (name) => `${testId("content-entry")}[.//*[@data-testid='content-name' and normalize-space(.)=${literal(name)}]]`;
const downloadsWindow = dialog("Manuelle Downloads von CurseForge");
const noError = async () => assert.equal(await s.find("//*[@role='alert']"), null, "no error banner");

const resultCount = (n) => `${testId("result-count")}[normalize-space(.)=${literal(`${n} Ergebnisse`)}]`;
const settledList = `${testId("hit-list")}[@aria-busy='false']`;

// Searches the browse page for a type and text and waits until the search for that
// text has answered (its result count, `count`, shows): the list of the empty search
// before it may hold the same hit, and a click on that one would land as the list is
// replaced.
async function search(type, text, hit, count, platform = "Alle") {
  await s.click(nav("Entdecken"));
  await s.element(heading("Entdecken"));
  await s.click(typeTab(type));
  await s.click(platformTab(platform));
  await s.type(searchField, text);
  await s.element(resultCount(count), 30_000);
  await s.element(settledList);
  await s.element(hitCard(hit));
}

// The download counts of the listed hits, as the cards show them ("912 Tsd.", "2,3 Mio."):
// the figure beside the download icon (the install button carries the same icon).
async function listedDownloads() {
  const texts = await s.execute(`return [...document.querySelectorAll('[data-testid="hit-card"] span > .lucide-download')]
    .map((icon) => icon.parentElement.textContent);`);
  return texts.map((text) => {
    const [, number, unit = ""] = /^([\d.,]+)\s*(Tsd\.|Mio\.|Mrd\.)?$/.exec(text.trim());
    const factor = { "": 1, "Tsd.": 1e3, "Mio.": 1e6, "Mrd.": 1e9 }[unit];
    return Number(number.replace(/\./g, "").replace(",", ".")) * factor;
  });
}

// Opens the instance's page on its content tab and waits for the list.
async function openContentTab(name) {
  await s.click(nav("Instanzen"));
  await s.click(`${testId("instance-card")}[contains(., ${literal(name)})]`);
  await s.element(heading(name));
  await s.click(`//main${button("Inhalte")}`);
  await s.element(testId("content-tab"));
}

before(async () => {
  window = await openWindowWithMocks({ env: { QUARRYTIDE_CURSEFORGE_API_KEY: CURSEFORGE_KEY } });
  s = window.s;
});

after(async () => {
  await window?.close();
});

step("sign in and create a Fabric instance of 1.21.11; it installs", async () => {
  await signIn(s);
  await s.click(nav("Instanzen"));
  await s.click(button("Erste Instanz erstellen"));
  const create = dialog("Neue Instanz");
  await s.element(create);
  await s.click(`${create}${button("Fabric")}`);
  await s.choose(`${create}//select[@aria-label='Minecraft-Version']`, "1.21.11", 30_000);
  const loaderVersion = `${create}//select[@aria-label='Fabric-Version']`;
  await s.element(loaderVersion, 30_000);
  assert.notEqual(await s.value(loaderVersion), "");
  await s.type(`${create}${field("Name")}`, INSTANCE);
  await s.click(`${create}${button("Erstellen & installieren")}`);
  await s.element(heading(INSTANCE));
  await s.element(`${testId("instance-header")}${button("Spielen")}`, 180_000);
  await noError();
});

step("browse mods, open Harbor Cranes and install it with what it needs", async () => {
  await search("Mods", "harbor", "Harbor Cranes", HARBOR_MODS);
  await s.element(hitCard("Harbor Lib"));
  await screenshot("e2e-content-browse.png");

  await s.click(`${hitCard("Harbor Cranes")}//button[normalize-space(.)='Harbor Cranes']`);
  const page = testId("project-page");
  await s.element(`${page}//h1[normalize-space(.)='Harbor Cranes']`);
  await s.element(`${page}//*[contains(., 'Dockside cranes')]`);
  await screenshot("e2e-content-project.png");

  await s.click(`${page}${button("Installieren")}`);
  const install = dialog("Harbor Cranes");
  await s.element(install);
  await s.click(`${install}//*[@role='option'][contains(., ${literal(INSTANCE)})]`);
  await s.element(`${install}${testId("install-check")}[@data-state='ok']`, 30_000);
  await screenshot("e2e-content-install-dialog.png");
  await s.click(`${install}${button("Installieren")}`);
  await s.gone(install);
  await s.element(toast(`"Harbor Cranes" wurde in "${INSTANCE}" installiert (inkl. 2 Abhängigkeit(en)).`), 60_000);
  await noError();
});

step("the content tab lists the mod and its dependencies; one is switched off, one removed", async () => {
  await openContentTab(INSTANCE);
  for (const name of ["Harbor Cranes", "Harbor Lib", "Tidal Config"]) await s.element(contentRow(name), 30_000);
  await screenshot("e2e-content-tab.png");

  const libSwitch = `${contentRow("Harbor Lib")}//button[@role='switch']`;
  await s.element(`${libSwitch}[@aria-checked='true']`);
  await s.click(libSwitch);
  // The tab shows what the back end lists after the change.
  await s.element(`${libSwitch}[@aria-checked='false']`, 30_000);

  await s.click(`${contentRow("Tidal Config")}//button[@aria-label='Tidal Config entfernen']`);
  assert.equal(await answerQuestion(s, "Inhalt entfernen", "Entfernen"), '"Tidal Config" entfernen?');
  await s.gone(contentRow("Tidal Config"), 30_000);
  await s.element(contentRow("Harbor Cranes"));
  await s.element(`${contentRow("Harbor Lib")}//button[@role='switch' and @aria-checked='false']`);
  await noError();
});

step("a modpack from the browse page becomes an instance of its own", async () => {
  await search("Modpacks", "harbor builders", "Harbor Builders", 1);
  await s.click(`${hitCard("Harbor Builders")}${button("Installieren")}`);
  // The pack is installed, instance and all, before the question comes; it says so.
  await s.element(dialog("Modpack installiert"), 240_000);
  await s.element(toast('Modpack "Harbor Builders'));
  const question = await answerQuestion(s, "Modpack installiert", "Öffnen");
  assert.match(question, /^"Harbor Builders.*" ist installiert\. Jetzt öffnen\?$/);
  const packHeading = "//h1[starts-with(normalize-space(.), 'Harbor Builders')]";
  await s.element(packHeading);
  await s.element(`${testId("instance-header")}${button("Spielen")}`, 60_000);
  await s.click(`//main${button("Inhalte")}`);
  // A pack's files are listed by their file names.
  for (const file of ["harbor-cranes-2.2.0.jar", "harbor-lib-4.0.1.jar", "tidal-config-1.3.2.jar", "fabric-api-0.139.4+1.21.11.jar"])
    await s.element(`${testId("content-entry")}[.//*[@data-testid='content-name' and normalize-space(.)=${literal(file)}]]`, 30_000);
  await noError();
});

step("sorted by downloads, the page of both platforms lists the most downloaded first", async () => {
  await search("Mods", "", "Fabric API", ALL_MODS);
  await s.choose("//main//select[@aria-label='Sortierung']", "downloads");
  // The list as it stands once the sorted search has answered.
  const downloads = await s.poll(
    "the listed hits in the order of their downloads",
    async () => {
      if ((await s.find(settledList)) === null) return null;
      const listed = await listedDownloads();
      return listed.length > 10 && listed.every((n, i) => i === 0 || listed[i - 1] >= n) ? listed : null;
    },
    30_000,
  );
  assert.ok(downloads.length > 10);
  await noError();
});

step("a withheld CurseForge mod opens the manual downloads window and is taken from the Downloads folder", async () => {
  await search("Mods", "deepslate", "Deepslate Drills", 1, "CurseForge");
  await s.click(`${hitCard("Deepslate Drills")}${button("Hinzufügen")}`);
  const install = dialog("Deepslate Drills");
  await s.element(install);
  await s.click(`${install}//*[@role='option'][contains(., ${literal(INSTANCE)})]`);
  await s.element(`${install}${testId("install-check")}[@data-state='ok']`, 30_000);
  await s.click(`${install}${button("Installieren")}`);

  await s.element(downloadsWindow, 60_000);
  const row = `${downloadsWindow}${testId("blocked-file")}[contains(., 'deepslate-drills-fabric-1.21.11-3.2.0.jar')]`;
  await s.element(row);
  await s.element(`${downloadsWindow}//*[normalize-space(.)='0 / 1 erledigt']`);
  await screenshot("e2e-content-manual-downloads.png");

  // The player downloads the file in the browser: it appears whole in ~/Downloads.
  const withheld = join(window.home, "withheld-files");
  const [fileName] = readdirSync(withheld);
  assert.equal(fileName, "deepslate-drills-fabric-1.21.11-3.2.0.jar");
  const downloads = join(window.home, "Downloads");
  mkdirSync(downloads, { recursive: true });
  copyFileSync(join(withheld, fileName), join(downloads, `${fileName}.part`));
  renameSync(join(downloads, `${fileName}.part`), join(downloads, fileName));

  await s.element(`${downloadsWindow}//*[normalize-space(.)='1 / 1 erledigt']`, 30_000);
  await s.element(`${row}//*[@aria-label='Erledigt']`);
  await screenshot("e2e-content-manual-downloads-done.png");
  await s.click(`${downloadsWindow}${button("Fertig")}`);
  await s.gone(downloadsWindow, 30_000);

  await openContentTab(INSTANCE);
  await s.element(contentRow("Deepslate Drills"), 30_000);
  await noError();
});

step("a description that poses as the launcher stays inside its box on the project page", async () => {
  await search("Mods", "Notice Boards", "Notice Boards", 1);
  await s.click(`${hitCard("Notice Boards")}${button("Notice Boards")}`);
  await s.element(heading("Notice Boards"));
  await s.element("//*[contains(@class, 'rich')]//a[normalize-space(.)='Weiter zur Installation']", 30_000);
  const seen = await s.execute(`
    const box = document.querySelector(".rich");
    const inside = (x, y) => box.contains(document.elementFromPoint(x, y));
    return {
      corners: [inside(4, 4), inside(innerWidth - 4, 4), inside(4, innerHeight - 4), inside(innerWidth - 4, innerHeight - 4)],
      ran: window.__hostile ?? null,
      marked: box.querySelectorAll("[class], [id], [onclick], script").length,
      autoplay: [...box.querySelectorAll("video")].map((video) => video.autoplay),
      heading: inside(document.querySelector("h1").getBoundingClientRect().x + 2, document.querySelector("h1").getBoundingClientRect().y + 2),
    };`);
  assert.deepEqual(seen, { corners: [false, false, false, false], ran: null, marked: 0, autoplay: [false], heading: false });
  await screenshot("e2e-project-hostile-markup.png");
  await noError();
});

step("nothing on the way ran into the content security policy", async () => {
  assert.deepEqual(await s.violations(), []);
});
