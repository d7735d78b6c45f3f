import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answerQuestion, saveScreenshot, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
import { instance, instances, releaseVersions } from "./data.mjs";
import {
  entitycullingForgeVersion,
  fabricApiDetails,
  fabricApiHit,
  fancyglowHit,
  hitOf,
  jeiBlockedVersion,
  jeiHit,
  lithiumHit,
  nucledoomVersionList,
  searchResult,
  serveImages,
  version,
} from "./content.mjs";

const suite = useBrowser();

/** Opens the app on the browse page; `bind` = [instance id, type] opens it for an instance. */
async function openBrowse({ replies = {}, bind = null, broken = [], clockAt = null } = {}) {
  const app = await suite.open({
    clockAt,
    replies: {
      versions_minecraft: { ok: releaseVersions },
      content_categories: { ok: [{ id: "optimization", name: "Optimierung" }, { id: "library", name: "Bibliothek" }] },
      content_search: { ok: searchResult([fabricApiHit, jeiHit, lithiumHit]) },
      instances_list: { ok: instances },
      ...replies,
    },
    beforeLoad: (page) => serveImages(page, { broken }),
  });
  if (bind) {
    await app.waitForCalls("instances_list", 1);
    await app.page.getByRole("navigation").getByRole("button", { name: "Instanzen", exact: true }).waitFor();
    await app.page.waitForFunction(() => window.__bridge.hooks?.browseFor);
    await app.browseFor(bind[0], bind[1]);
  } else {
    await app.nav("Entdecken").click();
  }
  await app.page.getByRole("heading", { level: 1, name: "Entdecken" }).waitFor();
  return app;
}

const main = (page) => page.getByRole("main");
const typeTab = (page, name) => page.getByRole("group", { name: "Inhaltstypen" }).getByRole("button", { name, exact: true });
const platformButton = (page, name) => page.getByRole("group", { name: "Plattform" }).getByRole("button", { name, exact: true });
const cards = (page) => page.getByTestId("hit-card");
/** The info toast's look and the name of the sign it carries. */
const toastLook = (page) =>
  page.getByRole("status").filter({ has: page.getByTestId("info-text") }).evaluate((toast) => ({
    look: toast.getAttribute("data-look"),
    sign: [...toast.querySelector('[data-testid="toast-sign"]').classList].find((name) => name.startsWith("lucide-")),
  }));
const card = (page, title) => cards(page).filter({ hasText: title });
const lastOf = (list) => list[list.length - 1];
/** The search answer with every hit of one content type, as the back end answers a search for it. */
const hitsOfType = (type, hits = [fabricApiHit, jeiHit, lithiumHit]) => ({ ok: searchResult(hits.map((hit) => ({ ...hit, projectType: type }))) });
/** The names in a list of instance buttons (the first line is the icon's letter). */
const instanceNames = async (locator) => (await locator.allInnerTexts()).map((text) => text.split("\n")[1]);

// Everything a hostile description could try: script, handlers, script links, frames,
// styles and form controls.
const hostileBody = `<h2 id="features">Funktionen</h2>
<p>Schnell <b>und</b> sicher.</p>
<script>window.__pwned = "script"</script>
<img alt="shot" src="https://cdn.modrinth.com/data/P7dR8mSH/images/shot.png" onerror="window.__pwned = 'onerror'">
<img alt="local" src="file:///etc/passwd" onerror="window.__pwned = 'onerror2'">
<p><a href="javascript:window.__pwned='link'">Skript-Link</a>
<a href="https://github.com/FabricMC/fabric" target="_blank">GitHub</a>
<a href="#features">Anker</a>
<a href="/wiki/page">relativ</a>
<a href="data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;">data</a>
<a href="mailto:someone@example.org">Mail</a></p>
<iframe src="https://www.youtube.com/embed/x" onload="window.__pwned = 'iframe'"></iframe>
<style>body { display: none }</style>
<p style="position: fixed; inset: 0; background: red">gestylt</p>
<form action="https://evil.example/"><input name="q" autofocus onfocus="window.__pwned = 'focus'"><button>Senden</button></form>
<svg><a href="javascript:window.__pwned='svg'"><text>SVG</text></a></svg>
<details open ontoggle="window.__pwned = 'toggle'"><summary>Mehr</summary>Text</details>`;

describe("project descriptions and changelogs", () => {
  it("render hostile HTML without script, handlers, styles, frames or form controls, and open only web links outside", async () => {
    const app = await openBrowse({
      replies: {
        content_project: { ok: { ...fabricApiDetails, body: hostileBody, bodyFormat: "html" } },
        content_versions: { ok: [jeiBlockedVersion] },
        content_changelog: {
          ok: `<p>Siehe <a href="HTTPS://www.curseforge.com/minecraft/mc-mods/jei/files">Dateien</a>, <a href="#top">oben</a> und <a href="notes.html">Notizen</a>.</p><img src="x" onerror="window.__pwned = 'changelog'">`,
        },
        "plugin:opener|open_url": { ok: null },
      },
    });
    try {
      const { page } = app;
      const startUrl = page.url();
      await card(page, "Fabric API").click();
      const rich = page.locator(".rich");
      await rich.getByRole("heading", { name: "Funktionen" }).waitFor();

      for (const selector of ["script", "iframe", "style", "form", "input", "button", "[style]", "[onerror]", "[onload]", "[onfocus]", "[ontoggle]", "[target]"]) {
        assert.equal(await rich.locator(selector).count(), 0, selector);
      }
      assert.equal(await rich.locator('img[alt="shot"]').getAttribute("src"), "https://cdn.modrinth.com/data/P7dR8mSH/images/shot.png");
      assert.equal(await rich.locator('img[alt="local"]').getAttribute("src"), null);
      const link = (text) => rich.getByText(text, { exact: true });
      for (const text of ["Skript-Link", "data"]) {
        const href = (await link(text).getAttribute("href")) ?? "";
        assert.doesNotMatch(href, /^(javascript|data):/i, text);
      }
      assert.equal(await rich.getAttribute("class"), "rich select-text");

      // Only the web link leaves, through the opener; nothing navigates the window.
      for (const text of ["Skript-Link", "Anker", "relativ", "data", "Mail"]) await link(text).click();
      await rich.locator("svg a").dispatchEvent("click");
      assert.deepEqual(await app.callsOf("plugin:opener|open_url"), []);
      await link("GitHub").click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 1), [{ url: "https://github.com/FabricMC/fabric" }]);

      // A changelog loaded on demand gets the same treatment.
      await page.getByRole("button", { name: "Versionen (1)" }).click();
      const row = page.getByTestId("version-row");
      await row.getByRole("button", { name: "Changelog" }).click();
      const changelogLink = (text) => row.getByTestId("changelog").getByText(text, { exact: true });
      await changelogLink("Dateien").waitFor();
      assert.equal(await row.getByTestId("changelog").locator("img[onerror]").count(), 0);
      await changelogLink("oben").click();
      await changelogLink("Notizen").click();
      await changelogLink("Dateien").click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 2), [
        { url: "https://github.com/FabricMC/fabric" },
        { url: "HTTPS://www.curseforge.com/minecraft/mc-mods/jei/files" },
      ]);
      // Closing and opening the drawer again does not ask again.
      await row.getByRole("button", { name: "Changelog" }).click();
      await row.getByRole("button", { name: "Changelog" }).click();
      await changelogLink("Dateien").waitFor();
      assert.equal((await app.callsOf("content_changelog")).length, 1);

      assert.equal(await page.evaluate(() => window.__pwned), undefined);
      assert.equal(page.url(), startUrl);
      assert.equal(await page.locator("body").isVisible(), true);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});

describe("browse page search", () => {
  it("searches with the chosen type, platform, filters, sort and text, and pages through the result", async () => {
    const missingKey =
      'CurseForge: Kein CurseForge-API-Key konfiguriert. Trage ihn als "curseforgeApiKey" in /home/spieler/.config/app.quarrytide.launcher/config.json ein (oder setze QUARRYTIDE_CURSEFORGE_API_KEY) und starte QUARRYTIDE neu.';
    const app = await openBrowse({
      broken: [lithiumHit.iconUrl],
      replies: {
        content_search: {
          ok: searchResult([fabricApiHit, jeiHit, lithiumHit, hitOf({ id: "untitled", title: "", iconUrl: null })], {
            total: 45,
            warnings: [missingKey, "Modrinth: Modrinth-Suche: zu viele Anfragen – bitte kurz warten und erneut versuchen."],
          }),
        },
      },
    });
    try {
      const { page } = app;
      const searches = () => app.callsOf("content_search").then((calls) => calls.map((call) => call.query));
      await cards(page).first().waitFor();
      assert.deepEqual(await searches(), [
        { platform: "all", projectType: "modpack", query: "", gameVersion: null, loader: null, category: null, sort: "relevance", page: 0, pageSize: 20 },
      ]);
      assert.deepEqual(await app.callsOf("versions_minecraft"), [{ includeSnapshots: false }]);
      assert.deepEqual(await app.callsOf("content_categories"), [{ platform: "all", projectType: "modpack" }]);
      assert.equal(await cards(page).count(), 4);
      const fabric = card(page, "Fabric API");
      assert.match(await fabric.innerText(), /von modmuss50/);
      assert.match(await fabric.innerText(), /68,1\sMio\./);
      assert.equal(await fabric.locator("[data-platform]").innerText(), "Modrinth");
      assert.equal(await card(page, "Just Enough Items").locator("[data-platform]").innerText(), "CurseForge");
      // Icons that fail to load, or are missing, become letter tiles (a package without a title).
      await card(page, "Lithium").getByTestId("icon-tile").waitFor();
      assert.equal(await card(page, "Lithium").getByTestId("icon-tile").innerText(), "L");
      assert.equal(await cards(page).nth(3).getByTestId("icon-tile").locator("svg").count(), 1);
      assert.equal(await fabric.locator("img").count(), 1);

      // The missing-key warning gives way to the page's own hint; others are shown.
      const notices = page.locator("[data-notice]");
      assert.deepEqual(await notices.allInnerTexts(), ["Modrinth: Modrinth-Suche: zu viele Anfragen – bitte kurz warten und erneut versuchen."]);
      await page.getByTestId("curseforge-hint").waitFor();
      assert.equal(await page.getByTestId("result-count").innerText(), "45 Ergebnisse");
      assert.equal(await page.getByTestId("pager").getByText("Seite 1 von 3").count(), 1);

      await typeTab(page, "Mods").click();
      await app.waitForCalls("content_search", 2);
      await page.getByRole("combobox", { name: "Loader" }).selectOption("fabric");
      await app.waitForCalls("content_search", 3);
      await page.getByRole("combobox", { name: "Spielversion" }).selectOption("1.21.1");
      await app.waitForCalls("content_search", 4);
      await page.getByRole("combobox", { name: "Kategorie" }).selectOption("optimization");
      await app.waitForCalls("content_search", 5);
      assert.deepEqual(lastOf(await searches()), {
        platform: "all", projectType: "mod", query: "", gameVersion: "1.21.1", loader: "fabric", category: "optimization", sort: "relevance", page: 0, pageSize: 20,
      });

      // Paging, and any change of the query returns to the first page.
      await page.getByRole("button", { name: "Weiter" }).click();
      await app.waitForCalls("content_search", 6);
      await page.getByText("Seite 2 von 3").waitFor();
      await whenEnabled(page.getByRole("button", { name: "Weiter" })).click();
      await page.getByText("Seite 3 von 3").waitFor();
      await whenDisabled(page.getByRole("button", { name: "Weiter" })).waitFor();
      assert.equal(lastOf(await searches()).page, 2);
      await page.getByRole("combobox", { name: "Sortierung" }).selectOption("downloads");
      await app.waitForCalls("content_search", 8);
      assert.deepEqual([lastOf(await searches()).sort, lastOf(await searches()).page], ["downloads", 0]);
      await page.getByRole("button", { name: "Weiter" }).click();
      await app.waitForCalls("content_search", 9);
      await page.getByPlaceholder("Mods durchsuchen …").fill("  sodium ");
      await app.waitForCalls("content_search", 10);
      assert.deepEqual([lastOf(await searches()).query, lastOf(await searches()).page], ["sodium", 0]);
      // Spaces around the same text only return to the first page.
      await page.getByRole("button", { name: "Weiter" }).click();
      await app.waitForCalls("content_search", 11);
      await page.getByPlaceholder("Mods durchsuchen …").fill("sodium   ");
      await app.waitForCalls("content_search", 12);
      assert.deepEqual([lastOf(await searches()).query, lastOf(await searches()).page], ["sodium", 0]);

      // Shaders are not searched by loader, and the loader filter is not offered.
      await typeTab(page, "Shader").click();
      await app.waitForCalls("content_search", 13);
      assert.deepEqual(
        (({ projectType, loader, category, gameVersion }) => ({ projectType, loader, category, gameVersion }))(lastOf(await searches())),
        { projectType: "shader", loader: null, category: null, gameVersion: "1.21.1" },
      );
      assert.equal(await page.getByRole("combobox", { name: "Loader" }).count(), 0);
      assert.equal(await page.getByPlaceholder("Shader durchsuchen …").count(), 1);

      // Hangar is offered for plugins only; leaving plugins while on Hangar goes back to all.
      assert.equal(await platformButton(page, "Hangar").count(), 0);
      await typeTab(page, "Plugins").click();
      await platformButton(page, "Hangar").click();
      await app.waitForCalls("content_search", 15);
      assert.equal(lastOf(await searches()).platform, "hangar");
      assert.deepEqual(lastOf(await app.callsOf("content_categories")), { platform: "hangar", projectType: "plugin" });
      await typeTab(page, "Datapacks").click();
      await app.waitForCalls("content_search", 16);
      assert.deepEqual([lastOf(await searches()).platform, lastOf(await searches()).projectType], ["all", "datapack"]);
      assert.equal(await platformButton(page, "Alle").getAttribute("aria-pressed"), "true");
      assert.equal(await platformButton(page, "Hangar").count(), 0);

      // CurseForge without a key: the page says how to set it up.
      await platformButton(page, "CurseForge").click();
      await page.locator("[data-notice]").getByText("https://console.curseforge.com/").waitFor();
      assert.equal(await page.getByTestId("curseforge-hint").count(), 0);
      await saveScreenshot(page, "browse.png");
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("keeps the newest answer, shows failures above the last result, and says when nothing was found", async () => {
    const app = await openBrowse({ replies: { content_search: { ok: searchResult([fabricApiHit]) } } });
    try {
      const { page } = app;
      await card(page, "Fabric API").waitFor();
      await app.setReply("content_search", { hold: true });
      await page.getByRole("combobox", { name: "Sortierung" }).selectOption("downloads");
      await app.waitForCalls("content_search", 2);
      await page.getByRole("combobox", { name: "Sortierung" }).selectOption("newest");
      await app.waitForCalls("content_search", 3);
      assert.equal(await page.getByTestId("hit-list").getAttribute("aria-busy"), "true");
      // The older search answers last-but-one: it is dropped and the list stays dimmed.
      await app.release("content_search", { ok: searchResult([jeiHit]) });
      await page.waitForTimeout(100);
      assert.equal(await card(page, "Just Enough Items").count(), 0);
      assert.equal(await page.getByTestId("hit-list").getAttribute("aria-busy"), "true");
      await app.release("content_search", { ok: searchResult([lithiumHit]) });
      await card(page, "Lithium").waitFor();
      assert.equal(await cards(page).count(), 1);
      assert.equal(await page.getByTestId("hit-list").getAttribute("aria-busy"), "false");

      await app.setReply("content_search", { err: "Download fehlgeschlagen: Modrinth-Suche: HTTP 502" });
      await page.getByRole("combobox", { name: "Sortierung" }).selectOption("updated");
      await page.locator('[data-notice="error"]').getByText("Download fehlgeschlagen: Modrinth-Suche: HTTP 502").waitFor();
      assert.equal(await card(page, "Lithium").count(), 1);

      await app.setReply("content_search", { ok: searchResult([], { total: 0 }) });
      await page.getByRole("combobox", { name: "Sortierung" }).selectOption("relevance");
      await page.getByText("Nichts gefunden. Probiere andere Filter.").waitFor();
      assert.equal(await page.locator('[data-notice="error"]').count(), 0);
      assert.equal(await page.getByTestId("pager").count(), 0);
      assert.equal(await page.getByTestId("result-count").innerText(), "0 Ergebnisse");
    } finally {
      await app.close();
    }
  });
});

describe("browse page for an instance", () => {
  it("filters by the instance, installs straight into it, asks for a world for data packs, and can be unbound", async () => {
    const app = await openBrowse({
      bind: ["i-survival", "mod"],
      replies: {
        content_install: { hold: true },
        content_versions: { ok: [version({ id: "dp-1", versionNumber: "2.0.0", gameVersions: ["1.21.1"] })] },
        content_worlds: { ok: ["Neue Welt", "Skyblock"] },
      },
    });
    try {
      const { page } = app;
      const banner = page.getByTestId("target-banner");
      assert.match(await banner.innerText(), /^S\nInstalliert direkt in Survival 1\.21 \(1\.21\.1 · Fabric\)\nZur Instanz$/);
      assert.deepEqual(await page.getByRole("group", { name: "Inhaltstypen" }).getByRole("button").allInnerTexts(), [
        "Mods",
        "Shader",
        "Resourcepacks",
        "Datapacks",
      ]);
      assert.equal(await page.getByRole("button", { name: "Modpack-Datei importieren" }).count(), 0);
      await cards(page).first().waitFor();
      const first = (await app.callsOf("content_search"))[0].query;
      assert.deepEqual([first.projectType, first.gameVersion, first.loader], ["mod", "1.21.1", "fabric"]);

      // A mod goes straight in; its button spins while the back end works.
      const add = card(page, "Fabric API").getByRole("button", { name: "Hinzufügen" });
      await add.click();
      await whenDisabled(add).waitFor();
      assert.equal(await card(page, "Lithium").getByRole("button", { name: "Hinzufügen" }).isEnabled(), true);
      assert.deepEqual(await app.waitForCalls("content_install", 1), [
        {
          request: {
            platform: "modrinth",
            projectId: fabricApiHit.id,
            versionId: null,
            projectType: "mod",
            target: { kind: "instance", instanceId: "i-survival", world: null },
          },
        },
      ]);
      await app.release("content_install", {
        ok: {
          installed: [
            { title: "Fabric API", versionName: "0.116.5", fileName: "fabric-api-0.116.5.jar", dependency: false },
            { title: "Cloth Config", versionName: "15.0.140", fileName: "cloth-config-15.0.140.jar", dependency: true },
          ],
          blocked: 0,
          external: [],
          warnings: ['Abhängigkeit übersprungen: Keine passende Version von "Mod Menu" für Minecraft 1.21.1 mit fabric.'],
        },
      });
      await page.getByText('"Fabric API" wurde in "Survival 1.21" installiert (inkl. 1 Abhängigkeit(en)).').waitFor();
      await page.getByRole("alert").getByText('Abhängigkeit übersprungen: Keine passende Version von "Mod Menu"', { exact: false }).waitFor();
      await whenEnabled(add).waitFor();
      assert.equal(await page.getByRole("dialog").count(), 0);

      // A data pack needs a world: the dialog asks, with the first world chosen.
      await app.setReply("content_search", hitsOfType("datapack"));
      await typeTab(page, "Datapacks").click();
      await app.waitForCalls("content_search", 2);
      assert.equal(lastOf(await app.callsOf("content_search")).query.loader, null);
      await card(page, "Fabric API").getByRole("button", { name: "Hinzufügen" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Passende Version: 2.0.0").waitFor();
      assert.equal(await dialog.getByRole("option", { name: /Survival 1\.21/ }).getAttribute("aria-selected"), "true");
      assert.equal(await dialog.getByRole("combobox", { name: "Welt" }).inputValue(), "Neue Welt");
      assert.deepEqual(lastOf(await app.callsOf("content_worlds")), { instanceId: "i-survival" });
      assert.deepEqual(lastOf(await app.callsOf("content_versions")), {
        platform: "modrinth",
        id: fabricApiHit.id,
        projectType: "datapack",
        filter: { gameVersion: "1.21.1", loader: "fabric" },
      });
      await dialog.getByRole("combobox", { name: "Welt" }).selectOption("Skyblock");
      // Enter in the dialog's drop-down installs, as the primary button does.
      await dialog.getByRole("combobox", { name: "Welt" }).focus();
      await page.keyboard.press("Enter");
      await app.waitForCalls("content_install", 2);
      assert.deepEqual(lastOf(await app.callsOf("content_install")).request.target, { kind: "instance", instanceId: "i-survival", world: "Skyblock" });
      assert.equal(lastOf(await app.callsOf("content_install")).request.versionId, "dp-1");
      await app.release("content_install", { ok: { installed: [{ title: "Fabric API", versionName: "2.0.0", fileName: "x.zip", dependency: false }], blocked: 0, external: [], warnings: [] } });
      await dialog.waitFor({ state: "detached" });

      await banner.getByRole("button", { name: "Ohne Instanz suchen" }).click();
      await banner.waitFor({ state: "detached" });
      assert.equal(await typeTab(page, "Modpacks").count(), 1);
      assert.equal(await typeTab(page, "Datapacks").getAttribute("aria-pressed"), "true");
      await page.getByRole("button", { name: "Modpack-Datei importieren" }).waitFor();
    } finally {
      await app.close();
    }
  });

  it("leaves the loader open for a vanilla instance and shows the back end's refusal of a mod", async () => {
    const refusal = "Vanilla-Instanzen können keine Mods laden. Wähle eine Instanz mit Fabric, Quilt, Forge oder NeoForge.";
    const app = await openBrowse({ bind: ["i-vanilla", "mod"], replies: { content_install: { err: refusal } } });
    try {
      const { page } = app;
      await cards(page).first().waitFor();
      const query = (await app.callsOf("content_search"))[0].query;
      assert.deepEqual([query.gameVersion, query.loader], ["1.21.11", null]);
      await card(page, "Lithium").getByRole("button", { name: "Hinzufügen" }).click();
      await page.getByRole("alert").getByText(refusal).waitFor();
      await whenEnabled(card(page, "Lithium").getByRole("button", { name: "Hinzufügen" })).waitFor();
      await page.getByTestId("target-banner").getByRole("button", { name: "Zur Instanz" }).click();
      await page.getByRole("heading", { level: 1, name: "Vanilla 1.21.11" }).waitFor();
    } finally {
      await app.close();
    }
  });
});

describe("install dialog", () => {
  const installed = (title) => ({ installed: [{ title, versionName: "1", fileName: "f.jar", dependency: false }], blocked: 0, external: [], warnings: [] });

  it("offers only instances with a mod loader for mods, and every instance for a resource pack, which may go in without a marked version", async () => {
    const vanillaOnly = [instance({ id: "v1", name: "Nur Vanilla", loader: "vanilla", loaderVersion: null, mcVersion: "1.21.4" })];
    const app = await openBrowse({
      replies: { instances_list: { ok: vanillaOnly }, content_versions: { ok: [] }, content_search: hitsOfType("mod") },
    });
    try {
      const { page } = app;
      await typeTab(page, "Mods").click();
      await card(page, "Fabric API").getByRole("button", { name: "Hinzufügen" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Du brauchst zuerst eine Instanz mit Mod-Loader (Fabric, Quilt, Forge oder NeoForge).").waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Installieren" }).isDisabled(), true);
      assert.equal(await dialog.getByText("Mod installieren").count(), 1);
      await dialog.getByRole("button", { name: "Abbrechen" }).click();
      await dialog.waitFor({ state: "detached" });

      // A resource pack without a version marked for the game version may still go in.
      await app.setReply("content_install", { ok: installed("Fabric API") });
      await app.setReply("content_search", hitsOfType("resourcepack"));
      await typeTab(page, "Resourcepacks").click();
      await app.waitForCalls("content_search", 3);
      await card(page, "Fabric API").getByRole("button", { name: "Hinzufügen" }).click();
      await dialog.getByText("Nicht ausdrücklich für 1.21.4 markiert – die neueste Version wird installiert.").waitFor();
      assert.equal(await dialog.getByRole("option", { name: /Nur Vanilla/ }).getAttribute("aria-selected"), "true");
      await dialog.getByRole("button", { name: "Installieren" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.deepEqual((await app.callsOf("content_install"))[0].request, {
        platform: "modrinth",
        projectId: fabricApiHit.id,
        versionId: null,
        projectType: "resourcepack",
        target: { kind: "instance", instanceId: "v1", world: null },
      });
      await page.getByText('"Fabric API" wurde in "Nur Vanilla" installiert.').waitFor();
    } finally {
      await app.close();
    }
  });

  it("checks a chosen version against the instance, preselects the default only when eligible, and keeps failures in the dialog", async () => {
    const app = await openBrowse({
      replies: {
        content_project: { ok: fabricApiDetails },
        content_versions: { ok: nucledoomVersionList },
      },
    });
    try {
      const { page } = app;
      await typeTab(page, "Mods").click();
      await app.waitForCalls("content_search", 2);
      await card(page, "Fabric API").click();
      await page.getByRole("button", { name: `Versionen (${nucledoomVersionList.length})` }).click();
      await app.setReply("content_versions", { ok: [nucledoomVersionList[1]] });
      // The newest version is not among those matching the instance.
      await page.getByTestId("version-row").first().getByRole("button", { name: "Installieren" }).click();
      const dialog = page.getByRole("dialog");
      await dialog.getByText("Diese Version passt nicht zu 1.21.1 / Fabric.").waitFor();
      assert.equal(await dialog.getByText(`Mod installieren · ${nucledoomVersionList[0].versionNumber}`).count(), 1);
      assert.equal(await dialog.getByRole("button", { name: "Installieren" }).isDisabled(), true);
      // Vanilla instances are not listed for a mod; the first eligible one is chosen.
      assert.deepEqual(await instanceNames(dialog.getByRole("option")), [
        "Survival 1.21",
        "Create: Above and Beyond",
        "NeoForge Technik",
        "Quilt Skyblock",
      ]);
      // Another instance: checked again, and its own game version decides.
      await app.setReply("content_versions", { ok: nucledoomVersionList });
      await dialog.getByRole("option", { name: /Quilt Skyblock/ }).click();
      await dialog.getByText(`Passende Version: ${nucledoomVersionList[0].versionNumber}`).waitFor();
      assert.deepEqual(lastOf(await app.callsOf("content_versions")).filter, { gameVersion: "1.20.1", loader: "quilt" });

      await app.setReply("content_install", { err: "Download fehlgeschlagen: Modrinth: HTTP 503" });
      await dialog.getByRole("button", { name: "Installieren" }).click();
      await dialog.getByRole("alert").getByText("Download fehlgeschlagen: Modrinth: HTTP 503").waitFor();
      assert.equal(lastOf(await app.callsOf("content_install")).request.versionId, nucledoomVersionList[0].id);
      await whenEnabled(dialog.getByRole("button", { name: "Installieren" })).waitFor();

      // A failed check disables the install button.
      await app.setReply("content_versions", { err: "Modrinth-Versionen nicht gefunden." });
      await dialog.getByRole("option", { name: /Survival 1\.21/ }).click();
      await dialog.getByText("Modrinth-Versionen nicht gefunden.").waitFor();
      assert.equal(await dialog.getByRole("button", { name: "Installieren" }).isDisabled(), true);
      // A click beside the dialog closes it.
      await page.mouse.click(20, 20);
      await dialog.waitFor({ state: "detached" });
    } finally {
      await app.close();
    }
  });

  it("reports blocked files and asks once per project that lives outside the platform", async () => {
    const app = await openBrowse({
      bind: ["i-create", "mod"],
      replies: {
        content_install: {
          ok: {
            installed: [{ title: "Just Enough Items (JEI)", versionName: "15.2.0.23", fileName: "jei.jar", dependency: false }],
            blocked: 1,
            external: [
              { name: "OptiFine", url: "https://optifine.net/downloads" },
              { name: "Sodium Extra", url: "https://example.org/sodium-extra" },
            ],
            warnings: [],
          },
        },
        "plugin:opener|open_url": { ok: null },
      },
    });
    try {
      const { page } = app;
      await card(page, "Just Enough Items").getByRole("button", { name: "Hinzufügen" }).click();
      await page.getByText("1 Datei(en) müssen manuell von CurseForge geladen werden – siehe Fenster.").waitFor();
      // Files left to fetch by hand are a warning, not a success.
      assert.deepEqual(await toastLook(page), { look: "warning", sign: "lucide-triangle-alert" });
      const asked = [
        await answerQuestion(page, "OptiFine", "Im Browser öffnen"),
        await answerQuestion(page, "Sodium Extra", "Abbrechen"),
      ];
      await page.waitForFunction(() => window.__bridge.calls.some((call) => call.cmd === "plugin:opener|open_url"));
      await whenEnabled(card(page, "Just Enough Items").getByRole("button", { name: "Hinzufügen" })).waitFor();
      assert.deepEqual(asked, [
        '"OptiFine" gibt es nur außerhalb der Plattform. Download-Seite im Browser öffnen?',
        '"Sodium Extra" gibt es nur außerhalb der Plattform. Download-Seite im Browser öffnen?',
      ]);
      assert.deepEqual(await app.callsOf("plugin:opener|open_url"), [{ url: "https://optifine.net/downloads" }]);
      assert.equal((await app.callsOf("content_install"))[0].request.target.instanceId, "i-create");
    } finally {
      await app.close();
    }
  });
});

describe("modpacks and plugins", () => {
  const created = instance({ id: "i-pack", name: "Fabulously Optimized", mcVersion: "1.21.4" });

  it("installs a platform modpack as a new instance, with the newest release, and opens it on request", async () => {
    const app = await openBrowse({
      replies: {
        content_search: hitsOfType("modpack"),
        content_versions: { ok: [version({ id: "fo-beta", versionType: "beta" }), version({ id: "fo-6.4.0", versionType: "release" })] },
        modpack_install: { hold: true },
      },
    });
    try {
      const { page } = app;
      const install = card(page, "Fabric API").getByRole("button", { name: "Installieren" });
      await install.click();
      await app.waitForCalls("modpack_install", 1);
      assert.deepEqual(await app.callsOf("content_versions"), [
        { platform: "modrinth", id: fabricApiHit.id, projectType: "modpack", filter: { gameVersion: null, loader: null } },
      ]);
      assert.deepEqual(await app.callsOf("modpack_install"), [
        { source: { platform: "modrinth", projectId: fabricApiHit.id, versionId: "fo-6.4.0" } },
      ]);
      await page.getByText('"Fabric API" wird installiert … Die neue Instanz erscheint gleich unter Instanzen.').waitFor();
      assert.equal(await install.isDisabled(), true);
      await app.setReply("instances_list", { ok: [created, ...instances] });
      await app.release("modpack_install", { ok: { instance: created, blocked: 2, warnings: ["Datei fehlt: x.jar"] } });
      // The pack is ready, toast and button, by the time the question comes; "Später" stays.
      const question = page.getByRole("dialog", { name: "Modpack installiert" });
      await question.waitFor();
      await page.getByText('Modpack "Fabulously Optimized" ist bereit. 2 Datei(en) müssen noch manuell geladen werden.').waitFor();
      assert.deepEqual(await toastLook(page), { look: "warning", sign: "lucide-triangle-alert" });
      assert.equal(await install.isDisabled(), false);
      await page.getByRole("alert").getByText("Datei fehlt: x.jar").waitFor();
      assert.equal(
        await question.getByRole("button", { name: "Später" }).evaluate((button) => button === document.activeElement),
        true,
      );
      assert.equal(await answerQuestion(page, "Modpack installiert", "Öffnen"), '"Fabulously Optimized" ist installiert. Jetzt öffnen?');
      await page.getByRole("heading", { level: 1, name: "Fabulously Optimized" }).waitFor();
      assert.deepEqual(await app.nativeBoxes(), []);
    } finally {
      await app.close();
    }
  });

  it("refuses a modpack without a matching version before installing anything", async () => {
    const app = await openBrowse({ replies: { content_search: hitsOfType("modpack"), content_versions: { ok: [] } } });
    try {
      const { page } = app;
      await card(page, "Lithium").getByRole("button", { name: "Installieren" }).click();
      await page.getByRole("alert").getByText("Keine passende Modpack-Version gefunden. Passe die Filter an oder wähle eine Version.").waitFor();
      assert.deepEqual(await app.callsOf("modpack_install"), []);
    } finally {
      await app.close();
    }
  });

  it("imports a modpack file and opens the new instance", async () => {
    const app = await openBrowse({
      replies: {
        "plugin:dialog|open": { ok: null },
        modpack_import: { ok: { instance: created, blocked: 0, warnings: ["CurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse."] } },
      },
    });
    try {
      const { page } = app;
      const importButton = page.getByRole("button", { name: "Modpack-Datei importieren" });
      await importButton.click();
      assert.deepEqual(await app.waitForCalls("plugin:dialog|open", 1), [
        { options: { multiple: false, filters: [{ name: "Modpack", extensions: ["mrpack", "zip"] }] } },
      ]);
      assert.deepEqual(await app.callsOf("modpack_import"), []);
      await app.setReply("plugin:dialog|open", { ok: "/home/spieler/Downloads/Fabulously Optimized 6.4.0.mrpack" });
      await app.setReply("instances_list", { ok: [created, ...instances] });
      await importButton.click();
      await page.getByRole("heading", { level: 1, name: "Fabulously Optimized" }).waitFor();
      assert.deepEqual(await app.callsOf("modpack_import"), [{ path: "/home/spieler/Downloads/Fabulously Optimized 6.4.0.mrpack" }]);
      await page.getByText('Modpack "Fabulously Optimized" ist bereit.').waitFor();
      await page.getByRole("alert").getByText("CurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse.").waitFor();
    } finally {
      await app.close();
    }
  });

  it("installs a plugin into a chosen server folder, and nothing when the choice is cancelled", async () => {
    const app = await openBrowse({
      replies: {
        content_search: hitsOfType("plugin", [fancyglowHit]),
        "plugin:dialog|open": { ok: null },
        content_install: { ok: { installed: [{ title: "FancyGlow", versionName: "2.3.0", fileName: "FancyGlow.jar", dependency: false }], blocked: 0, external: [], warnings: [] } },
      },
    });
    try {
      const { page } = app;
      await typeTab(page, "Plugins").click();
      await app.waitForCalls("content_search", 2);
      const download = card(page, "FancyGlow").getByRole("button", { name: "Download" });
      await download.click();
      assert.deepEqual(await app.waitForCalls("plugin:dialog|open", 1), [
        { options: { directory: true, multiple: false, title: "Plugin-Ordner deines Servers wählen" } },
      ]);
      await whenEnabled(download).waitFor();
      assert.deepEqual(await app.callsOf("content_install"), []);
      assert.equal(await page.getByRole("dialog").count(), 0);

      await app.setReply("plugin:dialog|open", { ok: "/srv/paper/plugins" });
      await download.click();
      await page.getByText('"FancyGlow" wurde in /srv/paper/plugins installiert.').waitFor();
      assert.deepEqual((await app.callsOf("content_install"))[0].request, {
        platform: "hangar",
        projectId: "fancyglow",
        versionId: null,
        projectType: "plugin",
        target: { kind: "folder", path: "/srv/paper/plugins" },
      });
    } finally {
      await app.close();
    }
  });
});

// A description written to pass for the application itself: its own utility classes
// laid over the window with a link, positioning styles, media that would start by
// themselves, and ids and names the page uses.
const coveringBody = `<p>Oben.</p>
<div class="fixed inset-0 z-50 flex items-center justify-center bg-base"><a href="https://evil.example/covered">Weiter zur Installation</a></div>
<div style="position: fixed; top: 0; left: 0; width: 100vw; height: 100vh; z-index: 99">gestylt</div>
<p id="root" name="location" class="absolute top-0 left-0 h-screen w-screen">Wurzel</p>
<span id="project-page" data-testid="project-page" tabindex="0" autofocus>Kennung</span>
<video src="https://cdn.modrinth.com/data/x/clip.mp4" autoplay muted loop controls></video>
<audio src="https://cdn.modrinth.com/data/x/sound.ogg" autoplay></audio>
<img src="https://cdn.modrinth.com/data/x/huge.png" width="6000" height="4000" alt="riesig">
<p>Unten.</p>`;

describe("project descriptions from strangers", () => {
  it("stay in their box: no classes, ids, styles or autoplay, and nothing covers the page", async () => {
    const app = await openBrowse({
      replies: {
        content_project: { ok: { ...fabricApiDetails, body: coveringBody, bodyFormat: "html" } },
        content_versions: { ok: [] },
        "plugin:opener|open_url": { ok: null },
      },
    });
    try {
      const { page } = app;
      await card(page, "Fabric API").locator("p").click();
      const rich = page.locator(".rich");
      await rich.getByText("Unten.").waitFor();

      for (const selector of ["[class]", "[id]", "[name]", "[style]", "[autoplay]", "[tabindex]", "[autofocus]", "[data-testid]"]) {
        assert.equal(await rich.locator(selector).count(), 0, selector);
      }
      assert.equal(await page.getByTestId("project-page").count(), 1);
      assert.equal(await page.evaluate(() => document.getElementById("root").contains(document.querySelector("nav"))), true);
      assert.deepEqual(
        await rich.locator("video, audio").evaluateAll((media) => media.map((element) => [element.autoplay, element.paused])),
        [
          [false, true],
          [false, true],
        ],
      );
      const box = await rich.evaluate((element) => {
        const style = getComputedStyle(element);
        return [style.position, style.overflowX, style.overflowY, style.contain];
      });
      assert.deepEqual(box, ["relative", "hidden", "hidden", "paint"]);

      // The page's own controls stay on top and answer their clicks.
      const topmostIs = (name) =>
        page.getByRole("button", { name, exact: true }).evaluate((button) => {
          const r = button.getBoundingClientRect();
          return button.contains(document.elementFromPoint(r.x + r.width / 2, r.y + r.height / 2));
        });
      for (const name of ["Zurück zur Suche", "Installieren", "Im Browser öffnen", "Versionen (0)"]) {
        assert.equal(await topmostIs(name), true, name);
      }
      // Nothing of the description reaches past its box.
      const inside = await rich.evaluate((element) => {
        const r = element.getBoundingClientRect();
        const points = [
          [r.left + 4, r.top - 12],
          [r.left + 4, r.bottom + 12],
          [r.right + 12, r.top + 4],
        ];
        return points.every(([x, y]) => !element.contains(document.elementFromPoint(x, y)));
      });
      assert.equal(inside, true);
      await page.mouse.click(600, 60);
      await page.getByRole("button", { name: "Versionen (0)" }).click();
      await page.getByText("Keine Versionen gefunden.").waitFor();
      await page.getByRole("button", { name: "Beschreibung" }).click();
      await rich.getByText("Unten.").waitFor();
      await saveScreenshot(page, "project-hostile-markup.png");
      assert.deepEqual(await app.callsOf("plugin:opener|open_url"), []);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});

describe("project page", () => {
  const twelve = ["1.20", "1.20.1", "1.20.2", "1.20.3", "1.20.4", "1.20.5", "1.20.6", "1.21", "1.21.1", "1.21.2", "1.21.3", "1.21.4"];
  const versions = [
    version({ id: "v-wide", name: "Fabric API 0.110.0", versionNumber: "0.110.0+1.21.4", gameVersions: twelve, changelog: "- Neu: [Notizen](https://fabricmc.net/blog)" }),
    jeiBlockedVersion,
    { ...entitycullingForgeVersion, file: null },
  ];

  it("shows the project's figures, versions with changelogs, links and gallery, and installs from the header or a version", async () => {
    const app = await openBrowse({
      bind: ["i-survival", "mod"],
      replies: {
        content_project: {
          ok: {
            ...fabricApiDetails,
            gallery: [
              { url: "https://cdn.modrinth.com/data/P7dR8mSH/images/one.png", title: "Rezepte" },
              { url: "https://cdn.modrinth.com/data/P7dR8mSH/images/two.png", title: null },
            ],
          },
        },
        content_versions: { ok: versions },
        content_install: { hold: true },
        "plugin:opener|open_url": { ok: null },
      },
    });
    try {
      const { page } = app;
      await card(page, "Fabric API").locator("p").click();
      const project = page.getByTestId("project-page");
      await project.locator(".rich").getByRole("heading", { name: "Fabric API", exact: true }).waitFor();
      assert.match(await project.locator("header").innerText(), /Modrinth\s+Mod\s+Fabric API\s+von modmuss50/);
      assert.deepEqual(await app.callsOf("content_project"), [{ platform: "modrinth", id: fabricApiHit.id, projectType: "mod" }]);
      assert.deepEqual((await app.callsOf("content_versions"))[0].filter, { gameVersion: "1.21.1", loader: "fabric" });

      await project.getByRole("button", { name: "Quellcode" }).click();
      await project.getByRole("button", { name: "Im Browser öffnen" }).click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 2), [
        { url: "https://github.com/FabricMC/fabric" },
        { url: "https://modrinth.com/mod/fabric-api" },
      ]);

      await project.getByRole("button", { name: "Galerie (2)" }).click();
      await project.getByRole("button", { name: "Rezepte" }).click();
      const lightbox = page.getByTestId("lightbox");
      assert.equal(await lightbox.locator("img").getAttribute("src"), "https://cdn.modrinth.com/data/P7dR8mSH/images/one.png");
      await lightbox.click();
      await lightbox.waitFor({ state: "detached" });

      await project.getByRole("button", { name: "Versionen (3)" }).click();
      const rows = project.getByTestId("version-row");
      assert.equal(await rows.nth(0).getByTestId("version-detail").innerText(), "0.110.0+1.21.4 · 1.20 … 1.21.4 (12) · fabric");
      assert.equal(await rows.nth(1).getByText("manueller Download").count(), 1);
      assert.equal(await rows.nth(0).getByText("manueller Download").count(), 0);
      assert.equal(await rows.nth(2).getByRole("button", { name: "Installieren" }).isDisabled(), true);
      assert.equal(await rows.nth(1).getByRole("button", { name: "Installieren" }).isEnabled(), true);
      // A version's own changelog needs no call; a link in it opens outside.
      await rows.nth(0).getByRole("button", { name: "Changelog" }).click();
      await rows.nth(0).getByRole("link", { name: "Notizen" }).click();
      assert.deepEqual(lastOf(await app.waitForCalls("plugin:opener|open_url", 3)), { url: "https://fabricmc.net/blog" });
      await app.setReply("content_changelog", { err: "CurseForge-Changelog nicht gefunden." });
      await rows.nth(1).getByRole("button", { name: "Changelog" }).click();
      await rows.nth(1).getByText("Changelog konnte nicht geladen werden: CurseForge-Changelog nicht gefunden.").waitFor();
      await saveScreenshot(page, "project.png");

      // Only matching versions: on at first, off lists all.
      const only = project.getByRole("checkbox", { name: "Nur passende Versionen (1.21.1 · Fabric)" });
      assert.equal(await only.isChecked(), true);
      await only.uncheck();
      await app.waitForCalls("content_versions", 2);
      assert.deepEqual(lastOf(await app.callsOf("content_versions")).filter, { gameVersion: null, loader: null });
      await project.getByRole("button", { name: "Versionen (3)" }).waitFor();

      // Installing a version goes straight into the instance, with that version.
      await rows.nth(0).getByRole("button", { name: "Installieren" }).click();
      await whenDisabled(project.locator("header").getByRole("button", { name: "Installieren" })).waitFor();
      assert.equal(await rows.nth(1).getByRole("button", { name: "Installieren" }).isDisabled(), true);
      assert.equal((await app.waitForCalls("content_install", 1))[0].request.versionId, "v-wide");
      await app.release("content_install", { ok: { installed: [], blocked: 0, external: [], warnings: [] } });
      await whenEnabled(project.locator("header").getByRole("button", { name: "Installieren" })).waitFor();

      await project.getByRole("button", { name: "Zurück zur Suche" }).click();
      await card(page, "Lithium").waitFor();
      assert.equal((await app.callsOf("content_search")).length, 1);
    } finally {
      await app.close();
    }
  });

  it("without filters lists every version without a checkbox, and has no gallery tab without images", async () => {
    const app = await openBrowse({
      replies: {
        content_search: hitsOfType("modpack"),
        content_project: { ok: { ...fabricApiDetails, body: "", projectType: "modpack" } },
        content_versions: { ok: [] },
      },
    });
    try {
      const { page } = app;
      await card(page, "Fabric API").locator("p").click();
      const project = page.getByTestId("project-page");
      await project.getByText("Keine Beschreibung.").waitFor();
      assert.equal(await project.getByRole("button", { name: /^Galerie/ }).count(), 0);
      await project.getByRole("button", { name: "Versionen (0)" }).click();
      await project.getByText("Keine Versionen gefunden.").waitFor();
      assert.equal(await project.getByRole("checkbox").count(), 0);
      assert.deepEqual(await app.callsOf("content_versions"), [
        { platform: "modrinth", id: fabricApiHit.id, projectType: "modpack", filter: { gameVersion: null, loader: null } },
      ]);
      assert.equal(await project.locator("header").getByRole("button", { name: "Als Instanz installieren" }).count(), 1);
    } finally {
      await app.close();
    }
  });
});

describe("browse page in English", () => {
  it("shows its texts, type names and the back end's warnings in English", async () => {
    const app = await suite.open({
      locale: "en-US",
      replies: {
        versions_minecraft: { ok: releaseVersions },
        content_categories: { ok: [] },
        content_search: {
          ok: searchResult([{ ...fabricApiHit, projectType: "modpack" }], {
            total: 45,
            warnings: ["CurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse."],
          }),
        },
      },
    });
    try {
      const { page } = app;
      await app.nav("Discover").click();
      await page.getByRole("heading", { level: 1, name: "Discover" }).waitFor();
      await card(page, "Fabric API").getByRole("button", { name: "Install" }).waitFor();
      assert.deepEqual(await page.getByRole("group", { name: "Content types" }).getByRole("button").allInnerTexts(), [
        "Modpacks",
        "Mods",
        "Shaders",
        "Resource packs",
        "Data packs",
        "Plugins",
      ]);
      assert.equal(await page.getByPlaceholder("Search Modpacks …").count(), 1);
      assert.equal(await page.getByRole("combobox", { name: "Sort order" }).locator("option").first().innerText(), "Sort: Relevance");
      assert.equal(await page.locator("[data-notice]").innerText(), "CurseForge has no matching category – Modrinth results only.");
      assert.equal(await page.getByTestId("result-count").innerText(), "45 result(s)");
      await page.getByText("Page 1 of 3").waitFor();
      await card(page, "Fabric API").locator("p").click();
      await page.getByRole("button", { name: "Back to search" }).waitFor();
      assert.equal(await page.getByRole("button", { name: "Install as instance" }).count(), 1);
    } finally {
      await app.close();
    }
  });

  it("shows Hangar's categories, counts and the back end's failures in English", async () => {
    const economy = { ...fancyglowHit, categories: ["Wirtschaft"], downloads: 1 };
    const app = await suite.open({
      locale: "en-US",
      replies: {
        versions_minecraft: { ok: releaseVersions },
        content_categories: {
          ok: [
            { id: "admin_tools", name: "Admin-Tools" },
            { id: "economy", name: "Wirtschaft" },
            { id: "world_management", name: "Weltverwaltung" },
          ],
        },
        content_search: { ok: searchResult([economy]) },
        content_project: { err: "Hangar-Projekt nicht gefunden." },
        content_versions: { ok: [] },
      },
    });
    try {
      const { page } = app;
      await app.nav("Discover").click();
      await page.getByRole("group", { name: "Content types" }).getByRole("button", { name: "Plugins", exact: true }).click();
      await page.getByRole("group", { name: "Platform" }).getByRole("button", { name: "Hangar", exact: true }).click();
      await app.waitForCalls("content_categories", 2);
      const category = page.getByRole("combobox", { name: "Category" });
      await category.locator("option", { hasText: "Economy" }).waitFor({ state: "attached" });
      assert.deepEqual(await category.locator("option").allInnerTexts(), ["All categories", "Admin tools", "Economy", "World management"]);
      assert.equal(await page.getByTestId("result-count").innerText(), "1 result(s)");
      assert.equal(await card(page, "FancyGlow").getByText("Economy", { exact: true }).count(), 1);

      await card(page, "FancyGlow").locator("p").first().click();
      await page.getByRole("button", { name: "Back to search" }).waitFor();
      assert.equal(await page.getByRole("alert").innerText(), "Hangar project not found.");
      assert.equal(await page.getByText("Economy", { exact: true }).count(), 1);
    } finally {
      await app.close();
    }
  });
});
