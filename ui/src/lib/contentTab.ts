// What the content tab of an instance derives from its list of installed content:
// the type filters with their counts, the entries that pass the filters, where
// "discover" and "add file" lead, and the map of available updates.
import { t } from "../i18n";
import type { DialogOptions } from "./bridge";
import { contentTypeLabel } from "./content";
import type { ContentEntry, UpdateInfo } from "./types";

export type ContentFilter = "all" | "mod" | "resourcepack" | "shader" | "datapack";

/** The type filters in the order the tab shows them. */
export const contentFilters: readonly ContentFilter[] = ["all", "mod", "resourcepack", "shader", "datapack"];

export function contentFilterLabel(filter: ContentFilter): string {
  return filter === "all" ? t("Alle") : contentTypeLabel(filter, true);
}

/** Entries per filter: all of them for "all", else those of the filter's type. */
export function filterCounts(entries: readonly ContentEntry[] | null): Record<ContentFilter, number> {
  const counts: Record<ContentFilter, number> = { all: 0, mod: 0, resourcepack: 0, shader: 0, datapack: 0 };
  for (const entry of entries ?? []) {
    counts.all += 1;
    const type = entry.projectType as ContentFilter;
    if (type !== "all" && contentFilters.includes(type)) counts[type] += 1;
  }
  return counts;
}

/**
 * The entries of the filter's type whose title or file name holds the query (trimmed,
 * letter case ignored), in the order the back end listed them.
 */
export function visibleEntries(entries: readonly ContentEntry[], filter: ContentFilter, query: string): ContentEntry[] {
  const needle = query.trim().toLowerCase();
  return entries.filter(
    (entry) =>
      (filter === "all" || entry.projectType === filter) &&
      (needle === "" ||
        (entry.title ?? "").toLowerCase().includes(needle) ||
        entry.fileName.toLowerCase().includes(needle)),
  );
}

/** What the entry is called in the list: its title, else its file name. */
export function entryName(entry: ContentEntry): string {
  return entry.title ?? entry.fileName;
}

/** The content type the browse page looks for: without a type filter, what the loader can use. */
export function browseType(filter: ContentFilter, loader: string): string {
  if (filter !== "all") return filter;
  return loader === "vanilla" ? "resourcepack" : "mod";
}

export type LocalContentType = "mod" | "resourcepack" | "shader";

/**
 * The folder local files are copied into: mods for all. Data packs belong to worlds and
 * come through discovery, so that filter adds no file (null).
 */
export function localAddType(filter: ContentFilter): LocalContentType | null {
  if (filter === "datapack") return null;
  return filter === "all" ? "mod" : filter;
}

/** The open dialog for local files of that type: several at once, jar for mods, zip else. */
export function localAddDialog(type: LocalContentType): DialogOptions {
  const plural = contentTypeLabel(type, true);
  return {
    multiple: true,
    title: t("{type} hinzufügen", { type: plural }),
    filters: [{ name: plural, extensions: type === "mod" ? ["jar"] : ["zip"] }],
  };
}

/** The paths a multiple-choice open dialog returned, none when it was cancelled. */
export function chosenPaths(answer: string | string[] | null): string[] {
  if (answer === null) return [];
  return Array.isArray(answer) ? answer : [answer];
}

export type UpdateMap = ReadonlyMap<string, UpdateInfo>;

/** The updates of a check keyed by the entry's path, in the order of the check. */
export function updateMap(updates: readonly UpdateInfo[]): UpdateMap {
  return new Map(updates.map((update) => [update.path, update]));
}

/** A copy of the map without the update of that path. */
export function withoutUpdate(updates: UpdateMap | null, path: string): UpdateMap | null {
  if (updates === null || !updates.has(path)) return updates;
  const rest = new Map(updates);
  rest.delete(path);
  return rest;
}

/** "installed → new" for an update's button; "?" when the installed version is unknown. */
export function updateTooltip(update: UpdateInfo): string {
  return `${update.currentVersion ?? "?"} → ${update.newVersionName}`;
}
