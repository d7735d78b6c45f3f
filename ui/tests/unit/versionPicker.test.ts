import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LoaderVersion, VersionSummary } from "../../src/lib/types";
// Real sample data shared with the back end's tests (tests/fixtures/real).
import manifest from "../../../tests/fixtures/real/mojang/version_manifest_v2.trimmed.json";
import fabricLoaders from "../../../tests/fixtures/real/fabric/v2_versions_loader.trimmed.json";

// The back end's summaries of the real version manifest, in its order.
const allVersions: VersionSummary[] = manifest.versions.map((v) => ({ id: v.id, kind: v.type, releaseTime: v.releaseTime }));
const releases = allVersions.filter((v) => v.kind === "release");

// The real Fabric loader list as the back end hands it on: id and stable mark.
const fabric: LoaderVersion[] = fabricLoaders.map((entry) => ({ id: entry.version, stable: entry.stable }));

async function load(language = "de") {
  vi.resetModules();
  vi.stubGlobal("navigator", { language });
  const i18n = await import("../../src/i18n");
  const picker = await import("../../src/lib/versionPicker");
  return { i18n, ...picker };
}

beforeEach(() => {
  vi.stubGlobal("localStorage", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("defaults", () => {
  it("chooses the first release, also when snapshots come first, else the first entry", async () => {
    const { defaultMinecraftVersion } = await load();
    expect(allVersions[0].kind).toBe("snapshot");
    expect(defaultMinecraftVersion(allVersions)).toBe(releases[0].id);
    expect(defaultMinecraftVersion(releases)).toBe(releases[0].id);
    expect(defaultMinecraftVersion(allVersions.filter((v) => v.kind === "snapshot").slice(0, 3))).toBe(allVersions[0].id);
    expect(defaultMinecraftVersion([])).toBeNull();
  });

  it("keeps a loader version the list holds, else takes the first stable one, else the first, else none", async () => {
    const { defaultLoaderVersion } = await load();
    const firstStable = fabric.find((entry) => entry.stable)!.id;
    expect(defaultLoaderVersion(fabric, null)).toBe(firstStable);
    expect(defaultLoaderVersion(fabric, "0.14.25")).toBe("0.14.25");
    expect(defaultLoaderVersion(fabric, "9.9.9")).toBe(firstStable);
    const unstable = fabric.filter((entry) => !entry.stable);
    expect(defaultLoaderVersion(unstable, null)).toBe(unstable[0].id);
    expect(defaultLoaderVersion([], "0.15.0")).toBeNull();
  });

  it("names a new instance after version and loader, or generically while no version is chosen", async () => {
    const { defaultInstanceName, i18n } = await load();
    expect(defaultInstanceName({ mcVersion: "1.21.4", loader: "fabric", loaderVersion: null })).toBe("1.21.4 Fabric");
    expect(defaultInstanceName({ mcVersion: "1.20.1", loader: "neoforge", loaderVersion: "47.1.0" })).toBe("1.20.1 NeoForge");
    expect(defaultInstanceName({ mcVersion: "1.21.4", loader: "vanilla", loaderVersion: null })).toBe("1.21.4");
    expect(defaultInstanceName({ mcVersion: "", loader: "fabric", loaderVersion: null })).toBe("Meine Instanz");
    i18n.setLanguage("en");
    expect(defaultInstanceName({ mcVersion: "", loader: "quilt", loaderVersion: null })).toBe("My instance");
  });
});

describe("validity", () => {
  it.each([
    ["no version", { mcVersion: "", loader: "vanilla", loaderVersion: null }, false, fabric, false],
    ["vanilla with a version", { mcVersion: "1.21.4", loader: "vanilla", loaderVersion: null }, false, [], true],
    ["loader versions loading", { mcVersion: "1.21.4", loader: "fabric", loaderVersion: "0.15.0" }, true, fabric, false],
    ["no loader version available", { mcVersion: "1.21.4", loader: "forge", loaderVersion: null }, false, [], false],
    ["no loader version chosen", { mcVersion: "1.21.4", loader: "fabric", loaderVersion: null }, false, fabric, false],
    ["complete", { mcVersion: "1.21.4", loader: "fabric", loaderVersion: "0.15.0" }, false, fabric, true],
  ] as const)("%s", async (_name, choice, loading, list, valid) => {
    const { isChoiceValid } = await load();
    expect(isChoiceValid(choice, loading, [...list])).toBe(valid);
  });

  const stored = { mcVersion: "1.21.1", loader: "fabric", loaderVersion: "0.16.9" } as const;
  it.each([
    ["the stored choice, list failed", stored, true, true],
    ["the stored choice, list loaded", stored, false, false],
    ["another game version", { ...stored, mcVersion: "1.20.1" }, true, false],
    ["another loader", { ...stored, loader: "quilt" }, true, false],
    ["no loader version", { ...stored, loaderVersion: null }, true, false],
  ] as const)("keeps the stored choice without its loader list: %s", async (_, choice, failed, kept) => {
    const { keepsStoredChoice } = await load();
    expect(keepsStoredChoice(choice, stored, failed)).toBe(kept);
    expect(keepsStoredChoice(choice, null, failed)).toBe(false);
  });

  it("asks for loader versions only for a mod loader with a chosen game version", async () => {
    const { needsLoaderVersions } = await load();
    expect(needsLoaderVersions({ mcVersion: "1.21.4", loader: "quilt", loaderVersion: null })).toBe(true);
    expect(needsLoaderVersions({ mcVersion: "1.21.4", loader: "vanilla", loaderVersion: null })).toBe(false);
    expect(needsLoaderVersions({ mcVersion: "", loader: "forge", loaderVersion: null })).toBe(false);
  });
});

describe("version options", () => {
  it("marks snapshots and keeps a chosen version the list lacks as the first option", async () => {
    const { versionOptions } = await load();
    const options = versionOptions(allVersions.slice(0, 11), "26.2");
    expect(options[0]).toEqual({ id: "26.3-snapshot-9", snapshot: true });
    expect(options.find((o) => o.id === "26.2")).toEqual({ id: "26.2", snapshot: false });
    const withoutSnapshots = versionOptions(releases, "26.3-snapshot-9");
    expect(withoutSnapshots[0]).toEqual({ id: "26.3-snapshot-9", snapshot: false });
    expect(withoutSnapshots).toHaveLength(releases.length + 1);
    expect(versionOptions([], "")).toEqual([]);
  });
});

describe("newInstanceInput", () => {
  it("trims the typed name, falls back to the default name, and sends no loader version for vanilla", async () => {
    const { newInstanceInput } = await load();
    const fabricChoice = { mcVersion: "1.21.4", loader: "fabric", loaderVersion: "0.15.0" } as const;
    expect(newInstanceInput("  Meine  Welt  ", fabricChoice)).toEqual({
      name: "Meine  Welt",
      mcVersion: "1.21.4",
      loader: "fabric",
      loaderVersion: "0.15.0",
    });
    expect(newInstanceInput(" \t ", fabricChoice).name).toBe("1.21.4 Fabric");
    expect(newInstanceInput("", { ...fabricChoice, loader: "vanilla" })).toEqual({
      name: "1.21.4",
      mcVersion: "1.21.4",
      loader: "vanilla",
      loaderVersion: null,
    });
  });
});
