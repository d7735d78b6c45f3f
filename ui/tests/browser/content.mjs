// Scripted catalogue answers for the browser tests: search hits, project details and
// versions, shaped the way the back end hands them on from the real platform replies
// in tests/fixtures/real.
import { readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const fixturesDir = resolve(dirname(fileURLToPath(import.meta.url)), "..", "..", "..", "tests", "fixtures", "real");
const fixture = (relative) => JSON.parse(readFileSync(join(fixturesDir, relative), "utf8"));

const fabricApi = fixture("modrinth/project_fabric-api.json");
const [lithium] = fixture("modrinth/projects_bulk_lithium.json");
const [jei] = fixture("curseforge/mods_search_slug-jei.json").data;
const jeiFile = fixture("curseforge/mod_238222_file_4434385.json").data;
const fancyglow = fixture("hangar/project_fancyglow.json");
const nucledoomVersions = fixture("modrinth/project_nucledoom_versions.json");
const [entitycullingForge] = fixture("modrinth/project_entityculling_versions_loader-forge.json");

function modrinthHit(project, projectType, author) {
  return {
    platform: "modrinth",
    id: project.id,
    slug: project.slug,
    title: project.title,
    description: project.description,
    author,
    iconUrl: project.icon_url,
    downloads: project.downloads,
    updated: project.updated,
    categories: project.categories,
    projectType,
    url: `https://modrinth.com/${projectType}/${project.slug}`,
  };
}

export const fabricApiHit = modrinthHit(fabricApi, "mod", "modmuss50");
export const lithiumHit = modrinthHit(lithium, "mod", "2No2Name");

export const jeiHit = {
  platform: "curseforge",
  id: String(jei.id),
  slug: jei.slug,
  title: jei.name,
  description: jei.summary,
  author: jei.authors[0].name,
  iconUrl: jei.logo.thumbnailUrl,
  downloads: jei.downloadCount,
  updated: jei.dateModified,
  categories: jei.categories.map((category) => category.name),
  projectType: "mod",
  url: jei.links.websiteUrl,
};

export const fancyglowHit = {
  platform: "hangar",
  id: fancyglow.namespace.slug,
  slug: fancyglow.namespace.slug,
  title: fancyglow.name,
  description: fancyglow.description,
  author: fancyglow.namespace.owner,
  iconUrl: fancyglow.avatarUrl,
  downloads: fancyglow.stats.downloads,
  updated: fancyglow.lastUpdated,
  categories: [fancyglow.category],
  projectType: "plugin",
  url: `https://hangar.papermc.io/${fancyglow.namespace.owner}/${fancyglow.namespace.slug}`,
};

/** A hit of any type, for lists where only the count or the type matters. */
export function hitOf(fields) {
  return { ...fabricApiHit, ...fields };
}

export function searchResult(hits, fields = {}) {
  return { hits, total: hits.length, page: 0, pageSize: 20, warnings: [], ...fields };
}

export const fabricApiDetails = {
  platform: "modrinth",
  id: fabricApi.id,
  slug: fabricApi.slug,
  title: fabricApi.title,
  description: fabricApi.description,
  body: fabricApi.body,
  bodyFormat: "markdown",
  author: "modmuss50",
  iconUrl: fabricApi.icon_url,
  downloads: fabricApi.downloads,
  updated: fabricApi.updated,
  categories: fabricApi.categories,
  gallery: [],
  links: [
    { name: "Quellcode", url: fabricApi.source_url },
    { name: "Fehler melden", url: fabricApi.issues_url },
    { name: "Wiki", url: fabricApi.wiki_url },
    { name: "Discord", url: fabricApi.discord_url },
  ],
  url: "https://modrinth.com/mod/fabric-api",
  projectType: "mod",
};

function modrinthVersion(version) {
  const file = version.files.find((entry) => entry.primary) ?? version.files[0];
  return {
    platform: "modrinth",
    id: version.id,
    projectId: version.project_id,
    name: version.name,
    versionNumber: version.version_number,
    versionType: version.version_type,
    date: version.date_published,
    downloads: version.downloads,
    gameVersions: version.game_versions,
    loaders: version.loaders,
    changelog: version.changelog,
    changelogFormat: "markdown",
    file: file
      ? { url: file.url, fileName: file.filename, size: file.size, sha1: file.hashes.sha1 ?? null, sha256: null, externalUrl: null }
      : null,
    dependencies: version.dependencies.map((dep) => ({
      projectId: dep.project_id,
      versionId: dep.version_id,
      name: null,
      kind: dep.dependency_type,
    })),
  };
}

/** Versions of a real Modrinth project, newest first. */
export const nucledoomVersionList = nucledoomVersions.map(modrinthVersion);
export const entitycullingForgeVersion = modrinthVersion(entitycullingForge);

/** A CurseForge file whose author does not allow launchers to download it. */
export const jeiBlockedVersion = {
  platform: "curseforge",
  id: String(jeiFile.id),
  projectId: String(jeiFile.modId),
  name: jeiFile.displayName,
  versionNumber: jeiFile.displayName,
  versionType: jeiFile.releaseType === 1 ? "release" : jeiFile.releaseType === 2 ? "beta" : "alpha",
  date: jeiFile.fileDate,
  downloads: jeiFile.downloadCount,
  gameVersions: ["1.18.2"],
  loaders: ["forge"],
  changelog: null,
  changelogFormat: "html",
  file: {
    url: null,
    fileName: jeiFile.fileName,
    size: jeiFile.fileLength,
    sha1: jeiFile.hashes.find((hash) => hash.algo === 1).value,
    sha256: null,
    externalUrl: null,
  },
  dependencies: [],
};

export function version(fields) {
  return { ...nucledoomVersionList[0], ...fields };
}

const iconSvg = (colour) =>
  `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 8 8"><rect width="8" height="8" rx="2" fill="${colour}"/><rect x="2" y="2" width="4" height="4" fill="#fff" opacity=".6"/></svg>`;

/**
 * Answers the platforms' image addresses with small pictures, except the ones listed
 * as broken, which answer with an error.
 */
export async function serveImages(page, { broken = [] } = {}) {
  const colours = ["#2a9d8f", "#e76f51", "#8b5cf6", "#f4a261", "#0ea5e9"];
  let next = 0;
  await page.route(/^https:\/\/(cdn\.modrinth\.com|media\.forgecdn\.net|hangarcdn\.papermc\.io)\//, (route) => {
    if (broken.includes(route.request().url())) return route.fulfill({ status: 404, body: "" });
    return route.fulfill({ status: 200, contentType: "image/svg+xml", body: iconSvg(colours[next++ % colours.length]) });
  });
}
