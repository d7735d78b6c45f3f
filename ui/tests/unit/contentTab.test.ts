import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ContentEntry, UpdateInfo } from "../../src/lib/types";

async function load(language = "de") {
  vi.resetModules();
  vi.stubGlobal("navigator", { language });
  const i18n = await import("../../src/i18n");
  const tab = await import("../../src/lib/contentTab");
  return { i18n, ...tab };
}

beforeEach(() => {
  vi.stubGlobal("localStorage", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

function entry(fields: Partial<ContentEntry>): ContentEntry {
  return {
    path: `mods/${fields.fileName ?? "x.jar"}`,
    fileName: "x.jar",
    projectType: "mod",
    enabled: true,
    isDir: false,
    size: 1000,
    world: null,
    platform: null,
    projectId: null,
    versionId: null,
    title: null,
    versionName: null,
    iconUrl: null,
    ...fields,
  };
}

const sodiumByTitle = entry({ title: "Sodium", fileName: "sodium-0.5.jar" });
const sodiumByFile = entry({ fileName: "sodium-fabric.jar" });
const lithium = entry({ title: "Lithium", fileName: "lithium.jar", platform: "modrinth" });
const pack = entry({ fileName: "Faithful", projectType: "resourcepack", isDir: true, path: "resourcepacks/Faithful" });
const data = entry({ fileName: "afk.zip", projectType: "datapack", world: "Welt", path: "saves/Welt/datapacks/afk.zip" });
const list = [data, pack, lithium, sodiumByTitle, sodiumByFile];

describe("content filters", () => {
  it("counts per type, zero for types without entries and while nothing is loaded", async () => {
    const { filterCounts } = await load();
    expect(filterCounts(list)).toEqual({ all: 5, mod: 3, resourcepack: 1, shader: 0, datapack: 1 });
    expect(filterCounts(null)).toEqual({ all: 0, mod: 0, resourcepack: 0, shader: 0, datapack: 0 });
    // A type the tab has no filter for counts under "all" only, also one named like an object key.
    expect(filterCounts([entry({ projectType: "constructor" }), entry({ projectType: "all" })])).toEqual({
      all: 2,
      mod: 0,
      resourcepack: 0,
      shader: 0,
      datapack: 0,
    });
  });

  it.each([
    { filter: "all", query: "", shown: list },
    { filter: "shader", query: "", shown: [] },
    { filter: "all", query: "  SODIUM ", shown: [sodiumByTitle, sodiumByFile] },
    { filter: "mod", query: "lith", shown: [lithium] },
    { filter: "resourcepack", query: "sodium", shown: [] },
    { filter: "datapack", query: "AFK", shown: [data] },
    { filter: "all", query: "   ", shown: list },
  ] as const)("filter $filter with query '$query'", async ({ filter, query, shown }) => {
    const { visibleEntries } = await load();
    expect(visibleEntries(list, filter, query)).toEqual(shown);
  });

  it("labels the filters with the plural type names", async () => {
    const { contentFilters, contentFilterLabel, i18n } = await load();
    expect(contentFilters.map(contentFilterLabel)).toEqual(["Alle", "Mods", "Resourcepacks", "Shader", "Datapacks"]);
    i18n.setLanguage("en");
    expect(contentFilters.map(contentFilterLabel)).toEqual(["All", "Mods", "Resource packs", "Shaders", "Data packs"]);
  });
});

describe("where the tab's buttons lead", () => {
  it.each([
    ["all", "vanilla", "resourcepack"],
    ["all", "fabric", "mod"],
    ["all", "neoforge", "mod"],
    ["datapack", "vanilla", "datapack"],
    ["shader", "fabric", "shader"],
  ] as const)("filter %s on a %s instance browses for %s", async (filter, loader, type) => {
    const { browseType } = await load();
    expect(browseType(filter, loader)).toBe(type);
  });

  it("adds jar files as mods for all, zip files for shaders and resource packs, and no file for data packs", async () => {
    const { localAddType, localAddDialog } = await load();
    expect(["all", "mod", "datapack", "shader", "resourcepack"].map((f) => localAddType(f as never))).toEqual([
      "mod",
      "mod",
      null,
      "shader",
      "resourcepack",
    ]);
    expect(localAddDialog("mod")).toEqual({
      multiple: true,
      title: "Mods hinzufügen",
      filters: [{ name: "Mods", extensions: ["jar"] }],
    });
    expect(localAddDialog("shader")).toEqual({
      multiple: true,
      title: "Shader hinzufügen",
      filters: [{ name: "Shader", extensions: ["zip"] }],
    });
    expect(localAddDialog("resourcepack").title).toBe("Resourcepacks hinzufügen");
  });

  it("reads the dialog's answer as a list of paths", async () => {
    const { chosenPaths } = await load();
    expect(chosenPaths(null)).toEqual([]);
    expect(chosenPaths([])).toEqual([]);
    expect(chosenPaths("/a.jar")).toEqual(["/a.jar"]);
    expect(chosenPaths(["/a.jar", "/b.jar"])).toEqual(["/a.jar", "/b.jar"]);
  });
});

describe("updates", () => {
  const update = (path: string, currentVersion: string | null): UpdateInfo => ({
    path,
    title: path,
    platform: "modrinth",
    projectId: "p",
    projectType: "mod",
    currentVersion,
    newVersionId: "v2",
    newVersionName: "2.0",
  });

  it("keys a check by path in its order and drops one update without touching the old map", async () => {
    const { updateMap, withoutUpdate } = await load();
    const map = updateMap([update("mods/b.jar", "1.0"), update("mods/a.jar", null)]);
    expect([...map.keys()]).toEqual(["mods/b.jar", "mods/a.jar"]);
    const rest = withoutUpdate(map, "mods/b.jar");
    expect([...rest!.keys()]).toEqual(["mods/a.jar"]);
    expect(map.size).toBe(2);
    expect(withoutUpdate(map, "mods/gone.jar")).toBe(map);
    expect(withoutUpdate(null, "mods/a.jar")).toBeNull();
  });

  it("tells the versions in the tooltip, with ? for an unknown installed version", async () => {
    const { updateTooltip } = await load();
    expect(updateTooltip(update("x", "1.0"))).toBe("1.0 → 2.0");
    expect(updateTooltip(update("x", null))).toBe("? → 2.0");
  });
});
