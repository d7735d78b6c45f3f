// The flood itself (see run.sh): one profile for the headless driver, one for
// the window, both against their own loopback stand-ins of quarrytide-mocks.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { rmSync } from "node:fs";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { appEnv, freshHome } from "../../tests/e2e/app-env.mjs";
import { button, consoleLine, nav, openWindowWithMocks, startMocks, stopMocks, testId } from "../../tests/e2e/player.mjs";

const lines = Number(process.env.QT_BENCH_LINES || 200000);
const floodArgs = `-Dstandin.mode=flood -Dstandin.lines=${lines}`;
const settingsOf = (i, jvmArgs) => ({
  name: i.name, mcVersion: i.mcVersion, loader: i.loader, loaderVersion: i.loaderVersion, javaPath: i.javaPath,
  memoryMinMb: i.memoryMinMb, memoryMaxMb: i.memoryMaxMb, jvmArgs, width: i.width, height: i.height,
});

// ---- the headless driver ------------------------------------------------------
async function driverRun() {
  const home = freshHome();
  const endpoints = join(home, "endpoints.json");
  const mocks = await startMocks(process.env.QT_E2E_MOCKS, endpoints);
  const proc = spawn(process.env.QT_BENCH_DRIVER, ["--endpoints", endpoints], {
    env: appEnv(home),
    stdio: ["pipe", "pipe", "ignore"],
  });
  const waiting = new Map();
  let nextId = 1;
  let first = 0, last = 0, seen = 0, stopped = null;
  createInterface({ input: proc.stdout }).on("line", (text) => {
    // Flood lines are told by their text alone: parsing 200,000 lines here would
    // time this script, not the driver.
    if (text.includes("flood line")) {
      const now = performance.now();
      if (seen++ === 0) first = now;
      last = now;
      return;
    }
    const msg = JSON.parse(text);
    if (msg.event === "game-state" && msg.payload.state === "stopped") stopped?.();
    if (msg.id !== undefined && waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    }
  });
  const call = (cmd, args = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      waiting.set(id, (msg) => ("ok" in msg ? resolve(msg.ok) : reject(new Error(`${cmd}: ${msg.err}`))));
      proc.stdin.write(JSON.stringify({ id, cmd, args }) + "\n");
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
    return last - first;
  } finally {
    proc.stdin.end();
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
    await stopMocks(mocks);
    rmSync(home, { recursive: true, force: true });
  }
}

// ---- the window -----------------------------------------------------------------
// Counts flood lines as the shell hands them over (after the page has applied each
// delivery), and beats on every animation frame and every timer turn.
const WATCH = `
  const q = window.__QUARRYTIDE__;
  const w = (window.__bench = { first: 0, last: 0, seen: 0, deliveries: 0, frames: [], ticks: [], stopped: false, log: [] });
  const pageEvents = q.events;
  q.events = (list) => {
    let flood = 0;
    for (const [name, p] of list) {
      if (name === "game-log" && p.line.includes("flood line")) flood++;
      if (name === "game-state" && p.state === "stopped") w.stopped = true;
    }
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
    if (process.env.QT_BENCH_VERBOSE) console.log(JSON.stringify(w.log));
    assert.equal(w.seen, lines, "every flood line reached the page");
    return {
      ms: w.last - w.first,
      deliveries: w.deliveries,
      frameGap: longestGap(w.frames, w.first, w.last),
      tickGap: longestGap(w.ticks, w.first, w.last),
    };
  } finally {
    await window.close();
  }
}

const driverMs = await driverRun();
const page = await windowRun();
const row = (what, value) => console.log(`${what.padEnd(58)} ${value}`);
console.log(`bench console: ${lines} game output lines, first to last`);
row("driver (events on stdout)", `${driverMs.toFixed(0)} ms`);
row("window (applied in the page)", `${page.ms.toFixed(0)} ms in ${page.deliveries} deliveries`);
row("page / driver", `${(page.ms / driverMs).toFixed(2)}x (target <= 2x)`);
row("longest stretch without an animation frame", `${page.frameGap.toFixed(0)} ms (target <= 100 ms)`);
row("longest stretch without a timer turn", `${page.tickGap.toFixed(0)} ms`);
