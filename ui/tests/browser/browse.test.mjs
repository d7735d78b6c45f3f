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
