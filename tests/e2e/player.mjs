// What the tests that play through the window share: the loopback stand-ins
// of quarrytide-mocks, XPath for what a player sees, and steps that leave the
// window's picture and text behind when they fail.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { appEnv, freshHome } from "./app-env.mjs";
import { Driver } from "./webdriver.mjs";

// Starts quarrytide-mocks and waits for its endpoints file.
export function startMocks(mocksBinary, endpoints) {
  const proc = spawn(mocksBinary, [endpoints], { stdio: ["pipe", "pipe", "inherit"] });
  return new Promise((resolve, reject) => {
    let out = "";
    const timer = setTimeout(() => reject(new Error(`quarrytide-mocks did not start:\n${out}`)), 120_000);
    proc.stdout.on("data", (chunk) => {
      out += chunk;
      if (out.includes("endpoints file:")) {
        clearTimeout(timer);
        resolve(proc);
      }
    });
    proc.once("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`quarrytide-mocks ended with ${code}:\n${out}`));
    });
  });
}

// The end of its input stops quarrytide-mocks; a stuck one is killed.
export async function stopMocks(mocks) {
  if (!mocks || mocks.exitCode !== null) return;
  const exited = new Promise((r) => mocks.once("exit", r));
  mocks.stdin.end();
  await Promise.race([exited, new Promise((r) => setTimeout(r, 10_000))]);
  if (mocks.exitCode === null) mocks.kill("SIGKILL");
}

// The files below `dir` whose names end in `suffix` (the window's log files in its home).
export function filesBelow(dir, suffix) {
  if (!existsSync(dir)) return [];
  let out = [];
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) out = out.concat(filesBelow(path, suffix));
    else if (entry.name.endsWith(suffix)) out.push(path);
  }
  return out;
}

// Waits for page transitions to end (endless ones such as a pulsing bar aside).
const SETTLED = `document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity)`;

// Screenshots into the artifacts folder, and named test steps whose failure
// saves the window's picture and text as `<prefix>-failure-<n>.png/.txt`.
export function recorder(session, artifacts, prefix) {
  let failures = 0;
  async function screenshot(name) {
    const s = session();
    await s.waitFor(SETTLED, 5_000).catch(() => {});
    mkdirSync(artifacts, { recursive: true });
    writeFileSync(join(artifacts, name), await s.screenshot());
  }
  function step(name, body) {
    test(name, async () => {
      try {
        await body();
      } catch (error) {
        failures += 1;
        await screenshot(`${prefix}-failure-${failures}.png`).catch(() => {});
        const text = await session().execute("return document.body.innerText;").catch(() => "");
        writeFileSync(join(artifacts, `${prefix}-failure-${failures}.txt`), `${error.stack}\n\n${text}`);
        throw error;
      }
    });
  }
  return { screenshot, step };
}

// XPath for what a player sees.
export const literal = (text) => (text.includes("'") ? `concat('${text.split("'").join(`', "'", '`)}')` : `'${text}'`);
export const button = (name) => `//button[normalize-space(.)=${literal(name)}]`;
export const nav = (name) => `//nav${button(name)}`;
export const testId = (id) => `//*[@data-testid=${literal(id)}]`;
export const dialog = (name) =>
  `//*[@role='dialog' and (@aria-label=${literal(name)} or @aria-labelledby=//*[normalize-space(.)=${literal(name)}]/@id)]`;
export const field = (label) => `//label[span[normalize-space(.)=${literal(label)}]]//input`;
export const heading = (name) => `//h1[normalize-space(.)=${literal(name)}]`;
export const consoleLine = (text) => `${testId("console-lines")}//div[contains(normalize-space(.), ${literal(text)})]`;

// Whether the console holds a row with this text (white space collapsed, as
// `consoleLine` matches it). The console draws only the rows near its view, so this
// looks through it as a player would: from the top, a view's height at a time, then
// back to the end, where the console follows new lines again.
export function consoleShows(s, text) {
  return s.executeAsync(
    `const [text, done] = arguments;
    const box = document.querySelector('[data-testid="console-lines"]');
    const collapse = (t) => t.replace(/[ \\t\\r\\n]+/g, " ").trim();
    const shown = () => [...box.querySelectorAll("div")].some((row) => collapse(row.textContent).includes(text));
    const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    (async () => {
      let found = false;
      for (let top = 0; !found; top += Math.max(1, box.clientHeight)) {
        box.scrollTop = top;
        await frames();
        found = shown();
        if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
      }
      box.scrollTop = box.scrollHeight;
      await frames();
      done(found);
    })();`,
    text,
  );
}

// Answers the page's question dialog titled `title` with its button `choice`, once
// it shows; returns the question's line.
export async function answerQuestion(s, title, choice, timeoutMs = 20_000) {
  const question = dialog(title);
  await s.element(question, timeoutMs);
  const text = await s.text(`(${question}//p)[1]`);
  await s.click(`${question}${button(choice)}`);
  await s.gone(question);
  return text;
}

// Clicks `opener` and answers the native file chooser it opens with `path`. The chooser
// is a new window of the application; its location field (Ctrl+L) takes the path. Xvfb
// runs no window manager, so the chooser is focused here.
export async function pickFile(s, opener, path) {
  const shown = () => execFileSync("xdotool", ["search", "--onlyvisible", "--class", "."], { encoding: "utf8" }).trim().split("\n");
  const before = shown();
  await s.click(opener);
  const chooser = await s.poll("the file chooser", async () => shown().find((id) => !before.includes(id)), 30_000);
  await new Promise((r) => setTimeout(r, 500));
  execFileSync("xdotool", ["windowfocus", "--sync", chooser]);
  execFileSync("xdotool", ["key", "ctrl+l"]);
  execFileSync("xdotool", ["type", "--delay", "30", path]);
  await new Promise((r) => setTimeout(r, 300));
  execFileSync("xdotool", ["key", "Return"]);
}

// Signs in through the device-code dialog; the stand-in approves after two polls.
export async function signIn(s) {
  await s.click(`${testId("welcome")}${button("Anmelden")}`);
  const signInDialog = dialog("Mit Microsoft anmelden");
  await s.element(`${signInDialog}${testId("user-code")}[contains(., 'ABCD-EFGH')]`);
  await s.element(`${signInDialog}//*[contains(., 'Warte auf Bestätigung im Browser')]`);
  await s.gone(signInDialog, 30_000);
}

// The window on a German desktop in a fresh home, every service a stand-in of
// quarrytide-mocks, the start page shown and the page's content security
// policy watched. `env` adds to the window's environment; `home` is the
// window's HOME (the stand-ins' endpoints file lies in it). `close()` stops
// window, WebDriver and stand-ins and removes the home. Reads QT_E2E_BINARY
// and QT_E2E_MOCKS (set by run.sh).
export async function openWindowWithMocks({ env = {} } = {}) {
  const binary = process.env.QT_E2E_BINARY;
  const mocksBinary = process.env.QT_E2E_MOCKS;
  assert.ok(binary && existsSync(binary), `QT_E2E_BINARY must name the built executable (got ${binary})`);
  assert.ok(mocksBinary && existsSync(mocksBinary), `QT_E2E_MOCKS must name quarrytide-mocks (got ${mocksBinary})`);
  assert.ok(process.env.DBUS_SESSION_BUS_ADDRESS, "a D-Bus session with a Secret Service is needed");
  const home = freshHome();
  let mocks, driver, s;
  const close = async () => {
    await s?.close();
    await driver?.stop();
    await stopMocks(mocks);
    rmSync(home, { recursive: true, force: true });
  };
  try {
    const endpoints = join(home, "endpoints.json");
    mocks = await startMocks(mocksBinary, endpoints);
    driver = await Driver.start(appEnv(home, { QUARRYTIDE_ENDPOINTS_FILE: endpoints, LANG: "de_DE.UTF-8", ...env }));
    s = await driver.session(binary);
    await s.element(nav("Startseite"));
    // Whatever the page does on the way must fit its content security policy.
    await s.watchViolations();
  } catch (error) {
    await close();
    throw error;
  }
  return { s, home, close };
}
