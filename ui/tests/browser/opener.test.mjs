// Addresses and folders the desktop cannot open: the page says so and shows what it
// tried to open, selectable and with a copy button, over whatever dialog was open.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { configPath, useBrowser } from "./harness.mjs";
import { deviceCode } from "./data.mjs";

const suite = useBrowser();

const noHandler = "Failed to find default application for content type ‘x-scheme-handler/https’";

const cases = [
  {
    name: "the configuration folder, in German",
    locale: "de-DE",
    command: "plugin:opener|reveal_item_in_dir",
    replies: {},
    async start(page) {
      await page.getByRole("navigation").getByRole("button", { name: "Einstellungen", exact: true }).click();
      await page.getByRole("button", { name: "Ordner öffnen" }).click();
    },
    target: configPath,
    title: "Ordner konnte nicht geöffnet werden",
    line: "Das System konnte den Ordner nicht zeigen. Kopiere den Pfad und öffne ihn selbst.",
    field: "Pfad",
    copy: "Kopieren",
    copied: "Kopiert",
  },
  {
    name: "the sign-in address, in English, over the sign-in dialog",
    locale: "en-US",
    command: "plugin:opener|open_url",
    replies: { auth_start_login: { ok: deviceCode }, auth_finish_login: { hold: true }, auth_cancel_login: { ok: null } },
    async start(page) {
      await page.getByTestId("welcome").getByRole("button", { name: "Sign in" }).click();
      await page.getByRole("button", { name: "Copy code & open browser" }).click();
    },
    target: deviceCode.verificationUri,
    title: "Address could not be opened",
    line: "The system could not open the address. Copy it and open it yourself.",
    field: "Address",
    copy: "Copy",
    copied: "Copied",
  },
];

describe("what the desktop cannot open", () => {
  for (const c of cases) {
    it(`${c.name}: says it failed and offers it to copy, with the system's reason`, async () => {
      const app = await suite.open({ locale: c.locale, replies: { ...c.replies, [c.command]: { err: noHandler } } });
      try {
        const { page } = app;
        await app.context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: suite.server.url });
        await c.start(page);
        const dialog = page.getByRole("dialog", { name: c.title });
        await dialog.getByText(c.line).waitFor();
        assert.equal((await app.callsOf(c.command)).length, 1);
        const field = dialog.getByRole("textbox", { name: c.field });
        assert.equal(await field.inputValue(), c.target);
        assert.equal(await field.getAttribute("readonly"), "");
        assert.equal(await dialog.getByTestId("open-failed-reason").textContent(), noHandler);
        // It is the dialog on top: the focus is in it.
        assert.equal(await dialog.evaluate((element) => element.contains(document.activeElement)), true);
        await dialog.getByRole("button", { name: c.copy, exact: true }).click();
        await dialog.getByRole("button", { name: c.copied, exact: true }).waitFor();
        assert.equal(await page.evaluate(() => navigator.clipboard.readText()), c.target);
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        assert.deepEqual(app.errors, []);
      } finally {
        await app.close();
      }
    });
  }
});
