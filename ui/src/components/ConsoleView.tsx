// The viewer for game output, live or saved: level filter, search, the last 5000
// matching lines, colours, following the end, copying and exporting. Only the rows
// in sight (and some room around them) are on the page; two spacers stand in for the
// rest, so a flood of lines costs a frame no more than a few screens of rows.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { Check, Copy, Download, Search } from "lucide-react";
import { t, useLanguage } from "../i18n";
import { levelFilters, lineColour, shownLine, visibleLines, type LevelFilter } from "../lib/consoleLines";
import { estimateRowHeight, isAtEnd, rowAt, rowOffsets, rowWindow } from "../lib/consoleWindow";
import type { LogLine } from "../lib/types";

const copiedMarkMs = 1500;
// The scroll box's look in pixels, as its classes give it: 12 px monospace text with a
// line height of 1.55, 12 px by 8 px inner spacing. A monospace character is about
// 0.6 of the font size wide; that only guides the estimate of rows not drawn yet.
const rowLineHeight = 12 * 1.55;
const charWidth = 12 * 0.6;
const sidePadding = 12;
/** Rows drawn beyond the view, above and below, at least this many pixels' worth. */
const minOverscan = 200;

function filterLabel(filter: LevelFilter): string {
  switch (filter) {
    case "ALL":
      return t("Alle");
    case "INFO":
      return t("Info");
    case "WARN":
      return t("Warnungen");
    case "ERROR":
      return t("Fehler");
  }
}

// Stable keys per line object: when the window slides, React moves nothing but the
// lines that enter and leave.
const lineKeys = new WeakMap<LogLine, number>();
let nextLineKey = 1;
function keyOf(line: LogLine): number {
  let key = lineKeys.get(line);
  if (key === undefined) {
    key = nextLineKey++;
    lineKeys.set(line, key);
  }
  return key;
}

const toolButton =
  "shrink-0 rounded-md p-1.5 text-muted transition-colors hover:bg-panel-2 hover:text-white disabled:opacity-40";

export function ConsoleView({
  lines,
  revision,
  onExport,
  emptyText,
}: {
  lines: readonly LogLine[];
  revision: number;
  onExport?: () => void;
  emptyText?: string;
}) {
  const [filter, setFilter] = useState<LevelFilter>("ALL");
  const [search, setSearch] = useState("");
  const [copied, setCopied] = useState(false);
  const follow = useRef(true);
  const scrollBox = useRef<HTMLDivElement>(null);
  const [scrollTop, setScrollTop] = useState(0);
  const [size, setSize] = useState({ width: 0, height: 0 });
  // Heights of drawn rows per line object, good for one box width; a new width starts
  // over. `measured` changes whenever a height was learnt, to lay out the rows anew.
  const heights = useRef(new WeakMap<LogLine, number>());
  const [measured, setMeasured] = useState(0);
  // The row at the top of the view and how far into it the view starts: where the
  // view stays while lines come and go above it and the user is not following.
  const anchor = useRef<{ line: LogLine; into: number } | null>(null);
  const laidOut = useRef<{ offsets: Float64Array; height: number } | null>(null);

  // The launcher's own lines show (and are searched) in the page's language.
  const language = useLanguage();
  // The live list grows in place, so the revision is what tells a change.
  const visible = useMemo(() => visibleLines(lines, filter, search), [lines, revision, filter, search, language]);

  const charsPerRow = Math.max(1, Math.floor((size.width - 2 * sidePadding) / charWidth));
  const offsets = useMemo(
    () =>
      rowOffsets(
        visible.length,
        (i) => heights.current.get(visible[i]) ?? estimateRowHeight(visible[i].line, charsPerRow, rowLineHeight),
      ),
    // `measured` stands for the heights learnt since.
    [visible, charsPerRow, measured],
  );
  const drawn = rowWindow(offsets, scrollTop, size.height, Math.max(minOverscan, size.height), follow.current);

  useLayoutEffect(() => {
    const box = scrollBox.current;
    if (!box) return;
    const take = () => {
      const width = box.clientWidth;
      const height = box.clientHeight;
      setSize((old) => {
        if (old.width === width && old.height === height) return old;
        if (old.width !== width) heights.current = new WeakMap();
        return { width, height };
      });
    };
    take();
    const observer = new ResizeObserver(take);
    observer.observe(box);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(() => {
    const box = scrollBox.current;
    if (!box) return;
    // Learn the heights of the rows just drawn; a row off its estimate lays out again.
    let learnt = false;
    // The rows sit between the two spacers that stand for the rows not drawn.
    const rows = box.children;
    if (visible.length > 0) {
      for (let i = 0; i + 1 < rows.length - 1 && drawn.first + i < drawn.end; i++) {
        const line = visible[drawn.first + i];
        const height = rows[i + 1].getBoundingClientRect().height;
        if (height > 0 && heights.current.get(line) !== height) {
          heights.current.set(line, height);
          learnt = true;
        }
      }
    }
    // The rows' places changed (new lines, learnt heights, another size): keep the end
    // in sight while following, else the same line at the top of the view.
    const before = laidOut.current;
    if (!before || before.offsets !== offsets || before.height !== size.height) {
      laidOut.current = { offsets, height: size.height };
      if (follow.current) {
        box.scrollTop = box.scrollHeight;
      } else if (anchor.current) {
        const index = visible.indexOf(anchor.current.line);
        if (index !== -1) {
          const top = offsets[index] + anchor.current.into;
          if (Math.abs(box.scrollTop - top) >= 1) box.scrollTop = top;
        }
      }
      setScrollTop(box.scrollTop);
    }
    if (!follow.current) noteAnchor(box.scrollTop);
    if (learnt) setMeasured((n) => n + 1);
  });

  function noteAnchor(top: number) {
    const index = rowAt(offsets, top);
    anchor.current = index === -1 ? null : { line: visible[index], into: top - offsets[index] };
  }

  function onScroll() {
    const box = scrollBox.current;
    if (!box) return;
    follow.current = isAtEnd(box.scrollHeight, box.scrollTop, box.clientHeight);
    noteAnchor(box.scrollTop);
    setScrollTop(box.scrollTop);
  }

  async function copyVisible() {
    try {
      await navigator.clipboard.writeText(visible.map(shownLine).join("\n"));
    } catch {
      // A refused clipboard write (or none at all) changes nothing.
      return;
    }
    setCopied(true);
    setTimeout(() => setCopied(false), copiedMarkMs);
  }

  return (
    <div
      data-testid="console"
      className="flex h-full min-h-0 flex-1 flex-col overflow-hidden rounded-2xl border border-line bg-[#07070a]"
    >
      {/* In a narrow box the search moves to a line of its own rather than shrinking. */}
      <div className="flex flex-wrap items-center gap-2 border-b border-line bg-panel px-3 py-2">
        <div role="group" aria-label={t("Filter")} className="flex shrink-0 gap-1">
          {levelFilters.map((id) => (
            <button
              key={id}
              type="button"
              aria-pressed={filter === id}
              onClick={() => setFilter(id)}
              className={`rounded-md px-2.5 py-1 text-xs font-medium transition-colors ${
                filter === id ? "bg-accent/20 text-white" : "text-muted hover:text-white"
              }`}
            >
              {filterLabel(id)}
            </button>
          ))}
        </div>
        <label className="flex min-w-40 flex-1 items-center gap-2 rounded-md border border-line bg-base px-2.5 py-1.5 focus-within:border-accent">
          <Search size={13} className="shrink-0 text-muted" />
          <input
            type="search"
            value={search}
            placeholder={t("Suchen …")}
            aria-label={t("Suchen …")}
            onChange={(event) => setSearch(event.target.value)}
            className="min-w-0 flex-1 bg-transparent text-xs text-zinc-100 outline-none placeholder:text-muted"
          />
        </label>
        <button
          type="button"
          title={t("Sichtbare Zeilen kopieren")}
          aria-label={t("Sichtbare Zeilen kopieren")}
          onClick={() => void copyVisible()}
          className={toolButton}
        >
          {copied ? <Check size={15} className="text-emerald-400" /> : <Copy size={15} />}
        </button>
        {onExport ? (
          <button type="button" title={t("Log exportieren")} aria-label={t("Log exportieren")} onClick={onExport} className={toolButton}>
            <Download size={15} />
          </button>
        ) : null}
      </div>
      <div
        ref={scrollBox}
        onScroll={onScroll}
        data-testid="console-lines"
        className="min-h-0 flex-1 overflow-y-auto px-3 py-2 font-mono text-[12px] leading-[1.55] select-text [overflow-anchor:none]"
      >
        {visible.length === 0 ? (
          <p className="py-10 text-center font-sans text-sm text-muted">{emptyText ?? t("Noch keine Ausgabe.")}</p>
        ) : (
          <>
            <span aria-hidden="true" className="block" style={{ height: drawn.before }} />
            {visible.slice(drawn.first, drawn.end).map((line) => (
              <div key={keyOf(line)} className={`min-h-[1.55em] whitespace-pre-wrap [overflow-wrap:anywhere] ${lineColour(line)}`}>
                {shownLine(line)}
              </div>
            ))}
            <span aria-hidden="true" className="block" style={{ height: drawn.after }} />
          </>
        )}
      </div>
    </div>
  );
}
