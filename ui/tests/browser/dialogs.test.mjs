// The keyboard and focus behaviour every dialog of the page shares, and Ctrl+Q.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { saveScreenshot, useBrowser, whenEnabled } from "./harness.mjs";
import { deviceCode, fabricVersions, instances, releaseVersions } from "./data.mjs";
import { batch, blockedFile } from "./contentData.mjs";

const suite = useBrowser();

const creationReplies = {
  instances_list: { ok: instances },
  versions_minecraft: { ok: releaseVersions },
  versions_loader: { ok: fabricVersions },
  instances_create: { hold: true },
};

/** Where the focus is: inside the named dialog, or a description of the element outside it. */
const focusPlace = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const dialog = active?.closest('[role="dialog"]');
    return dialog ? `in:${dialog.getAttribute("aria-labelledby") ? document.getElementById(dialog.getAttribute("aria-labelledby")).textContent : dialog.getAttribute("aria-label")}` : `out:${active?.tagName}:${active?.textContent?.trim().slice(0, 30)}`;
  });

async function openCreation(app) {
  await app.nav("Instanzen").click();
  const opener = app.page.getByRole("button", { name: "Neue Instanz" });
  await opener.click();
  const dialog = app.page.getByRole("dialog", { name: "Neue Instanz" });
  await dialog.waitFor();
  return { dialog, opener };
}

describe("dialogs", () => {
  it("Escape closes a dialog where its close button would, and never the manual downloads window", async () => {
    const app = await suite.open({
      replies: {
        ...creationReplies,
        auth_start_login: { hold: true },
        auth_cancel_login: { ok: null },
        instances_delete: { ok: null },
      },
    });
    try {
      const { page } = app;
      const cases = [
        {
          name: "Neue Instanz",
          open: async () => void (await openCreation(app)),
          after: async () => assert.equal((await app.callsOf("instances_create")).length, 0),
        },
        {
          name: "Mit Microsoft anmelden",
          open: async () => {
            await app.nav("Startseite").click();
            await page.getByTestId("welcome").getByRole("button", { name: "Anmelden" }).click();
          },
          // Escape ends the sign-in as the close button does.
          after: async () => assert.deepEqual(await app.waitForCalls("auth_cancel_login", 1), [{}]),
        },
        {
          name: "Instanz löschen",
          open: async () => {
            await app.nav("Instanzen").click();
            await page.getByTestId("instance-card").filter({ hasText: "Survival 1.21" }).click();
            await page.getByTestId("instance-header").getByRole("button", { name: "Löschen", exact: true }).click();
          },
          after: async () => assert.equal((await app.callsOf("instances_delete")).length, 0),
        },
      ];
      for (const { name, open, after } of cases) {
        await open();
        const dialog = page.getByRole("dialog", { name });
        await dialog.waitFor();
        await page.keyboard.press("Escape");
        await dialog.waitFor({ state: "detached" });
        await after();
      }

      // The manual downloads window has no close button: Escape leaves it open.
      await app.emit("blocked-files", [batch("b-1", "Create: Above and Beyond", [blockedFile({})])]);
      const downloads = page.getByRole("dialog", { name: "Manuelle Downloads von CurseForge" });
      await downloads.waitFor();
      await page.keyboard.press("Escape");
      await page.waitForTimeout(50);
      assert.equal(await downloads.count(), 1);
      assert.equal(await focusPlace(page), "in:Manuelle Downloads von CurseForge");
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("keeps the focus inside the open dialog and gives it back when the dialog closes", async () => {
    const app = await suite.open({ replies: creationReplies });
    try {
      const { page } = app;
      const { dialog, opener } = await openCreation(app);
      await whenEnabled(dialog.getByRole("button", { name: "Erstellen & installieren" })).waitFor();
      assert.equal(await focusPlace(page), "in:Neue Instanz");
      const stops = await dialog.evaluate(
        (element) => element.querySelectorAll("button:not([disabled]), input:not([disabled]), select:not([disabled])").length,
      );
      // Round and round in both directions: every Tab stop is inside the dialog.
      for (const key of ["Tab", "Shift+Tab"]) {
        for (let step = 0; step < stops + 3; step++) {
          await page.keyboard.press(key);
          assert.equal(await focusPlace(page), "in:Neue Instanz", `${key} ${step + 1}`);
        }
      }
      // From the last stop Tab wraps to the first (the close button), Shift+Tab back again.
      await dialog.getByRole("button", { name: "Erstellen & installieren" }).focus();
      await page.keyboard.press("Tab");
      assert.equal(await dialog.getByRole("button", { name: "Schließen" }).evaluate((b) => b === document.activeElement), true);
      await page.keyboard.press("Shift+Tab");
      assert.equal(await dialog.getByRole("button", { name: "Erstellen & installieren" }).evaluate((b) => b === document.activeElement), true);

      // A click on the backdrop, or a script focusing the page behind, leaves the focus in the dialog.
      await page.mouse.click(10, 10);
      await page.keyboard.press("Tab");
      assert.equal(await focusPlace(page), "in:Neue Instanz");
      await app.nav("Startseite").evaluate((button) => button.focus());
      assert.equal(await focusPlace(page), "in:Neue Instanz");

      await dialog.getByRole("textbox", { name: "Name" }).focus();
      await saveScreenshot(page, "dialog-focus.png");
      await dialog.getByRole("button", { name: "Abbrechen" }).click();
      await dialog.waitFor({ state: "detached" });
      assert.equal(await opener.evaluate((button) => button === document.activeElement), true);
    } finally {
      await app.close();
    }
  });

  it("Enter in a field of a dialog triggers its primary button, Enter on another button keeps to that button", async () => {
    const app = await suite.open({ replies: creationReplies });
    try {
      const { page } = app;
      const { dialog } = await openCreation(app);
      const createButton = dialog.getByRole("button", { name: "Erstellen & installieren" });
      await whenEnabled(createButton).waitFor();

      // On a button Enter is that button's own: "Abbrechen" cancels.
      await dialog.getByRole("button", { name: "Abbrechen" }).focus();
      await page.keyboard.press("Enter");
      await dialog.waitFor({ state: "detached" });
      assert.equal((await app.callsOf("instances_create")).length, 0);

      // In a field, even one that is no text field, Enter creates; only once while it runs.
      await page.getByRole("button", { name: "Neue Instanz" }).click();
      await whenEnabled(createButton).waitFor();
      await dialog.getByRole("checkbox", { name: "Snapshots" }).focus();
      await page.keyboard.press("Enter");
      await app.waitForCalls("instances_create", 1);
      assert.equal(await dialog.getByRole("checkbox", { name: "Snapshots" }).isChecked(), false);
      await dialog.getByRole("textbox", { name: "Name" }).focus();
      await page.keyboard.press("Enter");
      await page.waitForTimeout(50);
      assert.equal((await app.callsOf("instances_create")).length, 1);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("Ctrl+Q closes the window from any page and over a dialog; other keys with Ctrl do not", async () => {
    const app = await suite.open({ replies: { auth_start_login: { ok: deviceCode }, auth_finish_login: { hold: true } } });
    try {
      const { page } = app;
      await page.evaluate(() => {
        window.__closes = 0;
        window.close = () => void window.__closes++;
      });
      const closes = () => page.evaluate(() => window.__closes);
      for (const key of ["Control+W", "Control+Shift+Q", "Alt+Q", "q"]) await page.keyboard.press(key);
      assert.equal(await closes(), 0);
      await page.keyboard.press("Control+Q");
      assert.equal(await closes(), 1);
      await page.getByTestId("welcome").getByRole("button", { name: "Anmelden" }).click();
      await page.getByRole("dialog", { name: "Mit Microsoft anmelden" }).getByTestId("user-code").waitFor();
      await page.keyboard.press("Control+q");
      assert.equal(await closes(), 2);
    } finally {
      await app.close();
    }
  });
});
