// Shared modpacks without DOM: the two local maps that tie packs to instances, Base64 of
// a package, sharing an instance and importing a pack, the list's requests, and the line
// a listed pack shows.
import { t } from "../i18n";
import { api } from "./api";
import { loaderLabel } from "./loaders";
import { pathSegment, ServiceError, serviceDownload, serviceRequest, type PackDetails, type PackEntry } from "./service";
import type { Instance } from "./types";

/** Instance id → the id of the pack that instance was shared as. */
export const sharedPacksKey = "quarrytide.sharedPacks";
/** Pack id → the id of the instance made from it. */
export const importedPacksKey = "quarrytide.importedPacks";

export type LocalMap = Readonly<Record<string, string>>;

/**
 * A map kept in local storage; empty when missing, not JSON or not an object. Only text
 * values count, and every key is an own entry, so a key such as "__proto__" or
 * "constructor" (pack ids come from the service) is an ordinary key here.
 */
export function readLocalMap(key: string): LocalMap {
  let parsed: unknown;
  try {
    parsed = JSON.parse(localStorage.getItem(key) ?? "null");
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null || Array.isArray(parsed)) return {};
  return Object.fromEntries(Object.entries(parsed).filter(([, value]) => typeof value === "string"));
}

/** The entry of `id`, read only from the map's own keys. */
export function lookupLocalMap(map: LocalMap, id: string): string | null {
  return Object.hasOwn(map, id) ? map[id] : null;
}

/** Writes the map with one entry replaced; a failing write is ignored. */
export function writeLocalMapEntry(key: string, id: string, value: string) {
  const map = Object.fromEntries([...Object.entries(readLocalMap(key)).filter(([k]) => k !== id), [id, value]]);
  try {
    localStorage.setItem(key, JSON.stringify(map));
  } catch {
    // A full or switched-off storage only costs the link between pack and instance.
  }
}

const base64Chunk = 32768;

/** Standard Base64 (with "=" padding) of a byte buffer, read in chunks of 32768 bytes. */
export function toBase64(bytes: ArrayBuffer | Uint8Array): string {
  const view = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
  let binary = "";
  for (let at = 0; at < view.length; at += base64Chunk)
    binary += String.fromCharCode(...view.subarray(at, at + base64Chunk));
  // One encoding of the whole: chunks encoded apart would pad in the middle.
  return btoa(binary);
}

export type PackScope = "friends" | "public" | "mine";
export type Visibility = PackEntry["visibility"];

/** "von dir · 1.21.1 Fabric · 12 Inhalte · 3× importiert". */
export function packLine(pack: PackEntry, myId: string | null): string {
  const by = pack.owner.id === myId ? t("von dir") : t("von {author}", { author: pack.owner.username });
  return [
    by,
    `${pack.mcVersion} ${loaderLabel(pack.loader)}`,
    t("{n} Inhalte", { n: pack.contentCount ?? 0 }),
    t("{n}× importiert", { n: pack.imports }),
  ].join(" · ");
}

/** The text of an empty list, by scope. */
export function emptyPacksText(scope: PackScope): string {
  return scope === "mine"
    ? t("Du hast noch nichts geteilt. Öffne eine Instanz und klicke auf „Teilen“.")
    : t("Noch keine geteilten Modpacks.");
}

/** The name a share goes out under: the trimmed name, else the instance's own. */
export function shareName(typed: string, instanceName: string): string {
  return typed.trim() || instanceName;
}

/** What `share_build` hands over: the package's list and its configuration archive. */
interface BuiltShare {
  manifest: { skipped?: unknown };
  files: string | null;
}

/** What `share_import` hands over. */
interface ImportedShare {
  instance: Instance;
  warnings?: string[];
}

export interface ShareChoices {
  name: string;
  description: string;
  visibility: Visibility;
  includeConfigs: boolean;
}

/** Refusals of an update after which the pack is created anew. */
const packGoneStatuses = [403, 404, 410];

/**
 * Shares an instance: its package goes to the service as an update of the pack it was
 * shared as before (with `reuse`), or as a new pack when there is none or the service no
 * longer takes the update. Returns the pack and the names of the files left out.
 */
export async function shareInstance(
  instance: Pick<Instance, "id" | "iconUrl">,
  choices: ShareChoices,
  reuse: boolean,
): Promise<{ pack: { id: string; name: string }; skipped: string[] }> {
  const built = (await api.shareBuild(instance.id, choices.includeConfigs)) as BuiltShare;
  const body = {
    name: choices.name,
    description: choices.description,
    visibility: choices.visibility,
    iconUrl: instance.iconUrl ?? null,
    manifest: built.manifest,
    files: built.files ?? null,
  };
  const previous = lookupLocalMap(readLocalMap(sharedPacksKey), instance.id);
  let pack: { id: string; name: string } | null = null;
  if (reuse && previous !== null) {
    try {
      pack = await serviceRequest("PATCH", `/api/packs/${pathSegment(previous)}`, body);
    } catch (failure) {
      if (!(failure instanceof ServiceError && packGoneStatuses.includes(failure.status))) throw failure;
    }
  }
  pack ??= await serviceRequest<{ id: string; name: string }>("POST", "/api/packs", body);
  if (typeof pack?.id !== "string") throw new Error(t("Ungültige Antwort des QUARRYTIDE-Servers."));
  writeLocalMapEntry(sharedPacksKey, instance.id, pack.id);
  const skipped = Array.isArray(built.manifest?.skipped) ? built.manifest.skipped.filter((n) => typeof n === "string") : [];
  return { pack, skipped };
}

/**
 * Makes an instance from a shared pack. Without `force`, the instance made from it before
 * is used again while it still exists. The configuration archive is fetched only when the
 * pack has one, and goes to the back end as it came.
 */
export async function importSharedPack(packId: string, force: boolean): Promise<{ instance: Instance; warnings: string[] }> {
  const segment = pathSegment(packId);
  if (!force) {
    const earlier = lookupLocalMap(readLocalMap(importedPacksKey), packId);
    if (earlier !== null) {
      const found = (await api.listInstances()).find((instance) => instance.id === earlier);
      if (found) return { instance: found, warnings: [] };
    }
  }
  const pack = await serviceRequest<PackDetails>("GET", `/api/packs/${segment}`);
  const files = pack.hasFiles === true ? toBase64(await serviceDownload(`/api/packs/${segment}/files`)) : null;
  const name = typeof pack.name === "string" && pack.name.trim() !== "" ? pack.name : t("Modpack");
  const result = (await api.shareImport(name, pack.manifest, files)) as ImportedShare;
  try {
    await serviceRequest("POST", `/api/packs/${segment}/import`);
  } catch {
    // The count of imports is the service's business; the instance is made.
  }
  writeLocalMapEntry(importedPacksKey, packId, result.instance.id);
  return { instance: result.instance, warnings: result.warnings ?? [] };
}

/** The requests of the shared-modpacks list. */
export const packRequests = {
  list: async (scope: PackScope) => {
    const packs = await serviceRequest<unknown>("GET", `/api/packs?scope=${scope}`);
    return Array.isArray(packs) ? (packs as PackEntry[]) : [];
  },
  setVisibility: (pack: PackEntry) =>
    serviceRequest("PATCH", `/api/packs/${pathSegment(pack.id)}`, {
      visibility: pack.visibility === "public" ? "friends" : "public",
    }),
  remove: (pack: PackEntry) => serviceRequest("DELETE", `/api/packs/${pathSegment(pack.id)}`),
  report: (pack: PackEntry, reason: string) => serviceRequest("POST", `/api/packs/${pathSegment(pack.id)}/report`, { reason }),
};
