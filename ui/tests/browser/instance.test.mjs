import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
import { fabricVersions, instance, instances, releaseVersions } from "./data.mjs";

const suite = useBrowser();

/** Opens the app on the page of the instance with that name. */
async function openInstancePage(options, name) {
  const app = await suite.open(options);
  await app.nav("Instanzen").click();
  await app.page.getByTestId("instance-card").filter({ hasText: name }).click();
  await app.page.getByRole("heading", { level: 1, name, exact: true }).waitFor();
  return app;
}

const tab = (page, name) => page.getByRole("main").getByRole("button", { name, exact: true });
const header = (page) => page.getByTestId("instance-header");
const visibleTexts = async (page) =>
  (await page.getByTestId("console-lines").locator("div").allInnerTexts()).map((text) => text.trim());
/** The console row at the top edge of the view: its text and how far above the edge it starts. */
const topRow = (lines) =>
  lines.evaluate((box) => {
    const edge = box.getBoundingClientRect().top;
    const rows = [...box.querySelectorAll("div")];
    const row = rows.find((r) => r.getBoundingClientRect().bottom > edge);
    return { text: row.textContent, above: Math.round(edge - row.getBoundingClientRect().top) };
  });

describe("instance page header", () => {
  it("shows the facts, disables changes while the game runs, and duplicates, exports and deletes", async () => {
    const fresh = instance({ id: "i-fresh", name: "Frisch", mcVersion: "1.21.11", loader: "vanilla", loaderVersion: null, lastPlayedAt: null, playTimeSecs: 30 });
    const copy = instance({ ...fresh, id: "i-copy", name: "Frisch (Kopie)" });
    const app = await openInstancePage(
      {
        replies: {
          instances_list: { ok: [fresh, ...instances] },
          "plugin:dialog|save": { ok: null },
          instances_export: { ok: null },
          instances_duplicate: { ok: copy },
          instances_delete: { ok: null },
        },
      },
      "Frisch",
    );
    try {
      const { page } = app;
      assert.equal(
        await page.getByTestId("instance-info").innerText(),
        "Minecraft 1.21.11 · Vanilla · Gespielt: – · Zuletzt: nie",
      );
      const action = (name) => header(page).getByRole("button", { name, exact: true });

      await action("Ordner öffnen").click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|reveal_item_in_dir", 1), [{ path: fresh.gameDir }]);

      await app.emit("game-state", { instanceId: "i-fresh", state: "running", exitCode: null, error: null });
      await action("Beenden").waitFor();
      for (const name of ["Neu installieren / reparieren", "Duplizieren", "Löschen"]) assert.equal(await action(name).isDisabled(), true, name);
      for (const name of ["Ordner öffnen", "Exportieren"]) assert.equal(await action(name).isEnabled(), true, name);
      await app.emit("game-state", { instanceId: "i-fresh", state: "stopped", exitCode: 0, error: null });
      await action("Spielen").waitFor();
      assert.equal(await action("Duplizieren").isEnabled(), true);

      // Export: a cancelled dialog does nothing; a chosen path is written; a failure stays on the page.
      await action("Exportieren").click();
      assert.deepEqual(await app.waitForCalls("plugin:dialog|save", 1), [
        { options: { defaultPath: "Frisch.zip", filters: [{ name: "QUARRYTIDE-Instanz", extensions: ["zip"] }] } },
      ]);
      await app.setReply("plugin:dialog|save", { ok: "/home/spieler/Frisch.zip" });
      await action("Exportieren").click();
      assert.deepEqual(await app.waitForCalls("instances_export", 1), [{ id: "i-fresh", path: "/home/spieler/Frisch.zip" }]);
      await app.setReply("instances_export", { err: "Dateifehler: Keine Berechtigung" });
      await tab(page, "Einstellungen").click();
      await action("Exportieren").click();
      await page.getByRole("alert").getByText("Dateifehler: Keine Berechtigung").waitFor();
      assert.equal(await tab(page, "Einstellungen").getAttribute("aria-pressed"), "true");

      await app.setReply("instances_list", { ok: [copy, fresh, ...instances] });
      await action("Duplizieren").click();
      await page.getByRole("heading", { level: 1, name: "Frisch (Kopie)" }).waitFor();
      assert.deepEqual(await app.callsOf("instances_duplicate"), [{ id: "i-fresh" }]);
      assert.equal(await tab(page, "Inhalte").getAttribute("aria-pressed"), "true");

      // Deleting asks in a dialog of the page, never in the engine's own confirm box.
      const engineBoxes = [];
      page.on("dialog", (dialog) => {
        engineBoxes.push(dialog.message());
        void dialog.dismiss();
      });
      const confirmation = page.getByRole("dialog", { name: "Instanz löschen" });
      await action("Löschen").click();
      await confirmation.getByText('"Frisch (Kopie)" mit allen Welten, Mods und Einstellungen endgültig löschen?').waitFor();
      assert.equal(
        await confirmation.getByRole("button", { name: "Abbrechen" }).evaluate((button) => button === document.activeElement),
        true,
      );
      await saveScreenshot(page, "delete-confirmation.png");
      await confirmation.getByRole("button", { name: "Abbrechen" }).click();
      await confirmation.waitFor({ state: "detached" });
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("instances_delete")).length, 0);

      await app.setReply("instances_list", { ok: [fresh, ...instances] });
      await action("Löschen").click();
      await confirmation.getByRole("button", { name: "Löschen", exact: true }).click();
      await page.getByRole("heading", { level: 1, name: "Instanzen" }).waitFor();
      assert.deepEqual(engineBoxes, []);
      assert.deepEqual(await app.callsOf("instances_delete"), [{ id: "i-copy" }]);
      assert.equal(await page.getByTestId("instance-card").filter({ hasText: "Frisch (Kopie)" }).count(), 0);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});

describe("delete question and the game", () => {
  it("a game started while the question is open takes the question away for good", async () => {
    const app = await openInstancePage({ replies: { instances_list: { ok: instances } } }, "Survival 1.21");
    try {
      const { page } = app;
      const confirmation = page.getByRole("dialog", { name: "Instanz löschen" });
      await header(page).getByRole("button", { name: "Löschen", exact: true }).click();
      await confirmation.waitFor();
      await app.emit("game-state", { instanceId: "i-survival", state: "running", exitCode: null, error: null });
      await confirmation.waitFor({ state: "detached" });
      await app.emit("game-state", { instanceId: "i-survival", state: "stopped", exitCode: 0, error: null });
      await whenEnabled(header(page).getByRole("button", { name: "Löschen", exact: true })).waitFor();
      await page.waitForTimeout(100);
      assert.equal(await confirmation.count(), 0);
    } finally {
      await app.close();
    }
  });
});

describe("instance page after leaving", () => {
  it("a duplicate that ends after the page was left does not open the copy", async () => {
    const copy = instance({ ...instances[0], id: "i-copy", name: "Survival 1.21 (Kopie)" });
    const app = await openInstancePage({ replies: { instances_list: { ok: instances }, instances_duplicate: { hold: true } } }, "Survival 1.21");
    try {
      const { page } = app;
      await header(page).getByRole("button", { name: "Duplizieren", exact: true }).click();
      await app.waitForCalls("instances_duplicate", 1);
      await app.nav("Konten").click();
      await app.setReply("instances_list", { ok: [copy, ...instances] });
      const listsBefore = (await app.callsOf("instances_list")).length;
      await app.release("instances_duplicate", { ok: copy });
      await app.waitForCalls("instances_list", listsBefore + 1);
      await page.waitForTimeout(100);
      assert.equal(await app.nav("Konten").getAttribute("aria-current"), "page");
      assert.equal(await page.getByRole("heading", { level: 1, name: copy.name }).count(), 0);
    } finally {
      await app.close();
    }
  });
});

describe("console", () => {
  it("filters by level and text, shows the last 5000 lines, follows the end, copies and exports", async () => {
    const logs = [
      { name: "2025-06-15_10-00-00.log", size: 52_000, modified: 1_749_981_600 },
      { name: "2025-06-14_18-30-12.log", size: 48_000, modified: 1_749_925_812 },
    ];
    const app = await openInstancePage(
      { replies: { instances_list: { ok: instances }, logs_list: { ok: [] }, "plugin:dialog|save": { ok: "/tmp/export.log" }, logs_export: { ok: null } } },
      "Survival 1.21",
    );
    try {
      const { page } = app;
      await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: suite.server.url });
      await tab(page, "Konsole").click();
      const lines = page.getByTestId("console-lines");
      await lines.getByText("Starte das Spiel, um die Ausgabe hier live zu sehen.").waitFor();

      const sample = [
        ["[QUARRYTIDE] Starte Minecraft 1.21.1 mit Java 21", null, "launcher"],
        ["[Render thread/INFO]: Setting user: Steve_Builder", "INFO", "stdout"],
        ["[Worker-Main-2/DEBUG]: Loading chunk", "DEBUG", "stdout"],
        ["[Render thread/WARN]: Missing sound for event", "WARN", "stdout"],
        ["[Server thread/ERROR]: Encountered an unexpected exception", "ERROR", "stdout"],
        ['Exception in thread "main" java.lang.RuntimeException: Boom', null, "stderr"],
        ["OpenAL initialized.", null, "stdout"],
        ["[main/FATAL]: Game crashed", "FATAL", "stdout"],
      ];
      const event = ([line, level, stream]) => ["game-log", { instanceId: "i-survival", line, level, stream }];
      await app.emitAll(sample.map(event));
      await lines.getByText("Game crashed").waitFor();
      assert.equal((await visibleTexts(page)).length, 8);
      const colourOf = (text) => lines.locator("div").filter({ hasText: text }).getAttribute("class");
      assert.match(await colourOf("[QUARRYTIDE]"), /text-accent-soft/);
      assert.match(await colourOf("RuntimeException"), /text-red-300\/80/);
      assert.match(await colourOf("Missing sound"), /text-amber-300/);

      const filter = (name) => page.getByTestId("console").getByRole("button", { name, exact: true });
      await filter("Info").click();
      assert.deepEqual(await visibleTexts(page), [sample[0][0], sample[1][0], sample[6][0]]);
      await filter("Warnungen").click();
      assert.deepEqual(await visibleTexts(page), [sample[3][0], sample[4][0], sample[7][0]]);
      await filter("Fehler").click();
      assert.deepEqual(await visibleTexts(page), [sample[4][0], sample[7][0]]);
      await filter("Alle").click();
      const search = page.getByRole("searchbox", { name: "Suchen …" });
      await search.fill("  EXCEPTION ");
      assert.deepEqual(await visibleTexts(page), [sample[4][0], sample[5][0]]);
      await search.fill("");

      // 6000 more lines: the view holds the last 5000 of all, but only the rows near
      // the end are on the page.
      await app.emitAll(Array.from({ length: 6000 }, (_, i) => event([`line ${i}`, "INFO", "stdout"])));
      await lines.getByText("line 5999", { exact: true }).waitFor();
      let shown = await visibleTexts(page);
      assert.ok(shown.length < 200, `${shown.length} rows on the page`);
      assert.equal(shown.at(-1), "line 5999");

      const box = await lines.evaluate((el) => ({ top: el.scrollTop, bottom: el.scrollHeight - el.clientHeight }));
      assert.ok(box.bottom > 0 && Math.abs(box.top - box.bottom) <= 1, "follows the end");
      const copyButton = page.getByRole("button", { name: "Sichtbare Zeilen kopieren" });
      await copyButton.click();
      await copyButton.locator(".text-emerald-400").waitFor();
      const copied = (await page.evaluate(() => navigator.clipboard.readText())).split("\n");
      assert.equal(copied.length, 5000);
      assert.deepEqual([copied[0], copied[4999]], ["line 1000", "line 5999"]);

      // Scrolled up, new lines leave the view where it is; back at the end it follows again.
      const fromBottom = (el) => el.scrollHeight - el.scrollTop - el.clientHeight;
      await lines.evaluate((el) => (el.scrollTop -= 100));
      await page.waitForTimeout(50);
      const topBefore = await topRow(lines);
      await app.emit(...event(["line 6000", "INFO", "stdout"]));
      await lines.getByText("line 6000", { exact: true }).waitFor();
      // The view stays where it was: the same lines in sight, while the oldest dropped.
      const distance = await lines.evaluate(fromBottom);
      assert.ok(Math.abs(distance - 100) < 20, `${distance} px from the end`);
      assert.deepEqual(await topRow(lines), topBefore);
      await lines.evaluate((el) => (el.scrollTop = 0));
      await lines.getByText("line 1001", { exact: true }).waitFor();
      assert.deepEqual((await topRow(lines)).text, "line 1001");
      assert.equal(await lines.getByText("line 1000", { exact: true }).count(), 0);
      await lines.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.waitForTimeout(50);
      await app.emit(...event(["line 6001", "INFO", "stdout"]));
      await lines.getByText("line 6001", { exact: true }).waitFor();
      assert.ok((await lines.evaluate(fromBottom)) < 1);

      const exportButton = page.getByRole("button", { name: "Log exportieren" });
      await exportButton.click();
      await page.getByRole("alert").getByText("Es gibt noch kein Log zum Exportieren.").waitFor();
      await app.setReply("logs_list", { ok: logs });
      await exportButton.click();
      assert.deepEqual(await app.waitForCalls("logs_export", 1), [{ id: "i-survival", name: logs[0].name, dest: "/tmp/export.log" }]);
      assert.deepEqual(await app.callsOf("plugin:dialog|save"), [
        { options: { defaultPath: `Survival 1.21-${logs[0].name}`, filters: [{ name: "Log", extensions: ["log", "txt"] }] } },
      ]);
    } finally {
      await app.close();
    }
  });

  it("keeps a bounded number of rows on the page for 5000 lines of mixed heights and reaches every line by scrolling", async () => {
    const app = await openInstancePage({ replies: { instances_list: { ok: instances }, logs_list: { ok: [] } } }, "Survival 1.21");
    try {
      const { page } = app;
      await tab(page, "Konsole").click();
      const lines = page.getByTestId("console-lines");
      // Every seventh line wraps over several rows, so no row height fits all.
      const text = (i) => (i % 7 === 3 ? `long ${i} ${"wrapped words ".repeat(60)}end ${i}` : `row ${i}`);
      await app.emitAll(Array.from({ length: 5000 }, (_, i) => ["game-log", { instanceId: "i-survival", line: text(i), level: "INFO", stream: "stdout" }]));
      await lines.getByText("row 4999", { exact: true }).waitFor();
      const rowCount = () => lines.locator("div").count();
      const atBottom = (el) => el.scrollHeight - el.scrollTop - el.clientHeight;
      assert.ok((await rowCount()) < 200, `${await rowCount()} rows on the page`);
      assert.ok((await lines.evaluate(atBottom)) < 1, "follows the end");
      assert.equal((await lines.locator("div").last().innerText()).trim(), "row 4999");

      await lines.evaluate((el) => (el.scrollTop = 0));
      await lines.getByText("row 0", { exact: true }).waitFor();
      assert.deepEqual(await topRow(lines), { text: "row 0", above: -8 });
      assert.ok((await rowCount()) < 200, `${await rowCount()} rows on the page`);

      // The middle by the scroll bar: the rows there are drawn, in order, with no gap.
      await lines.evaluate((el) => (el.scrollTop = el.scrollHeight / 2));
      await page.waitForTimeout(100);
      const middle = await lines.evaluate((box) => {
        const view = box.getBoundingClientRect();
        const rows = [...box.querySelectorAll("div")].map((r) => ({ n: Number(r.textContent.split(" ")[1]), rect: r.getBoundingClientRect() }));
        const gaps = rows.slice(1).filter((r, i) => Math.abs(r.rect.top - rows[i].rect.bottom) > 0.5).length;
        const inSight = rows.filter((r) => r.rect.bottom > view.top && r.rect.top < view.bottom);
        return { numbers: rows.map((r) => r.n), gaps, inSight: inSight.length };
      });
      assert.equal(middle.gaps, 0);
      assert.ok(middle.inSight > 5);
      assert.ok(middle.numbers.every((n, i) => i === 0 || n === middle.numbers[i - 1] + 1), "consecutive rows");
      assert.ok(middle.numbers[0] > 1000 && middle.numbers.at(-1) < 4000, `middle rows ${middle.numbers[0]}..${middle.numbers.at(-1)}`);

      // Back at the end the view follows new lines again.
      await lines.evaluate((el) => (el.scrollTop = el.scrollHeight));
      await page.waitForTimeout(50);
      await app.emit("game-log", { instanceId: "i-survival", line: "row 5000", level: "INFO", stream: "stdout" });
      await lines.getByText("row 5000", { exact: true }).waitFor();
      await page.waitForTimeout(50);
      assert.ok((await lines.evaluate(atBottom)) < 1, "follows the end again");
    } finally {
      await app.close();
    }
  });

  it("lists the saved logs with their sizes, colours a saved log, and shows the log selected last", async () => {
    const logs = [
      { name: "2025-06-15_10-00-00.log", size: 300, modified: 1_749_981_600 },
      { name: "2025-06-14_18-30-12.log", size: 1536, modified: 1_749_925_812 },
    ];
    const saved = [
      "[QUARRYTIDE] Starte Minecraft 1.21.1",
      "[10:00:01] [Render thread/WARN]: Missing texture",
      "[ERROR] plain marker",
      '\tat net.minecraft.client.Main.main(Main.java:10)',
      `${"x".repeat(170)}[ERROR] too far in`,
    ].join("\r\n");
    const app = await openInstancePage(
      { replies: { instances_list: { ok: instances }, logs_list: { ok: logs }, logs_read: { hold: true } } },
      "Survival 1.21",
    );
    try {
      const { page } = app;
      await tab(page, "Log-Verlauf").click();
      const entries = page.getByRole("listitem");
      await entries.nth(1).waitFor();
      assert.deepEqual(
        (await entries.allInnerTexts()).map((text) => text.split("\n").at(-1).trim()),
        ["0 KB", "2 KB"],
      );
      assert.equal(await entries.nth(0).getAttribute("aria-current"), "true");
      assert.deepEqual(await app.waitForCalls("logs_read", 1), [{ id: "i-survival", name: logs[0].name }]);
      await app.release("logs_read", { ok: saved });
      const lines = page.getByTestId("console-lines");
      await lines.getByText("Missing texture").waitFor();
      const colours = await lines.locator("div").evaluateAll((all) => all.map((line) => line.className.match(/text-[\w-]+(\/\d+)?/)[0]));
      assert.deepEqual(colours, ["text-accent-soft", "text-amber-300", "text-red-400", "text-red-400", "text-zinc-300"]);

      // Two reads on their way: only the answer for the log selected last is shown.
      await entries.nth(1).click();
      await entries.nth(0).click();
      await app.waitForCalls("logs_read", 3);
      await app.release("logs_read", { ok: "OLDER LOG" });
      await app.release("logs_read", { ok: "[main/INFO]: NEWEST LOG" });
      await lines.getByText("NEWEST LOG").waitFor();
      assert.equal(await lines.getByText("OLDER LOG").count(), 0);
      assert.deepEqual(await app.callsOf("logs_read"), [
        { id: "i-survival", name: logs[0].name },
        { id: "i-survival", name: logs[1].name },
        { id: "i-survival", name: logs[0].name },
      ]);
    } finally {
      await app.close();
    }
  });
});

describe("console in the page's language", () => {
  const start = ['[QUARRYTIDE] Starte "Survival 1.21" (fabric-loader-0.16.9-1.21.1) als Steve', "[QUARRYTIDE] Java: /usr/bin/java"];
  const end = "[QUARRYTIDE] Spiel beendet (Code 0)";
  const saved = [...start, "[10:00:01] [Render thread/INFO]: Spiel beendet (Code 0) sagt ein Mod", end].join("\n");
  const cases = [
    {
      locale: "en-US",
      labels: { instances: "Instances", console: "Console", history: "Log history", search: "Search …" },
      shown: [
        '[QUARRYTIDE] Starting "Survival 1.21" (fabric-loader-0.16.9-1.21.1) as Steve',
        "[QUARRYTIDE] Java: /usr/bin/java",
        "[10:00:01] [Render thread/INFO]: Spiel beendet (Code 0) sagt ein Mod",
        "[QUARRYTIDE] Game ended (code 0)",
      ],
      found: "game ended",
    },
    {
      locale: "de-DE",
      labels: { instances: "Instanzen", console: "Konsole", history: "Log-Verlauf", search: "Suchen …" },
      shown: [...start, "[10:00:01] [Render thread/INFO]: Spiel beendet (Code 0) sagt ein Mod", end],
      found: "spiel beendet (code 0)",
    },
  ];
  for (const { locale, labels, shown, found } of cases) {
    it(`${locale}: the launcher's own lines live and saved in the page's language, the game's as written`, async () => {
      const logs = [{ name: "2025-06-15_10-00-00.log", size: 300, modified: 1_749_981_600 }];
      const app = await suite.open({ locale, replies: { instances_list: { ok: instances }, logs_list: { ok: logs }, logs_read: { ok: saved } } });
      try {
        const { page } = app;
        await app.nav(labels.instances).click();
        await page.getByTestId("instance-card").filter({ hasText: "Survival 1.21" }).click();
        await tab(page, labels.console).click();
        const lines = page.getByTestId("console-lines");
        const event = ([line, stream]) => ["game-log", { instanceId: "i-survival", line, level: stream === "stdout" ? "INFO" : null, stream }];
        await app.emitAll(
          [...start.map((line) => [line, "launcher"]), ["[10:00:01] [Render thread/INFO]: Spiel beendet (Code 0) sagt ein Mod", "stdout"], [end, "launcher"]].map(event),
        );
        await lines.getByText(shown[3], { exact: true }).waitFor();
        assert.deepEqual(await visibleTexts(page), shown);
        if (locale === "en-US") {
          await page.setViewportSize({ width: 960, height: 760 });
          await saveScreenshot(page, "console-end-line-en-960.png");
        }

        await tab(page, labels.history).click();
        await lines.getByText(shown[3], { exact: true }).waitFor();
        assert.deepEqual(await visibleTexts(page), shown);
        // The search finds the lines by the text they show.
        await page.getByRole("main").getByRole("searchbox", { name: labels.search }).fill(found);
        await page.waitForFunction((count) => document.querySelectorAll('[data-testid="console-lines"] div').length === count, locale === "en-US" ? 1 : 2);
        assert.deepEqual(await visibleTexts(page), locale === "en-US" ? [shown[3]] : [shown[2], shown[3]]);
      } finally {
        await app.close();
      }
    });
  }
});

describe("instance settings", () => {
  it("blocks saving while the game runs or the memory conflicts, and saves exactly the form", async () => {
    const survival = instance({ loaderVersion: "0.14.21", width: 1280, height: 720, jvmArgs: "-Xss2M" });
    const runtimes = [
      { major: 17, path: "/home/spieler/.local/share/app.quarrytide.launcher/java/17/bin/java" },
      { major: 21, path: "/home/spieler/.local/share/app.quarrytide.launcher/java/21/bin/java" },
    ];
    const app = await openInstancePage(
      {
        replies: {
          instances_list: { ok: [survival] },
          versions_minecraft: { ok: releaseVersions },
          versions_loader: { ok: fabricVersions },
          java_installed: { ok: runtimes },
          "plugin:dialog|open": { ok: "/opt/jdk-21/bin/java" },
          instances_update: { err: "Die Instanz braucht einen Namen." },
        },
      },
      "Survival 1.21",
    );
    try {
      const { page } = app;
      const form = page.getByTestId("instance-settings");
      const save = form.getByRole("button", { name: "Speichern" });
      const name = form.getByRole("textbox", { name: "Name" });
      const javaPath = form.getByRole("textbox", { name: "Eigener Java-Pfad (leer = automatisch)" });
      const [maxSlider, minSlider] = [form.getByRole("slider").nth(0), form.getByRole("slider").nth(1)];

      await tab(page, "Einstellungen").click();
      await form.getByRole("combobox", { name: "Fabric-Version" }).waitFor();
      assert.equal(await form.getByRole("combobox", { name: "Fabric-Version" }).inputValue(), "0.14.21");
      await whenEnabled(save).waitFor();

      // Unsaved edits are dropped when the tab is left.
      await name.fill("Verworfen");
      await tab(page, "Konsole").click();
      await tab(page, "Einstellungen").click();
      assert.equal(await name.inputValue(), "Survival 1.21");

      await app.emit("game-state", { instanceId: "i-survival", state: "running", exitCode: null, error: null });
      await form.getByText("Einstellungen können erst geändert werden, wenn das Spiel beendet ist.").waitFor();
      assert.equal(await save.isDisabled(), true);
      assert.equal(await name.isEditable(), true);
      await app.emit("game-state", { instanceId: "i-survival", state: "stopped", exitCode: 0, error: null });
      await page.waitForFunction(() => !document.querySelector('[data-testid="instance-settings"]').textContent.includes("beendet ist"));
      assert.equal(await save.isEnabled(), true);

      await minSlider.fill("8192");
      await form.getByText("Minimal darf nicht größer als Maximal sein.").waitFor();
      assert.equal(await save.isDisabled(), true);
      await minSlider.fill("1024");
      await whenEnabled(save).waitFor();
      assert.equal(await form.getByTestId("memory-conflict").count(), 0);
      await maxSlider.fill("6144");
      await form.getByText("6.0 GB").waitFor();

      assert.equal(await name.getAttribute("maxlength"), "64");
      await name.fill("");
      await name.pressSequentially("N".repeat(70));
      assert.equal((await name.inputValue()).length, 64);

      await form.getByRole("button", { name: "Durchsuchen" }).click();
      await page.waitForFunction(() => [...document.querySelectorAll("input")].some((i) => i.value === "/opt/jdk-21/bin/java"));
      assert.deepEqual(await app.callsOf("plugin:dialog|open"), [{ options: { multiple: false, title: "Java auswählen" } }]);
      await form.getByRole("button", { name: "Java 21", exact: true }).click();
      assert.equal(await javaPath.inputValue(), runtimes[1].path);
      assert.equal(await form.getByRole("button", { name: "Java 17" }).getAttribute("title"), runtimes[0].path);
      await javaPath.fill("");
      assert.equal(await javaPath.getAttribute("placeholder"), "Automatisch passende Version");

      await form.getByRole("spinbutton", { name: "Breite" }).fill("");
      await form.getByRole("spinbutton", { name: "Höhe" }).fill("900");
      await form.getByRole("textbox", { name: "Zusätzliche JVM-Argumente" }).fill("-XX:+UseG1GC -Dfile.encoding=UTF-8");
      await form.getByRole("button", { name: "Vanilla", exact: true }).click();
      await form.getByText("Nicht benötigt").waitFor();

      // A refusal goes to the banner and keeps the form.
      await save.click();
      await page.getByRole("alert").getByText("Die Instanz braucht einen Namen.").waitFor();
      assert.equal(await save.innerText(), "Speichern");
      assert.equal((await name.inputValue()).length, 64);

      await app.setReply("instances_update", { ok: survival });
      const listsBefore = (await app.callsOf("instances_list")).length;
      await save.click();
      await form.getByRole("button", { name: "Gespeichert" }).waitFor();
      const expected = {
        name: "N".repeat(64),
        mcVersion: "1.21.1",
        loader: "vanilla",
        loaderVersion: null,
        javaPath: null,
        memoryMinMb: 1024,
        memoryMaxMb: 6144,
        jvmArgs: "-XX:+UseG1GC -Dfile.encoding=UTF-8",
        width: null,
        height: 900,
      };
      assert.deepEqual(await app.callsOf("instances_update"), [
        { id: "i-survival", settings: expected },
        { id: "i-survival", settings: expected },
      ]);
      assert.ok((await app.callsOf("instances_list")).length > listsBefore);
      await form.getByRole("button", { name: "Speichern" }).waitFor({ timeout: 5000 });
    } finally {
      await app.close();
    }
  });

  it("offline, a modded instance keeps its loader version and saves memory, Java and arguments", async () => {
    const survival = instance({ loaderVersion: "0.14.21" });
    const offline = "Netzwerkfehler: https://meta.fabricmc.net/v2/versions/loader/1.21.1 ist nicht erreichbar.";
    const app = await openInstancePage(
      {
        replies: {
          instances_list: { ok: [survival] },
          versions_minecraft: { ok: releaseVersions },
          versions_loader: { err: offline },
          java_installed: { ok: [] },
          instances_update: { ok: survival },
        },
      },
      "Survival 1.21",
    );
    try {
      const { page } = app;
      const form = page.getByTestId("instance-settings");
      await tab(page, "Einstellungen").click();
      await form.getByTestId("picker-error").getByText(offline).waitFor();
      assert.equal(await form.getByRole("combobox", { name: "Fabric-Version" }).inputValue(), "0.14.21");
      await form.getByRole("slider").nth(0).fill("6144");
      await form.getByRole("textbox", { name: "Zusätzliche JVM-Argumente" }).fill("-XX:+UseG1GC");
      await whenEnabled(form.getByRole("button", { name: "Speichern" })).click();
      await form.getByRole("button", { name: "Gespeichert" }).waitFor();
      const [{ settings }] = await app.callsOf("instances_update");
      assert.deepEqual([settings.loader, settings.loaderVersion, settings.memoryMaxMb, settings.jvmArgs], ["fabric", "0.14.21", 6144, "-XX:+UseG1GC"]);

      // Another game version is not vouched for by the stored loader version.
      await form.getByRole("combobox", { name: "Minecraft-Version" }).selectOption("1.20.1");
      await whenDisabled(form.getByRole("button", { name: "Speichern" })).waitFor();
    } finally {
      await app.close();
    }
  });
});
