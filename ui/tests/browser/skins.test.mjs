import { describe, it } from "node:test";
import assert from "node:assert/strict";
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { answerQuestion, distDir, paintedInSoftware, saveScreenshot, useBrowser, whenDisabled, whenEnabled } from "./harness.mjs";
import { account, serveHeads } from "./data.mjs";
import { blueCape, library, lime, magenta, redCape, skin, skinProfile, skinTexture } from "./skinData.mjs";

// The page's tests run where the engine offers no WebGL, so the figure is the flat front
// view whose pixels they read; the 3D viewer has its own tests in a browser with WebGL.
const suite = useBrowser({ webgl: false });
const withWebgl = useBrowser();
const steve = account({});

/** Opens the skins page; `accounts` empty means nobody is signed in. */
async function openSkins({ accounts = [], replies = {}, on = suite, beforeLoad = serveHeads } = {}) {
  const app = await on.open({
    replies: { accounts_list: { ok: accounts }, skins_list: { ok: library }, ...replies },
    beforeLoad,
  });
  await app.nav("Skins").click();
  await app.page.getByTestId("skins-page").waitFor();
  return app;
}

/** Colour of an image element at a point given as fractions of its natural size. */
function pixelAt(locator, fx, fy) {
  return locator.evaluate(
    (img, [px, py]) => {
      const canvas = document.createElement("canvas");
      canvas.width = img.naturalWidth;
      canvas.height = img.naturalHeight;
      const context = canvas.getContext("2d");
      context.drawImage(img, 0, 0);
      return [...context.getImageData(Math.floor(px * img.naturalWidth), Math.floor(py * img.naturalHeight), 1, 1).data];
    },
    [fx, fy],
  );
}

const card = (page, name) => page.getByTestId("skin-card").filter({ hasText: name });
// The body's front sits at units 4 to 12 across and 8 to 20 down of the 16 × 32 view.
const bodyCentre = [8 / 16, 14 / 32];

describe("skins page", () => {
  it("without an account: the library as flat views, the newest skin on the figure, and a sign-in button", async () => {
    const app = await openSkins();
    try {
      const { page } = app;
      await page.getByTestId("skin-front").nth(2).waitFor();
      assert.equal(await page.getByTestId("skin-card").count(), 3);
      assert.equal(await page.getByTestId("account-skin").count(), 0);
      await page.getByRole("button", { name: "Anmelden, um Skins zu übernehmen" }).waitFor();
      assert.equal(await page.getByTestId("apply-skin").count(), 0);

      // The newest skin is chosen at once and drawn in its distinctive colour.
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Magenta" }).waitFor();
      assert.equal(await page.getByTestId("preview-name").innerText(), "Magenta");
      assert.equal(await page.getByTestId("preview-model").innerText(), "Classic (Steve)");
      const figure = page.getByTestId("preview-figure");
      await figure.waitFor();
      assert.equal(await page.getByTestId("skin-preview").getAttribute("data-renderer"), "flat");
      assert.deepEqual(await pixelAt(figure, ...bodyCentre), magenta);
      assert.equal((await figure.evaluate((img) => [img.naturalWidth, img.naturalHeight])).join("×"), "128×256");

      // The slim card's view has three-unit arms: column 0 stays empty, column 1 is arm.
      const slimView = card(page, "Waldläuferin").getByTestId("skin-front");
      assert.deepEqual(await pixelAt(slimView, ...bodyCentre), lime);
      assert.equal((await pixelAt(slimView, 0.5 / 16, 0.4))[3], 0);
      assert.equal((await pixelAt(slimView, 1.5 / 16, 0.4))[3], 255);
      const classicView = card(page, "Ritter").getByTestId("skin-front");
      assert.equal((await pixelAt(classicView, 0.5 / 16, 0.4))[3], 255);

      await card(page, "Waldläuferin").click();
      assert.equal(await page.getByTestId("preview-model").innerText(), "Slim (Alex)");
      await page.waitForFunction(() => document.querySelector('[data-testid="skin-preview"]')?.dataset.variant === "slim");

      // The walking toggle.
      await page.getByRole("button", { name: "Animation anhalten" }).click();
      await page.getByRole("button", { name: "Animation abspielen" }).waitFor();
      assert.equal(await page.getByTestId("skin-preview").getAttribute("data-walking"), "false");

      await saveScreenshot(page, "skins.png");
      assert.deepEqual(app.outside.filter((url) => !url.includes("/avatar/")), []);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("the flat preview: default skin caption, a broken skin's caption, and back again", async () => {
    const broken = skin({ id: "b".repeat(32), name: "Kaputt", dataUrl: "data:image/png;base64,AAAA" });
    const app = await openSkins({
      accounts: [steve],
      replies: { skins_list: { ok: [] }, skins_profile: { ok: skinProfile({ skin: null, capes: [] }) } },
    });
    try {
      const { page } = app;
      await page.getByTestId("tile-current").getByText("Standard").waitFor();
      await page.getByText("Dieses Konto besitzt keine Umhänge.").waitFor();
      assert.equal(await page.getByTestId("preview-caption").innerText(), "Standard-Skin");
      await page.getByText("Noch keine Skins. Füge eine PNG-Datei hinzu oder hol dir den Skin eines Spielers.").waitFor();
      await whenDisabled(page.getByRole("button", { name: "Aktuellen speichern" })).waitFor();
      await whenDisabled(page.getByRole("button", { name: "Standard-Skin" })).waitFor();

      // A skin that cannot be decoded: its card stays an empty box and the figure says so.
      await app.setReply("skins_list", { ok: [broken, library[0]] });
      await app.setReply("plugin:dialog|open", { ok: "/home/spieler/Bilder/kaputt.png" });
      await app.setReply("skins_add_file", { ok: broken });
      await page.getByRole("button", { name: "PNG hinzufügen" }).click();
      await page.getByTestId("preview-caption").getByText("Skin konnte nicht geladen werden").waitFor();
      assert.equal(await card(page, "Kaputt").getByTestId("skin-front-empty").count(), 1);
      // The failed detection counts as classic, so nothing is changed.
      assert.equal((await app.callsOf("skins_update")).length, 0);

      await card(page, "Magenta").click();
      await page.getByTestId("preview-caption").waitFor({ state: "detached" });
      assert.deepEqual(await pixelAt(page.getByTestId("preview-figure"), ...bodyCentre), magenta);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("adding a PNG detects slim arms and stores the model; a classic one is left alone", async () => {
    const slimNew = skin({ id: "c".repeat(32), name: "neu-slim", variant: "classic", dataUrl: skinTexture({ slim: true }) });
    const classicNew = skin({ id: "d".repeat(32), name: "neu-classic", dataUrl: skinTexture({ bodyColour: lime }) });
    const app = await openSkins({
      replies: {
        "plugin:dialog|open": { ok: "/home/spieler/Bilder/neu-slim.png" },
        skins_add_file: { ok: slimNew },
        skins_update: { ok: { ...slimNew, variant: "slim" } },
      },
    });
    try {
      const { page } = app;
      await page.getByTestId("skin-card").first().waitFor();
      await app.setReply("skins_list", { ok: [{ ...slimNew, variant: "slim" }, ...library] });
      await page.getByRole("button", { name: "PNG hinzufügen" }).click();
      assert.deepEqual(await app.waitForCalls("skins_update", 1), [{ id: slimNew.id, name: "neu-slim", variant: "slim" }]);
      const [dialog] = await app.callsOf("plugin:dialog|open");
      assert.deepEqual(dialog.options.filters, [{ name: "Skin (PNG)", extensions: ["png"] }]);
      assert.equal(dialog.options.multiple, false);
      assert.deepEqual(await app.callsOf("skins_add_file"), [{ path: "/home/spieler/Bilder/neu-slim.png", name: null, variant: "classic" }]);
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "neu-slim" }).waitFor();
      assert.equal(await page.getByTestId("preview-model").innerText(), "Slim (Alex)");

      await app.setReply("skins_add_file", { ok: classicNew });
      await app.setReply("skins_list", { ok: [classicNew, { ...slimNew, variant: "slim" }, ...library] });
      await whenEnabled(page.getByRole("button", { name: "PNG hinzufügen" })).click();
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "neu-classic" }).waitFor();
      assert.equal((await app.callsOf("skins_update")).length, 1);
      assert.equal((await app.callsOf("skins_add_file")).length, 2);

      // A cancelled dialog ends quietly.
      await app.setReply("plugin:dialog|open", { ok: null });
      await whenEnabled(page.getByRole("button", { name: "PNG hinzufügen" })).click();
      await app.waitForCalls("plugin:dialog|open", 3);
      assert.equal((await app.callsOf("skins_add_file")).length, 2);
      assert.equal(await page.getByRole("alert").count(), 0);
    } finally {
      await app.close();
    }
  });

  it("applies a library skin, then shows it as current and active", async () => {
    const applied = skinProfile({
      skin: { url: "https://textures.example/new", variant: "classic", dataUrl: library[0].dataUrl, libraryId: library[0].id },
    });
    const app = await openSkins({ accounts: [steve], replies: { skins_profile: { ok: skinProfile() }, skins_apply: { ok: applied } } });
    try {
      const { page } = app;
      // The account wears "Ritter": the current tile is chosen and "Ritter" carries the badge.
      await page.getByTestId("tile-current").getByTestId("skin-front").waitFor();
      assert.equal(await page.getByTestId("tile-current").getAttribute("data-active"), "true");
      await card(page, "Ritter").getByText("Aktiv").waitFor();
      assert.equal(await page.getByTestId("preview-name").innerText(), "Aktueller Skin");
      await whenDisabled(page.getByTestId("apply-skin")).waitFor();

      await card(page, "Ritter").click();
      await whenDisabled(page.getByTestId("apply-skin").getByText("Ist dein aktueller Skin")).waitFor();

      await card(page, "Magenta").click();
      const apply = page.getByTestId("apply-skin");
      assert.equal(await apply.innerText(), "Für Steve_Builder übernehmen");
      await app.setReply("skins_profile", { ok: applied });
      await whenEnabled(apply).click();
      assert.deepEqual(await app.waitForCalls("skins_apply", 1), [{ uuid: steve.uuid, skinId: library[0].id }]);
      await page.getByText("\"Magenta\" ist jetzt dein Skin.").waitFor();
      await whenDisabled(apply.getByText("Ist dein aktueller Skin")).waitFor();
      await card(page, "Magenta").getByText("Aktiv").waitFor();
      assert.equal(await card(page, "Ritter").getByText("Aktiv").count(), 0);
      // The account list and with it the profile are loaded again.
      assert.ok((await app.callsOf("accounts_list")).length >= 2);
      assert.equal(await page.getByTestId("preview-name").innerText(), "Magenta");
    } finally {
      await app.close();
    }
  });

  it("capes: pointing shows a cape on the figure, a click makes it active", async () => {
    const switched = skinProfile({
      capes: [
        { id: "cape-migrator", alias: "Migrator", active: false, dataUrl: redCape },
        { id: "cape-vanilla", alias: null, active: true, dataUrl: blueCape },
      ],
    });
    const app = await openSkins({ accounts: [steve], replies: { skins_profile: { ok: skinProfile() }, skins_set_cape: { ok: switched } } });
    try {
      const { page } = app;
      const capes = page.getByTestId("tile-cape");
      await capes.nth(1).waitFor();
      assert.deepEqual(await capes.allInnerTexts(), ["Migrator", "Umhang"]);
      assert.equal(await capes.first().getAttribute("data-active"), "true");
      const shownCape = () => page.getByTestId("preview-cape").getAttribute("data-src");
      assert.equal(await shownCape(), redCape);

      await capes.nth(1).hover();
      assert.equal(await shownCape(), blueCape);
      await page.getByTestId("tile-no-cape").hover();
      await page.getByTestId("preview-cape").waitFor({ state: "detached" });
      await page.getByTestId("preview-name").hover();
      assert.equal(await shownCape(), redCape);

      // The cape's flat view is the outer face in the cape's colour.
      const view = capes.first().getByTestId("cape-front");
      await view.waitFor();
      assert.deepEqual(await pixelAt(view, 0.5, 0.5), [200, 20, 20, 255]);

      await capes.nth(1).click();
      assert.deepEqual(await app.waitForCalls("skins_set_cape", 1), [{ uuid: steve.uuid, capeId: "cape-vanilla" }]);
      await page.locator('[data-testid="tile-cape"][data-active="true"]').filter({ hasText: "Umhang" }).waitFor();
      await page.getByTestId("preview-name").hover();
      assert.equal(await shownCape(), blueCape);

      await app.setReply("skins_set_cape", { err: "Umhang ändern: zu viele Änderungen in kurzer Zeit. Warte eine Minute und versuche es erneut." });
      await page.getByTestId("tile-no-cape").click();
      assert.deepEqual((await app.waitForCalls("skins_set_cape", 2))[1], { uuid: steve.uuid, capeId: null });
      await page.getByRole("alert").getByText("zu viele Änderungen", { exact: false }).waitFor();
    } finally {
      await app.close();
    }
  });

  it("offline: the default head, a retry for the failed profile load, and a usable library", async () => {
    // No avatar service either: its requests fail like every request leaving the machine.
    const app = await openSkins({
      accounts: [steve],
      replies: { skins_profile: { err: "Netzwerkfehler: Zeitüberschreitung" } },
      beforeLoad: null,
    });
    try {
      const { page } = app;
      await page.getByTestId("account-skin").getByTestId("player-head-fallback").getByText("S").waitFor();
      const box = page.getByRole("status").filter({ hasText: "Netzwerkfehler: Zeitüberschreitung" });
      await box.waitFor();
      assert.equal(await page.getByTestId("tile-cape").count(), 0);
      await whenDisabled(page.getByTestId("apply-skin")).waitFor();
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Magenta" }).waitFor();

      await app.setReply("skins_profile", { ok: skinProfile() });
      await box.getByRole("button", { name: "Erneut versuchen" }).click();
      await page.getByTestId("tile-cape").first().waitFor();
      assert.equal(await box.count(), 0);
      await whenEnabled(page.getByTestId("apply-skin")).waitFor();
    } finally {
      await app.close();
    }
  });

  it("save the current skin, reset after asking, player import, rename, model switch, export and delete", async () => {
    const app = await openSkins({
      accounts: [steve],
      replies: {
        skins_profile: { ok: skinProfile() },
        skins_reset: { ok: skinProfile({ skin: null }) },
        skins_save_current: { ok: library[2] },
        skins_import_player: { ok: skin({ id: "e".repeat(32), name: "Notch", sha1: "4".repeat(40) }) },
        skins_update: { ok: library[0] },
        skins_delete: { ok: null },
        skins_export: { ok: null },
        "plugin:dialog|save": { ok: "/home/spieler/Magenta.png" },
      },
    });
    try {
      const { page } = app;
      await page.getByTestId("tile-cape").first().waitFor();

      // Save the current skin into the library: it is selected and reported.
      await whenEnabled(page.getByRole("button", { name: "Aktuellen speichern" })).click();
      assert.deepEqual(await app.waitForCalls("skins_save_current", 1), [{ uuid: steve.uuid }]);
      await page.getByText("Aktueller Skin wurde in der Bibliothek gespeichert.").waitFor();
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Ritter" }).waitFor();

      // Reset: cancelled first, then confirmed; the figure moves to the newest library skin.
      await whenEnabled(page.getByRole("button", { name: "Standard-Skin" })).click();
      assert.equal(await answerQuestion(page, "Standard-Skin", "Abbrechen"), "Wirklich zum Standard-Skin zurückkehren?");
      assert.equal((await app.callsOf("skins_reset")).length, 0);
      await app.setReply("skins_profile", { ok: skinProfile({ skin: null }) });
      await page.getByRole("button", { name: "Standard-Skin" }).click();
      await answerQuestion(page, "Standard-Skin", "Zurücksetzen");
      assert.deepEqual(await app.waitForCalls("skins_reset", 1), [{ uuid: steve.uuid }]);
      await page.getByTestId("tile-current").getByText("Standard").waitFor();
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Magenta" }).waitFor();

      // Player import: spaces only keep the button off; at most 16 characters.
      const field = page.getByPlaceholder("Spielername");
      const fetch = page.getByRole("button", { name: "Holen" });
      await field.fill("   ");
      await whenDisabled(fetch).waitFor();
      await field.fill("Notch_the_creator_of_it");
      assert.equal(await field.inputValue(), "Notch_the_creato");
      await field.fill("  Notch ");
      await field.press("Enter");
      assert.deepEqual(await app.waitForCalls("skins_import_player", 1), [{ player: "Notch" }]);
      await page.getByText("Skin von Notch gespeichert.").waitFor();
      assert.equal(await field.inputValue(), "");

      // Card buttons: rename through the prompt, export through the save dialog, delete after asking.
      const magentaCard = card(page, "Magenta");
      await magentaCard.hover();
      await magentaCard.getByRole("button", { name: "Umbenennen" }).click();
      const renaming = page.getByRole("dialog", { name: "Umbenennen" });
      assert.equal(await renaming.getByRole("textbox", { name: "Neuer Name" }).inputValue(), "Magenta");
      await answerQuestion(page, "Umbenennen", "Umbenennen", "Rosa");
      assert.deepEqual(await app.waitForCalls("skins_update", 1), [{ id: library[0].id, name: "Rosa", variant: "classic" }]);
      await magentaCard.hover();
      await magentaCard.getByRole("button", { name: "Als PNG speichern" }).click();
      assert.deepEqual(await app.waitForCalls("skins_export", 1), [{ id: library[0].id, dest: "/home/spieler/Magenta.png" }]);
      const [save] = await app.callsOf("plugin:dialog|save");
      assert.equal(save.options.defaultPath, "Magenta.png");
      assert.deepEqual(save.options.filters, [{ name: "PNG", extensions: ["png"] }]);

      // The model switch of the selected skin.
      await magentaCard.click();
      await page.getByTestId("variant-switch").getByRole("button", { name: "Slim" }).click();
      assert.deepEqual((await app.waitForCalls("skins_update", 2))[1], { id: library[0].id, name: "Magenta", variant: "slim" });

      // Deleting the selected skin: back to the account's (default) skin, so to the newest remaining one.
      await app.setReply("skins_list", { ok: library.slice(1) });
      await magentaCard.hover();
      await magentaCard.getByRole("button", { name: "Löschen" }).click();
      assert.equal(await answerQuestion(page, "Skin löschen", "Löschen"), "\"Magenta\" aus der Bibliothek löschen?");
      assert.deepEqual(await app.waitForCalls("skins_delete", 1), [{ id: library[0].id }]);
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Waldläuferin" }).waitFor();

      // Save the current skin: the account has none now, so the button is off.
      await whenDisabled(page.getByRole("button", { name: "Aktuellen speichern" })).waitFor();
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("English texts, the model line untranslated", async () => {
    const app = await suite.open({
      locale: "en-US",
      replies: { accounts_list: { ok: [] }, skins_list: { ok: library } },
    });
    try {
      const { page } = app;
      await app.nav("Skins").click();
      await page.getByText("Collect skins, view them in 3D and apply them to your account with one click.").waitFor();
      await page.getByRole("button", { name: "Sign in to apply skins" }).waitFor();
      await page.getByRole("button", { name: "Add PNG" }).waitFor();
      await page.getByPlaceholder("Player name").waitFor();
      await card(page, "Waldläuferin").click();
      assert.equal(await page.getByTestId("preview-model").innerText(), "Slim (Alex)");
    } finally {
      await app.close();
    }
  });
});

/**
 * Where in an element's screenshot its pixels are close to a shaded `colour` (the colour
 * times a light factor, as the 3D figure's lighting gives it): the share of such pixels
 * inside and outside the box [x0, y0, x1, y1] (fractions of the element's size), and the
 * mean x of those inside, in pixels.
 */
async function colourSpread(page, locator, colour, box) {
  const shot = (await locator.screenshot()).toString("base64");
  return page.evaluate(
    async ([png, [r, g, b], [x0, y0, x1, y1]]) => {
      const image = new Image();
      image.src = `data:image/png;base64,${png}`;
      await image.decode();
      const { naturalWidth: width, naturalHeight: height } = image;
      const canvas = document.createElement("canvas");
      canvas.width = width;
      canvas.height = height;
      const context = canvas.getContext("2d");
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, width, height).data;
      const norm = r * r + g * g + b * b;
      const counts = { inside: 0, outside: 0, insideAll: 0, outsideAll: 0, sumX: 0 };
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          const [pr, pg, pb] = [data[i], data[i + 1], data[i + 2]];
          const k = (pr * r + pg * g + pb * b) / norm;
          const off = Math.hypot(pr - k * r, pg - k * g, pb - k * b);
          const match = k > 0.45 && off < 40;
          const isInside = x >= x0 * width && x < x1 * width && y >= y0 * height && y < y1 * height;
          if (isInside) {
            counts.insideAll++;
            if (match) {
              counts.inside++;
              counts.sumX += x;
            }
          } else {
            counts.outsideAll++;
            if (match) counts.outside++;
          }
        }
      }
      return {
        inside: counts.inside / counts.insideAll,
        outside: counts.outside / Math.max(1, counts.outsideAll),
        meanX: counts.inside === 0 ? null : counts.sumX / counts.inside,
      };
    },
    [shot, colour, box],
  );
}

// The figure stands in the middle of the preview box.
const figureArea = [0.25, 0.1, 0.75, 0.9];
const viewerScript = /^\/assets\/skinview3d-[\w-]{8}\.js$/;

/** Waits until the 3D canvas shows `colour` inside the figure's area; answers the last reading. */
async function waitForColour(page, colour, { share = 0.004, timeout = 20_000 } = {}) {
  const canvas = page.getByTestId("preview-canvas");
  const until = Date.now() + timeout;
  let reading;
  do {
    reading = await colourSpread(page, canvas, colour, figureArea);
    if (reading.inside >= share) return reading;
    await page.waitForTimeout(200);
  } while (Date.now() < until);
  assert.fail(`colour ${colour} not drawn in the figure's area: ${JSON.stringify(reading)}`);
}

/**
 * Before the page's scripts: a watch on WebGL: the contexts made, the frames that drew
 * something (draw calls in one animation frame count once), and a switch that makes the
 * document report itself hidden.
 */
function watchWebgl() {
  const watch = (window.__watch = { contexts: [], frames: 0, hidden: false });
  let inFrame = false;
  const plainRequest = window.requestAnimationFrame;
  window.requestAnimationFrame = (callback) =>
    plainRequest.call(window, (now) => {
      inFrame = false;
      callback(now);
    });
  for (const kind of [WebGLRenderingContext, WebGL2RenderingContext]) {
    for (const name of ["drawArrays", "drawElements"]) {
      const plain = kind.prototype[name];
      kind.prototype[name] = function (...args) {
        if (!inFrame) {
          inFrame = true;
          watch.frames++;
        }
        return plain.apply(this, args);
      };
    }
  }
  const plainGetContext = HTMLCanvasElement.prototype.getContext;
  HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
    const context = plainGetContext.call(this, kind, ...rest);
    if (/webgl/.test(kind) && context && !watch.contexts.includes(context)) watch.contexts.push(context);
    return context;
  };
  Object.defineProperty(document, "visibilityState", { get: () => (watch.hidden ? "hidden" : "visible") });
  Object.defineProperty(document, "hidden", { get: () => watch.hidden });
  watch.setHidden = (hidden) => {
    watch.hidden = hidden;
    document.dispatchEvent(new Event("visibilitychange"));
  };
}

describe("skins page, 3D preview", () => {
  it("the viewer's code stays out of the main script and is fetched with the page's first visit only", async () => {
    const assets = readdirSync(join(distDir, "assets"));
    const read = (prefix) => readFileSync(join(distDir, "assets", assets.find((name) => name.startsWith(prefix))), "latin1");
    assert.equal(assets.filter((name) => /^skinview3d-[\w-]{8}\.js$/.test(name)).length, 1, assets.join());
    assert.ok(read("skinview3d-").includes("THREE.WebGLRenderer"));
    assert.ok(!read("index-").includes("THREE.WebGLRenderer"), "three.js in the main script");
    assert.ok(!read("Skins-").includes("THREE.WebGLRenderer"), "three.js in the skins page's own script");

    const app = await withWebgl.open({ replies: { accounts_list: { ok: [] }, skins_list: { ok: library } } });
    try {
      const { page } = app;
      const fetched = () => withWebgl.server.requests.filter((path) => viewerScript.test(path)).length;
      const before = fetched();
      await app.nav("Instanzen").click();
      await page.waitForTimeout(100);
      assert.equal(fetched(), before, "viewer fetched before the skins page was shown");
      await app.nav("Skins").click();
      await page.locator('[data-testid="skin-preview"][data-renderer="3d"]').waitFor();
      assert.equal(fetched(), before + 1);
      await app.nav("Startseite").click();
      await app.nav("Skins").click();
      await page.locator('[data-testid="skin-preview"][data-renderer="3d"]').waitFor();
      assert.equal(fetched(), before + 1, "viewer fetched again on the second visit");
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("draws the selected skin's colour inside the figure, turns it, follows the model, and shows the cape from behind", async () => {
    const app = await openSkins({ on: withWebgl, accounts: [steve], replies: { skins_profile: { ok: skinProfile() } } });
    try {
      const { page } = app;
      const preview = page.getByTestId("skin-preview");
      await page.locator('[data-testid="skin-preview"][data-renderer="3d"]').waitFor();
      assert.equal(await page.getByTestId("preview-figure").count(), 0);
      await card(page, "Magenta").click();
      // Standing still, so that only the turning moves the body.
      await page.getByRole("button", { name: "Animation anhalten" }).click();
      const first = await waitForColour(page, magenta);
      assert.equal(first.outside, 0, `magenta outside the figure's area: ${JSON.stringify(first)}`);
      // No other library skin's colour is on the figure.
      assert.equal((await colourSpread(page, page.getByTestId("preview-canvas"), lime, figureArea)).inside, 0);
      await saveScreenshot(page, "skins-3d.png");

      // The figure turns by itself. The viewer's own angle tells it, whatever the turn
      // brings into view (a turning body can show its colour where it was before); the
      // figure is drawn on at every angle it reaches.
      const turn = () => page.evaluate(() => window.__bridge.hooks.skinFigureTurn());
      const before = await turn();
      assert.equal(typeof before, "number");
      await page.waitForFunction((from) => window.__bridge.hooks.skinFigureTurn() - from >= 0.5, before, { timeout: 30_000 });
      await waitForColour(page, magenta);

      // A slim library skin: its colour and its model.
      await card(page, "Waldläuferin").click();
      await page.locator('[data-testid="skin-preview"][data-variant="slim"]').waitFor();
      await waitForColour(page, lime);
      assert.equal(await preview.getAttribute("data-renderer"), "3d");

      // The active cape (red) hangs on the back: turned half round by dragging, it shows.
      assert.equal(await preview.getAttribute("data-cape"), "shown");
      const boxOf = await preview.boundingBox();
      const [cx, cy] = [boxOf.x + boxOf.width / 2, boxOf.y + boxOf.height / 2];
      await page.mouse.move(cx - boxOf.height / 4, cy);
      await page.mouse.down();
      await page.mouse.move(cx + boxOf.height / 4, cy, { steps: 12 });
      await page.mouse.up();
      await waitForColour(page, [200, 20, 20]);
      await saveScreenshot(page, "skins-3d-cape.png");

      // Pointing at "Kein Umhang" takes the cape off the figure.
      await page.getByTestId("tile-no-cape").hover();
      await page.locator('[data-testid="skin-preview"][data-cape="none"]').waitFor();
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("captions: the default skin, a skin that cannot be loaded, and none again after another choice", async () => {
    const broken = skin({ id: "b".repeat(32), name: "Kaputt", dataUrl: "data:image/png;base64,AAAA" });
    const app = await openSkins({
      on: withWebgl,
      accounts: [steve],
      replies: { skins_list: { ok: [broken, library[0]] }, skins_profile: { ok: skinProfile({ skin: null, capes: [] }) } },
    });
    try {
      const { page } = app;
      await page.locator('[data-testid="skin-preview"][data-renderer="3d"]').waitFor();
      // The default skin is on the figure until a library skin is chosen automatically.
      await page.locator('[data-testid="skin-card"][data-selected="true"]').filter({ hasText: "Kaputt" }).waitFor();
      await page.getByTestId("preview-caption").getByText("Skin konnte nicht geladen werden").waitFor();
      await card(page, "Magenta").click();
      await page.getByTestId("preview-caption").waitFor({ state: "detached" });
      await waitForColour(page, magenta);
      await page.getByTestId("tile-current").click();
      await card(page, "Kaputt").click();
      await page.getByTestId("preview-caption").getByText("Skin konnte nicht geladen werden").waitFor();
      assert.equal(await page.getByTestId("skin-preview").getAttribute("data-renderer"), "3d");
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }

    const empty = await openSkins({
      on: withWebgl,
      accounts: [steve],
      replies: { skins_list: { ok: [] }, skins_profile: { ok: skinProfile({ skin: null, capes: [] }) } },
    });
    try {
      await empty.page.locator('[data-testid="skin-preview"][data-renderer="3d"]').waitFor();
      assert.equal(await empty.page.getByTestId("preview-caption").innerText(), "Standard-Skin");
    } finally {
      await empty.close();
    }
  });

  it("painted in software: fewer frames on a smaller buffer, none while hidden, and the context given back on leaving", async () => {
    const app = await openSkins({
      on: withWebgl,
      beforeLoad: async (page) => {
        await serveHeads(page);
        await paintedInSoftware(page);
        await page.addInitScript(watchWebgl);
      },
    });
    try {
      const { page } = app;
      await page.locator('[data-testid="skin-preview"][data-renderer="3d"]').waitFor();
      // Still the turning figure, with the skin on it.
      await waitForColour(page, magenta);
      const [bufferWidth, boxWidth] = await page
        .getByTestId("preview-canvas")
        .evaluate((canvas) => [canvas.width, canvas.parentElement.clientWidth]);
      assert.ok(bufferWidth > 0 && bufferWidth <= Math.ceil(boxWidth / 2), `buffer ${bufferWidth} for a box ${boxWidth} wide`);

      const framesIn = async (ms) => {
        const before = await page.evaluate(() => window.__watch.frames);
        await page.waitForTimeout(ms);
        return (await page.evaluate(() => window.__watch.frames)) - before;
      };
      const shown = await framesIn(3000);
      assert.ok(shown >= 3 && shown <= 3 * 12, `${shown} frames in 3 s`);

      // Hidden (a minimised window, another tab): not one frame, though this engine would
      // still run animation frames.
      await page.evaluate(() => window.__watch.setHidden(true));
      assert.equal(await framesIn(1500), 0, "frames drawn while hidden");
      await page.evaluate(() => window.__watch.setHidden(false));
      assert.ok((await framesIn(1500)) > 0, "drawing again once shown");

      // Leaving the page gives the context back at once.
      const contexts = await page.evaluate(() => window.__watch.contexts.length);
      assert.equal(contexts, 1);
      await app.nav("Startseite").click();
      await page.getByTestId("skins-page").waitFor({ state: "detached" });
      assert.equal(await page.evaluate(() => window.__watch.contexts.every((gl) => gl.isContextLost())), true);
      assert.equal(await framesIn(500), 0);
      assert.deepEqual(app.errors, []);
    } finally {
      await app.close();
    }
  });

  it("falls back to the flat figure when the viewer's code cannot be fetched or WebGL cannot start", async () => {
    const cases = [
      ["viewer script refused", (page) => page.route(/\/assets\/skinview3d-[\w-]{8}\.js$/, (route) => route.abort())],
      [
        "no WebGL context",
        (page) =>
          page.addInitScript(() => {
            const plain = HTMLCanvasElement.prototype.getContext;
            HTMLCanvasElement.prototype.getContext = function (kind, ...rest) {
              return /webgl/.test(kind) ? null : plain.call(this, kind, ...rest);
            };
          }),
      ],
    ];
    for (const [label, block] of cases) {
      const app = await openSkins({
        on: withWebgl,
        beforeLoad: async (page) => {
          await serveHeads(page);
          await block(page);
        },
      });
      try {
        const { page } = app;
        await page.locator('[data-testid="skin-preview"][data-renderer="flat"]').waitFor();
        const figure = page.getByTestId("preview-figure");
        await figure.waitFor();
        assert.deepEqual(await pixelAt(figure, ...bodyCentre), magenta, label);
        // The page goes on working: another skin is shown flat.
        await card(page, "Waldläuferin").click();
        assert.deepEqual(await pixelAt(page.getByTestId("preview-figure"), ...bodyCentre), lime, label);
        assert.deepEqual(app.errors, [], label);
      } finally {
        await app.close();
      }
    }
  });
});
