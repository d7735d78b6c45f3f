import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createElement } from "react";
import { renderToString } from "react-dom/server";
import { installScriptedBridge, settle, type Reply } from "./scripted";

const frame = 16;

beforeEach(() => {
  vi.useFakeTimers();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function loadStore(replies: Record<string, Reply> = {}) {
  const scripted = installScriptedBridge({ instance_busy: () => [], blocked_list: () => [], ...replies });
  vi.stubGlobal("navigator", { language: "de-DE" });
  const i18n = await import("../../src/i18n");
  const live = await import("../../src/lib/live");
  return { scripted, i18n, live };
}

async function startedStore(replies: Record<string, Reply> = {}) {
  const loaded = await loadStore(replies);
  await loaded.live.startLiveEvents();
  return loaded;
}

const log = (instanceId: string, line: string) => ({ instanceId, line, level: "INFO", stream: "stdout" });

describe("startLiveEvents", () => {
  it("subscribes the five events once, then reads the busy instances and the blocked downloads", async () => {
    const batches = [{ id: "b1", title: "Pack", instanceId: "i1", files: [] }];
    const { scripted, live } = await loadStore({ instance_busy: () => ["i1", "i2"], blocked_list: () => batches });
    await Promise.all([live.startLiveEvents(), live.startLiveEvents()]);
    await live.startLiveEvents();
    expect(scripted.listens).toEqual(["game-log", "game-state", "install-progress", "blocked-files", "instances-changed"]);
    expect(scripted.calls.map((call) => call.cmd)).toEqual(["instance_busy", "blocked_list"]);
    expect(live.readLiveState("i1").state).toBe("running");
    expect(live.readLiveState("i2").state).toBe("running");
    expect(live.readBlockedBatches()).toBe(batches);
  });

  it("rejects once when a step fails and does not retry", async () => {
    const { scripted, live } = await loadStore({
      instance_busy: () => {
        throw "Datenbankfehler: gesperrt";
      },
    });
    await expect(live.startLiveEvents()).rejects.toBe("Datenbankfehler: gesperrt");
    await live.startLiveEvents();
    expect(scripted.callsOf("instance_busy")).toHaveLength(1);
    expect(scripted.callsOf("blocked_list")).toHaveLength(0);
    // Subscriptions made before the failure stay.
    expect(scripted.listens).toHaveLength(5);
  });
});

describe("events", () => {
  it("keeps the last 20000 lines per instance and counts every line on the output counter, not on the record", async () => {
    const { scripted, live } = await startedStore();
    for (let i = 1; i <= live.maxLogLines; i++) scripted.emit("game-log", log("i1", `line ${i}`));
    const full = live.readLiveState("i1");
    expect(full.logs).toHaveLength(20000);
    expect(full.logs[0].line).toBe("line 1");

    const counts = { live: live.readLiveRevision(), log: live.readLogRevision() };
    scripted.emit("game-log", log("i1", "line 20001"));
    // The views of the instance's state stay as they are; the consoles hear of the line.
    expect(live.readLiveState("i1")).toBe(full);
    expect(live.readLiveRevision()).toBe(counts.live);
    expect(live.readLogRevision()).toBe(counts.log + 1);
    expect(full.logs).toHaveLength(20000);
    expect(full.logs[0].line).toBe("line 2");
    expect(full.logs[19999]).toEqual({ line: "line 20001", level: "INFO", stream: "stdout" });

    scripted.emit("game-log", log("i1", "line 20002"));
    expect(live.readLogRevision()).toBe(counts.log + 2);
    expect(live.readLiveState("i1").logs[0].line).toBe("line 3");
  });

  it("follows one start through its states", async () => {
    const { scripted, live, i18n } = await startedStore();
    i18n.setLanguage("en");
    const stopped: string[] = [];
    live.onGameStopped((id) => stopped.push(id));
    scripted.emit("game-log", log("i1", "old output"));
    scripted.emit("game-log", log("i2", "other instance"));

    scripted.emit("game-state", { instanceId: "i1", state: "installing", exitCode: null, error: null });
    expect(live.readLiveState("i1").logs).toEqual([]);
    expect(live.readLiveState("i2").logs).toHaveLength(1);

    scripted.emit("install-progress", { instanceId: "i1", stage: "Assets", done: 3, total: 10 });
    scripted.emit("game-state", { instanceId: "i1", state: "launching", exitCode: null, error: null });
    expect(live.readLiveState("i1")).toMatchObject({ state: "launching", progress: { stage: "Assets", done: 3, total: 10 } });

    scripted.emit("game-state", { instanceId: "i1", state: "running", exitCode: null, error: null });
    expect(live.readLiveState("i1")).toMatchObject({ state: "running", progress: null });

    scripted.emit("install-progress", { instanceId: "i1", stage: "Assets", done: 4, total: 10 });
    scripted.emit("game-state", { instanceId: "i1", state: "stopped", exitCode: 1, error: "Die Instanz läuft nicht." });
    expect(live.readLiveState("i1")).toMatchObject({
      state: "stopped",
      exitCode: 1,
      error: "Die Instanz läuft nicht.",
      progress: null,
    });
    expect(live.readErrorBanner()).toBe("The instance is not running.");
    expect(stopped).toEqual(["i1"]);
  });

  it("does not touch the banner for a state without an error", async () => {
    const { scripted, live } = await startedStore();
    scripted.emit("game-state", { instanceId: "i1", state: "stopped", exitCode: 0, error: "" });
    expect(live.readErrorBanner()).toBeNull();
  });

  it("creates a stopped record for progress of an unknown instance", async () => {
    const { scripted, live } = await startedStore();
    scripted.emit("install-progress", { instanceId: "new", stage: "Bibliotheken", done: 1, total: 2 });
    expect(live.readLiveState("new")).toEqual({
      state: "stopped",
      exitCode: null,
      error: null,
      progress: { stage: "Bibliotheken", done: 1, total: 2 },
      logs: [],
    });
  });

  it("replaces the blocked downloads and passes instances-changed to its listeners without a change", async () => {
    const { scripted, live } = await startedStore();
    const batches = [{ id: "b2", title: "Other", instanceId: null, files: [] }];
    scripted.emit("blocked-files", batches);
    expect(live.readBlockedBatches()).toBe(batches);

    const calls: string[] = [];
    const remove = live.onInstancesChanged(() => calls.push("changed"));
    const revision = live.readLiveRevision();
    scripted.emit("instances-changed");
    expect(calls).toEqual(["changed"]);
    expect(live.readLiveRevision()).toBe(revision);
    remove();
    scripted.emit("instances-changed");
    expect(calls).toEqual(["changed"]);
  });
});

/**
 * The store in the real window: calls are answered by a stand-in shell behind the
 * message handler, and events arrive as the shell delivers them, in batches.
 */
async function nativeStore() {
  let nextEventId = 1;
  const replies: Record<string, () => unknown> = { instance_busy: () => [], blocked_list: () => [] };
  const win: {
    webkit: { messageHandlers: { quarrytide: { postMessage(message: string): void } } };
    __QUARRYTIDE__?: { resolve(id: number, ok: boolean, value: unknown): void; events(list: Array<[string, unknown]>): void };
  } = {
    webkit: {
      messageHandlers: {
        quarrytide: {
          postMessage(message) {
            const { id, cmd } = JSON.parse(message) as { id: number; cmd: string };
            void Promise.resolve().then(() => {
              if (cmd === "plugin:event|listen") win.__QUARRYTIDE__!.resolve(id, true, nextEventId++);
              else if (replies[cmd]) win.__QUARRYTIDE__!.resolve(id, true, replies[cmd]());
              else win.__QUARRYTIDE__!.resolve(id, false, `Command ${cmd} not found`);
            });
          },
        },
      },
    },
  };
  vi.resetModules();
  vi.stubGlobal("window", win);
  vi.stubGlobal("navigator", { language: "de-DE" });
  const live = await import("../../src/lib/live");
  await live.startLiveEvents();
  return { live, deliver: (list: Array<[string, unknown]>) => win.__QUARRYTIDE__!.events(list) };
}

const lines = (instanceId: string, from: number, count: number): Array<[string, unknown]> =>
  Array.from({ length: count }, (_, i) => ["game-log", log(instanceId, `line ${from + i}`)]);

describe("game output delivered in batches", () => {
  it("applies a batch as one change: one count on the output counter, the lists grown in place", async () => {
    const { live, deliver } = await nativeStore();
    deliver(lines("i1", 1, 3));
    const before = { i1: live.readLiveState("i1"), log: live.readLogRevision(), revision: live.readLiveRevision() };
    deliver([...lines("i1", 4, 500), ...lines("i2", 1, 2), ...lines("i1", 504, 1)]);
    expect(live.readLogRevision()).toBe(before.log + 1);
    expect(live.readLiveRevision()).toBe(before.revision);
    const i1 = live.readLiveState("i1");
    expect(i1).toBe(before.i1);
    expect(i1.logs).toBe(before.i1.logs); // grown in place, not copied
    expect(i1.logs.map((l) => l.line)).toEqual(Array.from({ length: 504 }, (_, i) => `line ${i + 1}`));
    expect(live.readLiveState("i2").logs.map((l) => l.line)).toEqual(["line 1", "line 2"]);
  });

  it("keeps the cap: a batch larger than the cap keeps its last 20000 lines, a batch into a full list drops as many", async () => {
    const { live, deliver } = await nativeStore();
    deliver(lines("i1", 1, live.maxLogLines + 1234));
    let logs = live.readLiveState("i1").logs;
    expect(logs).toHaveLength(live.maxLogLines);
    expect(logs[0].line).toBe("line 1235");
    expect(logs[logs.length - 1].line).toBe(`line ${live.maxLogLines + 1234}`);

    deliver(lines("i1", 30_000, 7));
    logs = live.readLiveState("i1").logs;
    expect(logs).toHaveLength(live.maxLogLines);
    expect(logs[0].line).toBe("line 1242");
    expect(logs[logs.length - 1].line).toBe("line 30006");
  });

  it("an installing state inside a delivery empties the console between the lines before and after it", async () => {
    const { live, deliver } = await nativeStore();
    deliver([
      ...lines("i1", 1, 2),
      ["game-state", { instanceId: "i1", state: "installing", exitCode: null, error: null }],
      ...lines("i1", 3, 1),
    ]);
    expect(live.readLiveState("i1").logs.map((l) => l.line)).toEqual(["line 3"]);
  });
});

describe("change notification", () => {
  it("notifies subscribers once per frame however many changes came in", async () => {
    const { scripted, live } = await startedStore();
    await vi.advanceTimersByTimeAsync(frame);
    let rounds = 0;
    const unsubscribe = live.subscribeLiveChanges(() => rounds++);
    const before = live.readLiveRevision();
    for (let i = 0; i < 100; i++) scripted.emit("install-progress", { instanceId: "i1", stage: "Assets", done: i, total: 100 });
    expect(live.readLiveRevision()).toBe(before + 100);
    expect(rounds).toBe(0);
    await vi.advanceTimersByTimeAsync(frame);
    expect(rounds).toBe(1);
    await vi.advanceTimersByTimeAsync(frame * 3);
    expect(rounds).toBe(1);
    unsubscribe();
    live.showError("x");
    await vi.advanceTimersByTimeAsync(frame);
    expect(rounds).toBe(1);
  });

  it("gives the shared default record for null and unknown instances", async () => {
    const { live } = await loadStore();
    expect(live.readLiveState("nobody")).toBe(live.readLiveState("someone else"));
    let seen: unknown;
    renderToString(
      createElement(() => {
        seen = live.useLiveState(null);
        return null;
      }),
    );
    expect(seen).toBe(live.readLiveState("nobody"));
    expect(seen).toEqual({ state: "stopped", exitCode: null, error: null, progress: null, logs: [] });
  });
});

describe("banner and toast", () => {
  it("keeps a second toast a full 6 s and clears at once with null", async () => {
    const { live } = await loadStore();
    live.showInfo("Erste");
    await vi.advanceTimersByTimeAsync(3000);
    live.showInfo("Zweite");
    await vi.advanceTimersByTimeAsync(5999);
    expect(live.readInfoToast()).toBe("Zweite");
    await vi.advanceTimersByTimeAsync(1);
    expect(live.readInfoToast()).toBeNull();

    live.showInfo("Dritte");
    live.showInfo(null);
    expect(live.readInfoToast()).toBeNull();
    live.showInfo("Vierte");
    await vi.advanceTimersByTimeAsync(5000);
    expect(live.readInfoToast()).toBe("Vierte");
  });

  it("the banner has no timer", async () => {
    const { live } = await loadStore();
    live.showError("Fehler");
    await vi.advanceTimersByTimeAsync(600_000);
    expect(live.readErrorBanner()).toBe("Fehler");
    live.showError(null);
    expect(live.readErrorBanner()).toBeNull();
  });
});

describe("actions", () => {
  it("startInstance shows installing with an empty log before the back end answers", async () => {
    let answer!: (value: unknown) => void;
    const { scripted, live } = await startedStore({ instance_launch: () => new Promise((resolve) => (answer = resolve)) });
    scripted.emit("game-log", log("i1", "old"));
    scripted.emit("game-state", { instanceId: "i1", state: "stopped", exitCode: 1, error: "alt" });
    const starting = live.startInstance("i1");
    expect(live.readLiveState("i1")).toMatchObject({ state: "installing", error: null, logs: [], progress: null });
    expect(scripted.callsOf("instance_launch")).toEqual([{ id: "i1", join: null }]);
    answer(null);
    await starting;
    expect(live.readLiveState("i1").state).toBe("installing");
  });

  it("startInstance shows a failed launch in the banner and never rejects", async () => {
    const { live, i18n } = await startedStore({
      instance_launch: () => {
        throw "Kein Konto angemeldet. Melde dich unter \"Konten\" an.";
      },
    });
    i18n.setLanguage("en");
    await expect(live.startInstance("i1", "mc.example.org")).resolves.toBeUndefined();
    expect(live.readLiveState("i1")).toMatchObject({ state: "stopped", progress: null });
    expect(live.readErrorBanner()).toBe('No account signed in. Sign in under "Accounts".');
  });

  it("a start refused as already running keeps the running game and its console", async () => {
    let refuse!: (reason: unknown) => void;
    const { scripted, live, i18n } = await startedStore({
      instance_launch: () => new Promise((_, reject) => (refuse = reject)),
    });
    i18n.setLanguage("en");
    scripted.emit("game-state", { instanceId: "i1", state: "running", exitCode: null, error: null });
    scripted.emit("game-log", log("i1", "first"));
    scripted.emit("game-log", log("i1", "second"));
    const starting = live.startInstance("i1");
    // Output that arrives while the refusal is under way is kept after the earlier lines.
    scripted.emit("game-log", log("i1", "third"));
    refuse("Die Instanz läuft bereits.");
    await starting;
    expect(live.readLiveState("i1")).toMatchObject({ state: "running", exitCode: null, error: null, progress: null });
    expect(live.readLiveState("i1").logs.map((line) => line.line)).toEqual(["first", "second", "third"]);
    expect(live.readErrorBanner()).toBe("The instance is already running.");
  });

  it("an already-running refusal shows a game the page thought stopped as running, unless an event came first", async () => {
    let refuse!: (reason: unknown) => void;
    const { scripted, live } = await startedStore({
      instance_launch: () => new Promise((_, reject) => (refuse = reject)),
    });
    scripted.emit("game-log", log("i1", "output of a game the page missed starting"));
    const first = live.startInstance("i1");
    refuse("Die Instanz läuft bereits.");
    await first;
    expect(live.readLiveState("i1")).toMatchObject({ state: "running", logs: [{ line: "output of a game the page missed starting" }] });

    // The game ends while the refusal of a second start is on its way: the event stands.
    const second = live.startInstance("i1");
    scripted.emit("game-state", { instanceId: "i1", state: "stopped", exitCode: 0, error: null });
    refuse("Die Instanz läuft bereits.");
    await second;
    expect(live.readLiveState("i1")).toMatchObject({ state: "stopped", exitCode: 0 });
    expect(live.readLiveState("i1").logs).toHaveLength(1);
  });

  it("an installation refused as busy leaves a running game running", async () => {
    const { scripted, live, i18n } = await startedStore({
      instance_install: () => {
        throw "Die Instanz läuft gerade oder wird installiert.";
      },
    });
    i18n.setLanguage("en");
    scripted.emit("game-state", { instanceId: "i1", state: "running", exitCode: null, error: null });
    scripted.emit("game-log", log("i1", "in game"));
    const done = vi.fn();
    await live.runInstanceInstall("i1", done);
    expect(live.readLiveState("i1")).toMatchObject({ state: "running", logs: [{ line: "in game" }] });
    expect(live.readErrorBanner()).toBe("The instance is running or being installed.");
    expect(done).toHaveBeenCalledOnce();

    // Refused for an instance this page thought stopped: the back end says it is busy.
    await live.runInstanceInstall("i2");
    expect(live.readLiveState("i2").state).toBe("running");
  });

  it("runInstanceInstall keeps the log, reports a failure and always ends stopped", async () => {
    let fail = true;
    const { scripted, live } = await startedStore({
      instance_install: () => {
        if (fail) throw "Download fehlgeschlagen: x";
        return null;
      },
    });
    scripted.emit("game-log", log("i1", "kept"));
    const done = vi.fn();
    const running = live.runInstanceInstall("i1", done);
    expect(live.readLiveState("i1")).toMatchObject({ state: "installing", logs: [{ line: "kept" }] });
    await running;
    expect(live.readLiveState("i1")).toMatchObject({ state: "stopped", progress: null, logs: [{ line: "kept" }] });
    expect(live.readErrorBanner()).toBe("Download fehlgeschlagen: x");
    expect(done).toHaveBeenCalledOnce();

    fail = false;
    live.showError(null);
    await live.runInstanceInstall("i1");
    expect(live.readErrorBanner()).toBeNull();
    expect(live.readLiveState("i1").state).toBe("stopped");
  });

  it("stopInstance only asks; a refusal goes to the banner", async () => {
    const { scripted, live } = await startedStore({
      instance_kill: () => {
        throw "Die Instanz läuft nicht.";
      },
    });
    scripted.emit("game-state", { instanceId: "i1", state: "running", exitCode: null, error: null });
    await live.stopInstance("i1");
    expect(scripted.callsOf("instance_kill")).toEqual([{ id: "i1" }]);
    expect(live.readLiveState("i1").state).toBe("running");
    expect(live.readErrorBanner()).toBe("Die Instanz läuft nicht.");
    await settle();
  });
});
