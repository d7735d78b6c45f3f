// The launcher logs of earlier starts (one file per start), and exporting a log.
import { useMemo, useState } from "react";
import { t } from "../i18n";
import { api, saveFileDialog } from "../lib/api";
import { parseSavedLog } from "../lib/consoleLines";
import { errorText, formatDateTime } from "../lib/format";
import { showError } from "../lib/live";
import { useCommandResult } from "../lib/commandResult";
import type { Instance } from "../lib/types";
import { ConsoleView } from "../components/ConsoleView";

/** Asks where to save one of the instance's logs and writes it there. */
async function exportSavedLog(instance: Pick<Instance, "id" | "name">, logName: string) {
  try {
    const dest = await saveFileDialog({
      defaultPath: `${instance.name}-${logName}`,
      filters: [{ name: t("Log"), extensions: ["log", "txt"] }],
    });
    if (dest === null) return;
    await api.exportLog(instance.id, logName, dest);
  } catch (failure) {
    showError(errorText(failure));
  }
}

/** Exports the log of the current or last start. */
export async function exportNewestLog(instance: Pick<Instance, "id" | "name">) {
  try {
    const logs = await api.listLogs(instance.id);
    if (logs.length === 0) {
      showError(t("Es gibt noch kein Log zum Exportieren."));
      return;
    }
    await exportSavedLog(instance, logs[0].name);
  } catch (failure) {
    showError(errorText(failure));
  }
}

/** A log's size as the list shows it: whole kilobytes, rounded. */
function logSizeText(bytes: number): string {
  return `${Math.round(bytes / 1024)} KB`;
}

export function LogHistoryTab({ instance }: { instance: Instance }) {
  const [selected, setSelected] = useState<string | null>(null);
  const instanceId = instance.id;

  const logs =
    useCommandResult(() => api.listLogs(instanceId), [instanceId], {
      keep: true,
      onValue: (list) => setSelected((was) => was ?? list[0]?.name ?? null),
      onError: showError,
    }).value ?? [];
  // Only the answer for the log still selected is shown.
  const text =
    useCommandResult(selected === null ? null : () => api.readLog(instanceId, selected), [instanceId, selected], {
      keep: true,
      onError: showError,
    }).value ?? "";

  const lines = useMemo(() => (text !== "" ? parseSavedLog(text) : []), [text]);

  if (logs.length === 0) {
    return (
      <div className="rounded-2xl border border-dashed border-line py-16 text-center text-sm text-muted">
        {t("Noch keine gespeicherten Logs.")}
      </div>
    );
  }

  return (
    <div className="flex min-h-[360px] flex-1 gap-3">
      <div role="list" aria-label={t("Log-Verlauf")} className="flex w-56 shrink-0 flex-col gap-1 overflow-y-auto">
        {logs.map((log) => {
          const active = log.name === selected;
          return (
            <button
              key={log.name}
              type="button"
              role="listitem"
              aria-current={active ? "true" : undefined}
              title={log.name}
              onClick={() => setSelected(log.name)}
              className={`w-full rounded-lg px-3 py-2 text-left text-sm transition-colors ${
                active ? "bg-accent/15 text-white" : "text-muted hover:bg-panel-2 hover:text-white"
              }`}
            >
              <span className="block font-medium">{formatDateTime(log.modified)}</span>
              <span className="block text-xs opacity-70">{logSizeText(log.size)}</span>
            </button>
          );
        })}
      </div>
      <div className="flex min-w-0 flex-1 flex-col">
        <ConsoleView
          lines={lines}
          revision={lines.length}
          onExport={selected !== null ? () => void exportSavedLog(instance, selected) : undefined}
        />
      </div>
    </div>
  );
}
