// Files a platform will not hand to launchers: the player downloads them in the
// browser, the back end finds them in the Downloads folder (or takes a file picked by
// hand) and reports each one with a new "blocked-files" list. The window opens by
// itself when the first batch arrives and can be sent to the corner as a button.
import { useId, useState } from "react";
import { createPortal } from "react-dom";
import { CircleCheck, ExternalLink, FolderSearch, LoaderCircle } from "lucide-react";
import { t } from "../i18n";
import { api, openFileDialog } from "../lib/api";
import { openOutside } from "../lib/opener";
import { errorText } from "../lib/format";
import { useBlockedBatches } from "../lib/live";
import {
  batchProgress,
  downloadPageUrl,
  hasOpenFile,
  pendingFiles,
  pickDialogOptions,
  shownBatches,
} from "../lib/manualDownloads";
import type { BlockedBatch, BlockedFile } from "../lib/types";
import { useMounted } from "../lib/mounted";
import { useModalDialog } from "./keyboard";

/** Opens the file's page in the system's browser; when that fails, the address is shown to copy. */
function openDownloadPage(file: BlockedFile) {
  const url = downloadPageUrl(file);
  if (url !== null) void openOutside(url);
}

/** Drops a batch; the window changes only with the back end's next list. */
function dismiss(batchId: string) {
  api.blockedDismiss(batchId).catch(() => {});
}

/**
 * Lets the player pick the downloaded file by hand. A refusal (wrong checksum, missing
 * file) is returned as text for the row: the window dims the page, so the error banner
 * behind it would go unseen.
 */
async function pickFile(batchId: string, file: BlockedFile): Promise<string | null> {
  try {
    const path = await openFileDialog(pickDialogOptions(file));
    if (typeof path !== "string") return null;
    await api.blockedPick(batchId, file.fileId, path);
    return null;
  } catch (failure) {
    return errorText(failure);
  }
}

function FileRow({ batchId, file }: { batchId: string; file: BlockedFile }) {
  const [pickError, setPickError] = useState<string | null>(null);
  const mounted = useMounted();

  async function pick() {
    setPickError(null);
    const failure = await pickFile(batchId, file);
    if (mounted()) setPickError(failure);
  }

  return (
    <li data-testid="blocked-file" className="rounded-xl border border-line bg-base/60 px-3 py-2.5">
      <div className="flex items-center gap-3">
        {file.resolved ? (
          <CircleCheck size={18} aria-label={t("Erledigt")} className="shrink-0 text-emerald-400" />
        ) : (
          <LoaderCircle size={18} aria-label={t("Ausstehend")} className="shrink-0 animate-spin text-orange-400" />
        )}
        <div className="min-w-0 flex-1">
          <p className="truncate text-sm font-medium">{file.title}</p>
          <p className="truncate font-mono text-xs text-muted">{file.fileName}</p>
        </div>
        {file.resolved ? null : (
          <>
            <button
              type="button"
              title={t("Datei für {name} selbst auswählen", { name: file.title })}
              aria-label={t("Datei für {name} selbst auswählen", { name: file.title })}
              onClick={() => void pick()}
              className="shrink-0 rounded-lg p-2 text-muted transition-colors hover:bg-panel-2 hover:text-white"
            >
              <FolderSearch size={16} />
            </button>
            <button
              type="button"
              aria-label={t("{name} herunterladen", { name: file.title })}
              onClick={() => openDownloadPage(file)}
              className="inline-flex shrink-0 items-center gap-1.5 rounded-lg bg-orange-500 px-3 py-1.5 text-xs font-semibold text-white transition-colors hover:bg-orange-400"
            >
              <ExternalLink size={14} />
              {t("Herunterladen")}
            </button>
          </>
        )}
      </div>
      {pickError !== null && !file.resolved ? (
        <p data-testid="pick-error" aria-live="polite" className="mt-1.5 text-xs whitespace-pre-line text-red-400">
          {pickError}
        </p>
      ) : null}
    </li>
  );
}

function BatchSection({ batch }: { batch: BlockedBatch }) {
  const { done, total } = batchProgress(batch);
  return (
    <section data-testid="blocked-batch" className="flex flex-col gap-2">
      <div className="flex items-baseline justify-between gap-3">
        <h3 className="min-w-0 truncate font-semibold">{batch.title}</h3>
        <span className="shrink-0 text-xs text-muted">{t("{done} / {total} erledigt", { done, total })}</span>
      </div>
      <ul className="flex flex-col gap-1.5">
        {batch.files.map((file) => (
          <FileRow key={file.fileId} batchId={batch.id} file={file} />
        ))}
      </ul>
      {hasOpenFile(batch) ? (
        <button
          type="button"
          onClick={() => dismiss(batch.id)}
          className="self-start text-xs text-muted underline-offset-2 transition-colors hover:text-red-400 hover:underline"
        >
          {t("Diese Liste verwerfen (fehlende Dateien bleiben fehlend)")}
        </button>
      ) : null}
    </section>
  );
}

export function ManualDownloadsWindow() {
  const batches = shownBatches(useBlockedBatches());
  // Kept for the life of the window, also while no batch is waiting.
  const [minimized, setMinimized] = useState(false);
  const titleId = useId();
  // No Escape: there is no close button, the files are still needed.
  const dialogRef = useModalDialog();
  if (batches.length === 0) return null;
  const pending = pendingFiles(batches);

  if (minimized) {
    return (
      <button
        type="button"
        data-testid="manual-downloads-button"
        onClick={() => setMinimized(false)}
        className="fixed right-5 bottom-5 z-40 inline-flex animate-fade-up items-center gap-2 rounded-xl border border-orange-500/50 bg-panel px-4 py-3 text-sm font-medium shadow-2xl transition-colors hover:bg-panel-2"
      >
        {pending > 0 ? (
          <>
            <LoaderCircle size={17} className="animate-spin text-orange-400" />
            {t("{n} CurseForge-Datei(en) ausstehend", { n: pending })}
          </>
        ) : (
          <>
            <CircleCheck size={17} className="text-emerald-400" />
            {t("Manuelle Downloads erledigt")}
          </>
        )}
      </button>
    );
  }

  // Drawn into the body after whatever dialog is open, so a window that opens by itself
  // comes on top of it. A click beside the window does nothing: the files are still needed.
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/60 backdrop-blur-[8px]">
      <div
        ref={dialogRef}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        data-testid="manual-downloads"
        className="flex max-h-[85vh] outline-none w-[640px] max-w-[calc(100vw-32px)] animate-fade-up flex-col rounded-2xl border border-line bg-panel p-6 shadow-2xl"
      >
        <h2 id={titleId} className="text-[20px] font-bold">
          {t("Manuelle Downloads von CurseForge")}
        </h2>
        <p className="mt-2 text-sm leading-relaxed text-muted">
          {t(
            "Die Autoren dieser Dateien erlauben keinen Download über andere Launcher. Klicke auf „Herunterladen“, lade die Datei im Browser in deinen Downloads-Ordner – QUARRYTIDE erkennt sie automatisch, prüft sie und kopiert sie an die richtige Stelle.",
          )}
        </p>
        <div className="mt-5 flex min-h-0 flex-1 flex-col gap-5 overflow-y-auto pr-1">
          {batches.map((batch) => (
            <BatchSection key={batch.id} batch={batch} />
          ))}
        </div>
        <div className="mt-5 flex justify-end gap-2">
          <button
            type="button"
            onClick={() => setMinimized(true)}
            className="rounded-xl border border-line px-4 py-2.5 text-sm font-medium transition-colors hover:bg-panel-2"
          >
            {t("Im Hintergrund weiter")}
          </button>
          {pending === 0 ? (
            <button
              type="button"
              onClick={() => batches.forEach((batch) => dismiss(batch.id))}
              className="rounded-xl bg-accent px-5 py-2.5 text-sm font-semibold text-white transition-colors hover:bg-accent-soft"
            >
              {t("Fertig")}
            </button>
          ) : null}
        </div>
      </div>
    </div>,
    document.body,
  );
}
