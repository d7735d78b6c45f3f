// The README's trial in the real window, with one account, against the stand-ins that
// scripts/start.sh --mocks starts: sign in, create an instance with the creation
// dialog's defaults and play it; install the data pack into the world its first start
// made; on the friends page register, add the seeded friend "Alex" and link the
// Minecraft account; join Alex's invite; install the pack Alex shares; share an
// instance of one's own; and import the .mrpack file the stand-ins place through the
// file chooser. No step may end where the trial cannot go on.
//
// Every service is a loopback stand-in: quarrytide-mocks for sign-in, game files, Java,
// Fabric and the content platforms, and the online service stand-in with the friend
// "Alex" (`demo`) on the game version the stand-ins serve, as start.sh runs it.
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_MOCKS, QT_E2E_ARTIFACTS,
// DISPLAY and a D-Bus session with an unlocked Secret Service.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { join } from "node:path";
import { startService } from "../../ui/tests/service/server.mjs";
import { button, consoleLine, dialog, field, heading, literal, nav, openWindowWithMocks, pickFile, recorder, signIn, testId } from "./player.mjs";

const artifacts = process.env.QT_E2E_ARTIFACTS;
// The game version the stand-ins serve, and what start.sh --mocks hands the window.
const VERSION = "1.21.11";
const CURSEFORGE_KEY = "quarrytide-mocks-curseforge-key";
const MINE = `${VERSION} Fabric`;
const ALEX_PACK = "Hafenbau mit Alex";

let window, s, service;

const { screenshot, step } = recorder(() => s, artifacts, "e2e-trial");

const toast = (text) => `//*[@role='status']//*[contains(normalize-space(.), ${literal(text)})]`;
const noError = async () => assert.equal(await s.find("//*[@role='alert']"), null, "no error banner");
const loginForm = testId("service-login");
const userRow = (name) => `${testId("user-row")}[.//p[normalize-space(.)=${literal(name)}]]`;
const packRow = (name) => `${testId("pack-row")}[.//span[normalize-space(.)=${literal(name)}]]`;
const packScope = (label) => `${testId("shared-packs")}${button(label)}`;
const contentRow = (name) => `${testId("content-entry")}[.//*[@data-testid='content-name' and normalize-space(.)=${literal(name)}]]`;
const friendsNav = `//nav//button[starts-with(normalize-space(.), 'Freunde')]`;
const inviteToast = `//div[contains(@class,'fixed')]${testId("invite-card")}`;
const inviteCard = `${testId("invite-list")}${testId("invite-card")}`;
const hitCard = (title) => `${testId("hit-card")}[.//button[normalize-space(.)=${literal(title)}]]`;

before(async () => {
  service = await startService({ demo: true, demoVersion: VERSION, lifetimeMs: 19 * 60_000 });
  window = await openWindowWithMocks({ env: { QUARRYTIDE_API_URL: service.url, QUARRYTIDE_CURSEFORGE_API_KEY: CURSEFORGE_KEY } });
  s = window.s;
});

after(async () => {
  await window?.close();
  await service?.close();
});

step("sign in, create an instance with the dialog's defaults, and play it", async () => {
  await signIn(s);
  await s.click(nav("Instanzen"));
  await s.click(button("Erste Instanz erstellen"));
  const create = dialog("Neue Instanz");
  await s.element(create);
  // Fabric and the newest version the stand-ins serve, with the loader version preselected.
  await s.element(`${create}//select[@aria-label='Fabric-Version']`, 30_000);
  assert.equal(await s.value(`${create}//select[@aria-label='Minecraft-Version']`), VERSION);
  await s.click(`${create}${button("Erstellen & installieren")}`);
  await s.element(heading(MINE));
  await s.element(`${testId("instance-header")}${button("Spielen")}`, 180_000);
  await s.click(`//main${button("Konsole")}`);
  await s.click(`${testId("instance-header")}${button("Spielen")}`);
  await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"), 180_000);
  await noError();
});

step("the first start made a world, and the data pack 'Terraced Villages' installs into it", async () => {
  await s.click(nav("Entdecken"));
  await s.element(heading("Entdecken"));
  await s.click(`//*[@role='group' and @aria-label='Inhaltstypen']${button("Datapacks")}`);
  await s.click(`//*[@role='group' and @aria-label='Plattform']${button("Modrinth")}`);
  await s.type("//main//input[@type='search']", "terraced");
  // The answer to this text, not the list before it, which may hold the same hit.
  await s.element(`${testId("result-count")}[normalize-space(.)='1 Ergebnisse']`, 30_000);
  await s.element(`${testId("hit-list")}[@aria-busy='false']`);
  await s.click(`${hitCard("Terraced Villages")}${button("Hinzufügen")}`);
  const install = dialog("Terraced Villages");
  await s.element(install);
  await s.click(`${install}//*[@role='option'][contains(., ${literal(MINE)})]`);
  // The world the game made on its first start, chosen as the only one.
  await s.element(`${install}//select[@aria-label='Welt']`, 30_000);
  assert.equal(await s.value(`${install}//select[@aria-label='Welt']`), "New World");
  await s.element(`${install}${testId("install-check")}[@data-state='ok']`, 30_000);
  await s.click(`${install}${button("Installieren")}`);
  await s.gone(install);
  await s.element(toast(`"Terraced Villages" wurde in`), 60_000);
  await noError();
  await s.click(nav("Instanzen"));
  await s.click(`${testId("instance-card")}[contains(., ${literal(MINE)})]`);
  await s.element(heading(MINE));
  await s.click(`//main${button("Inhalte")}`);
  await s.element(contentRow("Terraced Villages"), 30_000);
  await screenshot("e2e-trial-data-pack-installed.png");
});

step("register online, add Alex, who is a friend at once, and link the Minecraft account", async () => {
  await s.click(friendsNav);
  await s.click(`${loginForm}${button("Registrieren")}`);
  await s.type(`${loginForm}${field("Name")}`, "Steve");
  await s.type(`${loginForm}${field("Passwort")}`, "geheim-1234");
  await s.type(`${loginForm}${field("Passwort wiederholen")}`, "geheim-1234");
  await s.click(`${loginForm}${button("Konto erstellen")}`);
  await s.element(`${testId("service-user")}[normalize-space(.)='Steve']`, 30_000);

  await s.type("//input[@placeholder='Name eines Freundes']", "Alex");
  await s.click(button("Hinzufügen"));
  await s.element(`${testId("friends-list")}${userRow("Alex")}`, 30_000);
  await s.element(`${userRow("Alex")}//*[@data-testid='status-dot' and @data-online='true']`);

  const hint = testId("link-hint");
  await s.element(`${hint}[contains(., 'Steve')]`);
  await s.click(`${hint}${button("Verknüpfen")}`);
  await s.element(toast("Minecraft-Konto Steve verknüpft."));
  await s.gone(hint);
  await noError();
});

step("Alex's invite, joined from the list, makes 'Mit Alex spielen', starts it with the address, and takes its toast along", async () => {
  // Alex invites new friends a few seconds after the friendship.
  await s.element(`${inviteCard}[contains(., 'Alex lädt dich auf einen Server ein')]`, 30_000);
  await s.element(inviteToast);
  await s.click(`${inviteCard}${button("Beitreten")}`);
  await s.element(heading("Mit Alex spielen"), 60_000);
  await s.gone(inviteToast);
  await s.click(`//main${button("Konsole")}`);
  await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"), 240_000);
  await s.element(consoleLine("ARG 127.0.0.1:25565"));
  await noError();
});

step("the pack Alex shares installs as an instance of its own, every mod fetched", async () => {
  await s.click(friendsNav);
  const row = packRow(ALEX_PACK);
  await s.element(`${row}[contains(., 'von Alex · ${VERSION} Fabric · 4 Inhalte')]`, 30_000);
  await s.click(`${row}${button("Installieren")}`);
  await s.element(toast(`"${ALEX_PACK}" wird installiert …`));
  await s.element(heading(ALEX_PACK), 300_000);
  await s.element(toast(`Modpack "${ALEX_PACK}" ist bereit.`));
  await noError();
  await s.element(`${testId("instance-header")}${button("Spielen")}`, 60_000);
  await s.click(`//main${button("Inhalte")}`);
  for (const name of ["Harbor Cranes", "Harbor Lib", "Tidal Config", "Lantern Lights"]) await s.element(contentRow(name), 30_000);
  await screenshot("e2e-trial-friend-pack-installed.png");
});

step("an instance of one's own, shared with 'Teilen', is listed as one's own", async () => {
  await s.click(nav("Instanzen"));
  await s.click(`${testId("instance-card")}[contains(., ${literal(MINE)})]`);
  await s.element(heading(MINE));
  await s.click(`${testId("instance-header")}//button[@title='Teilen']`);
  const share = dialog("Instanz teilen");
  await s.element(share);
  await s.click(`${share}${button("Teilen")}`);
  await s.element(toast(`"${MINE}" ist jetzt geteilt.`), 60_000);
  await s.gone(share);
  await s.click(friendsNav);
  await s.click(packScope("Meine"));
  await s.element(`${packRow(MINE)}[contains(., 'von dir')]`, 30_000);
  await screenshot("e2e-trial-shared-packs.png");
  assert.deepEqual(await service.control.violations(), []);
  await noError();
});

step("the .mrpack file the stand-ins place is picked in the file chooser and imported", async () => {
  const packFile = join(window.home, "modpack-files", "harbor-builders-0.3.0.mrpack");
  assert.ok(existsSync(packFile), `the stand-ins place ${packFile}`);
  await s.click(nav("Instanzen"));
  await pickFile(s, button("Modpack-Datei"), packFile);
  // The pack's instance is named after the pack and its version.
  await s.element(toast('Modpack "Harbor Builders 0.3.0" ist bereit.'), 300_000);
  await noError();
  await s.click(`${testId("instance-card")}[contains(., 'Harbor Builders 0.3.0')]`);
  await s.element(heading("Harbor Builders 0.3.0"));
  await s.click(`//main${button("Inhalte")}`);
  // A pack read from a file names its files, as they came without a platform's records.
  for (const name of ["fabric-api-0.139.4+1.21.11.jar", "harbor-cranes-2.2.0.jar", "harbor-lib-4.0.1.jar", "tidal-config-1.3.2.jar"]) {
    await s.element(contentRow(name), 30_000);
  }
  await screenshot("e2e-trial-pack-file-imported.png");
});

step("nothing on the way ran into the content security policy", async () => {
  assert.deepEqual(await s.violations(), []);
});
