// What the window shows from the moment it appears: the page's dark
// background, never a white or light-grey window while the page loads. The
// application starts as a user starts it (no WebDriver), in a fresh home with
// every service pointed at a loopback stand-in, and quarrytide-window-frames
// reads the window's pixels from the X server every few milliseconds.
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_FRAMES, DISPLAY.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, rmSync, writeFileSync } from "node:fs";
import { createServer } from "node:http";
import { join } from "node:path";
import { appEnv, freshHome } from "./app-env.mjs";

const binary = process.env.QT_E2E_BINARY;
const frames = process.env.QT_E2E_FRAMES;
// Start-up on a busy machine takes seconds; the watch starts when the window is shown.
const WAIT_MS = 30_000;
const WATCH_MS = 12_000;

// Every service a stand-in that is down: nothing leaves the machine.
const ENTRIES = ["mojangMeta", "mojangResources", "mojangLibraries", "msLogin", "xboxUserAuth", "xsts",
  "minecraftServices", "mojangApi", "sessionServer", "modrinth", "curseforge", "hangar", "adoptium", "fabricMeta",
  "fabricMaven", "quiltMeta", "quiltMaven", "forgeFiles", "forgeMaven", "neoforgeMaven"];

test("from its first frame the window shows the page's dark background, never a white one", async () => {
  assert.ok(binary && existsSync(binary), `QT_E2E_BINARY must name the built executable (got ${binary})`);
  assert.ok(frames && existsSync(frames), `QT_E2E_FRAMES must name quarrytide-window-frames (got ${frames})`);
  const home = freshHome();
  const down = createServer((req, res) => res.writeHead(503).end());
  await new Promise((r) => down.listen(0, "127.0.0.1", r));
  const endpoints = join(home, "endpoints.json");
  const base = `http://127.0.0.1:${down.address().port}`;
  writeFileSync(endpoints, JSON.stringify(Object.fromEntries(ENTRIES.map((name) => [name, base]))));

  // The watcher first, so it sees the window the moment it is mapped.
  const watched = new Promise((resolve) =>
    execFile(frames, ["QUARRYTIDE", String(WAIT_MS), String(WATCH_MS)], { timeout: WAIT_MS + WATCH_MS + 10_000 },
      (error, stdout) =>
      resolve({ error, stdout })));
  const app = spawn(binary, [], { env: appEnv(home, { QUARRYTIDE_ENDPOINTS_FILE: endpoints }), stdio: "ignore" });
  try {
    const { error, stdout } = await watched;
    assert.equal(error, null, "the window appeared");
    const shots = stdout.trim().split("\n").map((line) => JSON.parse(line));
    assert.ok(shots.length >= 10, `enough frames seen (${shots.length})`);
    // The page's background is #09090d; its text and accents are a small share.
    const light = shots.filter((f) => f.light > 0.2 || Math.max(...f.mean) > 80);
    assert.deepEqual(light, [], "no frame of the window is light");
    // The page did paint meanwhile: the frames show the page, not a window left empty.
    assert.ok(shots.some((f) => f.light > 0), "the page's text became visible");
  } finally {
    app.kill("SIGTERM");
    await new Promise((r) => (app.exitCode !== null ? r() : app.once("exit", r)));
    await new Promise((r) => down.close(r));
    // WebKit's processes may still be writing their caches as they end.
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
  }
});
