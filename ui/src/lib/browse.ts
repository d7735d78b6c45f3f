// What the browse page decides without drawing anything: the search it sends, the
// choices it offers, the page count, and where an install from a hit goes.
import type { ContentTypeId, Instance, SearchHit, SearchQuery, SearchResult } from "./types";
import { contentTypes } from "./content";

/** Hits asked for per page. */
export const searchPageSize = 20;

/** Milliseconds the search text must rest before it is searched. */
export const searchDelayMs = 350;

export type SortId = SearchQuery["sort"];
export type PlatformChoice = SearchQuery["platform"];

/** Sort orders in the order offered; labels are German source texts. */
export const sortOptions: ReadonlyArray<{ id: SortId; label: string }> = [
  { id: "relevance", label: "Relevanz" },
  { id: "downloads", label: "Downloads" },
  { id: "updated", label: "Zuletzt aktualisiert" },
  { id: "newest", label: "Neueste" },
];

/**
 * The platform choices for a content type: "all" (its label goes through `t`), then
 * the platforms; Hangar only for plugins.
 */
export function platformChoices(type: string): PlatformChoice[] {
  return type === "plugin" ? ["all", "modrinth", "curseforge", "hangar"] : ["all", "modrinth", "curseforge"];
}

/** The platform to keep after the type changed: Hangar only serves plugins. */
export function platformForType(type: string, platform: PlatformChoice): PlatformChoice {
  return platform === "hangar" && type !== "plugin" ? "all" : platform;
}

/** The type tabs: every content type, without modpacks and plugins while bound to an instance. */
export function typeTabs(bound: boolean): ContentTypeId[] {
  return contentTypes
    .map((type) => type.id)
    .filter((id) => !bound || (id !== "modpack" && id !== "plugin"));
}

/** Only mods and modpacks are searched by loader. */
export function usesLoaderFilter(type: string): boolean {
  return type === "mod" || type === "modpack";
}

/** The filters an instance brings: its game version, and its loader unless vanilla. */
export function instanceFilters(instance: Pick<Instance, "mcVersion" | "loader"> | null): {
  gameVersion: string | null;
  loader: string | null;
} {
  if (!instance) return { gameVersion: null, loader: null };
  return { gameVersion: instance.mcVersion, loader: instance.loader === "vanilla" ? null : instance.loader };
}

export interface SearchInputs {
  platform: PlatformChoice;
  type: string;
  query: string;
  gameVersion: string | null;
  loader: string | null;
  category: string | null;
  sort: SortId;
  page: number;
}

export function buildSearchQuery(inputs: SearchInputs): SearchQuery {
  return {
    platform: inputs.platform,
    projectType: inputs.type,
    query: inputs.query,
    gameVersion: inputs.gameVersion,
    loader: usesLoaderFilter(inputs.type) ? inputs.loader : null,
    category: inputs.category,
    sort: inputs.sort,
    page: inputs.page,
    pageSize: searchPageSize,
  };
}

/** Pages of a result, by the page size the result reports; 1 without a result. */
export function pageCount(result: Pick<SearchResult, "total" | "pageSize"> | null): number {
  if (!result) return 1;
  const size = result.pageSize > 0 ? result.pageSize : searchPageSize;
  return Math.max(1, Math.ceil(result.total / size));
}

/**
 * The result's warnings to show: all of them, except CurseForge's missing-key warning
 * while CurseForge is not set up (the page explains that itself).
 */
export function visibleWarnings(warnings: readonly string[], curseforgeConfigured: boolean): string[] {
  return warnings.filter((warning) => curseforgeConfigured || !warning.startsWith("CurseForge: Kein"));
}

/** Identifies a project across platforms. */
export function projectKey(platform: string, projectId: string): string {
  return `${platform}:${projectId}`;
}

/** What an install action takes: one platform project. */
export interface InstallSubject {
  platform: string;
  projectId: string;
  title: string;
  projectType: string;
  iconUrl: string | null;
}

export function hitSubject(hit: SearchHit): InstallSubject {
  return { platform: hit.platform, projectId: hit.id, title: hit.title, projectType: hit.projectType, iconUrl: hit.iconUrl };
}

/** The install button of a hit card (German source text). */
export function hitActionLabel(type: string): string {
  if (type === "plugin") return "Download";
  if (type === "modpack") return "Installieren";
  return "Hinzufügen";
}

/**
 * Where an install from the browse page goes: a modpack becomes a new instance, a
 * plugin goes into a server folder, other content goes straight into the bound
 * instance; without one, and for every data pack (it needs a world), the install
 * dialog asks.
 */
export function installRoute(type: string, bound: boolean): "modpack" | "plugin" | "instance" | "dialog" {
  if (type === "modpack") return "modpack";
  if (type === "plugin") return "plugin";
  if (bound && type !== "datapack") return "instance";
  return "dialog";
}
