// The flood and the steady game (see run.sh): one profile for the headless
// driver, one for the window, both against their own loopback stand-ins of
// quarrytide-mocks; and the bare console window.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { appEnv, freshHome } from "../../tests/e2e/app-env.mjs";
import {
  button,
  consoleLine,
  filesBelow,
  nav,
  openWindowWithMocks,
  startMocks,
  stopMocks,
  testId,
} from "../../tests/e2e/player.mjs";
import { startDriver } from "../common/driver.mjs";
import { appPid, cpuPercent, load, row, sleep } from "../common/processes.mjs";

const lines = Number(process.env.QT_BENCH_LINES || 200000);
const rate = Number(process.env.QT_BENCH_RATE || 100);
const seconds = Number(process.env.QT_BENCH_SECONDS || 10);
// The lines the console keeps per instance (maxLogLines in ui/src/lib/live.ts).
const consoleKeeps = 20000;
// The flood names a world-tunnel address after its first tenth: that line must reach the page.
const tunnel = "bench-welt";
const floodArgs = `-Dstandin.mode=flood -Dstandin.lines=${lines} -Dstandin.tunnel=${tunnel}`;
const steadyArgs = `-Dstandin.mode=steady -Dstandin.rate=${rate}`;
const settingsOf = (i, jvmArgs) => ({
  name: i.name, mcVersion: i.mcVersion, loader: i.loader, loaderVersion: i.loaderVersion, javaPath: i.javaPath,
  memoryMinMb: i.memoryMinMb, memoryMaxMb: i.memoryMaxMb, jvmArgs, width: i.width, height: i.height,
});

// ---- the headless driver ------------------------------------------------------
async function driverRun() {
  const home = freshHome();
  const endpoints = join(home, "endpoints.json");
  const mocks = await startMocks(process.env.QT_E2E_MOCKS, endpoints);
  let first = 0, last = 0, seen = 0, stopped = null;
  const { call, close } = startDriver(process.env.QT_BENCH_DRIVER, ["--endpoints", endpoints], appEnv(home), {
    // Flood lines are told by their text alone: parsing 200,000 lines here would
    // time this script, not the driver.
    onLine: (text) => {
      if (!text.includes("flood line")) return false;
      const now = performance.now();
      if (seen++ === 0) first = now;
      last = now;
      return true;
    },
    onEvent: (msg) => {
      if (msg.event === "game-state" && msg.payload.state === "stopped") stopped?.();
    },
  });
  try {
    const start = await call("auth_start_login");
    await call("auth_finish_login", { deviceCode: start.deviceCode, interval: 0, expiresIn: 900 });
    const inst = await call("instances_create", { input: { name: "Flut", mcVersion: "1.21.11", loader: "vanilla" } });
    await call("instance_install", { id: inst.id });
    await call("instances_update", { id: inst.id, settings: settingsOf(inst, floodArgs) });
    const done = new Promise((r) => (stopped = r));
    await call("instance_launch", { id: inst.id, join: null });
    await done;
    assert.equal(seen, lines, "every flood line reached the driver's output");
    return { ms: last - first, load: load() };
  } finally {
    await close();
    await stopMocks(mocks);
    rmSync(home, { recursive: true, force: true });
  }
}

// ---- the window -----------------------------------------------------------------
// Counts flood lines as the shell hands them over (after the page has applied each
// delivery), keeps the lists for the checks afterwards, and beats on every
// animation frame and every timer turn.
const WATCH = `
  const q = window.__QUARRYTIDE__;
  const w = (window.__bench = { first: 0, last: 0, seen: 0, deliveries: 0, frames: [], ticks: [], stopped: false, log: [],
    lists: [] });
  const pageEvents = q.events;
  q.events = (list) => {
    let flood = 0;
    for (const [name, p] of list) {
      if (name === "game-log" && p.line.includes("flood line")) flood++;
      if (name === "game-state" && p.state === "stopped") w.stopped = true;
    }
    w.lists.push(list);
    const t0 = performance.now();
    const result = pageEvents(list);
    if (flood > 0) {
      const now = performance.now();
      w.log.push([Math.round(t0), list.length, Math.round(now - t0)]);
      if (w.seen === 0) w.first = now;
      w.seen += flood;
      w.last = now;
      w.deliveries++;
    }
    return result;
  };
  const frame = () => { w.frames.push(performance.now()); requestAnimationFrame(frame); };
  requestAnimationFrame(frame);
  const tick = () => { w.ticks.push(performance.now()); setTimeout(tick, 5); };
  setTimeout(tick, 5);
`;

function longestGap(marks, from, to) {
  const inside = [from, ...marks.filter((t) => t > from && t < to), to];
  let longest = 0;
  for (let i = 1; i < inside.length; i++) longest = Math.max(longest, inside[i] - inside[i - 1]);
  return longest;
}

// After the flood, in the page: whether the last lines the console keeps all
// came, in order (the flood's last lines, then the launcher's closing line), and
// how often the tunnel address came.
const CHECK_FLOOD = `
  const [lines, keeps] = arguments;
  const texts = [];
  for (const list of window.__bench.lists) for (const [name, p] of list) if (name === "game-log") texts.push(p.line);
  window.__bench.lists = [];
  const numbers = texts.slice(-keeps).filter((t) => t.includes("flood line ")).map((t) => Number(t.slice(t.indexOf("flood line ") + 11)));
  const lastKeptInOrder = numbers.length > keeps - 10 && numbers.every((n, i) => n === lines - numbers.length + i);
  return { lastKeptInOrder, tunnelLines: texts.filter((t) => t.includes(".e4mc.link")).length };
`;

// Flood lines in the per-launch log files of the game, and the lines the shell
// said it left out, from the launcher's own log.
function floodOnDisk(home) {
  let inLogFile = 0;
  for (const file of filesBelow(join(home, "data"), ".log"))
    for (const line of readFileSync(file, "utf8").split("\n")) if (line.includes("flood line")) inLogFile++;
  let skippedLogged = 0;
  for (const file of filesBelow(join(home, "state"), ".log"))
    for (const m of readFileSync(file, "utf8").matchAll(/left out (\d+) lines/g)) skippedLogged += Number(m[1]);
  return { inLogFile, skippedLogged };
}

async function windowRun() {
  const window = await openWindowWithMocks();
  const s = window.s;
  try {
    const start = await s.call("auth_start_login");
    assert.equal(start.ok, true, JSON.stringify(start));
    const account = await s.call("auth_finish_login", { deviceCode: start.value.deviceCode, interval: 0, expiresIn: 900 });
    assert.equal(account.ok, true, JSON.stringify(account));
    const inst = (await s.call("instances_create", { input: { name: "Flut", mcVersion: "1.21.11", loader: "vanilla" } })).value;
    await s.req("POST", "/timeouts", { script: 600_000 });
    assert.equal((await s.call("instance_install", { id: inst.id })).ok, true);
    assert.equal((await s.call("instances_update", { id: inst.id, settings: settingsOf(inst, floodArgs) })).ok, true);
    // The page was loaded before the instance existed: reload it, then open the console.
    await s.execute("location.reload();");
    await s.waitFor("document.readyState === 'complete' && !!window.__QUARRYTIDE__");
    await s.click(nav("Instanzen"));
    await s.click(`${testId("instance-card")}[contains(., 'Flut')]`);
    await s.click(`//main${button(process.env.QT_BENCH_TAB || "Konsole")}`);
    await s.execute(WATCH);
    await s.click(`${testId("instance-header")}${button("Spielen")}`);
    // One waiting script rather than polling: each WebDriver call goes through the
    // window's thread and would be timed along with the flood.
    await s.executeAsync(`const done = arguments[0];
      const check = () => (window.__bench.stopped ? done(true) : setTimeout(check, 50));
      check();`);
    if (!process.env.QT_BENCH_TAB) await s.element(consoleLine("[QUARRYTIDE] Spiel beendet (Code 0)"), 60_000);
    const w = await s.execute(`const w = window.__bench; return { first: w.first, last: w.last, seen: w.seen,
      deliveries: w.deliveries, frames: w.frames, ticks: w.ticks, log: w.log };`);
    const flood = {
      load: load(),
      ms: w.last - w.first,
      seen: w.seen,
      deliveries: w.deliveries,
      frameGap: longestGap(w.frames, w.first, w.last),
      tickGap: longestGap(w.ticks, w.first, w.last),
      ...(await s.execute(CHECK_FLOOD, lines, consoleKeeps)),
      ...floodOnDisk(window.home),
    };
    if (process.env.QT_BENCH_VERBOSE) console.log(JSON.stringify(w.log));
    return { flood, following: await followingRun(s, inst) };
  } finally {
    await window.close();
  }
}

// The same instance as a game printing `rate` lines a second, its console open and
// following: the CPU of the window's processes (the game's own left out), and the
// lines and deliveries that reached the page meanwhile.
async function followingRun(s, inst) {
  assert.equal((await s.call("instances_update", { id: inst.id, settings: settingsOf(inst, steadyArgs) })).ok, true);
  await s.execute(`const w = window.__bench; w.seen = 0; w.steady = 0; w.deliveries = 0; w.frames = []; w.ticks = [];
    const counting = window.__QUARRYTIDE__.events;
    window.__QUARRYTIDE__.events = (list) => {
      for (const [name, p] of list) if (name === "game-log" && p.line.includes("steady line")) w.steady++;
      return counting(list);
    };`);
  await s.click(`//main${button("Konsole")}`);
  await s.click(`${testId("instance-header")}${button("Spielen")}`);
  await s.element(consoleLine("steady line 100"), 60_000);
  await sleep(1000);
  const before = await s.execute("return window.__bench.steady;");
  const cpu = await cpuPercent(appPid(s.driver.proc.pid), seconds, { skip: ["java"] });
  const after = await s.execute("return window.__bench.steady;");
  await s.call("instance_kill", { id: inst.id });
  return { cpu, linesPerSecond: (after - before) / seconds, load: load() };
}

// The bare WebKitGTK console at the same rate, handed the lines every `interval` ms:
// what the engine alone costs.
async function bareRun(bare, interval) {
  const home = freshHome();
  const proc = spawn(bare, [String(rate), String(interval)], { env: appEnv(home), stdio: "ignore" });
  try {
    await sleep(3000);
    return { cpu: await cpuPercent(proc.pid, seconds), load: load() };
  } finally {
    proc.kill("SIGTERM");
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
    rmSync(home, { recursive: true, force: true });
  }
}

const driver = await driverRun();
const { flood, following } = await windowRun();
// Once a frame, as a console that draws every line at once would, and at the pace
// the window's console follows a game (the shell's kOutputPaceMicros).
const bareIntervals = [16, 500];
const bare = [];
if (process.env.QT_BENCH_BARE) for (const interval of bareIntervals) bare.push({ interval, ...(await bareRun(process.env.QT_BENCH_BARE, interval)) });
console.log(`bench console: ${lines} game output lines, first to last`);
row("driver (events on stdout)", `${driver.ms.toFixed(0)} ms`, driver.load);
row("window (applied in the page)", `${flood.ms.toFixed(0)} ms in ${flood.deliveries} deliveries`, flood.load);
row("page / driver", `${(flood.ms / driver.ms).toFixed(2)}x (target <= 2x)`);
row("longest stretch without an animation frame", `${flood.frameGap.toFixed(0)} ms (target <= 100 ms)`);
row("longest stretch without a timer turn", `${flood.tickGap.toFixed(0)} ms`);
row("lines left out by the shell (page count / shell's log)", `${lines - flood.seen} / ${flood.skippedLogged}`);
row(`the last ${consoleKeeps} lines reached the page in order`, flood.lastKeptInOrder ? "yes" : "NO");
row("the world-tunnel line reached the page", flood.tunnelLines > 0 ? "yes" : "NO");
row("flood lines in the game's log file", `${flood.inLogFile} of ${lines}`);
console.log(`bench console: a game printing ${rate} lines a second, its console following, ${seconds} s`);
row("window (its processes, the game left out)", `${following.cpu.toFixed(1)} % of a core (target <= 10 %)`, following.load);
row("lines reaching the page", `${following.linesPerSecond.toFixed(0)} a second`);
for (const b of bare) row(`bare WebKitGTK console, same rate, drawn every ${b.interval} ms`, `${b.cpu.toFixed(1)} % of a core`, b.load);
