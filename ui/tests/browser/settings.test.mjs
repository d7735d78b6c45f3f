import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser } from "./harness.mjs";

const suite = useBrowser();

async function openSettings(options) {
  const app = await suite.open(options);
  await app.nav(/^(Einstellungen|Settings)$/).click();
  await app.page.getByRole("heading", { level: 1, name: /^(Einstellungen|Settings)$/ }).waitFor();
  return app;
}

const switchOf = (page) => page.getByRole("switch");
const statusLines = (page) => page.locator("[data-status]");

describe("settings page", () => {
  it("keeps the menu switch disabled until the back end has answered", async () => {
    const app = await openSettings({ replies: { menu_enabled_get: { hold: true } } });
    try {
      const { page } = app;
      assert.equal(await switchOf(page).isDisabled(), true);
      assert.equal(await switchOf(page).getAttribute("aria-checked"), "false");
      await app.release("menu_enabled_get", { ok: true });
      await page.locator('[role="switch"][aria-checked="true"]:enabled').waitFor();
      assert.deepEqual(await app.callsOf("menu_enabled_get"), [{}]);
      assert.equal(await switchOf(page).getAttribute("aria-labelledby") !== null, true);
      assert.equal(await page.getByRole("switch", { name: "QUARRYTIDE-Menü im Spiel" }).count(), 1);
    } finally {
      await app.close();
    }
  });

  it("switches at once, sends the new state, and rolls back with the banner when saving fails", async () => {
    const app = await openSettings({ replies: { menu_enabled_set: { hold: true } } });
    try {
      const { page } = app;
      const toggle = switchOf(page);
      await page.locator('[role="switch"][aria-checked="true"]:enabled').waitFor();

      await toggle.click();
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      assert.deepEqual(await app.callsOf("menu_enabled_set"), [{ enabled: false }]);
      await app.release("menu_enabled_set", { err: "Datenbankfehler: database is locked" });
      await page.locator('[role="switch"][aria-checked="true"]').waitFor();
      await page.getByRole("alert").getByText("Datenbankfehler: database is locked").waitFor();

      await app.setReply("menu_enabled_set", { ok: null });
      await toggle.click();
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      await page.waitForTimeout(100);
      assert.equal(await toggle.getAttribute("aria-checked"), "false");
      assert.deepEqual(await app.callsOf("menu_enabled_set"), [{ enabled: false }, { enabled: false }]);
    } finally {
      await app.close();
    }
  });

  it("stays disabled without a message when the menu state cannot be read", async () => {
    const app = await openSettings({ replies: { menu_enabled_get: { err: "Datenbankfehler: kaputt" } } });
    try {
      const { page } = app;
      await page.waitForTimeout(100);
      assert.equal(await switchOf(page).isDisabled(), true);
      assert.equal(await page.getByRole("alert").count(), 0);
    } finally {
      await app.close();
    }
  });

  it("shows version, configuration state and the path, and reveals the file", async () => {
    const longPath = `/home/spieler/${"sehr-lange-ordnernamen/".repeat(8)}config.json`;
    const info = {
      version: "0.1.0",
      configPath: longPath,
      msClientIdConfigured: false,
      curseforgeConfigured: true,
      apiUrl: "https://dienst.example.org",
    };
    const app = await openSettings({ replies: { app_info: { ok: info } } });
    try {
      const { page } = app;
      await page.getByText("QUARRYTIDE 0.1.0", { exact: true }).waitFor();
      const lines = statusLines(page);
      assert.deepEqual(await lines.evaluateAll((all) => all.map((line) => line.dataset.status)), ["warning", "ok", "ok"]);
      assert.deepEqual(
        (await lines.allInnerTexts()).map((text) => text.trim()),
        [
          "Microsoft Client-ID fehlt – Anmeldung nicht möglich",
          "QUARRYTIDE-Server: https://dienst.example.org",
          "CurseForge-API-Key ist eingerichtet",
        ],
      );
      const pathBox = page.getByTestId("config-path");
      assert.equal(await pathBox.innerText(), longPath);
      const cut = await pathBox.evaluate((box) => ({
        overflowing: box.scrollWidth > box.clientWidth,
        ellipsis: getComputedStyle(box).textOverflow,
        select: getComputedStyle(box).userSelect,
      }));
      assert.deepEqual(cut, { overflowing: true, ellipsis: "ellipsis", select: "text" });

      await page.getByRole("button", { name: "Ordner öffnen" }).click();
      await page.waitForFunction(() => window.__bridge.calls.some((call) => call.cmd === "plugin:opener|reveal_item_in_dir"));
      assert.deepEqual(await app.callsOf("plugin:opener|reveal_item_in_dir"), [{ path: longPath }]);
    } finally {
      await app.close();
    }
  });

  it("without application information shows the product name, three warnings and no path", async () => {
    const app = await openSettings({ replies: { app_info: { err: "Command app_info not found" } } });
    try {
      const { page } = app;
      await page.getByRole("alert").getByText("Command app_info not found").waitFor();
      await page.getByText("QUARRYTIDE", { exact: true }).nth(1).waitFor();
      assert.deepEqual(await statusLines(page).evaluateAll((all) => all.map((line) => line.dataset.status)), [
        "warning",
        "warning",
        "warning",
      ]);
      assert.equal(await page.getByTestId("config-path").count(), 0);
      assert.equal(await page.getByRole("button", { name: "Ordner öffnen" }).count(), 0);
    } finally {
      await app.close();
    }
  });
});

describe("language", () => {
  it("switches the whole interface to English and back, and each choice survives a reload", async () => {
    const app = await openSettings({
      replies: { menu_enabled_set: { err: "Datenbankfehler: database is locked" } },
    });
    try {
      const { page } = app;
      const navTexts = async () => (await page.getByRole("navigation").getByRole("button").allInnerTexts()).map((s) => s.trim());
      await saveScreenshot(page, "settings-de.png");

      await page.getByRole("button", { name: "English", exact: true }).click();
      await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
      assert.deepEqual(await navTexts(), ["Home", "Instances", "Discover", "Friends", "Skins", "Accounts", "Settings"]);
      assert.equal(await page.locator("html").getAttribute("lang"), "en");
      assert.equal(await page.evaluate(() => localStorage.getItem("quarrytide.lang")), "en");
      assert.equal(await page.getByRole("button", { name: "Deutsch", exact: true }).count(), 1);
      assert.equal(await page.getByRole("button", { name: "English", exact: true }).getAttribute("aria-pressed"), "true");
      await page.getByText("Language of the interface. Applied immediately.").waitFor();
      await page.getByText("Not signed in", { exact: true }).waitFor();
      // A back-end failure is shown in the active language.
      await page.locator('[role="switch"][aria-checked="true"]:enabled').waitFor();
      await switchOf(page).click();
      await page.getByRole("alert").getByText("Database error: database is locked").waitFor();
      await page.getByRole("alert").getByRole("button", { name: "Close" }).click();
      await saveScreenshot(page, "settings-en.png");

      await page.reload();
      await app.nav("Settings").click();
      await page.getByRole("heading", { level: 1, name: "Settings" }).waitFor();
      assert.equal(await page.locator("html").getAttribute("lang"), "en");
      assert.equal(await page.title(), "QUARRYTIDE");

      await page.getByRole("button", { name: "Deutsch", exact: true }).click();
      await page.getByRole("heading", { level: 1, name: "Einstellungen" }).waitFor();
      assert.equal(await page.evaluate(() => localStorage.getItem("quarrytide.lang")), "de");
      await page.reload();
      await app.nav("Einstellungen").waitFor();
      assert.equal(await page.locator("html").getAttribute("lang"), "de");
      assert.deepEqual(await navTexts(), ["Startseite", "Instanzen", "Entdecken", "Freunde", "Skins", "Konten", "Einstellungen"]);
    } finally {
      await app.close();
    }
  });

  it("follows the browser language while no choice is stored", async () => {
    for (const [locale, home] of [
      ["en-GB", "Home"],
      ["fr-FR", "Home"],
      ["de-AT", "Startseite"],
    ]) {
      const app = await suite.open({ locale });
      try {
        await app.nav(home).waitFor();
        assert.equal(await app.page.evaluate(() => localStorage.getItem("quarrytide.lang")), null, locale);
      } finally {
        await app.close();
      }
    }
  });
});
