// Every instance as a card, plus creating a new one and importing an exported one or a
// modpack file.
import { useState } from "react";
import { FileUp, LoaderCircle, PackagePlus, Plus } from "lucide-react";
import { t } from "../i18n";
import { api, openFileDialog } from "../lib/api";
import { errorText } from "../lib/format";
import { runInstanceInstall, showError } from "../lib/live";
import { importModpackFile } from "../lib/modpackFile";
import { createStore, useStore } from "../lib/store";
import { createPresence } from "../lib/mounted";
import type { Instance } from "../lib/types";
import { CreateInstanceDialog } from "../components/CreateInstanceDialog";
import { EmptyInstances } from "../components/EmptyInstances";
import { InstanceGrid } from "../components/InstanceGrid";

// An import keeps running when the page is left; the mark lives as long as the window,
// so coming back cannot start a second import beside it.
const importRunning = createStore(false);
const instancesPage = createPresence();

/** Runs one import at a time; a second request while one runs is ignored. */
async function runImport(work: () => Promise<void>) {
  if (importRunning.get()) return;
  importRunning.set(true);
  try {
    await work();
  } catch (failure) {
    showError(errorText(failure));
  } finally {
    importRunning.set(false);
  }
}

export function InstancesPage({
  instances,
  onOpen,
  onChanged,
}: {
  instances: Instance[];
  onOpen: (id: string) => void;
  onChanged: () => Promise<void>;
}) {
  const [creating, setCreating] = useState(false);
  const importing = useStore(importRunning, importRunning.get);
  instancesPage.useShown();

  function importArchive() {
    return runImport(async () => {
      const path = await openFileDialog({
        multiple: false,
        filters: [{ name: t("QUARRYTIDE-Instanz"), extensions: ["zip"] }],
      });
      if (typeof path !== "string") return;
      const instance = await api.importInstance(path);
      await onChanged();
      // Left meanwhile: the new card is in the list, but the user stays where they went.
      if (instancesPage.shown()) onOpen(instance.id);
    });
  }

  // The back end creates the pack's instance at once (its card appears installing with the
  // list's next reload) and answers once the pack is complete; the page stays on the list.
  // Several packs may install side by side.
  function importModpack() {
    return importModpackFile({
      filterName: "Modpack",
      startText: t("Modpack wird importiert … Fortschritt siehst du an der neuen Instanz."),
      onReady: () => onChanged(),
    });
  }

  async function created(instance: Instance) {
    setCreating(false);
    await onChanged();
    onOpen(instance.id);
    void runInstanceInstall(instance.id, () => void onChanged());
  }

  return (
    <div>
      <header className="mb-7 flex flex-wrap items-end justify-between gap-x-6 gap-y-4">
        <div className="min-w-0">
          <h1 className="text-3xl font-bold tracking-tight">{t("Instanzen")}</h1>
          <p className="mt-1 text-sm text-muted">{t("Jede Instanz hat eigene Mods, Welten und Einstellungen.")}</p>
        </div>
        <div className="flex shrink-0 items-center gap-2">
          <button
            type="button"
            disabled={importing}
            aria-busy={importing}
            onClick={() => void importArchive()}
            className="inline-flex items-center gap-2 rounded-xl border border-line bg-panel px-4 py-2.5 text-sm font-medium text-zinc-200 transition-colors enabled:hover:border-accent/50 enabled:hover:bg-panel-2 disabled:cursor-wait disabled:opacity-60"
          >
            {importing ? <LoaderCircle size={17} className="animate-spin" /> : <FileUp size={17} className="text-muted" />}
            {t("Importieren")}
          </button>
          <button
            type="button"
            title={t(".mrpack von Modrinth oder Modpack-Zip von CurseForge")}
            onClick={() => void importModpack()}
            className="inline-flex items-center gap-2 rounded-xl border border-line bg-panel px-4 py-2.5 text-sm font-medium text-zinc-200 transition-colors hover:border-accent/50 hover:bg-panel-2"
          >
            <PackagePlus size={17} className="text-muted" />
            {t("Modpack-Datei")}
          </button>
          <button
            type="button"
            onClick={() => setCreating(true)}
            className="inline-flex items-center gap-2 rounded-xl bg-accent px-4 py-2.5 text-sm font-semibold text-white shadow-lg shadow-accent/20 transition-colors hover:bg-accent-soft"
          >
            <Plus size={17} />
            {t("Neue Instanz")}
          </button>
        </div>
      </header>

      {instances.length === 0 ? (
        <EmptyInstances action={t("Erste Instanz erstellen")} onAction={() => setCreating(true)} />
      ) : (
        <InstanceGrid instances={instances} onOpen={onOpen} />
      )}

      {creating ? <CreateInstanceDialog
          onClose={() => setCreating(false)}
          onCreated={(instance) => void created(instance)}
          onCreatedAfterClose={() => void onChanged()}
        /> : null}
    </div>
  );
}
