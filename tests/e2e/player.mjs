// What the tests that play through the window share: the loopback stand-ins
// of quarrytide-mocks, XPath for what a player sees, and steps that leave the
// window's picture and text behind when they fail.
import { test } from "node:test";
import { spawn } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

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

// Signs in through the device-code dialog; the stand-in approves after two polls.
export async function signIn(s) {
  await s.click(`${testId("welcome")}${button("Anmelden")}`);
  const signInDialog = dialog("Mit Microsoft anmelden");
  await s.element(`${signInDialog}${testId("user-code")}[contains(., 'ABCD-EFGH')]`);
  await s.element(`${signInDialog}//*[contains(., 'Warte auf Bestätigung im Browser')]`);
  await s.gone(signInDialog, 30_000);
}
