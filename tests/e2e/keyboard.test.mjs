// The desktop's keyboard conventions in the real window: Ctrl+Q quits.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { existsSync, rmSync } from "node:fs";
import { appEnv, freshHome } from "./app-env.mjs";
import { Driver } from "./webdriver.mjs";

const binary = process.env.QT_E2E_BINARY;
let home, driver, session;

before(async () => {
  assert.ok(binary && existsSync(binary), `QT_E2E_BINARY must name the built executable (got ${binary})`);
  home = freshHome();
  driver = await Driver.start(appEnv(home));
  session = await driver.session(binary);
});

after(async () => {
  await session?.close().catch(() => {});
  await driver?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

const chord = (...keys) => [
  ...keys.map((value) => ({ type: "keyDown", value })),
  ...keys.reverse().map((value) => ({ type: "keyUp", value })),
];
const control = "\uE009";
const shift = "\uE008";

async function press(...keys) {
  await session.req("POST", "/actions", { actions: [{ type: "key", id: "keyboard", actions: chord(...keys) }] });
  await session.req("DELETE", "/actions");
}

async function windowGone(timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (Date.now() < deadline) {
    const open = await session.title().then(() => true, () => false);
    if (!open) return true;
    await new Promise((r) => setTimeout(r, 100));
  }
  return false;
}

test("Ctrl+Q closes the window; Ctrl+Shift+Q and a plain q do not", async () => {
  await session.waitFor("document.querySelector('nav') !== null");
  await press(control, shift, "q");
  await press("q");
  assert.equal(await windowGone(1000), false, "the window closed without Ctrl+Q");
  // The window may go before WebDriver has released the keys; then it answers "no such window".
  await press(control, "q").catch((error) => assert.match(String(error), /no such window/));
  assert.equal(await windowGone(10_000), true, "the window is still open after Ctrl+Q");
});
