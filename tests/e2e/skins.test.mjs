// Skins and capes in the real window, against the real back end, on a German
// desktop: sign in, open the skins page and see the account's own skin on the
// turning 3D figure, add a PNG file through the native file dialog, fetch
// Alex's skin by name, apply the added skin to the account, and change the
// cape, then take it off.
//
// Every service is the loopback stand-in of quarrytide-mocks: the sign-in,
// the player-name lookup, the session server, the texture host and the
// services' skin and cape endpoints (the signed-in player "Steve" wears a slim
// skin and the cape "Migrator" and owns "Vanilla"; "Alex" is a second player).
// The 3D figure is read from screenshots of its canvas: the window draws it
// with software GL under Xvfb.
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_MOCKS, QT_E2E_ARTIFACTS,
// DISPLAY and a D-Bus session with an unlocked Secret Service.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { skinTexture } from "../../ui/tests/browser/skinData.mjs";
import { button, heading, literal, nav, openWindowWithMocks, pickFile, recorder, signIn, testId } from "./player.mjs";

const artifacts = process.env.QT_E2E_ARTIFACTS;
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

let window, s, skinFile, skinBytes;

const { screenshot, step } = recorder(() => s, artifacts, "e2e-skins");

// Colours of the skins' body fronts, each distinct from the page's own colours.
const MAGENTA = [255, 0, 255];
const STEVE_BODY = [40, 170, 190]; // the stand-in's skin of the signed-in player
const ALEX_BODY = [40, 220, 60];
const RED_CAPE = [200, 20, 20];

// A real 64×64 skin PNG, as the page's browser tests write them: the body's front in
// `body`, the head's front skin-coloured, the rest of the base layer blue.
function skinPng(body) {
  return Buffer.from(skinTexture({ bodyColour: [...body, 255] }).split(",")[1], "base64");
}

// How much of the 3D canvas's screenshot is close to a shaded `colour` (the colour
// times a light factor): the share inside the figure's area (the middle half across,
// 10 % to 90 % down) and outside it. The page decodes the screenshot.
async function colourOnFigure(colour) {
  const canvas = await s.element(testId("preview-canvas"));
  const png = await s.req("GET", `/element/${canvas}/screenshot`);
  return s.executeAsync(
    `const [png, [r, g, b], done] = arguments;
    const image = new Image();
    image.onerror = () => done(null);
    image.onload = () => {
      const { naturalWidth: width, naturalHeight: height } = image;
      const c = document.createElement("canvas");
      c.width = width;
      c.height = height;
      const context = c.getContext("2d");
      context.drawImage(image, 0, 0);
      const data = context.getImageData(0, 0, width, height).data;
      const norm = r * r + g * g + b * b;
      const n = { inside: 0, outside: 0, insideAll: 0, outsideAll: 0 };
      for (let y = 0; y < height; y++) {
        for (let x = 0; x < width; x++) {
          const i = (y * width + x) * 4;
          const k = (data[i] * r + data[i + 1] * g + data[i + 2] * b) / norm;
          const match = k > 0.45 && Math.hypot(data[i] - k * r, data[i + 1] - k * g, data[i + 2] - k * b) < 40;
          const isInside = x >= width / 4 && x < (3 * width) / 4 && y >= height / 10 && y < (9 * height) / 10;
          n[isInside ? "insideAll" : "outsideAll"]++;
          if (match) n[isInside ? "inside" : "outside"]++;
        }
      }
      done({ inside: n.inside / n.insideAll, outside: n.outside / Math.max(1, n.outsideAll), width, height });
    };
    image.src = "data:image/png;base64," + png;`,
    png,
    colour,
  );
}

// Waits until the 3D figure shows `colour` in its area; answers the reading.
async function figureShows(colour, timeoutMs = 30_000) {
  let last = null;
  try {
    return await s.poll(`colour ${colour} on the 3D figure`, async () => {
      last = await colourOnFigure(colour);
      return last && last.inside >= 0.004 ? last : null;
    }, timeoutMs);
  } catch (error) {
    throw new Error(`${error.message}: last reading ${JSON.stringify(last)}`);
  }
}

const card = (name) => `${testId("skin-card")}[.//*[normalize-space(.)=${literal(name)}]]`;
const selectedCard = (name) => `${testId("skin-card")}[@data-selected='true'][.//*[normalize-space(.)=${literal(name)}]]`;
const capeTile = (label) => `${testId("tile-cape")}[.//*[normalize-space(.)=${literal(label)}]]`;
const toast = (text) => `//*[@role='status']//*[contains(normalize-space(.), ${literal(text)})]`;
const noError = async () => assert.equal(await s.find("//*[@role='alert']"), null, "no error banner");
const preview3d = `${testId("skin-preview")}[@data-renderer='3d']`;

before(async () => {
  window = await openWindowWithMocks();
  s = window.s;
  const dir = join(window.home, "Bilder");
  mkdirSync(dir, { recursive: true });
  skinFile = join(dir, "Magenta.png");
  skinBytes = skinPng(MAGENTA);
  writeFileSync(skinFile, skinBytes);
});

after(async () => {
  await window?.close();
});

step("sign in and open the skins page: the account's skin turns on the 3D figure", async () => {
  await signIn(s);
  await s.click(nav("Skins"));
  await s.element(heading("Skins"));
  await s.element(`${testId("tile-current")}[@data-active='true']//img`, 30_000);
  await s.element(`${capeTile("Migrator")}[@data-active='true']`);
  await s.element(capeTile("Vanilla"));
  // This window offers WebGL: the figure is drawn in 3D, not flat.
  await s.element(preview3d, 30_000);
  assert.equal(await s.find(testId("preview-figure")), null);
  const own = await figureShows(STEVE_BODY);
  assert.equal(own.outside, 0, JSON.stringify(own));
  assert.equal((await s.text(testId("preview-model"))).trim(), "Slim (Alex)");
  await noError();
  await screenshot("e2e-skins-current.png");
});

step("add a PNG file through the file dialog; it is selected and drawn", async () => {
  await pickFile(s, button("PNG hinzufügen"), skinFile);
  await s.element(selectedCard("Magenta"), 30_000);
  assert.equal((await s.text(testId("preview-name"))).trim(), "Magenta");
  assert.equal((await s.text(testId("preview-model"))).trim(), "Classic (Steve)");
  const drawn = await figureShows(MAGENTA);
  assert.equal(drawn.outside, 0, JSON.stringify(drawn));
  await noError();
  await screenshot("e2e-skins-added.png");
});

step("fetch another player's skin by name", async () => {
  await s.type("//input[@placeholder='Spielername']", "alex");
  await s.click(button("Holen"));
  await s.element(toast("Skin von Alex gespeichert."), 30_000);
  await s.element(selectedCard("Alex"));
  assert.equal((await s.text(testId("preview-model"))).trim(), "Slim (Alex)");
  await s.element(`${testId("skin-preview")}[@data-variant='slim']`);
  await figureShows(ALEX_BODY);
  await noError();
});

step("apply the added skin to the account: the stand-in holds the uploaded file", async () => {
  await s.click(card("Magenta"));
  const apply = testId("apply-skin");
  assert.equal((await s.text(apply)).trim(), "Für Steve übernehmen");
  await s.click(apply);
  await s.element(toast("\"Magenta\" ist jetzt dein Skin."), 30_000);
  await s.element(`${apply}[@disabled][contains(normalize-space(.), 'Ist dein aktueller Skin')]`);
  await s.element(`${card("Magenta")}//*[normalize-space(.)='Aktiv']`);

  // The stand-in's texture host serves what the services got in the upload.
  const endpoints = JSON.parse(readFileSync(join(window.home, "endpoints.json"), "utf8"));
  const uploaded = await fetch(`${endpoints.textures}/texture/upload-1`);
  assert.equal(uploaded.status, 200);
  assert.ok(Buffer.from(await uploaded.arrayBuffer()).equals(skinBytes), "the uploaded image is the added file");

  // Read again from the services: the current skin is the uploaded one, on the figure.
  await s.click(nav("Startseite"));
  await s.click(nav("Skins"));
  await s.click(testId("tile-current"));
  await s.element(`${testId("tile-current")}[@data-active='true']`);
  assert.equal((await s.text(testId("preview-model"))).trim(), "Classic (Steve)");
  await figureShows(MAGENTA);
  await noError();
});

step("choose a cape, then none; the figure wears the cape", async () => {
  await s.click(capeTile("Vanilla"));
  await s.element(`${capeTile("Vanilla")}[@data-active='true']`, 30_000);
  await s.element(`${capeTile("Migrator")}[@data-active='false']`);
  await s.click(capeTile("Migrator"));
  await s.element(`${capeTile("Migrator")}[@data-active='true']`, 30_000);

  // Turned half round by dragging, the figure shows the red cape on its back.
  const box = await s.element(testId("skin-preview"));
  const rect = await s.execute("const r = arguments[0].getBoundingClientRect(); return [r.x, r.y, r.width, r.height];", {
    [ELEMENT]: box,
  });
  const [x, y, width, height] = rect.map(Math.round);
  const [cx, cy, reach] = [x + Math.round(width / 2), y + Math.round(height / 2), Math.round(height / 4)];
  await s.req("POST", "/actions", {
    actions: [
      {
        type: "pointer",
        id: "mouse",
        parameters: { pointerType: "mouse" },
        actions: [
          { type: "pointerMove", x: cx - reach, y: cy, duration: 0 },
          { type: "pointerDown", button: 0 },
          { type: "pointerMove", x: cx, y: cy, duration: 200 },
          { type: "pointerMove", x: cx + reach, y: cy, duration: 200 },
          { type: "pointerUp", button: 0 },
        ],
      },
    ],
  });
  await s.req("DELETE", "/actions");
  await figureShows(RED_CAPE);
  await screenshot("e2e-skins-cape.png");

  await s.click(testId("tile-no-cape"));
  await s.element(`${testId("tile-no-cape")}[@data-active='true']`, 30_000);
  // Read again from the services: no cape is worn.
  await s.click(nav("Startseite"));
  await s.click(nav("Skins"));
  await s.element(`${testId("tile-no-cape")}[@data-active='true']`, 30_000);
  assert.equal(await s.find(`${testId("tile-cape")}[@data-active='true']`), null);
  await noError();
  assert.deepEqual(await s.violations(), []);
  await screenshot("e2e-skins.png");
});
