// Every control by keyboard, with a name: lists name their controls after the entry,
// cards hold no button inside a button, and the windows that cover the page keep the
// focus in the one on top.
import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { useBrowser } from "./harness.mjs";
import { accounts, instances, releaseVersions, serveHeads } from "./data.mjs";
import { batch, blockedFile, goblinsFile, lithiumUpdate, serveIcons, survivalContent } from "./contentData.mjs";
import { fabricApiDetails, fabricApiHit, jeiBlockedVersion, jeiHit, lithiumHit, searchResult, serveImages, version } from "./content.mjs";
import { library } from "./skinData.mjs";

const suite = useBrowser({ webgl: false });

const controlRoles = "button|switch|slider|textbox|searchbox|checkbox|combobox|link|radio|tab|spinbutton";

/** The controls in the accessibility tree of `scope`, as `role "name"` lines. */
async function controlsOf(scope) {
  const snapshot = await scope.ariaSnapshot();
  const line = new RegExp(`^\\s*- (${controlRoles})(?: "((?:[^"\\\\]|\\\\.)*)")?`);
  return snapshot
    .split("\n")
    .map((text) => line.exec(text))
    .filter((match) => match !== null)
    .map((match) => `${match[1]} "${match[2] ?? ""}"`);
}

/** Every control of `scope` has a name, and no two share role and name. */
async function assertNamedApart(scope, label) {
  const controls = await controlsOf(scope);
  assert.ok(controls.length > 0, label);
  assert.deepEqual(
    controls.filter((control) => control.endsWith(' ""')),
    [],
    `${label}: controls without a name`,
  );
  const repeated = controls.filter((control, index) => controls.indexOf(control) !== index);
  assert.deepEqual(repeated, [], `${label}: controls that share a name`);
  return controls;
}

const focusedName = (page) =>
  page.evaluate(() => {
    const element = document.activeElement;
    return element?.getAttribute("aria-label") ?? element?.textContent?.trim() ?? "";
  });

/** Presses Tab until the focused control has `name` (at most `limit` times). */
async function tabTo(page, name, limit = 40) {
  for (let step = 0; step < limit; step++) {
    if ((await focusedName(page)) === name) return;
    await page.keyboard.press("Tab");
  }
  assert.fail(`Tab never reached "${name}" (last: "${await focusedName(page)}")`);
}

describe("controls named after their entry", () => {
  it("on the instance cards, the content rows, the memory sliders, the hits, the versions and the accounts", async () => {
    const app = await suite.open({
      replies: {
        accounts_list: { ok: accounts },
        instances_list: { ok: instances },
        content_list: { ok: survivalContent },
        content_check_updates: { ok: [lithiumUpdate] },
        versions_minecraft: { ok: releaseVersions },
        content_categories: { ok: [] },
        content_search: { ok: searchResult([fabricApiHit, jeiHit, lithiumHit]) },
        content_project: { ok: fabricApiDetails },
        content_versions: { ok: [jeiBlockedVersion, version({ id: "v-2", name: "Fabric API 0.110.0" })] },
        logs_list: { ok: [] },
      },
      beforeLoad: async (page) => {
        await serveHeads(page);
        await serveIcons(page);
        await serveImages(page);
      },
    });
    try {
      const { page } = app;
      const main = page.getByRole("main");
      await app.nav("Instanzen").click();
      await page.getByTestId("instance-card").nth(instances.length - 1).waitFor();
      // A card is no button holding buttons: its own action is a button beside the play button.
      assert.equal(await page.locator('[role="button"] button, button button').count(), 0);
      const cards = await assertNamedApart(main, "instances");
      assert.ok(cards.includes('button "Survival 1.21"'), cards.join("\n"));
      assert.ok(cards.includes('button "Survival 1.21 spielen"'), cards.join("\n"));

      await page.getByRole("button", { name: "Survival 1.21", exact: true }).click();
      await page.getByTestId("content-entry").nth(survivalContent.length - 1).waitFor();
      await page.getByRole("button", { name: "Updates prüfen" }).click();
      await page.getByRole("button", { name: /^Lithium auf .* aktualisieren$/ }).waitFor();
      const rows = await assertNamedApart(page.getByTestId("content-tab"), "content tab");
      for (const control of [
        'switch "sodium-fabric-0.5.3+mc1.20.1.jar deaktivieren"',
        'button "sodium-fabric-0.5.3+mc1.20.1.jar entfernen"',
        'switch "Just Enough Items (JEI) aktivieren"',
        'textbox "Filtern …"',
      ]) {
        assert.ok(rows.includes(control) || rows.includes(control.replace("textbox", "searchbox")), `${control}\n${rows.join("\n")}`);
      }

      await page.getByRole("button", { name: "Einstellungen", exact: true }).last().click();
      await page.getByRole("slider", { name: "Maximaler Arbeitsspeicher" }).waitFor();
      assert.equal(await page.getByRole("slider", { name: "Minimaler Arbeitsspeicher" }).getAttribute("aria-valuetext"), "0.5 GB");

      await app.nav("Entdecken").click();
      await page.getByTestId("hit-card").nth(2).waitFor();
      const hits = await assertNamedApart(main, "browse");
      assert.ok(hits.includes('button "Fabric API hinzufügen"'), hits.join("\n"));
      assert.ok(hits.includes('searchbox "Modpacks durchsuchen"'), hits.join("\n"));

      await page.getByTestId("hit-card").first().getByRole("button", { name: "Fabric API", exact: true }).click();
      await page.getByRole("button", { name: "Versionen (2)" }).click();
      const versions = await assertNamedApart(main, "project page");
      assert.ok(versions.includes('button "Fabric API 0.110.0 installieren"'), versions.join("\n"));
      assert.ok(versions.includes('button "Changelog von Fabric API 0.110.0"'), versions.join("\n"));

      await app.nav("Konten").click();
      await page.getByTestId("account-row").nth(2).waitFor();
      const rowsOfAccounts = await assertNamedApart(main, "accounts");
      for (const control of ['button "Alex_Miner als aktiv setzen"', 'button "Login von Alex_Miner erneuern"', 'button "Alex_Miner entfernen"']) {
        assert.ok(rowsOfAccounts.includes(control), `${control}\n${rowsOfAccounts.join("\n")}`);
      }
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("in English, after the English patterns", async () => {
    const app = await suite.open({
      locale: "en-US",
      replies: { instances_list: { ok: instances }, content_list: { ok: survivalContent } },
      beforeLoad: serveIcons,
    });
    try {
      const { page } = app;
      await app.nav("Instances").click();
      await page.getByRole("button", { name: "Play Survival 1.21", exact: true }).waitFor();
      await page.getByRole("button", { name: "Survival 1.21", exact: true }).click();
      await page.getByRole("switch", { name: "Disable sodium-fabric-0.5.3+mc1.20.1.jar", exact: true }).waitFor();
      await page.getByRole("button", { name: "Remove sodium-fabric-0.5.3+mc1.20.1.jar", exact: true }).waitFor();
    } finally {
      await app.close();
    }
  });
});

describe("by keyboard alone", () => {
  it("opens an instance card, and reaches a skin card's actions, which show on focus as on hover", async () => {
    const app = await suite.open({
      replies: { instances_list: { ok: instances }, skins_list: { ok: library }, accounts_list: { ok: [] } },
      beforeLoad: serveHeads,
    });
    try {
      const { page } = app;
      await app.nav("Instanzen").click();
      await page.getByTestId("instance-card").first().waitFor();
      await tabTo(page, instances[0].name);
      await page.keyboard.press("Tab");
      assert.equal(await focusedName(page), `${instances[0].name} spielen`);
      await page.keyboard.press("Shift+Tab");
      await page.keyboard.press("Enter");
      await page.getByRole("heading", { level: 1, name: instances[0].name, exact: true }).waitFor();

      await app.nav("Skins").click();
      const card = page.getByTestId("skin-card").filter({ hasText: "Ritter" });
      await card.waitFor();
      const rename = page.getByRole("button", { name: "Ritter umbenennen" });
      assert.equal(await rename.isVisible(), false);
      await tabTo(page, "Ritter");
      assert.equal(await rename.isVisible(), true);
      await page.keyboard.press("Space");
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Ritter" }).waitFor();
      for (const name of ["Ritter umbenennen", "Ritter als PNG speichern", "Ritter löschen"]) {
        await page.keyboard.press("Tab");
        assert.equal(await focusedName(page), name);
        assert.equal(await page.getByRole("button", { name, exact: true }).isVisible(), true);
      }
      await page.keyboard.press("Tab");
      assert.equal(await rename.isVisible(), false);
      assert.equal(await page.locator('[role="button"] button, button button').count(), 0);
      assert.equal(await page.getByRole("textbox", { name: "Spielername" }).count(), 1);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("opens the gallery's lightbox over the whole window, keeps the focus in it, and closes it by Escape or a click", async () => {
    const app = await suite.open({
      replies: {
        versions_minecraft: { ok: releaseVersions },
        content_categories: { ok: [] },
        content_search: { ok: searchResult([fabricApiHit]) },
        content_project: {
          ok: { ...fabricApiDetails, gallery: [{ url: "https://cdn.modrinth.com/data/P7dR8mSH/images/one.png", title: "Rezepte" }] },
        },
        content_versions: { ok: [] },
      },
      beforeLoad: serveImages,
    });
    try {
      const { page } = app;
      await app.nav("Entdecken").click();
      await page.getByTestId("hit-card").first().getByRole("button", { name: "Fabric API", exact: true }).click();
      await page.getByRole("button", { name: "Galerie (1)" }).click();
      const image = page.getByRole("button", { name: "Rezepte" });
      await image.focus();
      await page.keyboard.press("Enter");
      const lightbox = page.getByRole("dialog", { name: "Rezepte" });
      await lightbox.waitFor();
      // It covers the window, the sidebar included, once it has risen into place.
      await lightbox.evaluate((element) => Promise.all(element.getAnimations().map((animation) => animation.finished)));
      const viewport = page.viewportSize();
      assert.deepEqual(await lightbox.boundingBox(), { x: 0, y: 0, width: viewport.width, height: viewport.height });
      assert.equal(await page.evaluate(() => document.querySelector('[data-testid="lightbox"]').contains(document.elementFromPoint(20, 20))), true);
      for (const key of ["Tab", "Tab", "Shift+Tab"]) {
        await page.keyboard.press(key);
        assert.equal(await lightbox.evaluate((dialog) => dialog.contains(document.activeElement)), true, key);
      }
      await page.keyboard.press("Escape");
      await lightbox.waitFor({ state: "detached" });
      assert.equal(await focusedName(page), "Rezepte");

      await page.keyboard.press("Enter");
      await lightbox.waitFor();
      await page.mouse.click(10, viewport.height - 10);
      await lightbox.waitFor({ state: "detached" });
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("puts the manual downloads window that opens by itself above an open dialog, with the focus", async () => {
    const app = await suite.open({ replies: { instances_list: { ok: instances }, versions_minecraft: { ok: releaseVersions } } });
    try {
      const { page } = app;
      await app.nav("Instanzen").click();
      await page.getByRole("button", { name: "Neue Instanz" }).click();
      const create = page.getByRole("dialog", { name: "Neue Instanz" });
      await create.waitFor();
      assert.equal(await create.evaluate((dialog) => dialog.contains(document.activeElement)), true);

      await app.emit("blocked-files", [batch("b-pack", "Create: Above and Beyond", [blockedFile({}), goblinsFile])]);
      const downloads = page.getByRole("dialog", { name: "Manuelle Downloads von CurseForge" });
      await downloads.waitFor();
      const onTop = () =>
        downloads.evaluate((dialog) => {
          const r = dialog.getBoundingClientRect();
          return dialog.contains(document.elementFromPoint(r.x + r.width / 2, r.y + 30));
        });
      assert.equal(await onTop(), true);
      assert.equal(await downloads.evaluate((dialog) => dialog.contains(document.activeElement)), true);
      for (let step = 0; step < 8; step++) {
        await page.keyboard.press("Tab");
        assert.equal(await downloads.evaluate((dialog) => dialog.contains(document.activeElement)), true, `Tab ${step + 1}`);
      }
      await tabTo(page, "Im Hintergrund weiter");
      await page.keyboard.press("Enter");
      await downloads.waitFor({ state: "detached" });
      // The dialog below has the focus again.
      await page.waitForFunction(() => document.querySelector('[role="dialog"]')?.contains(document.activeElement));
      assert.equal(await create.evaluate((dialog) => dialog.contains(document.activeElement)), true);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });
});
