import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
import { accounts, allVersions, fabricVersions, instance, instances, releaseVersions } from "./data.mjs";

const suite = useBrowser();

const heading = (page, name) => page.getByRole("heading", { level: 1, name, exact: true });
const card = (page, name) => page.getByTestId("instance-card").filter({ hasText: name });

describe("instance creation", () => {
  it("starts with Fabric and the first release and stable loader, checks the choice, and opens the new instance installing", async () => {
    // Unstable builds first, so the stable one is not simply the first entry.
    const loaderList = [...fabricVersions.slice(1, 4), fabricVersions[0], ...fabricVersions.slice(4)];
    const created = instance({ id: "i-new", name: "26.2", mcVersion: "26.2", loader: "vanilla", loaderVersion: null, lastPlayedAt: null, playTimeSecs: 0 });
    const app = await suite.open({
      replies: {
        instances_list: { ok: [] },
        versions_minecraft: { ok: releaseVersions },
        versions_loader: { hold: true },
        instances_create: { hold: true },
        instance_install: { hold: true },
      },
    });
    try {
      const { page } = app;
      await app.nav("Instanzen").click();
      await page.getByText("Noch keine Instanzen.").waitFor();
      await page.getByRole("button", { name: "Erste Instanz erstellen" }).click();
      const dialog = page.getByRole("dialog", { name: "Neue Instanz" });
      const createButton = dialog.getByRole("button", { name: "Erstellen & installieren" });
      const nameField = dialog.getByRole("textbox", { name: "Name" });
      const versionSelect = dialog.getByRole("combobox", { name: "Minecraft-Version" });

      assert.equal(await dialog.getByRole("button", { name: "Fabric", exact: true }).getAttribute("aria-pressed"), "true");
      await versionSelect.waitFor();
      assert.equal(await versionSelect.inputValue(), releaseVersions[0].id);
      assert.deepEqual(await app.callsOf("versions_minecraft"), [{ includeSnapshots: false }]);
      assert.deepEqual(await app.waitForCalls("versions_loader", 1), [{ loader: "fabric", mcVersion: releaseVersions[0].id }]);
      await dialog.getByText("Lädt …").waitFor();
      assert.equal(await createButton.isDisabled(), true);
      assert.equal(await nameField.evaluate((field) => document.activeElement === field), true);

      await app.release("versions_loader", { ok: loaderList });
      const loaderSelect = dialog.getByRole("combobox", { name: "Fabric-Version" });
      await loaderSelect.waitFor();
      assert.equal(await loaderSelect.inputValue(), fabricVersions[0].id);
      assert.equal(await loaderSelect.locator("option:checked").innerText(), `${fabricVersions[0].id} ★`);
      assert.equal(await nameField.getAttribute("placeholder"), `${releaseVersions[0].id} Fabric`);
      await whenEnabled(createButton).waitFor();

      // A click on the loader already chosen loads its list again and picks the stable build anew.
      await loaderSelect.selectOption(fabricVersions[2].id);
      await dialog.getByRole("button", { name: "Fabric", exact: true }).click();
      await app.waitForCalls("versions_loader", 2);
      // No frame offers creation while the loader version is open.
      assert.equal(await createButton.isDisabled(), true);
      await app.release("versions_loader", { ok: loaderList });
      await page.waitForFunction(
        (id) => document.querySelector('select[aria-label="Fabric-Version"]')?.value === id,
        fabricVersions[0].id,
      );
      await whenEnabled(createButton).waitFor();
      assert.equal((await app.callsOf("versions_loader")).length, 2);

      // Snapshots join the list, marked; the chosen release stays chosen.
      await app.setReply("versions_minecraft", { ok: allVersions });
      await dialog.getByRole("checkbox", { name: "Snapshots" }).check();
      await versionSelect.locator(`option[value="${allVersions[0].id}"]`).waitFor({ state: "attached" });
      assert.equal(await versionSelect.locator(`option[value="${allVersions[0].id}"]`).innerText(), `${allVersions[0].id} (Snapshot)`);
      assert.equal(await versionSelect.inputValue(), releaseVersions[0].id);
      assert.deepEqual(await app.callsOf("versions_minecraft"), [{ includeSnapshots: false }, { includeSnapshots: true }]);

      // A loader without builds for the version blocks creation.
      await app.setReply("versions_loader", { ok: [] });
      await dialog.getByRole("button", { name: "Forge", exact: true }).click();
      await dialog.getByText(`Für ${releaseVersions[0].id} nicht verfügbar`).waitFor();
      await whenDisabled(createButton).waitFor();
      assert.deepEqual((await app.callsOf("versions_loader")).at(-1), { loader: "forge", mcVersion: releaseVersions[0].id });

      // A failed loader list shows its error, which goes with a loader that needs no list.
      await app.setReply("versions_loader", { err: "Netzwerkfehler: Zeitüberschreitung" });
      await dialog.getByRole("button", { name: "Quilt", exact: true }).click();
      await dialog.getByTestId("picker-error").getByText("Netzwerkfehler: Zeitüberschreitung").waitFor();
      await dialog.getByRole("button", { name: "Vanilla", exact: true }).click();
      await dialog.getByText("Nicht benötigt").waitFor();
      await dialog.getByTestId("picker-error").waitFor({ state: "detached" });
      await whenEnabled(createButton).waitFor();
      assert.equal(await nameField.getAttribute("placeholder"), releaseVersions[0].id);

      // A name of blanks creates under the default name; a refusal shows in the dialog.
      await nameField.fill("   ");
      await createButton.click();
      assert.equal(await createButton.isDisabled(), true);
      assert.deepEqual(await app.waitForCalls("instances_create", 1), [
        { input: { name: releaseVersions[0].id, mcVersion: releaseVersions[0].id, loader: "vanilla", loaderVersion: null } },
      ]);
      await app.release("instances_create", { err: "Die Instanz braucht einen Namen." });
      await dialog.getByTestId("create-error").getByText("Die Instanz braucht einen Namen.").waitFor();
      assert.equal(await createButton.isEnabled(), true);

      await app.setReply("instances_create", { ok: created });
      await app.setReply("instances_list", { ok: [created] });
      await createButton.click();
      await heading(page, "26.2").waitFor();
      assert.equal(await dialog.count(), 0);
      assert.deepEqual(await app.waitForCalls("instance_install", 1), [{ id: "i-new" }]);
      const play = page.getByTestId("instance-header").getByRole("button", { name: "Wird vorbereitet" });
      assert.equal(await play.isDisabled(), true);
      assert.equal(await page.getByRole("button", { name: "Inhalte", exact: true }).getAttribute("aria-pressed"), "true");

      await app.emit("install-progress", { instanceId: "i-new", stage: "Assets werden geladen", done: 120, total: 480 });
      const progress = page.getByTestId("install-progress");
      await progress.getByText("120 / 480 (25 %)").waitFor();
      await progress.getByText("Assets werden geladen").waitFor();
      await app.emit("install-progress", { instanceId: "i-new", stage: "Versionsdaten werden geladen", done: 0, total: 0 });
      await progress.getByText("Versionsdaten werden geladen").waitFor();
      assert.equal(await progress.getByText("%").count(), 0);
      assert.equal(await progress.locator(".animate-pulse").count(), 1);

      const listsBefore = (await app.callsOf("instances_list")).length;
      await app.release("instance_install", { ok: null });
      await page.getByTestId("instance-header").getByRole("button", { name: "Spielen" }).waitFor();
      assert.equal(await page.getByTestId("install-progress").count(), 0);
      await app.waitForCalls("instances_list", listsBefore + 1);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});

describe("instances page", () => {
  it("imports one archive at a time and opens it; a cancelled file dialog does nothing", async () => {
    const imported = instance({ id: "i-imported", name: "Importierte Welt" });
    const app = await suite.open({
      replies: { instances_list: { ok: [instances[0]] }, "plugin:dialog|open": { ok: null }, instances_import: { hold: true } },
    });
    try {
      const { page } = app;
      await app.nav("Instanzen").click();
      const importButton = page.getByRole("button", { name: "Importieren" });
      await importButton.click();
      await app.waitForCalls("plugin:dialog|open", 1);
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("instances_import")).length, 0);
      assert.equal(await page.getByRole("status").count(), 0);
      assert.deepEqual(await app.callsOf("plugin:dialog|open"), [
        { options: { multiple: false, filters: [{ name: "QUARRYTIDE-Instanz", extensions: ["zip"] }] } },
      ]);

      await app.setReply("plugin:dialog|open", { ok: "/home/spieler/Downloads/welt.zip" });
      await importButton.click();
      assert.deepEqual(await app.waitForCalls("instances_import", 1), [{ path: "/home/spieler/Downloads/welt.zip" }]);
      assert.equal(await importButton.isDisabled(), true);
      await importButton.click({ force: true });
      // Leaving the page and coming back does not free the button either.
      await app.nav("Startseite").click();
      await app.nav("Instanzen").click();
      assert.equal(await importButton.isDisabled(), true);
      await importButton.click({ force: true });
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("plugin:dialog|open")).length, 2);
      assert.equal((await app.callsOf("instances_import")).length, 1);

      await app.setReply("instances_list", { ok: [imported, instances[0]] });
      await app.release("instances_import", { ok: imported });
      await heading(page, "Importierte Welt").waitFor();

      // A refused archive ends in the banner and frees the button.
      await app.nav("Instanzen").click();
      await app.setReply("instances_import", { err: "Das ist kein QUARRYTIDE-Instanz-Export." });
      await importButton.click();
      await page.getByRole("alert").getByText("Das ist kein QUARRYTIDE-Instanz-Export.").waitFor();
      assert.equal(await importButton.isEnabled(), true);
    } finally {
      await app.close();
    }
  });

  it("drops answers that arrive after the page or the dialog was left: no jump, no install", async () => {
    const imported = instance({ id: "i-imported", name: "Importierte Welt" });
    const created = instance({ id: "i-new", name: "Spät", lastPlayedAt: null, playTimeSecs: 0 });
    const app = await suite.open({
      replies: {
        instances_list: { ok: [instances[0]] },
        "plugin:dialog|open": { ok: "/home/spieler/Downloads/welt.zip" },
        instances_import: { hold: true },
        versions_minecraft: { ok: releaseVersions },
        versions_loader: { ok: fabricVersions },
        instances_create: { hold: true },
        instance_install: { ok: null },
      },
    });
    try {
      const { page } = app;
      // An import that ends after the user went to the home page reloads the list but stays there.
      await app.nav("Instanzen").click();
      await page.getByRole("button", { name: "Importieren" }).click();
      await app.waitForCalls("instances_import", 1);
      await app.nav("Startseite").click();
      await app.setReply("instances_list", { ok: [imported, instances[0]] });
      const listsBefore = (await app.callsOf("instances_list")).length;
      await app.release("instances_import", { ok: imported });
      await app.waitForCalls("instances_list", listsBefore + 1);
      await page.waitForTimeout(100);
      assert.equal(await app.nav("Startseite").getAttribute("aria-current"), "page");
      assert.equal(await heading(page, "Importierte Welt").count(), 0);

      // "Abbrechen" before the creation's answer: the new instance is neither opened nor
      // installed, but the list reloads so that its card shows.
      await app.nav("Instanzen").click();
      await page.getByRole("button", { name: "Neue Instanz" }).click();
      const dialog = page.getByRole("dialog", { name: "Neue Instanz" });
      await dialog.getByRole("textbox", { name: "Name" }).fill("Spät");
      const createButton = dialog.getByRole("button", { name: "Erstellen & installieren" });
      await whenEnabled(createButton).waitFor();
      await createButton.click();
      await app.waitForCalls("instances_create", 1);
      await dialog.getByRole("button", { name: "Abbrechen" }).click();
      await dialog.waitFor({ state: "detached" });
      const listsBeforeCreate = (await app.callsOf("instances_list")).length;
      await app.release("instances_create", { ok: created });
      await app.waitForCalls("instances_list", listsBeforeCreate + 1);
      await page.waitForTimeout(100);
      await heading(page, "Instanzen").waitFor();
      assert.equal(await heading(page, "Spät").count(), 0);
      assert.equal((await app.callsOf("instance_install")).length, 0);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("imports a modpack file as a new instance, stays on the list, and reports warnings and refusals", async () => {
    const pack = instance({ id: "i-pack", name: "Fabulously Optimized", lastPlayedAt: null, playTimeSecs: 0 });
    const app = await suite.open({
      replies: {
        instances_list: { ok: [instances[0]] },
        "plugin:dialog|open": { ok: null },
        modpack_import: { hold: true },
        instances_import: { hold: true },
      },
    });
    try {
      const { page } = app;
      await app.nav("Instanzen").click();
      const packButton = page.getByRole("button", { name: "Modpack-Datei", exact: true });
      assert.equal(await packButton.getAttribute("title"), ".mrpack von Modrinth oder Modpack-Zip von CurseForge");
      assert.equal(await packButton.locator("svg.lucide-package-plus").count(), 1);
      assert.deepEqual(
        await page.locator("header button").allInnerTexts(),
        ["Importieren", "Modpack-Datei", "Neue Instanz"],
      );

      // A cancelled dialog imports nothing and says nothing.
      await packButton.click();
      assert.deepEqual(await app.waitForCalls("plugin:dialog|open", 1), [
        { options: { multiple: false, filters: [{ name: "Modpack", extensions: ["mrpack", "zip"] }] } },
      ]);
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("modpack_import")).length, 0);
      assert.equal(await page.getByRole("status").count(), 0);

      await app.setReply("plugin:dialog|open", { ok: "/home/spieler/Downloads/Fabulously Optimized 6.4.0.mrpack" });
      await packButton.click();
      assert.deepEqual(await app.waitForCalls("modpack_import", 1), [
        { path: "/home/spieler/Downloads/Fabulously Optimized 6.4.0.mrpack" },
      ]);
      await page.getByRole("status").getByText("Modpack wird importiert … Fortschritt siehst du an der neuen Instanz.").waitFor();
      // Both import buttons stay free while the pack installs.
      assert.equal(await packButton.isEnabled(), true);
      assert.equal(await page.getByRole("button", { name: "Importieren", exact: true }).isEnabled(), true);

      const listsBefore = (await app.callsOf("instances_list")).length;
      await app.setReply("instances_list", { ok: [pack, instances[0]] });
      await app.release("modpack_import", {
        ok: { instance: pack, blocked: 0, warnings: ["mods/a.jar: keine sichere Download-Adresse.", "mods/b.jar: keine Prüfsumme, übersprungen."] },
      });
      await page.getByRole("status").getByText('Modpack "Fabulously Optimized" ist bereit.').waitFor();
      assert.equal(
        await page.getByRole("alert").getByTestId("error-text").innerText(),
        "mods/a.jar: keine sichere Download-Adresse.\nmods/b.jar: keine Prüfsumme, übersprungen.",
      );
      await app.waitForCalls("instances_list", listsBefore + 1);
      await card(page, "Fabulously Optimized").waitFor();
      await heading(page, "Instanzen").waitFor();
      await saveScreenshot(page, "instances-modpack-import.png");

      // A refused file ends in the banner.
      await page.getByRole("alert").getByRole("button").click();
      await app.setReply("modpack_import", { err: "Das ist kein Modpack (weder modrinth.index.json noch manifest.json gefunden)." });
      await packButton.click();
      await page
        .getByRole("alert")
        .getByText("Das ist kein Modpack (weder modrinth.index.json noch manifest.json gefunden).")
        .waitFor();
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("translates a modpack's warnings like every other back-end text", async () => {
    const pack = instance({ id: "i-pack", name: "Fabulously Optimized" });
    const app = await suite.open({
      locale: "en-US",
      replies: {
        instances_list: { ok: [instances[0]] },
        "plugin:dialog|open": { ok: "/home/spieler/Downloads/pack.zip" },
        modpack_import: {
          ok: {
            instance: pack,
            blocked: 1,
            warnings: ["Download fehlgeschlagen: mods/a.jar", "Abhängigkeit übersprungen: Harbor Lib", "mods/c.jar: etwas Neues"],
          },
        },
      },
    });
    try {
      const { page } = app;
      await app.nav("Instances").click();
      const packButton = page.getByRole("button", { name: "Modpack file", exact: true });
      assert.equal(await packButton.getAttribute("title"), ".mrpack from Modrinth or modpack zip from CurseForge");
      await packButton.click();
      await page.getByRole("status").getByText('Modpack "Fabulously Optimized" is ready.').waitFor();
      // What English lacks stays as the back end wrote it.
      assert.equal(
        await page.getByRole("alert").getByTestId("error-text").innerText(),
        "Download failed: mods/a.jar\nDependency skipped: Harbor Lib\nmods/c.jar: etwas Neues",
      );
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("with a thousand instances draws only the rows near the view, and scrolling and Tab reach every card", async () => {
    const many = Array.from({ length: 1000 }, (_, i) => instance({ id: `i-${i}`, name: `Welt ${i + 1}` }));
    const app = await suite.open({ replies: { instances_list: { ok: many } } });
    try {
      const { page } = app;
      const named = (name) => page.getByTestId("instance-card").getByRole("button", { name, exact: true });
      await app.nav("Instanzen").click();
      await named("Welt 1").waitFor();
      const cards = page.getByTestId("instance-card");
      const drawn = await cards.count();
      assert.ok(drawn > 0 && drawn < 100, `${drawn} cards drawn`);
      const scroller = page.locator("main");
      const geometry = () =>
        page.evaluate(() => {
          const main = document.querySelector("main");
          const grid = document.querySelector('[data-testid="instance-card"]').parentElement;
          const columns = getComputedStyle(grid).gridTemplateColumns.split(" ").length;
          const card = grid.firstElementChild.getBoundingClientRect();
          return { columns, cardHeight: card.height, gridHeight: grid.getBoundingClientRect().height, scrollHeight: main.scrollHeight };
        });
      // The grid is as high as all 1,000 cards would make it, so the scroll bar tells the truth.
      const { columns, cardHeight, gridHeight } = await geometry();
      const rows = Math.ceil(1000 / columns);
      assert.ok(Math.abs(gridHeight - (rows * (cardHeight + 12) - 12)) <= 2, `grid ${gridHeight} px for ${rows} rows`);

      // Scrolled to the end, the last card is drawn in its place.
      await scroller.evaluate((main) => (main.scrollTop = main.scrollHeight));
      await named("Welt 1000").waitFor();
      assert.ok(await named("Welt 1000").isVisible());
      assert.equal(await named("Welt 1").count(), 0);
      assert.ok((await cards.count()) < 100);
      await named("Welt 1000").click();
      await heading(page, "Welt 1000").waitFor();

      // Tab walks card after card past the rows drawn at first.
      await app.nav("Instanzen").click();
      await scroller.evaluate((main) => (main.scrollTop = 0));
      await named("Welt 1").focus();
      const focusedLabel = () => page.evaluate(() => document.activeElement.getAttribute("aria-label"));
      // The grid settles after the jump to the top before the walk starts.
      await page.waitForFunction(() => document.activeElement.getAttribute("aria-label") === "Welt 1");
      await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      assert.equal(await focusedLabel(), "Welt 1");
      const stepsPast = drawn + 2 * columns;
      // A key at a time, as a person presses them: the grid draws the next rows on the frame
      // after the focus scrolled them near (keys faster than frames could leave the grid).
      const nextFrames = () => page.evaluate(() => new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done))));
      for (let step = 0; step < stepsPast; step++) {
        await page.keyboard.press("Tab");
        await nextFrames();
        // The play button beside each card's own button takes a Tab stop of its own.
        if ((await page.evaluate(() => document.activeElement.getAttribute("data-state"))) !== null) {
          await page.keyboard.press("Tab");
          await nextFrames();
        }
      }
      assert.equal(await focusedLabel(), `Welt ${stepsPast + 1}`);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("drives the play button through its states from the events, and keeps a running game on a refused start", async () => {
    const app = await suite.open({
      replies: {
        accounts_list: { ok: accounts },
        instances_list: { ok: instances },
        instance_launch: { hold: true },
        instance_kill: { ok: null },
      },
    });
    try {
      const { page } = app;
      await app.nav("Instanzen").click();
      const survival = card(page, "Survival 1.21");
      const button = survival.locator("[data-state]");
      await survival.getByRole("button", { name: "Spielen" }).click();
      assert.deepEqual(await app.waitForCalls("instance_launch", 1), [{ id: "i-survival", join: null }]);
      await heading(page, "Instanzen").waitFor();
      assert.equal(await button.innerText(), "Wird vorbereitet");
      assert.equal(await button.isDisabled(), true);

      await app.release("instance_launch", { ok: null });
      await app.emit("game-state", { instanceId: "i-survival", state: "installing", exitCode: null, error: null });
      await app.emit("install-progress", { instanceId: "i-survival", stage: "Bibliotheken", done: 3, total: 40 });
      await app.emit("game-state", { instanceId: "i-survival", state: "launching", exitCode: null, error: null });
      await survival.getByRole("button", { name: "Startet" }).waitFor();
      assert.equal(await survival.getByTestId("running-dot").count(), 0);

      await app.emit("game-state", { instanceId: "i-survival", state: "running", exitCode: null, error: null });
      await survival.getByRole("button", { name: "Beenden" }).waitFor();
      await survival.getByTestId("running-dot").waitFor();
      // The other cards are untouched.
      assert.equal(await card(page, "Create: Above and Beyond").locator("[data-state]").innerText(), "Spielen");

      // The home page's continue block reads the same record.
      await app.nav("Startseite").click();
      await page.getByTestId("continue").getByRole("button", { name: "Beenden" }).waitFor();
      await app.nav("Instanzen").click();

      await survival.getByRole("button", { name: "Beenden" }).click();
      assert.deepEqual(await app.waitForCalls("instance_kill", 1), [{ id: "i-survival" }]);
      await heading(page, "Instanzen").waitFor();
      await page.waitForTimeout(50);
      assert.equal(await button.innerText(), "Beenden");

      const listsBefore = (await app.callsOf("instances_list")).length;
      await app.emit("game-state", { instanceId: "i-survival", state: "stopped", exitCode: 0, error: null });
      await survival.getByRole("button", { name: "Spielen" }).waitFor();
      assert.equal(await survival.getByTestId("running-dot").count(), 0);
      await app.waitForCalls("instances_list", listsBefore + 1);
      assert.equal(await page.getByRole("alert").count(), 0);

      // A game this page never saw start (only its output came in) is refused as already
      // running: the page then shows it running and keeps its console.
      await app.emitAll(
        ["[Render thread/INFO]: Loaded 7 advancements", "[Server thread/WARN]: Can't keep up!"].map((line, i) => [
          "game-log",
          { instanceId: "i-create", line, level: i === 0 ? "INFO" : "WARN", stream: "stdout" },
        ]),
      );
      await app.setReply("instance_launch", { err: "Die Instanz läuft bereits." });
      await card(page, "Create: Above and Beyond").click();
      await heading(page, "Create: Above and Beyond").waitFor();
      await page.getByRole("button", { name: "Konsole", exact: true }).click();
      const lines = page.getByTestId("console-lines");
      await lines.getByText("Can't keep up!").waitFor();
      await page.getByTestId("instance-header").getByRole("button", { name: "Spielen" }).click();
      await page.getByRole("alert").getByText("Die Instanz läuft bereits.").waitFor();
      await page.getByTestId("instance-header").getByRole("button", { name: "Beenden" }).waitFor();
      assert.deepEqual(
        (await lines.locator("div").allInnerTexts()).map((text) => text.trim()),
        ["[Render thread/INFO]: Loaded 7 advancements", "[Server thread/WARN]: Can't keep up!"],
      );
    } finally {
      await app.close();
    }
  });
});
