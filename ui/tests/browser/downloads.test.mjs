import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser } from "./harness.mjs";
import { batch, blockedFile, goblinsFile } from "./contentData.mjs";

const suite = useBrowser();

const jeiFile = blockedFile({});
const packBatch = batch("b-pack", "Create: Above and Beyond", [jeiFile, goblinsFile]);
const modBatch = batch("b-mod", "Goblin Traders [Fabric]", [blockedFile({ fileId: "9001", fileName: "goblin-extra-1.0.jar", title: "Goblin Extra", pageUrl: "javascript:alert(1)" })]);
const resolved = (b) => ({ ...b, files: b.files.map((file) => ({ ...file, resolved: true })) });

const windowOf = (page) => page.getByRole("dialog", { name: "Manuelle Downloads von CurseForge" });
const sectionOf = (page, title) =>
  page.getByTestId("blocked-batch").filter({ has: page.getByRole("heading", { name: title, exact: true }) });
const rowOf = (page, fileName) => page.getByTestId("blocked-file").filter({ hasText: fileName });

describe("manual downloads window", () => {
  it("opens with the first batch, sends to the file pages, takes a picked file and reports a wrong one", async () => {
    const app = await suite.open({
      replies: {
        blocked_list: { ok: [packBatch, batch("b-empty", "Leer", []), modBatch] },
        "plugin:dialog|open": { ok: null },
        "plugin:opener|open_url": { ok: null },
        blocked_pick: { err: '"/home/spieler/Downloads/jei.jar" ist nicht die erwartete Datei (Prüfsumme stimmt nicht).' },
        blocked_dismiss: { ok: null },
      },
    });
    try {
      const { page } = app;
      const window = windowOf(page);
      await window.waitFor();
      assert.deepEqual(await page.getByTestId("blocked-batch").locator("h3").allInnerTexts(), [
        "Create: Above and Beyond",
        "Goblin Traders [Fabric]",
      ]);
      await sectionOf(page, "Create: Above and Beyond").getByText("0 / 2 erledigt").waitFor();
      await sectionOf(page, "Goblin Traders [Fabric]").getByText("0 / 1 erledigt").waitFor();
      assert.equal(await window.getByRole("button", { name: "Fertig" }).count(), 0);
      await saveScreenshot(page, "manual-downloads.png");

      await rowOf(page, jeiFile.fileName).getByRole("button", { name: "Herunterladen" }).click();
      assert.deepEqual(await app.waitForCalls("plugin:opener|open_url", 1), [{ url: jeiFile.pageUrl }]);
      // Only web pages are opened.
      await rowOf(page, "goblin-extra-1.0.jar").getByRole("button", { name: "Herunterladen" }).click();
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("plugin:opener|open_url")).length, 1);

      // A cancelled dialog picks nothing; a picked file with the wrong checksum stays open.
      const pick = rowOf(page, jeiFile.fileName).getByRole("button", { name: /^Datei für .+ selbst auswählen$/ });
      await pick.click();
      assert.deepEqual(await app.waitForCalls("plugin:dialog|open", 1), [
        { options: { multiple: false, title: jeiFile.fileName, filters: [{ name: jeiFile.fileName, extensions: ["jar", "zip"] }] } },
      ]);
      await app.setReply("plugin:dialog|open", { ok: "/home/spieler/Downloads/jei.jar" });
      await pick.click();
      // The refusal shows at its row inside the window, not in the banner behind the dimmed backdrop.
      const pickError = rowOf(page, jeiFile.fileName).getByTestId("pick-error");
      await pickError.getByText('"/home/spieler/Downloads/jei.jar" ist nicht die erwartete Datei (Prüfsumme stimmt nicht).').waitFor();
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.equal(await rowOf(page, goblinsFile.fileName).getByTestId("pick-error").count(), 0);
      assert.deepEqual(await app.callsOf("blocked_pick"), [
        { batchId: "b-pack", fileId: jeiFile.fileId, path: "/home/spieler/Downloads/jei.jar" },
      ]);
      assert.equal(await pick.isVisible(), true);
      await saveScreenshot(page, "manual-downloads-wrong-file.png");
      // A new try starts without the old message.
      await app.setReply("blocked_pick", { hold: true });
      await pick.click();
      await app.waitForCalls("blocked_pick", 2);
      await pickError.waitFor({ state: "detached" });
      await app.release("blocked_pick", { err: "Datei nicht gefunden." });
      await pickError.getByText("Datei nicht gefunden.").waitFor();

      // The back end found a file: the row turns done and loses its buttons.
      await app.emit("blocked-files", [
        { ...packBatch, files: [{ ...jeiFile, resolved: true }, goblinsFile] },
        modBatch,
      ]);
      await sectionOf(page, "Create: Above and Beyond").getByText("1 / 2 erledigt").waitFor();
      assert.equal(await rowOf(page, jeiFile.fileName).getByRole("button").count(), 0);
      assert.equal(await pickError.count(), 0);
      await rowOf(page, jeiFile.fileName).getByLabel("Erledigt").waitFor();

      await sectionOf(page, "Goblin Traders [Fabric]")
        .getByRole("button", { name: "Diese Liste verwerfen (fehlende Dateien bleiben fehlend)" })
        .click();
      assert.deepEqual(await app.waitForCalls("blocked_dismiss", 1), [{ batchId: "b-mod" }]);
      // Nothing changes until the back end sends the new list.
      assert.equal(await sectionOf(page, "Goblin Traders [Fabric]").count(), 1);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("keeps running in the corner, counts later batches there, and is done once every file is there", async () => {
    const app = await suite.open({ replies: { blocked_dismiss: { err: "Download-Liste nicht gefunden." } } });
    try {
      const { page } = app;
      // Batches without files show nothing.
      await app.emit("blocked-files", [batch("b-empty", "Leer", [])]);
      await page.waitForTimeout(50);
      assert.equal(await windowOf(page).count(), 0);
      assert.equal(await page.getByTestId("manual-downloads-button").count(), 0);

      await app.emit("blocked-files", [packBatch]);
      await windowOf(page).getByRole("button", { name: "Im Hintergrund weiter" }).click();
      const corner = page.getByTestId("manual-downloads-button");
      await corner.getByText("2 CurseForge-Datei(en) ausstehend").waitFor();
      assert.equal(await windowOf(page).count(), 0);

      // A batch arriving later does not open the window again.
      await app.emit("blocked-files", [packBatch, modBatch]);
      await corner.getByText("3 CurseForge-Datei(en) ausstehend").waitFor();
      assert.equal(await windowOf(page).count(), 0);

      await app.emit("blocked-files", [resolved(packBatch), resolved(modBatch)]);
      await corner.getByText("Manuelle Downloads erledigt").waitFor();
      await corner.click();
      const window = windowOf(page);
      await window.waitFor();
      assert.equal(await window.getByRole("button", { name: /Diese Liste verwerfen/ }).count(), 0);
      await window.getByRole("button", { name: "Fertig" }).click();
      // Every shown batch is dropped; a failure is not reported.
      assert.deepEqual(await app.waitForCalls("blocked_dismiss", 2), [{ batchId: "b-pack" }, { batchId: "b-mod" }]);
      await page.waitForTimeout(50);
      assert.equal(await page.getByRole("alert").count(), 0);
      await app.emit("blocked-files", []);
      await window.waitFor({ state: "detached" });
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("speaks English", async () => {
    const app = await suite.open({ locale: "en-US", replies: { blocked_list: { ok: [packBatch] } } });
    try {
      const { page } = app;
      const window = page.getByRole("dialog", { name: "Manual downloads from CurseForge" });
      await window.getByText("0 / 2 done").waitFor();
      await window.getByRole("button", { name: /^Choose the file for .+ yourself$/ }).first().waitFor();
      await window.getByRole("button", { name: "Discard this list (missing files stay missing)" }).waitFor();
      await window.getByRole("button", { name: "Continue in the background" }).click();
      await page.getByTestId("manual-downloads-button").getByText("2 CurseForge file(s) pending").waitFor();
    } finally {
      await app.close();
    }
  });
});
