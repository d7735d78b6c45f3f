// Importing a modpack file from disk (a Modrinth .mrpack or a CurseForge zip) as a new
// instance. The pages that offer it differ in their texts and in what follows.
import { t } from "../i18n";
import { api, openFileDialog } from "./api";
import { errorText } from "./format";
import { warningText } from "./install";
import { showError, showInfo } from "./live";
import type { Instance } from "./types";

export interface ModpackFileImport {
  /** The file dialog's filter name. */
  filterName: string;
  /** The toast once a file is chosen. */
  startText: string;
  /** Once a file is chosen, before the import starts. */
  onStart?: () => void;
  /** The page's end step, after the toast that the pack is ready. */
  onReady: (instance: Instance) => void | Promise<void>;
  /** After an import that started has ended, either way. */
  onSettled?: () => void;
}

/**
 * Asks for the file and imports it: warnings to the error banner, then the ready toast
 * and the page's end step; a failure goes to the error banner. A cancelled dialog does
 * nothing.
 */
export async function importModpackFile(steps: ModpackFileImport): Promise<void> {
  let started = false;
  try {
    const path = await openFileDialog({ multiple: false, filters: [{ name: steps.filterName, extensions: ["mrpack", "zip"] }] });
    if (typeof path !== "string") return;
    started = true;
    steps.onStart?.();
    showInfo(steps.startText);
    const imported = await api.importModpack(path);
    const warnings = warningText(imported.warnings);
    if (warnings !== null) showError(warnings);
    showInfo(t("Modpack \"{name}\" ist bereit.", { name: imported.instance.name }));
    await steps.onReady(imported.instance);
  } catch (failure) {
    showError(errorText(failure));
  } finally {
    if (started) steps.onSettled?.();
  }
}
