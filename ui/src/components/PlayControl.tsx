// The one button that starts, shows and stops an instance's game, and the progress of
// its installation. Both read the instance's live record and keep no state.
import type { MouseEvent } from "react";
import { LoaderCircle, Play, Square } from "lucide-react";
import { t, translateBackendText } from "../i18n";
import { startInstance, stopInstance, useLiveState } from "../lib/live";

const sizes = {
  lg: { box: "px-6 py-3", icon: 17 },
  sm: { box: "px-3 py-2 text-sm", icon: 14 },
};

/**
 * Starts or stops the instance. `name`, where the button stands in a list of instances,
 * names it after its instance ("Survival spielen").
 */
export function PlayButton({ instanceId, name, size = "lg" }: { instanceId?: string; name?: string; size?: "lg" | "sm" }) {
  const { state } = useLiveState(instanceId ?? null);
  const look = sizes[size];
  const base = `inline-flex shrink-0 items-center justify-center gap-2 rounded-xl font-semibold whitespace-nowrap text-white transition-colors duration-150 ${look.box}`;

  function act(event: MouseEvent, action: (id: string) => Promise<void>) {
    // A card around the button must not open the instance.
    event.stopPropagation();
    if (instanceId !== undefined) void action(instanceId);
  }

  if (state === "running") {
    return (
      <button
        type="button"
        data-state="running"
        aria-label={name !== undefined ? t("{name} beenden", { name }) : undefined}
        onClick={(event) => act(event, stopInstance)}
        className={`${base} bg-red-500/90 shadow-lg shadow-red-500/15 hover:bg-red-500`}
      >
        <Square size={look.icon} fill="currentColor" />
        {t("Beenden")}
      </button>
    );
  }
  if (state === "installing" || state === "launching") {
    return (
      <button
        type="button"
        disabled
        data-state={state}
        onClick={(event) => event.stopPropagation()}
        className={`${base} cursor-wait bg-accent/50`}
      >
        <LoaderCircle size={look.icon} className="animate-spin" />
        {state === "installing" ? t("Wird vorbereitet") : t("Startet")}
      </button>
    );
  }
  return (
    <button
      type="button"
      data-state="stopped"
      aria-label={name !== undefined ? t("{name} spielen", { name }) : undefined}
      onClick={(event) => act(event, (id) => startInstance(id))}
      className={`${base} bg-accent shadow-lg shadow-accent/20 hover:bg-accent-soft`}
    >
      <Play size={look.icon} fill="currentColor" />
      {t("Spielen")}
    </button>
  );
}

/** The percentage of an installation, or null when its total is unknown. */
function progressPercent(done: number, total: number): number | null {
  return total > 0 ? Math.round((done / total) * 100) : null;
}

export function InstallProgress({ instanceId }: { instanceId: string }) {
  const { state, progress } = useLiveState(instanceId);
  if (state !== "installing" || progress === null) return null;
  const percent = progressPercent(progress.done, progress.total);
  return (
    <div data-testid="install-progress" className="mt-5 animate-fade-up">
      <div className="mb-2 flex items-center justify-between gap-4 text-sm text-muted">
        <span title={translateBackendText(progress.stage)} className="min-w-0 truncate">
          {translateBackendText(progress.stage)}
        </span>
        {percent !== null ? (
          <span className="shrink-0 font-mono text-xs tabular-nums">
            {progress.done} / {progress.total} ({percent} %)
          </span>
        ) : null}
      </div>
      <div className="h-1.5 overflow-hidden rounded-full bg-line">
        {percent !== null ? (
          <div className="h-full rounded-full bg-accent transition-all duration-150" style={{ width: `${percent}%` }} />
        ) : (
          <div className="h-full w-1/3 animate-pulse rounded-full bg-accent" />
        )}
      </div>
    </div>
  );
}
