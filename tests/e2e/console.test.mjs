// The console of a game that floods its output, in the real window against the
// real back end: while the page keeps up, every line reaches the console; when
// it falls far behind, the shell leaves out lines the console would drop before
// showing them, yet the world-tunnel address among them still reaches the page
// (which opens the world for friends), the console ends with the game's last
// lines and the log file on disk keeps every line.
//
// Every service is a loopback stand-in: quarrytide-mocks for sign-in, game files
// and Java, and the online service stand-in of the front end's tests (its address
// as apiUrl makes the page follow games for hosted worlds). The game is the tests'
// Java stand-in in its flood mode.
//
// Environment (set by run.sh): QT_E2E_BINARY, QT_E2E_MOCKS, QT_E2E_ARTIFACTS,
// DISPLAY and a D-Bus session with an unlocked Secret Service.
import { before, after } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { startService } from "../../ui/tests/service/server.mjs";
import { button, consoleLine, filesBelow, literal, nav, openWindowWithMocks, recorder, testId } from "./player.mjs";

const artifacts = process.env.QT_E2E_ARTIFACTS;
// The Minecraft version whose files the stand-ins serve.
const VERSION = "1.21.11";

let window, s, service, instance;

const { step } = recorder(() => s, artifacts, "e2e-console");

const toast = (text) => `//*[@role='status']//*[contains(normalize-space(.), ${literal(text)})]`;

// The lines of the log files below the window's home folder `sub` (data: the game's
// log files; state: the launcher's own log), per file.
const logFiles = (sub) => filesBelow(join(window.home, sub), ".log").map((file) => readFileSync(file, "utf8").split("\n"));
const linesWith = (sub, text) => logFiles(sub).flat().filter((line) => line.includes(text));

// Every row the console holds, read the way a player reads it: from the top, a
// view's height at a time, down to the end.
const CONSOLE_ROWS = `
  const done = arguments[0];
  const box = document.querySelector('[data-testid="console-lines"]');
  const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
  (async () => {
    const rows = new Map();
    // The drawn rows with their places from the top of the list.
    const read = () => {
      const offset = box.getBoundingClientRect().top - box.scrollTop;
      const seen = [];
      for (const row of box.children)
        if (row.tagName === "DIV") seen.push([Math.round(row.getBoundingClientRect().top - offset), row.textContent]);
      return JSON.stringify(seen);
    };
    for (let top = 0; ; top += Math.max(1, box.clientHeight - 40)) {
      box.scrollTop = top;
      await frames();
      // Rows drawn for the first time are measured and laid out again, which on a busy
      // machine can take more than a frame: a view is read once it stays the same.
      let seen = read();
      for (let tries = 0; tries < 50; tries++) {
        await frames();
        const again = read();
        if (again === seen) break;
        seen = again;
      }
      for (const [at, text] of JSON.parse(seen)) rows.set(at, text);
      if (box.scrollTop + box.clientHeight >= box.scrollHeight - 1) break;
    }
    box.scrollTop = box.scrollHeight;
    await frames();
    // One row read at two scroll positions can land a pixel apart (fractional row
    // heights): positions within a pixel with the same text are the same row.
    const sorted = [...rows.entries()].sort((a, b) => a[0] - b[0]);
    done(sorted.filter(([at, text], i) => i === 0 || at - sorted[i - 1][0] > 1 || text !== sorted[i - 1][1]).map(([, text]) => text));
  })();
`;

// Starts the instance as a game that prints `lines` flood lines (and, with a
// tunnel name, the world-tunnel mod's line after the first tenth of them). With
// `busyMs`, the page presses "Spielen" itself and then stays busy that long.
async function startFlood(lines, { tunnel = null, busyMs = 0 } = {}) {
  const jvmArgs = `-Dstandin.mode=flood -Dstandin.lines=${lines}${tunnel ? ` -Dstandin.tunnel=${tunnel}` : ""}`;
  const i = instance;
  const settings = {
    name: i.name, mcVersion: i.mcVersion, loader: i.loader, loaderVersion: i.loaderVersion, javaPath: i.javaPath,
    memoryMinMb: i.memoryMinMb, memoryMaxMb: i.memoryMaxMb, jvmArgs, width: i.width, height: i.height,
  };
  assert.equal((await s.call("instances_update", { id: i.id, settings })).ok, true);
  const play = `${testId("instance-header")}${button("Spielen")}`;
  if (busyMs === 0) return s.click(play);
  await s.element(play);
  await s.execute(
    `const [play, busyMs] = arguments;
    document.evaluate(play, document, null, XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.click();
    const until = performance.now() + busyMs;
    while (performance.now() < until);`,
    play,
    busyMs,
  );
}

before(async () => {
  service = await startService({ lifetimeMs: 9 * 60_000 });
  window = await openWindowWithMocks({ env: { QUARRYTIDE_API_URL: service.url } });
  s = window.s;
  await s.req("POST", "/timeouts", { script: 300_000 });
  const start = await s.call("auth_start_login");
  assert.equal(start.ok, true, JSON.stringify(start));
  const account = await s.call("auth_finish_login", { deviceCode: start.value.deviceCode, interval: 0, expiresIn: 900 });
  assert.equal(account.ok, true, JSON.stringify(account));
  const created = await s.call("instances_create", { input: { name: "Flut", mcVersion: VERSION, loader: "vanilla" } });
  assert.equal(created.ok, true, JSON.stringify(created));
  instance = created.value;
  assert.equal((await s.call("instance_install", { id: instance.id })).ok, true);
  // The page was loaded before the instance existed.
  await s.execute("location.reload();");
  await s.waitFor("document.readyState === 'complete' && !!window.__QUARRYTIDE__");
  await s.click(nav("Instanzen"));
  await s.click(`${testId("instance-card")}[contains(., 'Flut')]`);
  await s.click(`//main${button("Konsole")}`);
});

after(async () => {
  await window?.close();
  await service?.close();
});

step("while the page keeps up, every line of a flood reaches the console, in order", async () => {
  const lines = 3000;
  await startFlood(lines);
  await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"), 120_000);
  const rows = await s.executeAsync(CONSOLE_ROWS);
  const flood = rows.filter((row) => row.includes("flood line "));
  // Row by row first, so that a line shown twice or left out is named where it happens.
  flood.slice(0, lines).forEach((row, i) => assert.ok(row.endsWith(`flood line ${i}`), `row ${i}: ${row}`));
  assert.equal(flood.length, lines, `${flood.length} flood lines in the console`);
  assert.ok(rows.at(-1).includes("Spiel beendet (Code 0)"), rows.at(-1));
  assert.deepEqual(linesWith("state", "left out"), [], "the shell left nothing out");
});

step("when the page falls far behind, lines it would drop unseen are left out, but the tunnel address crosses", async () => {
  const lines = 60_000;
  // The page stays busy from the press on until the game has ended: everything the
  // game prints meanwhile waits in the shell.
  await startFlood(lines, { tunnel: "flut-welt", busyMs: 15_000 });
  assert.equal(linesWith("data", `flood line ${lines - 1}`).length, 1, "the game ended its flood while the page was busy");
  await s.element(toast("Deine Welt ist offen: flut-welt.e4mc.link"), 60_000);
  await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"), 60_000);
  await s.element(consoleLine(`flood line ${lines - 1}`));

  // The shell says so once the page has caught up.
  const told = await s.poll("the launcher's log telling the lines left out", async () => linesWith("state", "left out").at(0), 30_000);
  const skipped = Number(/left out (\d+) lines/.exec(told)[1]);
  // The console keeps 20,000 lines; the launcher's few lines around the game's count too.
  assert.ok(skipped > 0 && skipped <= lines + 10 - 20_000, `${skipped} lines left out`);
  // The game's log file keeps every line, the tunnel line among them.
  const logFile = logFiles("data").find((file) => file.includes(`[12:00:00] [Render thread/INFO]: flood line ${lines - 1}`));
  assert.equal(logFile.filter((line) => line.includes("flood line ")).length, lines);
  assert.equal(logFile.filter((line) => line.includes("Domain assigned: flut-welt.e4mc.link")).length, 1);
});
