import { afterEach, describe, expect, it, vi } from "vitest";
import { installScriptedBridge, settle } from "./scripted";

type BridgeModule = typeof import("../../src/lib/bridge");

interface NativeWindow {
  webkit: { messageHandlers: { quarrytide: { postMessage(message: string): void } } };
  __QUARRYTIDE__?: {
    resolve(id: number, ok: boolean, value: unknown): void;
    events(list: Array<[string, unknown]>): void;
  };
}

/** A page window with the real window's message handler; returns what the page posted. */
async function nativePage() {
  const posted: Array<{ id: number; cmd: string; args: Record<string, unknown> }> = [];
  const win: NativeWindow = {
    webkit: { messageHandlers: { quarrytide: { postMessage: (message) => posted.push(JSON.parse(message)) } } },
  };
  vi.resetModules();
  vi.stubGlobal("window", win);
  const bridge: BridgeModule = await import("../../src/lib/bridge");
  const shell = win.__QUARRYTIDE__!;
  return { bridge, posted, shell, last: () => posted[posted.length - 1] };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("bridge in the real window", () => {
  it("posts each call as JSON and settles it when the shell resolves its id", async () => {
    const { bridge, posted, shell } = await nativePage();
    const info = bridge.invoke("app_info");
    const failing = bridge.invoke("instance_kill", { id: "abc" });
    expect(posted).toEqual([
      { id: posted[0].id, cmd: "app_info", args: {} },
      { id: posted[1].id, cmd: "instance_kill", args: { id: "abc" } },
    ]);
    expect(posted[0].id).not.toBe(posted[1].id);

    // Answers may come in any order; an unknown id is ignored.
    shell.resolve(posted[1].id, false, "Die Instanz läuft nicht.");
    shell.resolve(9999, true, "stray");
    shell.resolve(posted[0].id, true, { version: "0.1.0" });
    await expect(info).resolves.toEqual({ version: "0.1.0" });
    await expect(failing).rejects.toBe("Die Instanz läuft nicht.");
  });

  it("keeps its own handler table and dispatches delivered events by name, in order", async () => {
    const { bridge, shell, last } = await nativePage();
    const logs: unknown[] = [];
    const states: unknown[] = [];

    const listeningLog = bridge.listenEvent("game-log", (event) => logs.push(event));
    const listen = last();
    expect(listen.cmd).toBe("plugin:event|listen");
    expect(listen.args).toEqual({ event: "game-log", handler: expect.any(Number) });
    shell.resolve(listen.id, true, 7);
    const unlistenLog = await listeningLog;

    const listeningState = bridge.listenEvent("game-state", (event) => states.push(event.payload));
    shell.resolve(last().id, true, 8);
    await listeningState;
    expect(last().args.handler).not.toBe(listen.args.handler);

    shell.events([
      ["game-log", { line: "a" }],
      ["game-state", { state: "running" }],
      ["install-progress", { done: 1 }],
      ["game-log", { line: "b" }],
    ]);
    expect(logs).toEqual([
      { event: "game-log", id: 7, payload: { line: "a" } },
      { event: "game-log", id: 7, payload: { line: "b" } },
    ]);
    expect(states).toEqual([{ state: "running" }]);

    // Unsubscribing drops the page-side handler before the shell has even answered.
    const stopping = unlistenLog();
    expect(last().cmd).toBe("plugin:event|unlisten");
    expect(last().args).toEqual({ event: "game-log", eventId: 7 });
    shell.events([["game-log", { line: "c" }]]);
    shell.resolve(last().id, true, null);
    await stopping;
    expect(logs).toHaveLength(2);
  });

  it("hands a batch handler each run of its events at once, between the other events in order", async () => {
    const { bridge, shell, last } = await nativePage();
    const seen: unknown[] = [];
    const batching = bridge.listenEventBatch<{ line: string }>("game-log", (payloads) =>
      seen.push(["log", payloads.map((p) => p.line)]),
    );
    shell.resolve(last().id, true, 3);
    const stopBatch = await batching;
    const single = bridge.listenEvent<{ line: string }>("game-log", (event) => seen.push(["one", event.payload.line]));
    shell.resolve(last().id, true, 4);
    await single;
    const states = bridge.listenEvent<{ state: string }>("game-state", (event) => seen.push(["state", event.payload.state]));
    shell.resolve(last().id, true, 5);
    await states;

    shell.events([
      ["game-log", { line: "a" }],
      ["game-log", { line: "b" }],
      ["game-state", { state: "installing" }],
      ["game-log", { line: "c" }],
    ]);
    // The state between the runs splits them: "c" must not land before the console was emptied.
    expect(seen).toEqual([
      ["log", ["a", "b"]],
      ["one", "a"],
      ["one", "b"],
      ["state", "installing"],
      ["log", ["c"]],
      ["one", "c"],
    ]);

    seen.length = 0;
    shell.events([["game-state", { state: "running" }]]);
    expect(seen).toEqual([["state", "running"]]);
    void stopBatch();
    shell.events([["game-log", { line: "d" }]]);
    expect(seen).toEqual([["state", "running"], ["one", "d"]]);
  });

  it("delivers an event to the other handlers when one of them throws", async () => {
    const { bridge, shell, last } = await nativePage();
    const seen: string[] = [];
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const first = bridge.listenEvent("blocked-files", () => {
      throw new Error("broken handler");
    });
    shell.resolve(last().id, true, 1);
    await first;
    const second = bridge.listenEvent("blocked-files", () => seen.push("second"));
    shell.resolve(last().id, true, 2);
    await second;
    shell.events([["blocked-files", []]]);
    expect(seen).toEqual(["second"]);
    expect(errors).toHaveBeenCalledOnce();
  });

  it("forgets a handler whose subscription the shell refused", async () => {
    const { bridge, shell, last } = await nativePage();
    const seen: unknown[] = [];
    const listening = bridge.listenEvent("game-log", (event) => seen.push(event));
    shell.resolve(last().id, false, "Command plugin:event|listen not allowed by ACL");
    await expect(listening).rejects.toBe("Command plugin:event|listen not allowed by ACL");
    shell.events([["game-log", {}]]);
    expect(seen).toEqual([]);
  });

  it("sends the dialog and opener commands with the contract's arguments", async () => {
    const { bridge, posted } = await nativePage();
    const options = { multiple: true, filters: [{ name: "Modpack", extensions: ["mrpack", "zip"] }] };
    void bridge.openDialog(options);
    void bridge.saveDialog({ defaultPath: "welt.zip" });
    void bridge.openUrl("https://modrinth.com");
    void bridge.revealItemInDir("/home/user/.config/app.quarrytide.launcher/config.json");
    expect(posted.map(({ cmd, args }) => [cmd, args])).toEqual([
      ["plugin:dialog|open", { options }],
      ["plugin:dialog|save", { options: { defaultPath: "welt.zip" } }],
      ["plugin:opener|open_url", { url: "https://modrinth.com" }],
      ["plugin:opener|reveal_item_in_dir", { path: "/home/user/.config/app.quarrytide.launcher/config.json" }],
    ]);
  });
});

describe("bridge in a plain browser", () => {
  it("uses the injected scripted bridge for calls and events", async () => {
    const scripted = installScriptedBridge({ app_info: () => ({ version: "0.1.0" }) });
    const bridge: BridgeModule = await import("../../src/lib/bridge");
    await expect(bridge.invoke("app_info")).resolves.toEqual({ version: "0.1.0" });
    await expect(bridge.invoke("accounts_list")).rejects.toBe("Command accounts_list not found");

    const seen: unknown[] = [];
    const stop = await bridge.listenEvent("game-state", (event) => seen.push(event));
    scripted.emit("game-state", { state: "running" });
    await stop();
    scripted.emit("game-state", { state: "stopped" });
    await settle();
    expect(seen).toEqual([{ event: "game-state", id: -1, payload: { state: "running" } }]);
    expect(scripted.listens).toEqual(["game-state"]);
  });

  it("rejects every call when there is no shell at all", async () => {
    vi.resetModules();
    vi.stubGlobal("window", {});
    const bridge: BridgeModule = await import("../../src/lib/bridge");
    await expect(bridge.invoke("app_info")).rejects.toThrow("bridge not available");
  });
});
