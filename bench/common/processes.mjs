// What the window benchmarks read about a process tree from /proc: the
// processes below a root, their CPU time, their proportional memory, and the
// machine's load beside each figure.
import { execFileSync } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { loadavg } from "node:os";

const TICK = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());
export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const rest = text.slice(text.lastIndexOf(")") + 2).split(" ");
    return { ppid: Number(rest[1]), cpu: Number(rest[11]) + Number(rest[12]) };
  } catch {
    return null;
  }
}

function comm(pid) {
  try {
    return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
  } catch {
    return null;
  }
}

/** The process and everything below it, but for processes named in `skip` and what is below them. */
export function tree(root, skip = []) {
  const parents = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(name);
    if (s) parents.set(Number(name), s.ppid);
  }
  const found = [root];
  for (let i = 0; i < found.length; i++)
    for (const [pid, ppid] of parents) if (ppid === found[i] && !skip.includes(comm(pid))) found.push(pid);
  return found;
}

function treeTicks(root, skip) {
  return tree(root, skip).reduce((sum, pid) => sum + (stat(pid)?.cpu ?? 0), 0);
}

/**
 * CPU of the tree over `seconds`, as per cent of one core: the processes named in
 * `skip` (and theirs) left out, while `during` runs.
 */
export async function cpuPercent(root, seconds, { during = async () => {}, skip = [] } = {}) {
  const t0 = Date.now();
  const c0 = treeTicks(root, skip);
  const work = during();
  await sleep(seconds * 1000);
  await work;
  const c1 = treeTicks(root, skip);
  return (100 * (c1 - c0)) / TICK / ((Date.now() - t0) / 1000);
}

/** Proportional memory (PSS) of the tree in KiB. */
export function pssKiB(root) {
  let sum = 0;
  for (const pid of tree(root)) {
    try {
      const m = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB/m);
      if (m) sum += Number(m[1]);
    } catch {
      // ended meanwhile
    }
  }
  return sum;
}

/** The application's own process below a WebDriver (or any) process. */
export function appPid(root) {
  return tree(root).find((pid) => comm(pid) === "quarrytide");
}

/** The machine's load average over the last minute, as a figure's companion. */
export const load = () => `load ${loadavg()[0].toFixed(1)}`;

// One figure of a benchmark's report: what, its value, and the load it was taken at.
export const row = (what, value, at) => console.log(`${what.padEnd(58)} ${value.padEnd(34)} ${at ?? ""}`);
