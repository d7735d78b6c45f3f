// Game output as the console shows it: level filters, the visible window, colours,
// and reading a saved launcher log back into lines.
import { translateBackendText } from "../i18n";
import type { LogLine } from "./types";

export type LevelFilter = "ALL" | "INFO" | "WARN" | "ERROR";

/** The filter buttons in display order. */
export const levelFilters: readonly LevelFilter[] = ["ALL", "INFO", "WARN", "ERROR"];

const levelRank: Record<NonNullable<LogLine["level"]>, number> = {
  DEBUG: 0,
  INFO: 1,
  WARN: 2,
  ERROR: 3,
  FATAL: 4,
};

/** The most lines the viewer puts on the page: the last ones that match. */
const visibleLineLimit = 5000;

export function passesLevel(line: LogLine, filter: LevelFilter): boolean {
  switch (filter) {
    case "ALL":
      return true;
    case "INFO":
      return line.level === null ? line.stream !== "stderr" : line.level === "INFO";
    case "WARN":
      return line.level !== null && levelRank[line.level] >= 2;
    case "ERROR":
      return line.level !== null && levelRank[line.level] >= 3;
  }
}

/**
 * A line as the viewer shows it: the game's output as written, the launcher's own lines
 * (its start and end notes) in the page's language. The log file keeps them in German.
 */
export function shownLine(line: LogLine): string {
  return line.stream === "launcher" ? translateBackendText(line.line) : line.line;
}

/** The lines the viewer shows: those passing the filter and the search (in the shown text), at most the last 5000. */
export function visibleLines(lines: readonly LogLine[], filter: LevelFilter, search: string): LogLine[] {
  const needle = search.trim().toLowerCase();
  const out: LogLine[] = [];
  // Walk from the end, so a full live log costs no more than the window it fills.
  for (let i = lines.length - 1; i >= 0 && out.length < visibleLineLimit; i--) {
    const line = lines[i];
    if (!passesLevel(line, filter)) continue;
    if (needle !== "" && !shownLine(line).toLowerCase().includes(needle)) continue;
    out.push(line);
  }
  return out.reverse();
}

export function lineColour(line: LogLine): string {
  if (line.stream === "launcher") return "text-accent-soft";
  switch (line.level) {
    case "FATAL":
    case "ERROR":
      return "text-red-400";
    case "WARN":
      return "text-amber-300";
    case "DEBUG":
      return "text-zinc-500";
    case "INFO":
      return "text-zinc-200";
    default:
      return line.stream === "stderr" ? "text-red-300/80" : "text-zinc-300";
  }
}

const levelMarker = /[[/](FATAL|ERROR|WARN|INFO|DEBUG)\]/;
const stackTraceLine = /^\s*(at |Caused by:|Exception in thread)/;
/** How far into a line the level marker is looked for. */
const levelSearchLength = 160;
const launcherLinePrefix = "[QUARRYTIDE]";

/** Reads a saved launcher log: one line per line feed, level and stream guessed from the text. */
export function parseSavedLog(text: string): LogLine[] {
  return text.split(/\r?\n/).map((line) => {
    const marker = levelMarker.exec(line.slice(0, levelSearchLength));
    let level: LogLine["level"] = marker ? (marker[1] as LogLine["level"]) : null;
    if (level === null && stackTraceLine.test(line)) level = "ERROR";
    return { line, level, stream: line.startsWith(launcherLinePrefix) ? "launcher" : "stdout" };
  });
}
