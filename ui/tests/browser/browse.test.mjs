import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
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
const card = (page, title) => cards(page).filter({ hasText: title });
const lastOf = (list) => list[list.length - 1];

/** Collects the texts of confirm boxes and answers them from the list (true = OK). */
function answerConfirms(page, answers) {
  const asked = [];
  page.on("dialog", (dialog) => {
    asked.push(dialog.message());
    void (answers.shift() ? dialog.accept() : dialog.dismiss());
  });
  return asked;
}

// Everything a hostile description could try: script, handlers, script links, frames,
// styles and form controls.
const hostileBody = `<h2 id="features">Funktionen</h2>
<p>Schnell <b>und</b> sicher.</p>
<script>window.__pwned = "script"</script>
<img id="shot" src="https://cdn.modrinth.com/data/P7dR8mSH/images/shot.png" onerror="window.__pwned = 'onerror'">
<img id="local" src="file:///etc/passwd" onerror="window.__pwned = 'onerror2'">
<p><a id="js" href="javascript:window.__pwned='link'">Skript-Link</a>
<a id="web" href="https://github.com/FabricMC/fabric" target="_blank">GitHub</a>
<a id="anchor" href="#features">Anker</a>
<a id="relative" href="/wiki/page">relativ</a>
<a id="data" href="data:text/html,&lt;script&gt;alert(1)&lt;/script&gt;">data</a>
<a id="mail" href="mailto:someone@example.org">Mail</a></p>
<iframe src="https://www.youtube.com/embed/x" onload="window.__pwned = 'iframe'"></iframe>
<style>body { display: none }</style>
<p id="styled" style="position: fixed; inset: 0; background: red">gestylt</p>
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
          ok: `<p>Siehe <a id="cl-web" href="HTTPS://www.curseforge.com/minecraft/mc-mods/jei/files">Dateien</a>, <a id="cl-anchor" href="#top">oben</a> und <a id="cl-rel" href="notes.html">Notizen</a>.</p><img src="x" onerror="window.__pwned = 'changelog'">`,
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
      assert.equal(await rich.locator("#shot").getAttribute("src"), "https://cdn.modrinth.com/data/P7dR8mSH/images/shot.png");
      assert.equal(await rich.locator("#local").getAttribute("src"), null);
      for (const id of ["js", "data"]) {
        const href = (await rich.locator(`#${id}`).getAttribute("href")) ?? "";
        assert.doesNotMatch(href, /^(javascript|data):/i, id);
      }
      assert.equal(await rich.getAttribute("class"), "rich select-text ");

      // Only the web link leaves, through the opener; nothing navigates the window.
      for (const id of ["js", "anchor", "relative", "data", "mail"]) await rich.locator(`#${id}`).click();
      await rich.locator("svg a").dispatchEvent("click");
      assert.deepEqual(await app.callsOf("plugin:opener|open_url"), []);
      await rich.locator("#web").click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 1), [{ url: "https://github.com/FabricMC/fabric" }]);

      // A changelog loaded on demand gets the same treatment.
      await page.getByRole("button", { name: "Versionen (1)" }).click();
      const row = page.getByTestId("version-row");
      await row.getByRole("button", { name: "Changelog" }).click();
      await row.getByTestId("changelog").locator("#cl-web").waitFor();
      assert.equal(await row.getByTestId("changelog").locator("img[onerror]").count(), 0);
      await row.locator("#cl-anchor").click();
      await row.locator("#cl-rel").click();
      await row.locator("#cl-web").click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 2), [
        { url: "https://github.com/FabricMC/fabric" },
        { url: "HTTPS://www.curseforge.com/minecraft/mc-mods/jei/files" },
      ]);
      // Closing and opening the drawer again does not ask again.
      await row.getByRole("button", { name: "Changelog" }).click();
      await row.getByRole("button", { name: "Changelog" }).click();
      await row.locator("#cl-web").waitFor();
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
