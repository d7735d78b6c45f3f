// A player's first evening, in the real window against the real back end, on a
// German desktop: sign in, create a vanilla instance, set a JVM argument, press
// play, follow the game's output in the console until it has stopped with its
// code, and read the accounts page in German and, once chosen, in English.
//
// Every service is the loopback stand-in of quarrytide-mocks (game files, Java,
// Microsoft/Xbox/Minecraft sign-in, with the device code approved after two
// polls); the game is the tests' Java stand-in, which prints a few lines and
// exits with the code its -Dstandin.exit property names.
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_MOCKS, QT_E2E_ARTIFACTS,
// DISPLAY and a D-Bus session with an unlocked Secret Service.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import {
  button,
  consoleLine,
  consoleShows,
  dialog,
  field,
  heading,
  nav,
  openWindowWithMocks,
  recorder,
  signIn,
  testId,
} from "./player.mjs";

const artifacts = process.env.QT_E2E_ARTIFACTS;

let window, s;

const { screenshot, step } = recorder(() => s, artifacts, "e2e-main-road");

before(async () => {
  window = await openWindowWithMocks();
  s = window.s;
  // A German desktop: the interface starts in German.
  assert.equal(await s.execute("return navigator.language;"), "de-DE");
});

after(async () => {
  await window?.close();
});

step("sign in with the device code", async () => {
  await signIn(s);
  assert.equal((await s.text(testId("signed-in-name"))).trim(), "Steve");
  assert.match(await s.text(testId("account-button")), /Steve/);
  assert.equal(await s.find("//*[@role='alert']"), null);
  await screenshot("e2e-home.png");
});

step("create a vanilla instance; it installs and opens its page", async () => {
  await s.click(nav("Instanzen"));
  await s.click(button("Erste Instanz erstellen"));
  const create = dialog("Neue Instanz");
  await s.element(create);
  await s.click(`${create}${button("Vanilla")}`);
  // The version list comes from the stand-in's manifest; pick the version it serves files for.
  const version = `${create}//select[@aria-label='Minecraft-Version']`;
  await s.choose(version, "1.21.11", 30_000);
  assert.equal(await s.value(version), "1.21.11");
  await s.type(`${create}${field("Name")}`, "Stand-in Welt");
  await s.click(`${create}${button("Erstellen & installieren")}`);

  await s.element(heading("Stand-in Welt"));
  await s.gone(create);
  // Installed from the mirror: the header offers play, the progress is gone.
  await s.element(`${testId("instance-header")}${button("Spielen")}`, 120_000);
  assert.equal(await s.find(testId("install-progress")), null);
  assert.equal(await s.find("//*[@role='alert']"), null);

  await s.click(nav("Instanzen"));
  await s.element(`${testId("instance-card")}[contains(., 'Stand-in Welt')]`);
  await screenshot("e2e-instances.png");
});

step("a JVM argument set in the settings tab reaches the game, which runs and stops with its code", async () => {
  await s.click(`${testId("instance-card")}[contains(., 'Stand-in Welt')]`);
  await s.element(heading("Stand-in Welt"));
  await s.click(`//main${button("Einstellungen")}`);
  await s.type(field("Zusätzliche JVM-Argumente"), "-Dstandin.exit=3");
  await s.click(button("Speichern"));
  await s.element(button("Gespeichert"));

  await s.click(`//main${button("Konsole")}`);
  await s.click(`${testId("instance-header")}${button("Spielen")}`);
  // Java 21 comes from the stand-in's Adoptium on this first start.
  await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 3)"), 120_000);
  await s.element(`${testId("instance-header")}${button("Spielen")}`);
  for (const line of [
    '[QUARRYTIDE] Starte "Stand-in Welt" (1.21.11) als Steve',
    "ARG Steve",
    "Stand-in warning",
    "plain stdout line",
    "stand-in error",
    "plain stderr line",
  ]) {
    assert.ok(await consoleShows(s, line), `console shows ${line}`);
  }
  // The access token never reaches the console, only its mask does.
  assert.ok(await consoleShows(s, "ARG ********"));
  assert.equal(await s.find("//*[@role='alert']"), null);
  await screenshot("e2e-instance-console.png");
});

step("the accounts page lists the account, in German and in English", async () => {
  await s.click(nav("Konten"));
  await s.element(heading("Konten"));
  const row = `${testId("account-row")}[@data-active='true']`;
  assert.match(await s.text(row), /Steve/);
  await s.element(`${row}//*[normalize-space(.)='Aktiv']`);
  await screenshot("e2e-accounts.png");

  await s.click(nav("Einstellungen"));
  await s.click(button("English"));
  await s.click(nav("Accounts"));
  await s.element(heading("Accounts"));
  await s.element(`${row}//*[normalize-space(.)='Active']`);
  await screenshot("e2e-accounts-en.png");
  await s.click(nav("Instances"));
  await s.element(`${testId("instance-card")}[contains(., 'Stand-in Welt')]${button("Play")}`);
});

step("nothing on the way ran into the content security policy", async () => {
  assert.deepEqual(await s.violations(), []);
});
