// What the project page shows of a project and its versions, without drawing it.
import { gameVersionSummary, loaderLabel } from "./content";
import type { ContentVersion, ProjectDetails, SearchHit } from "./types";
import type { InstallSubject } from "./browse";

/** The main install button of a project page (German source text). */
export function projectActionLabel(type: string): string {
  if (type === "plugin") return "Herunterladen";
  if (type === "modpack") return "Als Instanz installieren";
  return "Installieren";
}

/** The subject of the project page's installs: the details win over the hit where loaded. */
export function projectSubject(hit: SearchHit, details: ProjectDetails | null): InstallSubject {
  return {
    platform: hit.platform,
    projectId: hit.id,
    title: details?.title || hit.title,
    projectType: hit.projectType,
    iconUrl: details?.iconUrl ?? hit.iconUrl,
  };
}

/** The header's figures: each prefers the loaded details and falls back to the hit. */
export function projectFigures(hit: SearchHit, details: ProjectDetails | null) {
  return {
    title: details?.title || hit.title,
    author: details?.author || hit.author || "\u2013",
    description: details?.description || hit.description,
    downloads: details?.downloads ?? hit.downloads,
    updated: details?.updated ?? hit.updated,
    categories: (details?.categories.length ? details.categories : hit.categories).slice(0, 6),
    url: details?.url || hit.url,
  };
}

/** A version the platform lets only the user download: it has a file without address. */
export function needsManualDownload(version: ContentVersion): boolean {
  return version.file !== null && !version.file.url;
}

/** The line under a version's name: number (when it differs), game versions, loaders. */
export function versionDetailLine(version: ContentVersion): string {
  let line = version.versionNumber !== version.name ? `${version.versionNumber} · ` : "";
  line += gameVersionSummary(version.gameVersions);
  if (version.loaders.length > 0) line += ` · ${version.loaders.join(", ")}`;
  return line;
}

/** What "only matching versions" means here, e.g. "1.21.1 · Fabric". */
export function matchingFilterText(gameVersion: string | null, loader: string | null): string {
  return [gameVersion, loader ? loaderLabel(loader) : null].filter((part): part is string => !!part).join(" · ");
}
