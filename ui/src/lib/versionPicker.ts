// The choices of the version and loader picker and of the creation dialog, without DOM.
import { t } from "../i18n";
import { loaderLabel } from "./loaders";
import type { LoaderId, LoaderVersion, NewInstance, VersionSummary } from "./types";

/** What the picker edits; an empty mcVersion means none is chosen. */
export interface VersionChoice {
  mcVersion: string;
  loader: LoaderId;
  loaderVersion: string | null;
}

export const maxInstanceNameLength = 64;

/** The value a new creation dialog starts with. */
export const initialChoice: VersionChoice = Object.freeze({ mcVersion: "", loader: "fabric", loaderVersion: null });

/** The version chosen when none is: the first release, else the first entry, else none. */
export function defaultMinecraftVersion(list: VersionSummary[]): string | null {
  return (list.find((entry) => entry.kind === "release") ?? list[0])?.id ?? null;
}

/**
 * The loader version after a list arrived: the current one when the list holds it,
 * else the first stable entry, else the first entry, else none.
 */
export function defaultLoaderVersion(list: LoaderVersion[], current: string | null): string | null {
  if (current !== null && list.some((entry) => entry.id === current)) return current;
  return (list.find((entry) => entry.stable) ?? list[0])?.id ?? null;
}

/** Whether the loader versions must be asked for this choice at all. */
export function needsLoaderVersions(choice: VersionChoice): boolean {
  return choice.loader !== "vanilla" && choice.mcVersion !== "";
}

/** A choice is complete with a game version and, for a mod loader, a loaded and chosen loader version. */
export function isChoiceValid(choice: VersionChoice, loaderLoading: boolean, loaderList: LoaderVersion[]): boolean {
  if (choice.mcVersion === "") return false;
  if (choice.loader === "vanilla") return true;
  return !loaderLoading && loaderList.length > 0 && choice.loaderVersion !== null && choice.loaderVersion !== "";
}

/**
 * Whether a choice stands although its loader versions could not be loaded (offline):
 * only the choice stored with the instance, unchanged, whose loader version was good
 * when it was stored.
 */
export function keepsStoredChoice(choice: VersionChoice, stored: VersionChoice | null, listFailed: boolean): boolean {
  return (
    listFailed &&
    stored !== null &&
    stored.loaderVersion !== null &&
    choice.mcVersion === stored.mcVersion &&
    choice.loader === stored.loader &&
    choice.loaderVersion === stored.loaderVersion
  );
}

/** The drop-down's entries: the chosen version first when the list lacks it, then the list. */
export function versionOptions(list: VersionSummary[], chosen: string): Array<{ id: string; snapshot: boolean }> {
  const options = list.map((entry) => ({ id: entry.id, snapshot: entry.kind === "snapshot" }));
  if (chosen !== "" && !list.some((entry) => entry.id === chosen)) options.unshift({ id: chosen, snapshot: false });
  return options;
}

/** "1.21.4 Fabric", "1.21.4" for vanilla, or the generic name while no version is chosen. */
export function defaultInstanceName(choice: VersionChoice): string {
  if (choice.mcVersion === "") return t("Meine Instanz");
  return choice.loader === "vanilla" ? choice.mcVersion : `${choice.mcVersion} ${loaderLabel(choice.loader)}`;
}

/** What the creation dialog sends: a blank name falls back to the default name. */
export function newInstanceInput(typedName: string, choice: VersionChoice): NewInstance {
  const name = typedName.trim();
  return {
    name: name !== "" ? name : defaultInstanceName(choice),
    mcVersion: choice.mcVersion,
    loader: choice.loader,
    loaderVersion: choice.loader === "vanilla" ? null : choice.loaderVersion,
  };
}
