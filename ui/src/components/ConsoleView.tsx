// The viewer for game output, live or saved: level filter, search, the last 5000
// matching lines, colours, following the end, copying and exporting.
import { useLayoutEffect, useMemo, useRef, useState } from "react";
import { Check, Copy, Download, Search } from "lucide-react";
import { t } from "../i18n";
import { levelFilters, lineColour, visibleLines, type LevelFilter } from "../lib/consoleLines";
import type { LogLine } from "../lib/types";

/** How close to the bottom the view must be to keep following new lines. */
const followDistancePx = 40;
const copiedMarkMs = 1500;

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

  // The live list grows in place, so the revision is what tells a change.
  const visible = useMemo(() => visibleLines(lines, filter, search), [lines, revision, filter, search]);

  useLayoutEffect(() => {
    const box = scrollBox.current;
    if (box && follow.current) box.scrollTop = box.scrollHeight;
  }, [visible]);

  function onScroll() {
    const box = scrollBox.current;
    if (!box) return;
    follow.current = box.scrollHeight - box.scrollTop - box.clientHeight < followDistancePx;
  }

  async function copyVisible() {
    try {
      await navigator.clipboard.writeText(visible.map((line) => line.line).join("\n"));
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
      <div className="flex items-center gap-2 border-b border-line bg-panel px-3 py-2">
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
        <label className="ml-2 flex min-w-0 flex-1 items-center gap-2 rounded-md border border-line bg-base px-2.5 py-1.5 focus-within:border-accent">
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
        className="min-h-0 flex-1 overflow-y-auto px-3 py-2 font-mono text-[12px] leading-[1.55] select-text"
      >
        {visible.length === 0 ? (
          <p className="py-10 text-center font-sans text-sm text-muted">{emptyText ?? t("Noch keine Ausgabe.")}</p>
        ) : (
          visible.map((line) => (
            <div key={keyOf(line)} className={`min-h-[1.55em] whitespace-pre-wrap [overflow-wrap:anywhere] ${lineColour(line)}`}>
              {line.line}
            </div>
          ))
        )}
      </div>
    </div>
  );
}
