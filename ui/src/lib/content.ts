// Names and short forms for platform content: content types, platforms and game
// version lists, shared by every page that shows projects or installed files.
import { t } from "../i18n";
import type { ContentTypeId, PlatformId } from "./types";

export { loaderLabel, loaderOptions } from "./loaders";

/**
 * The content types in the order of the browse page's tabs. The labels are German
 * source texts; `contentTypeLabel` translates them.
 */
export const contentTypes: ReadonlyArray<{ id: ContentTypeId; label: string; plural: string }> = [
  { id: "modpack", label: "Modpack", plural: "Modpacks" },
  { id: "mod", label: "Mod", plural: "Mods" },
  { id: "shader", label: "Shader", plural: "Shader" },
  { id: "resourcepack", label: "Resourcepack", plural: "Resourcepacks" },
  { id: "datapack", label: "Datapack", plural: "Datapacks" },
  { id: "plugin", label: "Plugin", plural: "Plugins" },
];

/** The translated name of a content type; an unknown id comes back as it is. */
export function contentTypeLabel(id: string, plural = false): string {
  const entry = contentTypes.find((type) => type.id === id);
  if (!entry) return id;
  return t(plural ? entry.plural : entry.label);
}

/** Platform names are brand names and stay untranslated. */
export const platformNames: Readonly<Record<PlatformId, string>> = {
  modrinth: "Modrinth",
  curseforge: "CurseForge",
  hangar: "Hangar",
};

export function platformName(id: string): string {
  return (platformNames as Record<string, string>)[id] ?? id;
}

/** "1.20, 1.20.1, 1.20.2" for up to three versions, else "1.20 … 1.21.4 (9)". */
export function gameVersionSummary(versions: readonly string[]): string {
  if (versions.length === 0) return "\u2013";
  if (versions.length <= 3) return versions.join(", ");
  return `${versions[0]} … ${versions[versions.length - 1]} (${versions.length})`;
}
