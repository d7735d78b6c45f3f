import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

async function load(language = "de") {
  vi.resetModules();
  vi.stubGlobal("navigator", { language });
  const i18n = await import("../../src/i18n");
  const content = await import("../../src/lib/content");
  return { i18n, ...content };
}

beforeEach(() => {
  vi.stubGlobal("localStorage", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("names of loaders, content types and platforms", () => {
  it("labels loaders as they stand and passes unknown ids through", async () => {
    const { loaderLabel, loaderOptions } = await load("en");
    expect(loaderOptions.map((option) => option.id)).toEqual(["vanilla", "fabric", "quilt", "forge", "neoforge"]);
    expect(loaderLabel("neoforge")).toBe("NeoForge");
    expect(loaderLabel("liteloader")).toBe("liteloader");
  });

  it("translates type labels, singular and plural, and leaves unknown ids untranslated", async () => {
    const { contentTypeLabel, contentTypes, i18n } = await load("de");
    expect(contentTypes.map((type) => type.id)).toEqual(["modpack", "mod", "shader", "resourcepack", "datapack", "plugin"]);
    expect(contentTypeLabel("shader", true)).toBe("Shader");
    expect(contentTypeLabel("shader")).toBe("Shader");
    expect(contentTypeLabel("resourcepack", true)).toBe("Resourcepacks");
    i18n.setLanguage("en");
    expect(contentTypeLabel("shader")).toBe("Shaders");
    expect(contentTypeLabel("datapack")).toBe("Data pack");
    expect(contentTypeLabel("datapack", true)).toBe("Data packs");
    // An id the list lacks is not looked up, even when the dictionary knows the word.
    expect(contentTypeLabel("Shader")).toBe("Shader");
    expect(contentTypeLabel("world", true)).toBe("world");
  });

  it("names platforms without translation", async () => {
    const { platformName } = await load("en");
    expect(["modrinth", "curseforge", "hangar", "github"].map(platformName)).toEqual(["Modrinth", "CurseForge", "Hangar", "github"]);
  });
});

describe("gameVersionSummary", () => {
  it.each([
    [[], "–"],
    [["1.21.4"], "1.21.4"],
    [["1.20", "1.20.1", "1.20.2"], "1.20, 1.20.1, 1.20.2"],
    [["1.20", "1.20.1", "1.20.2", "1.20.4"], "1.20 … 1.20.4 (4)"],
    [["1.20", "1.20.1", "1.20.2", "1.20.3", "1.20.4", "1.20.5", "1.20.6", "1.21", "1.21.1", "1.21.2", "1.21.3", "1.21.4"], "1.20 … 1.21.4 (12)"],
  ])("%j reads %s", async (versions, expected) => {
    const { gameVersionSummary } = await load();
    expect(gameVersionSummary(versions)).toBe(expected);
  });
});
