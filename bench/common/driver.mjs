// The headless driver as the benchmarks speak to it: JSON lines on its
// standard input and output, answers matched by id.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";

/**
 * Starts `binary` with `args` and `env`. `onLine(text)` sees every output line
 * first and returns true for the lines it took (they are not parsed); `onEvent(msg)`
 * gets every event. Returns `call(cmd, args)`, which resolves with the answer's
 * value, its timed sibling `timedCall` (milliseconds from the request written to
 * the answer read, and the value), and `close()`, which ends the input and waits
 * for the driver to exit.
 */
export function startDriver(binary, args, env, { onLine = () => false, onEvent = () => {} } = {}) {
  const proc = spawn(binary, args, { env, stdio: ["pipe", "pipe", "ignore"] });
  const waiting = new Map();
  let nextId = 1;
  createInterface({ input: proc.stdout }).on("line", (text) => {
    if (onLine(text)) return;
    const msg = JSON.parse(text);
    if (msg.event !== undefined) onEvent(msg);
    if (msg.id !== undefined && waiting.has(msg.id)) {
      waiting.get(msg.id)(msg);
      waiting.delete(msg.id);
    }
  });
  const timedCall = (cmd, callArgs = {}) =>
    new Promise((resolve, reject) => {
      const id = nextId++;
      const t0 = performance.now();
      waiting.set(id, (msg) =>
        "ok" in msg ? resolve({ ms: performance.now() - t0, value: msg.ok }) : reject(new Error(`${cmd}: ${msg.err}`)),
      );
      proc.stdin.write(JSON.stringify({ id, cmd, args: callArgs }) + "\n");
    });
  const call = async (cmd, callArgs) => (await timedCall(cmd, callArgs)).value;
  const close = async () => {
    proc.stdin.end();
    await new Promise((r) => (proc.exitCode !== null ? r() : proc.once("exit", r)));
  };
  return { call, timedCall, close };
}
