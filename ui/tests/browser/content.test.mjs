import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { answerQuestion, saveScreenshot, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
import { instances } from "./data.mjs";
import { fabricApiUpdate, jeiUpdate, lithiumUpdate, serveIcons, survivalContent } from "./contentData.mjs";

const suite = useBrowser();

/** Opens the app on the page of the instance with that name; its content tab is the first. */
async function openContent(options, name = "Survival 1.21") {
  const app = await suite.open({ beforeLoad: serveIcons, ...options });
  await app.nav("Instanzen").click();
  await app.page.getByTestId("instance-card").filter({ hasText: name }).click();
  await app.page.getByRole("heading", { level: 1, name, exact: true }).waitFor();
  return app;
}

const tabArea = (page) => page.getByTestId("content-tab");
const button = (page, name) => tabArea(page).getByRole("button", { name, exact: true });
const filter = (page, label) => tabArea(page).getByRole("button", { name: new RegExp(`^${label}\\s*\\d+$`) });
/** Each type filter as "label count". */
const filterTexts = (page) =>
  tabArea(page)
    .locator("button[aria-pressed]")
    .evaluateAll((buttons) => buttons.map((b) => `${b.firstChild.textContent} ${b.lastChild.textContent}`));
const row = (page, text) => page.getByTestId("content-entry").filter({ hasText: text });
const rowNames = (page) => page.getByTestId("content-entry").getByTestId("content-name").allInnerTexts();
const info = (page) => page.getByTestId("info-text");

const installed = (title) => ({ installed: [{ title, versionName: "2.0", fileName: "x.jar", dependency: false }], blocked: 0, external: [], warnings: [] });

describe("content tab", () => {
  it("lists the content with counts, filters it, switches, removes and adds files", async () => {
    const app = await openContent({
      replies: {
        instances_list: { ok: instances },
        content_list: { ok: survivalContent },
        content_set_enabled: { hold: true },
        content_remove: { ok: null },
        "plugin:dialog|open": { ok: null },
        content_add_local: { ok: 2 },
      },
    });
    try {
      const { page } = app;
      assert.equal(await page.getByRole("main").getByRole("button", { name: "Inhalte", exact: true }).getAttribute("aria-pressed"), "true");
      await row(page, "Sodium").waitFor();
      assert.deepEqual(await app.callsOf("content_list"), [{ instanceId: "i-survival" }]);
      assert.deepEqual(await filterTexts(page), ["Alle 6", "Mods 4", "Resourcepacks 1", "Shader 0", "Datapacks 1"]);
      assert.deepEqual(await rowNames(page), [
        "afk-display.zip",
        "Fabric API",
        "Faithful 32x",
        "Just Enough Items (JEI)",
        "Lithium",
        "sodium-fabric-0.5.3+mc1.20.1.jar",
      ]);
      const details = (text) => row(page, text).getByTestId("content-details").innerText();
      assert.equal(await details("afk-display.zip"), "Welt: Neue Welt · afk-display.zip · 24 KB");
      assert.equal(await details("Fabric API"), "0.92.2+1.20.1 · fabric-api-0.92.2+1.20.1.jar · 2,1 MB");
      // A folder has no size.
      assert.equal(await details("Faithful 32x"), "Faithful 32x");
      assert.equal(await row(page, "Fabric API").getByText("Modrinth", { exact: true }).count(), 1);
      assert.equal(await row(page, "Fabric API").getByText("Mod", { exact: true }).count(), 1);
      const jei = row(page, "Just Enough Items (JEI)");
      assert.match(await jei.getAttribute("class"), /opacity-55/);
      assert.equal(await jei.getByRole("switch").getAttribute("aria-checked"), "false");
      assert.equal(await jei.getByRole("switch").getAttribute("title"), "Just Enough Items (JEI) aktivieren");
      await saveScreenshot(page, "instance-content.png");

      // Filters by type and text.
      await filter(page, "Shader").click();
      await tabArea(page).getByText("Keine Treffer.").waitFor();
      await filter(page, "Mods").click();
      assert.equal((await rowNames(page)).length, 4);
      assert.equal(await row(page, "Fabric API").getByText("Mod", { exact: true }).count(), 0);
      const search = tabArea(page).getByRole("searchbox", { name: "Filtern …" });
      await search.fill("  SODIUM ");
      assert.deepEqual(await rowNames(page), ["sodium-fabric-0.5.3+mc1.20.1.jar"]);
      await search.fill("");
      await filter(page, "Alle").click();

      // Switching on: the entry is busy until the back end answers, then the list comes again.
      await jei.getByRole("switch").click();
      assert.deepEqual(await app.waitForCalls("content_set_enabled", 1), [
        { instanceId: "i-survival", path: "mods/jei-1.18.2-forge-10.2.1.1003.jar.disabled", enabled: true },
      ]);
      await whenDisabled(jei.getByRole("switch")).waitFor();
      assert.equal(await jei.getByRole("button", { name: "Entfernen" }).isDisabled(), true);
      const enabledJei = { ...survivalContent[3], enabled: true, path: "mods/jei-1.18.2-forge-10.2.1.1003.jar", fileName: "jei-1.18.2-forge-10.2.1.1003.jar" };
      await app.setReply("content_list", { ok: survivalContent.map((entry, i) => (i === 3 ? enabledJei : entry)) });
      await app.release("content_set_enabled", { ok: null });
      await page.getByRole("switch", { name: "Deaktivieren" }).nth(5).waitFor();
      assert.doesNotMatch(await jei.getAttribute("class"), /opacity-55/);
      await whenEnabled(jei.getByRole("switch")).waitFor();

      // A failed switch goes to the banner.
      await row(page, "Lithium").getByRole("switch").click();
      await app.release("content_set_enabled", { err: "Datei nicht gefunden." });
      await page.getByRole("alert").getByText("Datei nicht gefunden.").waitFor();

      // Removing asks first; no removes nothing.
      await row(page, "Lithium").getByRole("button", { name: "Entfernen" }).click();
      assert.equal(await answerQuestion(page, "Inhalt entfernen", "Abbrechen"), '"Lithium" entfernen?');
      assert.equal((await app.callsOf("content_remove")).length, 0);
      const listsBefore = (await app.callsOf("content_list")).length;
      await row(page, "sodium-fabric").getByRole("button", { name: "Entfernen" }).click();
      await answerQuestion(page, "Inhalt entfernen", "Entfernen");
      assert.deepEqual(await app.waitForCalls("content_remove", 1), [
        { instanceId: "i-survival", path: "mods/sodium-fabric-0.5.3+mc1.20.1.jar" },
      ]);
      await app.waitForCalls("content_list", listsBefore + 1);

      // Adding files: data packs belong to worlds and come through discovery, so that filter
      // offers no file; all adds mods; shaders take zips.
      await filter(page, "Datapacks").click();
      await whenDisabled(button(page, "Datei hinzufügen")).waitFor();
      await button(page, "Datei hinzufügen").click({ force: true });
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("plugin:dialog|open")).length, 0);
      await filter(page, "Alle").click();
      await button(page, "Datei hinzufügen").click();
      await app.setReply("plugin:dialog|open", { ok: ["/home/spieler/Downloads/a.jar", "/home/spieler/Downloads/b.jar"] });
      await button(page, "Datei hinzufügen").click();
      assert.deepEqual(await app.waitForCalls("content_add_local", 1), [
        { instanceId: "i-survival", projectType: "mod", files: ["/home/spieler/Downloads/a.jar", "/home/spieler/Downloads/b.jar"] },
      ]);
      await info(page).getByText("2 Datei(en) hinzugefügt.").waitFor();
      await filter(page, "Shader").click();
      await button(page, "Datei hinzufügen").click();
      await app.waitForCalls("content_add_local", 2);
      const dialogs = await app.callsOf("plugin:dialog|open");
      assert.deepEqual(dialogs, [
        { options: { multiple: true, title: "Mods hinzufügen", filters: [{ name: "Mods", extensions: ["jar"] }] } },
        { options: { multiple: true, title: "Mods hinzufügen", filters: [{ name: "Mods", extensions: ["jar"] }] } },
        { options: { multiple: true, title: "Shader hinzufügen", filters: [{ name: "Shader", extensions: ["zip"] }] } },
      ]);
      assert.equal((await app.callsOf("content_add_local"))[1].projectType, "shader");
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("checks for updates, applies one or all, and keeps a failed one", async () => {
    const app = await openContent({
      replies: {
        instances_list: { ok: instances },
        content_list: { ok: survivalContent },
        content_check_updates: { hold: true },
        content_apply_update: { hold: true },
      },
    });
    try {
      const { page } = app;
      await row(page, "Lithium").waitFor();
      const check = button(page, "Updates prüfen");
      await check.click();
      await whenDisabled(check).waitFor();
      assert.equal(await check.locator(".animate-spin").count(), 1);
      await app.release("content_check_updates", { ok: [] });
      await info(page).getByText("Alles ist auf dem neuesten Stand.").waitFor();
      await whenEnabled(check).waitFor();
      assert.equal(await tabArea(page).getByRole("button", { name: /^Alle aktualisieren/ }).count(), 0);

      await check.click();
      await app.release("content_check_updates", { ok: [fabricApiUpdate, jeiUpdate, lithiumUpdate] });
      await info(page).getByText("3 Update(s) verfügbar.").waitFor();
      const all = button(page, "Alle aktualisieren (3)");
      await all.waitFor();
      const lithiumButton = row(page, "Lithium").getByRole("button", { name: "mc1.20.1-0.11.4" });
      assert.equal(await lithiumButton.getAttribute("title"), "? → mc1.20.1-0.11.4");
      assert.equal(
        await row(page, "Fabric API").getByRole("button", { name: "0.92.6+1.20.1" }).getAttribute("title"),
        "0.92.2+1.20.1 → 0.92.6+1.20.1",
      );

      // One update: the entry spins until it is in, then its button goes.
      const listsBefore = (await app.callsOf("content_list")).length;
      await row(page, "Fabric API").getByRole("button", { name: "0.92.6+1.20.1" }).click();
      assert.deepEqual(await app.waitForCalls("content_apply_update", 1), [{ instanceId: "i-survival", update: fabricApiUpdate }]);
      await row(page, "Fabric API").getByRole("button", { name: "0.92.6+1.20.1" }).locator(".animate-spin").waitFor();
      assert.equal(await row(page, "Fabric API").getByRole("switch").isDisabled(), true);
      await app.release("content_apply_update", { ok: installed("Fabric API") });
      await info(page).getByText('"Fabric API" wurde in "Survival 1.21" installiert.').waitFor();
      await button(page, "Alle aktualisieren (2)").waitFor();
      assert.equal(await row(page, "Fabric API").getByRole("button", { name: "0.92.6+1.20.1" }).count(), 0);
      await app.waitForCalls("content_list", listsBefore + 1);

      // All at once, one after the other; a failure does not stop the next one and keeps its button.
      await button(page, "Alle aktualisieren (2)").click();
      await app.waitForCalls("content_apply_update", 2);
      await app.release("content_apply_update", { err: "Netzwerkfehler: Zeitüberschreitung" });
      const applied = await app.waitForCalls("content_apply_update", 3);
      assert.deepEqual(applied.slice(1).map((call) => call.update.path), [jeiUpdate.path, lithiumUpdate.path]);
      await app.release("content_apply_update", { ok: installed("Lithium") });
      await info(page).getByText('"Lithium" wurde in "Survival 1.21" installiert.').waitFor();
      await page.getByRole("alert").getByText("Netzwerkfehler: Zeitüberschreitung").waitFor();
      await button(page, "Alle aktualisieren (1)").waitFor();
      await row(page, "Just Enough Items (JEI)").getByRole("button", { name: jeiUpdate.newVersionName }).waitFor();
      await app.waitForCalls("content_list", listsBefore + 2);
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("content_list")).length, listsBefore + 2);

      // While the game runs nothing changes the files; checking and discovering stay.
      await app.emit("game-state", { instanceId: "i-survival", state: "running", exitCode: null, error: null });
      await tabArea(page).getByText("Inhalte können erst geändert werden, wenn das Spiel beendet ist.").waitFor();
      for (const control of [
        button(page, "Datei hinzufügen"),
        button(page, "Alle aktualisieren (1)"),
        row(page, "Just Enough Items (JEI)").getByRole("button", { name: jeiUpdate.newVersionName }),
        row(page, "Lithium").getByRole("switch"),
        row(page, "Lithium").getByRole("button", { name: "Entfernen" }),
      ]) {
        assert.equal(await control.isDisabled(), true);
      }
      assert.equal(await check.isEnabled(), true);
      assert.equal(await button(page, "Inhalte entdecken").isEnabled(), true);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("shows an empty instance and leads to the browse page for what the instance can use", async () => {
    const app = await openContent({ replies: { instances_list: { ok: instances }, content_list: { ok: [] } } }, "Vanilla 1.21.11");
    try {
      const { page } = app;
      await tabArea(page).getByText("Noch keine Inhalte installiert.").waitFor();
      assert.deepEqual(await filterTexts(page), ["Alle 0", "Mods 0", "Resourcepacks 0", "Shader 0", "Datapacks 0"]);
      assert.equal(await button(page, "Updates prüfen").isDisabled(), true);

      // Without a type filter a vanilla instance is sent to resource packs, a Fabric one to mods;
      // a type filter is taken as it is.
      const browsedType = async () => {
        const target = page.getByTestId("target-banner");
        await target.waitFor();
        const types = page.getByRole("group", { name: "Inhaltstypen" });
        return [await target.locator("strong").innerText(), await types.locator('[aria-pressed="true"]').innerText()];
      };
      await button(page, "Inhalte entdecken").click();
      assert.deepEqual(await browsedType(), ["Vanilla 1.21.11", "Resourcepacks"]);
      await page.getByTestId("target-banner").getByRole("button", { name: "Zur Instanz" }).click();
      await filter(page, "Datapacks").click();
      await button(page, "Inhalte entdecken").click();
      assert.deepEqual(await browsedType(), ["Vanilla 1.21.11", "Datapacks"]);

      await app.nav("Instanzen").click();
      await page.getByTestId("instance-card").filter({ hasText: "Survival 1.21" }).click();
      await button(page, "Inhalte entdecken").click();
      assert.deepEqual(await browsedType(), ["Survival 1.21", "Mods"]);
    } finally {
      await app.close();
    }
  });

  it("speaks English", async () => {
    const app = await suite.open({
      locale: "en-US",
      beforeLoad: serveIcons,
      replies: { instances_list: { ok: instances }, content_list: { ok: survivalContent } },
    });
    try {
      const { page } = app;
      await app.nav("Instances").click();
      await page.getByTestId("instance-card").first().click();
      await page.getByRole("main").getByRole("button", { name: "Content", exact: true }).waitFor();
      assert.deepEqual(await filterTexts(page), ["All 6", "Mods 4", "Resource packs 1", "Shaders 0", "Data packs 1"]);
      await button(page, "Discover content").waitFor();
      await button(page, "Check for updates").waitFor();
      await row(page, "afk-display.zip").getByText("World: Neue Welt").waitFor();
      await tabArea(page).getByRole("searchbox", { name: "Filter …" }).fill("zzz");
      await tabArea(page).getByText("No matches.").waitFor();
    } finally {
      await app.close();
    }
  });
});
