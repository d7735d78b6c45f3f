// A scripted shell for unit tests: records every call, answers from a table, plays events.
import { vi } from "vitest";

export type Reply = (args: Record<string, unknown>) => unknown;

export interface Scripted {
  calls: Array<{ cmd: string; args: Record<string, unknown> }>;
  listens: string[];
  replies: Record<string, Reply>;
  emit(name: string, payload?: unknown): void;
  callsOf(cmd: string): Array<Record<string, unknown>>;
}

/**
 * Installs a page window whose only shell is a scripted bridge and forgets every
 * module, so the next dynamic import starts with fresh module state.
 */
export function installScriptedBridge(replies: Record<string, Reply> = {}): Scripted {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const scripted: Scripted = {
    calls: [],
    listens: [],
    replies,
    emit(name, payload = null) {
      for (const handler of [...(handlers.get(name) ?? [])]) handler(payload);
    },
    callsOf(cmd) {
      return scripted.calls.filter((call) => call.cmd === cmd).map((call) => call.args);
    },
  };
  const bridge = {
    invoke(cmd: string, args: Record<string, unknown>) {
      scripted.calls.push({ cmd, args });
      const reply = scripted.replies[cmd];
      if (!reply) return Promise.reject(`Command ${cmd} not found`);
      try {
        return Promise.resolve(reply(args));
      } catch (failure) {
        return Promise.reject(failure);
      }
    },
    listen(name: string, handler: (payload: unknown) => void) {
      scripted.listens.push(name);
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name)!.add(handler);
      return () => handlers.get(name)!.delete(handler);
    },
  };
  vi.resetModules();
  vi.stubGlobal("window", { __QUARRYTIDE_TEST_BRIDGE__: bridge });
  return scripted;
}

/** Lets every pending promise callback run. */
export async function settle() {
  for (let i = 0; i < 50; i++) await Promise.resolve();
}
