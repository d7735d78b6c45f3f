import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ContentVersion, ProjectDetails, SearchHit } from "../../src/lib/types";

async function load() {
  vi.resetModules();
  vi.stubGlobal("navigator", { language: "de" });
  const project = await import("../../src/lib/project");
  const rich = await import("../../src/lib/richText");
  return { ...project, ...rich };
}

beforeEach(() => {
  vi.stubGlobal("localStorage", undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
});

const hit: SearchHit = {
  platform: "modrinth",
  id: "P7dR8mSH",
  slug: "fabric-api",
  title: "Fabric API",
  description: "Aus der Suche",
  author: "",
  iconUrl: "https://cdn.modrinth.com/data/P7dR8mSH/icon.png",
  downloads: 10,
  updated: "2025-08-08T13:30:53Z",
  categories: ["library"],
  projectType: "mod",
  url: "https://modrinth.com/mod/fabric-api",
};

function version(fields: Partial<ContentVersion>): ContentVersion {
  return {
    platform: "modrinth",
    id: "v1",
    projectId: "P7dR8mSH",
    name: "1.1.0",
    versionNumber: "1.1.0",
    versionType: "release",
    date: "2025-04-03T20:55:12Z",
    downloads: 411,
    gameVersions: ["1.21.4"],
    loaders: ["fabric"],
    changelog: null,
    changelogFormat: "markdown",
    file: { url: "https://cdn.modrinth.com/x.jar", fileName: "x.jar", size: 1, sha1: null, sha256: null, externalUrl: null },
    dependencies: [],
    ...fields,
  };
}

describe("project figures", () => {
  it("prefer the loaded details and fall back to the hit, with a dash for an unknown author", async () => {
    const { projectFigures, projectSubject } = await load();
    expect(projectFigures(hit, null)).toMatchObject({ title: "Fabric API", author: "–", description: "Aus der Suche", downloads: 10 });
    const details = {
      ...hit,
      title: "Fabric API (Details)",
      author: "modmuss50",
      description: "",
      downloads: 68102105,
      updated: null,
      categories: ["a", "b", "c", "d", "e", "f", "g"],
      iconUrl: null,
      body: "",
      bodyFormat: "markdown",
      gallery: [],
      links: [],
    } as ProjectDetails;
    expect(projectFigures(hit, details)).toEqual({
      title: "Fabric API (Details)",
      author: "modmuss50",
      description: "Aus der Suche",
      downloads: 68102105,
      updated: hit.updated,
      categories: ["a", "b", "c", "d", "e", "f"],
      url: hit.url,
    });
    expect(projectSubject(hit, details)).toEqual({
      platform: "modrinth",
      projectId: "P7dR8mSH",
      title: "Fabric API (Details)",
      projectType: "mod",
      iconUrl: hit.iconUrl,
    });
  });

  it("label the main action by type", async () => {
    const { projectActionLabel } = await load();
    expect(["plugin", "modpack", "mod", "datapack"].map(projectActionLabel)).toEqual([
      "Herunterladen",
      "Als Instanz installieren",
      "Installieren",
      "Installieren",
    ]);
  });
});

describe("version rows", () => {
  it("need a manual download only for a file without an address", async () => {
    const { needsManualDownload } = await load();
    const blocked = version({ file: { url: null, fileName: "jei.jar", size: 1, sha1: null, sha256: null, externalUrl: null } });
    expect(needsManualDownload(blocked)).toBe(true);
    expect(needsManualDownload(version({ file: { ...blocked.file!, url: "" } }))).toBe(true);
    expect(needsManualDownload(version({}))).toBe(false);
    expect(needsManualDownload(version({ file: null }))).toBe(false);
  });

  it.each([
    [{}, "1.21.4 · fabric"],
    [{ name: "NucleDoom 1.1.0" }, "1.1.0 · 1.21.4 · fabric"],
    [{ loaders: [] }, "1.21.4"],
    [{ gameVersions: [], loaders: ["paper", "folia"] }, "– · paper, folia"],
    [{ gameVersions: ["1.20", "1.20.1", "1.20.2", "1.20.3", "1.20.4", "1.20.5", "1.20.6", "1.21", "1.21.1", "1.21.2", "1.21.3", "1.21.4"] }, "1.20 … 1.21.4 (12) · fabric"],
  ])("%j reads %s under the name", async (fields, line) => {
    const { versionDetailLine } = await load();
    expect(versionDetailLine(version(fields))).toBe(line);
  });

  it("name the matching filter by its set parts", async () => {
    const { matchingFilterText } = await load();
    expect(matchingFilterText("1.21.1", "neoforge")).toBe("1.21.1 · NeoForge");
    expect(matchingFilterText(null, "fabric")).toBe("Fabric");
    expect(matchingFilterText("1.20.1", null)).toBe("1.20.1");
  });
});

describe("addresses from platforms", () => {
  it.each([
    ["https://github.com/FabricMC/fabric", true],
    ["HTTP://example.org", true],
    ["javascript:alert(1)", false],
    [" javascript:alert(1)", false],
    ["data:text/html,<script>alert(1)</script>", false],
    ["mailto:a@b.c", false],
    ["#features", false],
    ["/wiki/page", false],
    ["//evil.example/x", false],
    ["file:///etc/passwd", false],
    ["", false],
  ])("%s may be opened: %s", async (href, allowed) => {
    const { isWebAddress } = await load();
    expect(isWebAddress(href)).toBe(allowed);
  });

  it("keep images from the web and inline images only", async () => {
    const { isAllowedImageSource } = await load();
    expect(isAllowedImageSource("https://cdn.modrinth.com/a.png")).toBe(true);
    expect(isAllowedImageSource("data:image/png;base64,AAAA")).toBe(true);
    expect(isAllowedImageSource("data:text/html,x")).toBe(false);
    expect(isAllowedImageSource("file:///home/a.png")).toBe(false);
    expect(isAllowedImageSource("javascript:alert(1)")).toBe(false);
  });

  it("show text escaped where there is no DOM to clean it in", async () => {
    const { richTextHtml } = await load();
    expect(richTextHtml('<img src=x onerror="alert(1)">**fett**', "markdown")).toBe("&#60;img src=x onerror=&#34;alert(1)&#34;&#62;**fett**");
  });
});
