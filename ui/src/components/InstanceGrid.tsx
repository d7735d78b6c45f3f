// One card per instance: icon, name, version and loader, last start and play button.
import { t } from "../i18n";
import { formatDateTime } from "../lib/format";
import { readLiveState, useLiveRevision } from "../lib/live";
import { loaderLabel } from "../lib/loaders";
import type { Instance } from "../lib/types";
import { ProjectIcon } from "./ProjectIcon";
import { PlayButton } from "./PlayControl";

export function InstanceGrid({ instances, onOpen }: { instances: Instance[]; onOpen: (id: string) => void }) {
  // One subscription for the whole grid; each card reads its record without one.
  useLiveRevision();
  return (
    <div className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-3">
      {instances.map((instance) => {
        const running = readLiveState(instance.id).state === "running";
        return (
          <div
            key={instance.id}
            role="button"
            tabIndex={0}
            data-testid="instance-card"
            aria-label={instance.name}
            onClick={() => onOpen(instance.id)}
            onKeyDown={(event) => {
              if (event.target === event.currentTarget && (event.key === "Enter" || event.key === " ")) {
                event.preventDefault();
                onOpen(instance.id);
              }
            }}
            className="group relative flex cursor-pointer flex-col gap-4 rounded-2xl border border-line bg-panel p-4 transition-colors outline-none hover:border-accent/40 hover:bg-panel-2 focus-visible:border-accent"
          >
            {running ? (
              <span
                data-testid="running-dot"
                title={t("Läuft")}
                className="absolute top-3 right-3 h-2.5 w-2.5 rounded-full bg-emerald-400 shadow-[0_0_10px_2px] shadow-emerald-400/60"
              />
            ) : null}
            <div className="flex min-w-0 items-center gap-3 pr-4">
              <ProjectIcon url={instance.iconUrl} title={instance.name} size={44} />
              <div className="min-w-0">
                <p className="truncate font-semibold text-white">{instance.name}</p>
                <p className="mt-0.5 truncate text-sm text-muted">
                  {instance.mcVersion} · {loaderLabel(instance.loader)}
                </p>
              </div>
            </div>
            <div className="flex items-center justify-between gap-2">
              <p className="min-w-0 text-xs leading-snug">
                <span className="block text-muted">{t("Zuletzt:")}</span>
                <span className="block truncate text-zinc-300">{formatDateTime(instance.lastPlayedAt)}</span>
              </p>
              <PlayButton instanceId={instance.id} size="sm" />
            </div>
          </div>
        );
      })}
    </div>
  );
}
