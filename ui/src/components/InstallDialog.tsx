// Picks the instance (and for a data pack the world) a project goes into, checks that
// the project has a version for it, and installs.
import { useState } from "react";
import { createPortal } from "react-dom";
import { CircleCheck, LoaderCircle, TriangleAlert, X } from "lucide-react";
import { t } from "../i18n";
import { api } from "../lib/api";
import { contentTypeLabel, loaderLabel } from "../lib/content";
import { errorText } from "../lib/format";
import {
  canInstallFromDialog,
  checkVersions,
  dialogVersionId,
  eligibleInstances,
  initialInstanceId,
  installProject,
  instancePlace,
  isLenientType,
  type InstallSubject,
  type VersionCheck,
} from "../lib/install";
import type { ContentVersion, Instance } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { useCommandResult } from "../lib/commandResult";
import { ProjectIcon } from "./ProjectIcon";
import { useModalDialog } from "./keyboard";
import { DialogButton } from "./primitives";

export function InstallDialog({
  subject,
  version,
  instances,
  defaultInstanceId,
  onClose,
  onDone,
}: {
  subject: InstallSubject;
  version: ContentVersion | null;
  instances: Instance[];
  defaultInstanceId: string | null;
  onClose: () => void;
  onDone: () => void;
}) {
  const type = subject.projectType;
  const eligible = eligibleInstances(instances, type);
  const [selectedId, setSelectedId] = useState<string | null>(() => initialInstanceId(eligible, defaultInstanceId));
  const [picked, setPicked] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const mounted = useMounted();
  const dialogRef = useModalDialog(onClose);

  const selected = eligible.find((instance) => instance.id === selectedId) ?? null;

  const matching = useCommandResult(
    selected
      ? () =>
          api.versions(subject.platform, subject.projectId, subject.projectType, {
            gameVersion: selected.mcVersion,
            loader: selected.loader,
          })
      : null,
    // The instance's record matters, not only its id: a changed game version checks again.
    [selected, subject.platform, subject.projectId, subject.projectType, version],
  );
  const check: VersionCheck =
    matching.error !== null
      ? { state: "error", message: matching.error }
      : matching.value !== null
        ? checkVersions(matching.value, version)
        : { state: "loading" };

  const selectedKey = selected?.id ?? null;
  const worlds =
    useCommandResult(type === "datapack" && selectedKey !== null ? () => api.worlds(selectedKey) : null, [type, selectedKey], {
      onValue: (names) => setPicked(names[0] ?? null),
    }).value ?? [];
  // A world of the previous instance is never sent along with this one.
  const world = picked !== null && worlds.includes(picked) ? picked : null;

  const ready = canInstallFromDialog({ type, instanceId: selected?.id ?? null, busy, check, world: type === "datapack" ? world : null });

  async function install() {
    if (!selected) return;
    setBusy(true);
    setError(null);
    try {
      await installProject(
        subject,
        dialogVersionId(version, check),
        { kind: "instance", instanceId: selected.id, world: type === "datapack" ? world : null },
        instancePlace(selected),
      );
      if (mounted()) onDone();
    } catch (failure) {
      if (!mounted()) return;
      setError(errorText(failure));
      setBusy(false);
    }
  }

  const mc = selected?.mcVersion ?? "";
  const loader = selected ? loaderLabel(selected.loader) : "";

  // Drawn into the body, so the page's entrance animation cannot hold it inside the page.
  return createPortal(
    <div
      className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-[8px]"
      onClick={onClose}
      data-testid="install-dialog-layer"
    >
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-label={subject.title}
        tabIndex={-1}
        onClick={(event) => event.stopPropagation()}
        className="w-[520px] max-w-[calc(100vw-32px)] animate-fade-up outline-none rounded-2xl border border-line bg-panel p-6 shadow-2xl"
      >
        <div className="flex items-start gap-3">
          <ProjectIcon url={subject.iconUrl} title={subject.title} size={44} />
          <div className="min-w-0 flex-1">
            <h2 className="truncate text-lg font-bold">{subject.title}</h2>
            <p className="text-sm text-muted">
              {t("{type} installieren", { type: contentTypeLabel(type) })}
              {version ? ` · ${version.versionNumber}` : ""}
            </p>
          </div>
          <button
            type="button"
            title={t("Schließen")}
            aria-label={t("Schließen")}
            onClick={onClose}
            className="rounded-lg p-1.5 text-muted transition-colors hover:bg-panel-2 hover:text-white"
          >
            <X size={18} />
          </button>
        </div>

        <div className="mt-5">
          {eligible.length === 0 ? (
            <p className="rounded-lg border border-amber-500/30 bg-amber-500/10 px-3 py-2.5 text-sm text-amber-200">
              {type === "mod"
                ? t("Du brauchst zuerst eine Instanz mit Mod-Loader (Fabric, Quilt, Forge oder NeoForge).")
                : t("Du brauchst zuerst eine Instanz.")}
            </p>
          ) : (
            <div className="flex flex-col gap-4">
              <div>
                <div className="mb-1.5 text-sm text-zinc-300">{t("Instanz")}</div>
                <div className="flex max-h-56 flex-col gap-1.5 overflow-y-auto pr-1" role="listbox" aria-label={t("Instanz")}>
                  {eligible.map((instance) => (
                    <button
                      key={instance.id}
                      type="button"
                      role="option"
                      aria-selected={instance.id === selectedId}
                      onClick={() => setSelectedId(instance.id)}
                      className={`flex items-center gap-3 rounded-xl border px-3 py-2 text-left transition-colors ${
                        instance.id === selectedId ? "border-accent bg-accent/10" : "border-line hover:bg-panel-2"
                      }`}
                    >
                      <ProjectIcon url={instance.iconUrl} title={instance.name} size={30} />
                      <div className="min-w-0">
                        <div className="truncate text-sm font-medium">{instance.name}</div>
                        <div className="text-xs text-muted">
                          {instance.mcVersion} · {loaderLabel(instance.loader)}
                        </div>
                      </div>
                    </button>
                  ))}
                </div>
              </div>

              {type === "datapack" ? (
                <div>
                  <div className="mb-1.5 text-sm text-zinc-300">{t("Welt")}</div>
                  {worlds.length === 0 ? (
                    <p className="text-sm text-amber-300">{t("Diese Instanz hat noch keine Welt. Starte das Spiel einmal und erstelle eine.")}</p>
                  ) : (
                    <select
                      aria-label={t("Welt")}
                      value={world ?? ""}
                      onChange={(event) => setPicked(event.target.value)}
                      className="h-10 w-full cursor-pointer rounded-lg border border-line bg-base px-3 text-sm text-zinc-100 outline-none focus:border-accent"
                    >
                      {worlds.map((name) => (
                        <option key={name} value={name}>
                          {name}
                        </option>
                      ))}
                    </select>
                  )}
                </div>
              ) : null}

              <div data-testid="install-check" data-state={check.state} className="flex items-start gap-2 text-sm">
                {check.state === "loading" ? (
                  <>
                    <LoaderCircle size={16} className="mt-0.5 shrink-0 animate-spin text-muted" />
                    <span className="text-muted">{t("Prüfe Kompatibilität …")}</span>
                  </>
                ) : check.state === "ok" ? (
                  <>
                    <CircleCheck size={16} className="mt-0.5 shrink-0 text-emerald-400" />
                    <span className="text-emerald-300">
                      {t("Passende Version:")} {check.version.versionNumber}
                    </span>
                  </>
                ) : check.state === "none" ? (
                  <>
                    <TriangleAlert size={16} className="mt-0.5 shrink-0 text-amber-400" />
                    <span className="text-amber-300">
                      {isLenientType(type)
                        ? t("Nicht ausdrücklich für {mc} markiert – die neueste Version wird installiert.", { mc })
                        : version
                          ? t("Diese Version passt nicht zu {mc} / {loader}.", { mc, loader })
                          : t("Keine Version für {mc} / {loader}.", { mc, loader })}
                    </span>
                  </>
                ) : (
                  <span className="text-red-300">{check.message}</span>
                )}
              </div>
            </div>
          )}

          {error !== null ? (
            <p role="alert" className="mt-4 text-sm whitespace-pre-line text-red-300">
              {error}
            </p>
          ) : null}
        </div>

        <div className="mt-6 flex justify-end gap-2">
          <DialogButton look="secondary" onClick={onClose} className="px-5">
            {t("Abbrechen")}
          </DialogButton>
          <DialogButton look="primary" disabled={!ready} onClick={() => void install()} className="inline-flex items-center gap-2 px-5">
            {busy ? <LoaderCircle size={16} className="animate-spin" /> : null}
            {t("Installieren")}
          </DialogButton>
        </div>
      </div>
    </div>,
    document.body,
  );
}
