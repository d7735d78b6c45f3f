// The page's form controls on the dark page: the engine draws native parts
// (check boxes, number spinners, select popups, scroll bars) in its dark
// variant, and where the window paints without a graphics processor (the
// shell marks the root with data-rendering="software") the dialogs' backdrop
// is a darker veil instead of a per-frame blur.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { paintedInSoftware, saveScreenshot, useBrowser } from "./harness.mjs";

const suite = useBrowser();

async function openCreateDialog(app) {
  await app.nav("Instanzen").click();
  await app.page.getByRole("button", { name: "Erste Instanz erstellen" }).click();
  const dialog = app.page.getByRole("dialog", { name: "Neue Instanz" });
  await dialog.waitFor();
  return dialog;
}

// The full-window layer behind the open dialog.
function backdropStyle(page) {
  return page.evaluate(() => {
    const dialog = document.querySelector("[role='dialog']");
    let layer = dialog;
    while (layer && getComputedStyle(layer).position !== "fixed") layer = layer.parentElement;
    const style = getComputedStyle(layer);
    return { filter: style.backdropFilter || style.webkitBackdropFilter, background: style.backgroundColor };
  });
}

const alphaOf = (colour) => {
  const m = colour.match(/rgba?\(([^)]+)\)/) ?? colour.match(/oklab\(([^)]+)\)/);
  const parts = m[1].split(/[\s,/]+/).filter(Boolean);
  return parts.length === 4 ? Number(parts[3]) : 1;
};

describe("dark form controls", () => {
  it("asks the engine for dark native controls everywhere, with the accent on checked boxes", async () => {
    const app = await suite.open();
    try {
      const { page } = app;
      const dialog = await openCreateDialog(app);
      const looks = await page.evaluate(() => {
        const number = document.createElement("input");
        number.type = "number";
        document.querySelector("[role='dialog']").append(number);
        const of = (el) => getComputedStyle(el);
        const select = document.querySelector("[role='dialog'] select");
        const option = select.querySelector("option") ?? select.appendChild(document.createElement("option"));
        return {
          root: of(document.documentElement).colorScheme,
          select: of(select).colorScheme,
          optionBackground: of(option).backgroundColor,
          optionText: of(option).color,
          checkbox: of(document.querySelector("[role='dialog'] input[type='checkbox']")).colorScheme,
          number: of(number).colorScheme,
          accent: of(document.documentElement).accentColor,
        };
      });
      assert.deepEqual(looks, {
        root: "dark",
        select: "dark",
        // The open list of a select is drawn in the page's panel colour with light text.
        optionBackground: "rgb(17, 17, 24)",
        optionText: "rgb(244, 244, 245)",
        checkbox: "dark",
        number: "dark",
        accent: "rgb(139, 92, 246)",
      });
      assert.ok(await dialog.isVisible());
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("blurs behind dialogs where compositing is cheap, and lays a darker veil where the window paints in software", async () => {
    const composited = await suite.open();
    try {
      await openCreateDialog(composited);
      const style = await backdropStyle(composited.page);
      assert.match(style.filter, /blur\(8px\)/);
      assert.equal(alphaOf(style.background), 0.6);
    } finally {
      await composited.close();
    }

    const software = await suite.open({ beforeLoad: paintedInSoftware });
    try {
      await openCreateDialog(software);
      const style = await backdropStyle(software.page);
      assert.equal(style.filter, "none");
      assert.ok(alphaOf(style.background) >= 0.75, `veil ${style.background}`);
      await software.page.waitForTimeout(300);
      await saveScreenshot(software.page, "create-dialog-software-rendering.png");
      assert.deepEqual(software.errors, []);
    } finally {
      await software.close();
    }
  });
});
