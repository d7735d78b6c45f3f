// Scripted content of an instance and blocked downloads, shaped from the real
// CurseForge and Modrinth sample data in tests/fixtures/real.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const fixturesDir = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "tests", "fixtures", "real");
const fixture = (relative) => JSON.parse(readFileSync(join(fixturesDir, relative), "utf8"));

const jei = fixture("curseforge/mod_238222_jei.json").data;
const jeiFile = fixture("curseforge/mod_238222_file_4434385.json").data;
const goblins = fixture("curseforge/mod_667389_goblintraders-fabric.json").data;
const fabricApi = fixture("modrinth/project_fabric-api.json");
const lithium = fixture("modrinth/projects_bulk_lithium.json")[0];

/** One file a platform will not hand to launchers, as `blocked_list` reports it. */
export function blockedFile(fields) {
  return {
    fileId: String(jeiFile.id),
    projectId: String(jei.id),
    title: jei.name,
    fileName: jeiFile.fileName,
    sha1: jeiFile.hashes.find((hash) => hash.algo === 1).value,
    pageUrl: `${jei.links.websiteUrl}/files/${jeiFile.id}`,
    resolved: false,
    ...fields,
  };
}

export const goblinsFile = blockedFile({
  fileId: "4711001",
  projectId: String(goblins.id),
  title: goblins.name,
  fileName: "goblintraders-fabric-1.9.3-1.20.1.jar",
  sha1: null,
  pageUrl: `${goblins.links.websiteUrl}/files/4711001`,
});

export function batch(id, title, files) {
  return { id, title, instanceId: "i-create", files };
}

/** One entry of `content_list`. */
export function entry(fields) {
  return {
    path: `mods/${fields.fileName}`,
    fileName: "mod.jar",
    projectType: "mod",
    enabled: true,
    isDir: false,
    size: 1_085_200,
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

const fabricApiVersion = "0.92.2+1.20.1";

/** A Fabric instance's content, sorted by title or file name as the back end sorts it. */
export const survivalContent = [
  entry({
    path: "saves/Neue Welt/datapacks/afk-display.zip",
    fileName: "afk-display.zip",
    projectType: "datapack",
    size: 24_576,
    world: "Neue Welt",
  }),
  entry({
    fileName: "fabric-api-0.92.2+1.20.1.jar",
    path: "mods/fabric-api-0.92.2+1.20.1.jar",
    platform: "modrinth",
    projectId: fabricApi.id,
    versionId: "tFw0iWAk",
    title: fabricApi.title,
    versionName: fabricApiVersion,
    iconUrl: fabricApi.icon_url,
    size: 2_207_104,
  }),
  entry({ fileName: "Faithful 32x", path: "resourcepacks/Faithful 32x", projectType: "resourcepack", isDir: true, size: 0 }),
  entry({
    fileName: "jei-1.18.2-forge-10.2.1.1003.jar.disabled",
    path: "mods/jei-1.18.2-forge-10.2.1.1003.jar.disabled",
    enabled: false,
    platform: "curseforge",
    projectId: String(jei.id),
    versionId: String(jeiFile.id),
    title: jei.name,
    versionName: jeiFile.displayName,
    size: jeiFile.fileLength,
  }),
  entry({
    fileName: "lithium-fabric-mc1.20.1-0.11.2.jar",
    path: "mods/lithium-fabric-mc1.20.1-0.11.2.jar",
    platform: "modrinth",
    projectId: lithium.id,
    versionId: "ZSNsJrPI",
    title: lithium.title,
    versionName: "mc1.20.1-0.11.2",
    iconUrl: lithium.icon_url,
    size: 672_563,
  }),
  entry({ fileName: "sodium-fabric-0.5.3+mc1.20.1.jar", path: "mods/sodium-fabric-0.5.3+mc1.20.1.jar", size: 1_016_012 }),
];

export const fabricApiUpdate = {
  path: "mods/fabric-api-0.92.2+1.20.1.jar",
  title: fabricApi.title,
  platform: "modrinth",
  projectId: fabricApi.id,
  projectType: "mod",
  currentVersion: fabricApiVersion,
  newVersionId: "P7uGFii0",
  newVersionName: "0.92.6+1.20.1",
};

export const lithiumUpdate = {
  path: "mods/lithium-fabric-mc1.20.1-0.11.2.jar",
  title: lithium.title,
  platform: "modrinth",
  projectId: lithium.id,
  projectType: "mod",
  currentVersion: null,
  newVersionId: "iEcXOkz4",
  newVersionName: "mc1.20.1-0.11.4",
};

export const jeiUpdate = {
  path: "mods/jei-1.18.2-forge-10.2.1.1003.jar.disabled",
  title: jei.name,
  platform: "curseforge",
  projectId: String(jei.id),
  projectType: "mod",
  currentVersion: jeiFile.displayName,
  newVersionId: "4712866",
  newVersionName: "jei-1.18.2-forge-10.2.1.1005.jar",
};

const iconSvg =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 4 4" shape-rendering="crispEdges"><rect width="4" height="4" fill="#1bd96a"/><rect x="1" y="1" width="2" height="2" fill="#0d1117"/></svg>';

/** Answers the platforms' project icons with a small picture instead of refusing them. */
export async function serveIcons(page) {
  await page.route(/^https:\/\/cdn\.modrinth\.com\//, (route) =>
    route.fulfill({ status: 200, contentType: "image/svg+xml", body: iconSvg }),
  );
}
