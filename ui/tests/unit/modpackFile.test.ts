import { afterEach, describe, expect, it, vi } from "vitest";
import { installScriptedBridge, type Reply } from "./scripted";
import type { Instance } from "../../src/lib/types";

const pack = { id: "i-pack", name: "Cobblemon Pack" } as Instance;

async function load(replies: Record<string, Reply>) {
  const scripted = installScriptedBridge(replies);
  vi.stubGlobal("navigator", { language: "de" });
  vi.stubGlobal("localStorage", undefined);
  const { importModpackFile } = await import("../../src/lib/modpackFile");
  const live = await import("../../src/lib/live");
  const steps: string[] = [];
  const run = (onReady: (instance: Instance) => void | Promise<void> = (instance) => void steps.push(`ready ${instance.id}`)) =>
    importModpackFile({
      filterName: "Modpack",
      startText: "Modpack wird importiert …",
      onStart: () => steps.push("start"),
      onReady,
      onSettled: () => steps.push("settled"),
    });
  return { scripted, live, steps, run };
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("importModpackFile", () => {
  it("asks for one .mrpack or zip, imports it, shows the warnings and the ready toast, then runs the end step", async () => {
    let toastWhileImporting: string | null = null;
    const { scripted, live, steps, run } = await load({
      "plugin:dialog|open": () => "/home/spieler/Cobblemon.mrpack",
      modpack_import: () => {
        toastWhileImporting = live.readInfoToast();
        return { instance: pack, blocked: 0, warnings: ["Download fehlgeschlagen: mods/a.jar", "mods/b.jar: etwas Neues"] };
      },
    });
    await run();
    expect(toastWhileImporting).toBe("Modpack wird importiert …");
    expect(scripted.callsOf("plugin:dialog|open")).toEqual([
      { options: { multiple: false, filters: [{ name: "Modpack", extensions: ["mrpack", "zip"] }] } },
    ]);
    expect(scripted.callsOf("modpack_import")).toEqual([{ path: "/home/spieler/Cobblemon.mrpack" }]);
    expect(steps).toEqual(["start", "ready i-pack", "settled"]);
    expect(live.readErrorBanner()).toBe("Download fehlgeschlagen: mods/a.jar\nmods/b.jar: etwas Neues");
    expect(live.readInfoToast()).toBe('Modpack "Cobblemon Pack" ist bereit.');
  });

  it("does nothing when the dialog is cancelled", async () => {
    const { scripted, live, steps, run } = await load({ "plugin:dialog|open": () => null });
    await run();
    expect(scripted.callsOf("modpack_import")).toEqual([]);
    expect(steps).toEqual([]);
    expect([live.readInfoToast(), live.readErrorBanner()]).toEqual([null, null]);
  });

  it.each<[string, Record<string, Reply>, (() => Promise<void>) | undefined, string[], string]>([
    ["the dialog", { "plugin:dialog|open": () => Promise.reject("Kein Dialog verfügbar.") }, undefined, [], "Kein Dialog verfügbar."],
    [
      "the import",
      { "plugin:dialog|open": () => "/tmp/x.zip", modpack_import: () => Promise.reject("Das ist kein Modpack (weder modrinth.index.json noch manifest.json gefunden).") },
      undefined,
      ["start", "settled"],
      "Das ist kein Modpack (weder modrinth.index.json noch manifest.json gefunden).",
    ],
    [
      "the end step",
      { "plugin:dialog|open": () => "/tmp/x.zip", modpack_import: () => ({ instance: pack, blocked: 0, warnings: [] }) },
      () => Promise.reject("Instanz nicht gefunden."),
      ["start", "settled"],
      "Instanz nicht gefunden.",
    ],
  ])("sends a failure of %s to the error banner", async (_what, replies, onReady, steps, banner) => {
    const page = await load(replies);
    await page.run(onReady);
    expect(page.steps).toEqual(steps);
    expect(page.live.readErrorBanner()).toBe(banner);
  });
});
