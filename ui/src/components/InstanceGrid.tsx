// One card per instance: icon, name, version and loader, last start and play button.
// A long list draws only the rows in and near the view of the scrolling area around it;
// the grid keeps its full height, so the scroll bar and the scroll position stay true.
import { useLayoutEffect, useRef, useState } from "react";
import { t } from "../i18n";
import { formatDateTime } from "../lib/format";
import { gridWindow, type GridWindow } from "../lib/gridWindow";
import { readLiveState, useLiveRevision } from "../lib/live";
import { loaderLabel } from "../lib/loaders";
import type { Instance } from "../lib/types";
import { ProjectIcon } from "./ProjectIcon";
import { PlayButton } from "./PlayControl";

/** Space between cards, in px (the grid's gap-3). */
const gapPx = 12;
/** Narrowest card, in px (the grid's column minimum). */
const minCardPx = 240;
/** A card's height before one was measured, in px. */
const guessedCardPx = 130;

interface GridLayout {
  columns: number;
  /** Row height plus gap; 0 until measured. */
  stride: number;
  rows: GridWindow;
}

function scrollingAncestor(element: HTMLElement): HTMLElement | null {
  for (let node = element.parentElement; node !== null; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
}

/** Rows to draw before the first measurement: enough to fill a window of this size. */
function firstGuess(count: number): GridLayout {
  const columns = Math.max(1, Math.floor((window.innerWidth + gapPx) / (minCardPx + gapPx)));
  const rows = Math.ceil(count / columns);
  return { columns, stride: 0, rows: gridWindow(rows, 0, 0, 0, Math.ceil(window.innerHeight / guessedCardPx) + 1) };
}

/** Measures the grid and its scrolling area, and follows scrolling and resizing. */
function useGridLayout(count: number) {
  const gridRef = useRef<HTMLDivElement>(null);
  const [layout, setLayout] = useState<GridLayout>(() => firstGuess(count));

  useLayoutEffect(() => {
    const grid = gridRef.current;
    if (grid === null) return;
    const scroller = scrollingAncestor(grid);
    const measure = () => {
      const columns = Math.max(1, getComputedStyle(grid).gridTemplateColumns.split(" ").filter(Boolean).length);
      const card = grid.firstElementChild as HTMLElement | null;
      // Unrounded: a fraction of a pixel per row adds up over a thousand rows.
      const cardHeight = card !== null ? card.getBoundingClientRect().height : 0;
      const stride = cardHeight > 0 ? cardHeight + gapPx : 0;
      const gridTop = grid.getBoundingClientRect().top;
      const viewTop = scroller !== null ? scroller.getBoundingClientRect().top : 0;
      const viewHeight = scroller !== null ? scroller.clientHeight : window.innerHeight;
      const rows = gridWindow(Math.ceil(count / columns), stride, viewTop - gridTop, viewTop - gridTop + viewHeight, 1);
      setLayout((old) =>
        old.columns === columns && old.stride === stride && old.rows.first === rows.first && old.rows.end === rows.end
          ? old
          : { columns, stride, rows },
      );
    };
    measure();
    const target: HTMLElement | Window = scroller ?? window;
    target.addEventListener("scroll", measure, { passive: true });
    const resized = new ResizeObserver(measure);
    resized.observe(grid);
    if (scroller !== null) resized.observe(scroller);
    return () => {
      target.removeEventListener("scroll", measure);
      resized.disconnect();
    };
  }, [count]);

  return { gridRef, layout };
}

export function InstanceGrid({ instances, onOpen }: { instances: Instance[]; onOpen: (id: string) => void }) {
  // One subscription for the whole grid; each card reads its record without one.
  useLiveRevision();
  const { gridRef, layout } = useGridLayout(instances.length);
  const { columns, stride, rows } = layout;
  const totalRows = Math.ceil(instances.length / columns);
  const drawn = instances.slice(rows.first * columns, rows.end * columns);
  // Rows left out keep their room as padding above and below the drawn ones.
  const padding =
    stride > 0 ? { paddingTop: rows.first * stride, paddingBottom: Math.max(0, totalRows - rows.end) * stride } : undefined;
  return (
    <div ref={gridRef} style={padding} className="grid grid-cols-[repeat(auto-fill,minmax(240px,1fr))] gap-3">
      {drawn.map((instance) => {
        const running = readLiveState(instance.id).state === "running";
        const versionLine = `${instance.mcVersion} · ${loaderLabel(instance.loader)}`;
        const lastPlayed = formatDateTime(instance.lastPlayedAt);
        return (
          // The card's own action is a real button laid over the whole card; the play
          // button sits beside it, above it, so neither holds the other.
          <div
            key={instance.id}
            data-testid="instance-card"
            className="group relative flex flex-col gap-4 rounded-2xl border border-line bg-panel p-4 transition-colors hover:border-accent/40 hover:bg-panel-2 has-[[data-card-open]:focus-visible]:border-accent"
          >
            <button
              type="button"
              data-card-open=""
              aria-label={instance.name}
              title={instance.name}
              onClick={() => onOpen(instance.id)}
              className="absolute inset-0 rounded-2xl outline-none"
            />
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
                <p title={instance.name} className="truncate font-semibold text-white">
                  {instance.name}
                </p>
                <p title={versionLine} className="mt-0.5 truncate text-sm text-muted">
                  {versionLine}
                </p>
              </div>
            </div>
            <div className="flex items-center justify-between gap-2">
              <p className="min-w-0 text-xs leading-snug">
                <span className="block text-muted">{t("Zuletzt:")}</span>
                {/* Two lines kept for the date, so it may wrap and every card stays as high as the others. */}
                <span title={lastPlayed} className="line-clamp-2 min-h-[2.75em] break-words text-zinc-300">
                  {lastPlayed}
                </span>
              </p>
              <div className="relative">
                <PlayButton instanceId={instance.id} name={instance.name} size="sm" />
              </div>
            </div>
          </div>
        );
      })}
    </div>
  );
}
