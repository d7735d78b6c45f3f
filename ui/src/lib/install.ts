// Installing one platform project: into an instance or a folder, a server plugin into
// a chosen folder, or a modpack as a new instance; and telling the user the outcome.
import { t, translateBackendText } from "../i18n";
import { api, openFileDialog } from "./api";
import { openOutside } from "./opener";
import type { InstallSubject } from "./browse";
import { showError, showInfo } from "./live";
import { ask } from "./questions";
import { isWebAddress } from "./richText";
import type { ContentVersion, ImportResult, Instance, InstallResult, InstallTarget, VersionFilter } from "./types";

export type { InstallSubject } from "./browse";

/** The place name of an instance in messages: its name in double quotation marks. */
export function instancePlace(instance: Pick<Instance, "name">): string {
  return `"${instance.name}"`;
}

/** Warnings of a finished action, translated, one per line; null when there are none. */
export function warningText(warnings: readonly string[]): string | null {
  return warnings.length > 0 ? warnings.map(translateBackendText).join("\n") : null;
}

/**
 * Tells the user what an installation did: a success toast (replaced by the note on
 * blocked files when there are any), the warnings in the error banner, then one
 * question per project that is only available outside the platform.
 */
export async function reportInstallResult(subject: InstallSubject, result: InstallResult, place: string) {
  const dependencies = result.installed.filter((entry) => entry.dependency).length;
  if (result.installed.length > 0) {
    showInfo(
      dependencies === 0
        ? t("\"{title}\" wurde in {where} installiert.", { title: subject.title, where: place })
        : t("\"{title}\" wurde in {where} installiert (inkl. {n} Abhängigkeit(en)).", {
            title: subject.title,
            where: place,
            n: dependencies,
          }),
    );
  }
  if (result.blocked > 0) {
    showInfo(t("{n} Datei(en) müssen manuell von CurseForge geladen werden – siehe Fenster.", { n: result.blocked }), "warning");
  }
  const warnings = warningText(result.warnings);
  if (warnings !== null) showError(warnings);
  for (const link of result.external) {
    const question = t("\"{name}\" gibt es nur außerhalb der Plattform. Download-Seite im Browser öffnen?", { name: link.name });
    if (await ask({ title: link.name, text: question, confirmLabel: t("Im Browser öffnen"), look: "primary" })) {
      // Only web pages leave the window, whatever address a platform names.
      // The next question does not wait for the browser; a failure shows the address to copy.
      if (isWebAddress(link.url)) void openOutside(link.url);
    }
  }
}

export async function installProject(
  subject: InstallSubject,
  versionId: string | null,
  target: InstallTarget,
  place: string,
): Promise<InstallResult> {
  const result = await api.installContent({
    platform: subject.platform,
    projectId: subject.projectId,
    versionId,
    projectType: subject.projectType,
    target,
  });
  await reportInstallResult(subject, result, place);
  return result;
}

/** Asks for a server's plugin folder and installs there; false when no folder was chosen. */
export async function installServerPlugin(subject: InstallSubject, versionId: string | null): Promise<boolean> {
  const folder = await openFileDialog({ directory: true, multiple: false, title: t("Plugin-Ordner deines Servers wählen") });
  if (typeof folder !== "string") return false;
  await installProject(subject, versionId, { kind: "folder", path: folder }, folder);
  return true;
}

/** The version to take when none was chosen: the newest release, else the newest. */
export function preferredVersion(versions: readonly ContentVersion[]): ContentVersion | null {
  return versions.find((version) => version.versionType === "release") ?? versions[0] ?? null;
}

/** Installs a platform modpack as a new instance. */
export async function installModpackProject(
  subject: InstallSubject,
  versionId: string | null,
  filter: VersionFilter,
): Promise<ImportResult> {
  let chosen = versionId;
  if (chosen === null) {
    const version = preferredVersion(await api.versions(subject.platform, subject.projectId, "modpack", filter));
    if (!version) throw t("Keine passende Modpack-Version gefunden. Passe die Filter an oder wähle eine Version.");
    chosen = version.id;
  }
  showInfo(t("\"{title}\" wird installiert … Die neue Instanz erscheint gleich unter Instanzen.", { title: subject.title }));
  const result = await api.installModpack({ platform: subject.platform, projectId: subject.projectId, versionId: chosen });
  const warnings = warningText(result.warnings);
  if (warnings !== null) showError(warnings);
  let ready = t("Modpack \"{name}\" ist bereit.", { name: result.instance.name });
  if (result.blocked > 0) ready += " " + t("{n} Datei(en) müssen noch manuell geladen werden.", { n: result.blocked });
  showInfo(ready, result.blocked > 0 ? "warning" : "success");
  return result;
}

// The install dialog's choices.

/** Instances a project of this type can go into: mods need a mod loader. */
export function eligibleInstances(instances: readonly Instance[], type: string): Instance[] {
  return type === "mod" ? instances.filter((instance) => instance.loader !== "vanilla") : [...instances];
}

/** The instance selected when the dialog opens. */
export function initialInstanceId(eligible: readonly Instance[], defaultId: string | null): string | null {
  if (defaultId !== null && eligible.some((instance) => instance.id === defaultId)) return defaultId;
  return eligible[0]?.id ?? null;
}

export type VersionCheck =
  | { state: "loading" }
  | { state: "ok"; version: ContentVersion }
  | { state: "none" }
  | { state: "error"; message: string };

/**
 * The outcome of the compatibility check, from the versions matching the instance:
 * the chosen version when the list holds it, else (nothing chosen) the preferred one.
 */
export function checkVersions(matching: readonly ContentVersion[], chosen: ContentVersion | null): VersionCheck {
  if (chosen) {
    const found = matching.find((version) => version.id === chosen.id);
    return found ? { state: "ok", version: chosen } : { state: "none" };
  }
  const version = preferredVersion(matching);
  return version ? { state: "ok", version } : { state: "none" };
}

/** Shaders and resource packs often lack game-version marks; they may install anyway. */
export function isLenientType(type: string): boolean {
  return type === "shader" || type === "resourcepack";
}

export function canInstallFromDialog(input: {
  type: string;
  instanceId: string | null;
  busy: boolean;
  check: VersionCheck;
  world: string | null;
}): boolean {
  if (input.instanceId === null || input.busy) return false;
  if (input.type === "datapack" && input.world === null) return false;
  return input.check.state === "ok" || (input.check.state === "none" && isLenientType(input.type));
}

/** The version id the dialog installs: the chosen one, else the one the check found, else none. */
export function dialogVersionId(chosen: ContentVersion | null, check: VersionCheck): string | null {
  if (chosen) return chosen.id;
  return check.state === "ok" ? check.version.id : null;
}
