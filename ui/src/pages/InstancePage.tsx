// One instance: header with its facts and actions, install progress, and the tabs for
// its content, the live console, the saved logs and the settings.
import { useEffect, useState } from "react";
import { ArrowLeft, Copy, FileDown, FolderOpen, RotateCcw, Share2, Trash2, UserPlus } from "lucide-react";
import { t } from "../i18n";
import { api, saveFileDialog } from "../lib/api";
import { revealOutside } from "../lib/opener";
import { errorText, formatDateTime, formatPlayTime } from "../lib/format";
import { runInstanceInstall, showError, useLiveState, useLogRevision } from "../lib/live";
import { loaderLabel } from "../lib/loaders";
import type { Instance } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { ConsoleView } from "../components/ConsoleView";
import { InstallProgress, PlayButton } from "../components/PlayControl";
import { InviteDialog } from "../components/InviteDialog";
import { ConfirmDialog, IconButton, TabButton } from "../components/primitives";
import { ProjectIcon } from "../components/ProjectIcon";
import { ShareDialog } from "../components/ShareDialog";
import { ContentTab } from "./ContentTab";
import { InstanceSettingsTab } from "./InstanceSettingsTab";
import { exportNewestLog, LogHistoryTab } from "./LogHistoryTab";

type InstanceTab = "content" | "console" | "history" | "settings";
const instanceTabs: readonly InstanceTab[] = ["content", "console", "history", "settings"];

function tabLabel(tab: InstanceTab): string {
  switch (tab) {
    case "content":
      return t("Inhalte");
    case "console":
      return t("Konsole");
    case "history":
      return t("Log-Verlauf");
    case "settings":
      return t("Einstellungen");
  }
}

/** The header's info line: version, loader, play time and last start. */
function instanceInfoLine(instance: Instance): string {
  const loader = instance.loaderVersion
    ? `${loaderLabel(instance.loader)} ${instance.loaderVersion}`
    : loaderLabel(instance.loader);
  return `Minecraft ${instance.mcVersion} · ${loader} · ${t("Gespielt:")} ${formatPlayTime(instance.playTimeSecs)} · ${t(
    "Zuletzt:",
  )} ${formatDateTime(instance.lastPlayedAt)}`;
}

/** Runs a header action; a failure goes to the banner and changes nothing else. */
async function guarded(action: () => Promise<unknown>) {
  try {
    await action();
  } catch (failure) {
    showError(errorText(failure));
  }
}

function LiveConsole({ instance }: { instance: Instance }) {
  const { logs } = useLiveState(instance.id);
  // The live list grows in place; the output counter tells every new line.
  const revision = useLogRevision();
  return (
    <div className="flex min-h-[360px] flex-1 flex-col">
      <ConsoleView
        lines={logs}
        revision={revision}
        emptyText={t("Starte das Spiel, um die Ausgabe hier live zu sehen.")}
        onExport={() => void exportNewestLog(instance)}
      />
    </div>
  );
}

export function InstancePage({
  instance,
  onBack,
  onChanged,
  onOpen,
  onBrowse,
  onSignIn,
}: {
  instance: Instance;
  onBack: () => void;
  onChanged: () => Promise<void>;
  onOpen: (id: string) => void;
  onBrowse: (projectType: string) => void;
  onSignIn: () => void;
}) {
  const [tab, setTab] = useState<InstanceTab>("content");
  const [dialog, setDialog] = useState<"share" | "invite" | null>(null);
  const live = useLiveState(instance.id);
  const busy = live.state !== "stopped";
  const mounted = useMounted();

  const duplicate = () =>
    guarded(async () => {
      const copy = await api.duplicateInstance(instance.id);
      await onChanged();
      if (mounted()) onOpen(copy.id);
    });

  const exportArchive = () =>
    guarded(async () => {
      const path = await saveFileDialog({
        defaultPath: `${instance.name}.zip`,
        filters: [{ name: t("QUARRYTIDE-Instanz"), extensions: ["zip"] }],
      });
      if (path === null) return;
      await api.exportInstance(instance.id, path);
    });

  // Asked in a dialog of the page; "Abbrechen" ends it without a message. A game that
  // starts meanwhile ends the question: it does not come back when the game stops.
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  useEffect(() => {
    if (busy) setConfirmingDelete(false);
  }, [busy]);
  const remove = () =>
    guarded(async () => {
      setConfirmingDelete(false);
      await api.deleteInstance(instance.id);
      // The reload below removes this page (its instance is gone), so whether to go back
      // is decided by the user still being here when the deletion answered.
      const stillHere = mounted();
      await onChanged();
      if (stillHere) onBack();
    });

  return (
    <div className="flex min-h-0 flex-1 flex-col">
      <button
        type="button"
        onClick={onBack}
        className="mb-4 inline-flex items-center gap-1.5 self-start text-sm text-muted transition-colors hover:text-white"
      >
        <ArrowLeft size={16} />
        {t("Alle Instanzen")}
      </button>

      <section data-testid="instance-header" className="mb-5 shrink-0 rounded-2xl border border-line bg-panel p-6">
        {/* On narrow windows the actions move below the name instead of squeezing it. */}
        <div className="flex flex-wrap items-center gap-4">
          <ProjectIcon url={instance.iconUrl} title={instance.name} size={56} />
          <div className="min-w-56 flex-1">
            <h1 title={instance.name} className="truncate text-2xl font-bold">
              {instance.name}
            </h1>
            <p data-testid="instance-info" className="mt-1 text-sm leading-relaxed text-muted">
              {instanceInfoLine(instance)}
            </p>
          </div>
          <div className="ml-auto flex shrink-0 items-center gap-3">
            <div className="flex shrink-0 items-center gap-1">
              <IconButton title={t("Ordner öffnen")} onClick={() => void revealOutside(instance.gameDir)}>
                <FolderOpen size={18} />
              </IconButton>
              <IconButton
                title={t("Neu installieren / reparieren")}
                disabled={busy}
                onClick={() => void runInstanceInstall(instance.id, () => void onChanged())}
              >
                <RotateCcw size={18} />
              </IconButton>
              <IconButton title={t("Duplizieren")} disabled={busy} onClick={() => void duplicate()}>
                <Copy size={18} />
              </IconButton>
              <IconButton title={t("Exportieren")} onClick={() => void exportArchive()}>
                <FileDown size={18} />
              </IconButton>
              <IconButton title={t("Löschen")} danger disabled={busy} onClick={() => setConfirmingDelete(true)}>
                <Trash2 size={18} />
              </IconButton>
              <IconButton title={t("Teilen")} onClick={() => setDialog("share")}>
                <Share2 size={18} />
              </IconButton>
            </div>
            <button
              type="button"
              onClick={() => setDialog("invite")}
              className="inline-flex shrink-0 items-center gap-2 rounded-xl border border-line px-4 py-3 text-sm font-semibold transition-colors hover:border-accent hover:bg-accent/10"
            >
              <UserPlus size={17} />
              {t("Freunde einladen")}
            </button>
            <div className="shrink-0">
              <PlayButton instanceId={instance.id} />
            </div>
          </div>
        </div>
        <InstallProgress instanceId={instance.id} />
      </section>

      {dialog === "share" ? <ShareDialog instance={instance} onClose={() => setDialog(null)} onSignIn={onSignIn} /> : null}
      {dialog === "invite" ? <InviteDialog instance={instance} onClose={() => setDialog(null)} onSignIn={onSignIn} /> : null}

      <div className="mb-3 flex shrink-0 gap-1">
        {instanceTabs.map((id) => (
          <TabButton key={id} active={tab === id} onClick={() => setTab(id)}>
            {tabLabel(id)}
          </TabButton>
        ))}
      </div>

      <div data-testid="tab-area" className="flex min-h-0 flex-1 flex-col overflow-y-auto">
        {tab === "content" ? <ContentTab instance={instance} disabled={busy} onBrowse={onBrowse} /> : null}
        {tab === "console" ? <LiveConsole instance={instance} /> : null}
        {tab === "history" ? <LogHistoryTab instance={instance} /> : null}
        {tab === "settings" ? <InstanceSettingsTab instance={instance} disabled={busy} onSaved={onChanged} /> : null}
      </div>

      {confirmingDelete && !busy ? (
        <ConfirmDialog
          title={t("Instanz löschen")}
          question={t("\"{name}\" mit allen Welten, Mods und Einstellungen endgültig löschen?", { name: instance.name })}
          confirmLabel={t("Löschen")}
          onConfirm={() => void remove()}
          onCancel={() => setConfirmingDelete(false)}
        />
      ) : null}
    </div>
  );
}
