import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

async function load() {
  vi.resetModules();
  vi.stubGlobal("navigator", { language: "de" });
  return import("../../src/lib/browse");
}

beforeEach(() => {
  vi.stubGlobal("localStorage", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const base = { platform: "all", type: "mod", query: "", gameVersion: "1.21.1", loader: "fabric", category: null, sort: "relevance", page: 0 } as const;

describe("search query", () => {
  it.each([
    ["mod", "fabric"],
    ["modpack", "fabric"],
    ["shader", null],
    ["resourcepack", null],
    ["datapack", null],
    ["plugin", null],
  ])("for %s sends loader %s, and always twenty hits a page", async (type, loader) => {
    const { buildSearchQuery } = await load();
    expect(buildSearchQuery({ ...base, type })).toEqual({
      platform: "all",
      projectType: type,
      query: "",
      gameVersion: "1.21.1",
      loader,
      category: null,
      sort: "relevance",
      page: 0,
      pageSize: 20,
    });
  });

  it("takes its filters from an instance, leaving the loader open for vanilla", async () => {
    const { instanceFilters } = await load();
    expect(instanceFilters({ mcVersion: "1.20.1", loader: "forge" })).toEqual({ gameVersion: "1.20.1", loader: "forge" });
    expect(instanceFilters({ mcVersion: "1.21.11", loader: "vanilla" })).toEqual({ gameVersion: "1.21.11", loader: null });
    expect(instanceFilters(null)).toEqual({ gameVersion: null, loader: null });
  });
});

describe("choices", () => {
  it("offers Hangar for plugins only and leaves it when the type changes", async () => {
    const { platformChoices, platformForType } = await load();
    expect(platformChoices("plugin")).toEqual(["all", "modrinth", "curseforge", "hangar"]);
    expect(platformChoices("mod")).toEqual(["all", "modrinth", "curseforge"]);
    expect(platformForType("shader", "hangar")).toBe("all");
    expect(platformForType("plugin", "hangar")).toBe("hangar");
    expect(platformForType("shader", "curseforge")).toBe("curseforge");
  });

  it("drops modpacks and plugins from the tabs while bound to an instance", async () => {
    const { typeTabs } = await load();
    expect(typeTabs(false)).toEqual(["modpack", "mod", "shader", "resourcepack", "datapack", "plugin"]);
    expect(typeTabs(true)).toEqual(["mod", "shader", "resourcepack", "datapack"]);
  });

  it.each([
    ["modpack", false, "modpack"],
    ["modpack", true, "modpack"],
    ["plugin", false, "plugin"],
    ["mod", true, "instance"],
    ["shader", true, "instance"],
    ["datapack", true, "dialog"],
    ["mod", false, "dialog"],
    ["resourcepack", false, "dialog"],
  ])("an install of a %s (bound: %s) goes to %s", async (type, bound, route) => {
    const { installRoute } = await load();
    expect(installRoute(type, bound)).toBe(route);
  });
});

describe("result", () => {
  it.each([
    [null, 1],
    [{ total: 0, pageSize: 20 }, 1],
    [{ total: 20, pageSize: 20 }, 1],
    [{ total: 21, pageSize: 20 }, 2],
    [{ total: 45, pageSize: 20 }, 3],
    [{ total: 45, pageSize: 10 }, 5],
    [{ total: 45, pageSize: 0 }, 3],
  ])("%j has %i page(s)", async (result, pages) => {
    const { pageCount } = await load();
    expect(pageCount(result)).toBe(pages);
  });

  it("hides CurseForge's missing-key warning only while CurseForge is not set up", async () => {
    const { visibleWarnings } = await load();
    const warnings = [
      'CurseForge: Kein CurseForge-API-Key konfiguriert. Trage ihn als "curseforgeApiKey" in /c.json ein (oder setze QUARRYTIDE_CURSEFORGE_API_KEY) und starte QUARRYTIDE neu.',
      "CurseForge: CurseForge-Suche: HTTP 500",
      "CurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse.",
    ];
    expect(visibleWarnings(warnings, false)).toEqual(warnings.slice(1));
    expect(visibleWarnings(warnings, true)).toEqual(warnings);
  });

  it("makes an install subject and a project key from a hit", async () => {
    const { hitSubject, projectKey } = await load();
    const hit = {
      platform: "curseforge" as const,
      id: "238222",
      slug: "jei",
      title: "Just Enough Items (JEI)",
      description: "",
      author: "mezz",
      iconUrl: null,
      downloads: 1,
      updated: null,
      categories: [],
      projectType: "mod",
      url: "https://www.curseforge.com/minecraft/mc-mods/jei",
    };
    expect(hitSubject(hit)).toEqual({ platform: "curseforge", projectId: "238222", title: "Just Enough Items (JEI)", projectType: "mod", iconUrl: null });
    expect(projectKey("curseforge", "238222")).toBe("curseforge:238222");
  });
});
