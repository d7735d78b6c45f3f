// Mod loaders in the real window: a Fabric, a Forge and a NeoForge instance of
// the stand-in game are created, installed and played. The loader versions are
// the ones the dialog chooses by itself from the stand-in lists; each loader's
// entry point is a stand-in that prints "MAIN-CLASS <its class>" and hands on
// to the game stand-in, so the console shows which main class started.
//
// Every service is the loopback stand-in of quarrytide-mocks (game files, Java,
// sign-in, the Fabric metadata service and Maven, the Forge and NeoForge Maven
// repositories with installers whose processors are small Java programs).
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

const { screenshot, step } = recorder(() => s, artifacts, "e2e-loaders");

before(async () => {
  window = await openWindowWithMocks();
  s = window.s;
});

after(async () => {
  await window?.close();
});

step("sign in", async () => {
  await signIn(s);
  assert.equal((await s.text(testId("signed-in-name"))).trim(), "Steve");
});

const loaders = [
  { label: "Fabric", name: "Fabric Welt", mainClass: "net.fabricmc.loader.impl.launch.knot.KnotClient" },
  { label: "Forge", name: "Forge Welt", mainClass: "cpw.mods.bootstraplauncher.BootstrapLauncher" },
  { label: "NeoForge", name: "NeoForge Welt", mainClass: "cpw.mods.bootstraplauncher.BootstrapLauncher" },
];

for (const [index, loader] of loaders.entries()) {
  step(`a ${loader.label} instance installs and its loader starts the game`, async () => {
    await s.click(nav("Instanzen"));
    await s.click(button(index === 0 ? "Erste Instanz erstellen" : "Neue Instanz"));
    const create = dialog("Neue Instanz");
    await s.element(create);
    const version = `${create}//select[@aria-label='Minecraft-Version']`;
    const loaderVersion = `${create}//select[@aria-label='${loader.label}-Version']`;
    if (index === 0) {
      // A newcomer's first instance: the dialog's own choice (Fabric and the
      // newest release) is served by the stand-ins and kept as it is.
      await s.element(`${create}${button("Fabric")}[@aria-pressed='true']`, 30_000);
      await s.element(loaderVersion, 30_000);
      assert.equal(await s.value(version), "1.21.11");
      assert.equal(await s.find(`${create}${testId("picker-error")}`), null);
      await screenshot("e2e-first-run-create-dialog.png");
    } else {
      await s.click(`${create}${button(loader.label)}`);
      await s.choose(version, "1.21.11", 30_000);
    }
    // The loader version list comes from the stand-in; the dialog picks a stable entry itself.
    await s.element(loaderVersion, 30_000);
    assert.notEqual(await s.value(loaderVersion), "");
    await s.type(`${create}${field("Name")}`, loader.name);
    await s.click(`${create}${button("Erstellen & installieren")}`);

    await s.element(heading(loader.name));
    // Installers, processors and the loader's libraries take a little longer than vanilla.
    await s.element(`${testId("instance-header")}${button("Spielen")}`, 180_000);
    assert.equal(await s.find("//*[@role='alert']"), null);

    await s.click(`//main${button("Konsole")}`);
    await s.click(`${testId("instance-header")}${button("Spielen")}`);
    await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"), 120_000);
    for (const line of [`MAIN-CLASS ${loader.mainClass}`, "ARG Steve", "plain stdout line"])
      assert.ok(await consoleShows(s, line), `console shows ${line}`);
    assert.equal(await s.find("//*[@role='alert']"), null);
    await screenshot(`e2e-loader-${loader.label.toLowerCase()}.png`);
  });
}

step("nothing on the way ran into the content security policy", async () => {
  assert.deepEqual(await s.violations(), []);
});
