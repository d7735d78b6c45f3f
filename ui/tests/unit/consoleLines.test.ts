import { afterEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../src/i18n";
import { lineColour, parseSavedLog, passesLevel, shownLine, visibleLines, type LevelFilter } from "../../src/lib/consoleLines";
import type { LogLine } from "../../src/lib/types";

const line = (text: string, level: LogLine["level"], stream: LogLine["stream"] = "stdout"): LogLine => ({
  line: text,
  level,
  stream,
});

// One line of each kind the filters tell apart.
const sample: LogLine[] = [
  line("debug", "DEBUG"),
  line("info", "INFO"),
  line("warn", "WARN"),
  line("error", "ERROR"),
  line("fatal", "FATAL"),
  line("plain stdout", null),
  line("plain stderr", null, "stderr"),
  line("[QUARRYTIDE] launcher", null, "launcher"),
  line("launcher warning", "WARN", "launcher"),
];

describe("level filter", () => {
  it.each<[LevelFilter, string[]]>([
    ["ALL", sample.map((l) => l.line)],
    ["INFO", ["info", "plain stdout", "[QUARRYTIDE] launcher"]],
    ["WARN", ["warn", "error", "fatal", "launcher warning"]],
    ["ERROR", ["error", "fatal"]],
  ])("%s keeps exactly its lines", (filter, expected) => {
    expect(sample.filter((l) => passesLevel(l, filter)).map((l) => l.line)).toEqual(expected);
  });
});

describe("visibleLines", () => {
  it("searches case-insensitively with the search text trimmed", () => {
    const lines = [
      line("Exception in thread \"main\" java.lang.NullPointerException", null, "stderr"),
      line("[12:00:01] [Render thread/INFO]: no exception here? yes: EXCEPTIONal", "INFO"),
      line("all good", "INFO"),
    ];
    expect(visibleLines(lines, "ALL", "  EXCEPTION ").map((l) => l.line)).toEqual([lines[0].line, lines[1].line]);
    // Filter and search together.
    expect(visibleLines(lines, "INFO", "exception")).toEqual([lines[1]]);
    expect(visibleLines(lines, "ALL", "   ")).toHaveLength(3);
  });

  it("keeps the last 5000 matching lines, oldest first", () => {
    const lines = Array.from({ length: 6000 }, (_, i) => line(`line ${i}`, i % 2 === 0 ? "INFO" : "DEBUG"));
    const all = visibleLines(lines, "ALL", "");
    expect(all).toHaveLength(5000);
    expect(all[0].line).toBe("line 1000");
    expect(all[4999].line).toBe("line 5999");
    // Only 3000 INFO lines exist: all of them, not the INFO lines among the last 5000.
    const info = visibleLines(lines, "INFO", "");
    expect(info).toHaveLength(3000);
    expect(info[0].line).toBe("line 0");
  });
});

describe("lineColour", () => {
  it.each<[LogLine, string]>([
    [line("x", "ERROR", "launcher"), "text-accent-soft"],
    [line("x", "FATAL"), "text-red-400"],
    [line("x", "ERROR", "stderr"), "text-red-400"],
    [line("x", "WARN"), "text-amber-300"],
    [line("x", "DEBUG"), "text-zinc-500"],
    [line("x", "INFO"), "text-zinc-200"],
    [line("x", null, "stderr"), "text-red-300/80"],
    [line("x", null), "text-zinc-300"],
  ])("%o is %s", (l, colour) => {
    expect(lineColour(l)).toBe(colour);
  });
});

describe("parseSavedLog", () => {
  it("reads levels, stack traces and the launcher's own lines", () => {
    const text = [
      "[QUARRYTIDE] Starte Minecraft 1.21.4 mit Java 21",
      "[10:15:02] [Render thread/WARN]: Shader compile took long",
      "[10:15:03] [main/ERROR]: Crash!",
      "[ERROR] plain marker",
      "Exception in thread \"main\" java.lang.IllegalStateException",
      "\tat net.minecraft.Main.main(Main.java:10)",
      "Caused by: java.io.IOException",
      "  at somewhere",
      "[10:15:04] [Server thread/INFO]: Done",
      "[10:15:05] [Worker/DEBUG]: detail",
      "nothing special [WARN",
      "WARN] without an opening mark",
    ].join("\r\n");
    expect(parseSavedLog(text).map((l) => [l.level, l.stream])).toEqual([
      [null, "launcher"],
      ["WARN", "stdout"],
      ["ERROR", "stdout"],
      ["ERROR", "stdout"],
      ["ERROR", "stdout"],
      ["ERROR", "stdout"],
      ["ERROR", "stdout"],
      ["ERROR", "stdout"],
      ["INFO", "stdout"],
      ["DEBUG", "stdout"],
      [null, "stdout"],
      [null, "stdout"],
    ]);
  });

  it("looks for the level marker within the first 160 characters only, and takes the first one", () => {
    const at = (position: number, marker: string) => `${"x".repeat(position)}${marker}`;
    expect(parseSavedLog(at(150, "/WARN]"))[0].level).toBe("WARN");
    expect(parseSavedLog(at(154, "/WARN]"))[0].level).toBe("WARN");
    expect(parseSavedLog(at(155, "/WARN]"))[0].level).toBeNull();
    expect(parseSavedLog(at(170, "[ERROR]"))[0].level).toBeNull();
    expect(parseSavedLog("[main/INFO]: saw [ERROR] later")[0].level).toBe("INFO");
  });

  it("splits at every line feed, keeping the text and a last empty line", () => {
    const lines = parseSavedLog("eins\nzwei\r\n\ndrei\n");
    expect(lines.map((l) => l.line)).toEqual(["eins", "zwei", "", "drei", ""]);
    expect(parseSavedLog("Ungültige Bytes: \uFFFD")[0].line).toBe("Ungültige Bytes: \uFFFD");
  });
});

describe("the launcher's own lines in the page's language", () => {
  afterEach(() => setLanguage("en"));

  const saved = parseSavedLog(
    [
      '[QUARRYTIDE] Starte "Meine Welt" (1.20.1) als Steve',
      "[12:00:00] [Render thread/INFO]: Spiel beendet (Code 0)",
      "[QUARRYTIDE] Spiel beendet (Code 0)",
    ].join("\n"),
  );
  const live = [line("[QUARRYTIDE] Spiel beendet (Code 0)", null, "stdout"), line("[QUARRYTIDE] Spiel beendet (Code 1)", null, "launcher")];

  it.each([
    ["en", ['[QUARRYTIDE] Starting "Meine Welt" (1.20.1) as Steve', "[12:00:00] [Render thread/INFO]: Spiel beendet (Code 0)", "[QUARRYTIDE] Game ended (code 0)"], ["[QUARRYTIDE] Spiel beendet (Code 0)", "[QUARRYTIDE] Game ended (code 1)"]],
    ["de", ['[QUARRYTIDE] Starte "Meine Welt" (1.20.1) als Steve', "[12:00:00] [Render thread/INFO]: Spiel beendet (Code 0)", "[QUARRYTIDE] Spiel beendet (Code 0)"], ["[QUARRYTIDE] Spiel beendet (Code 0)", "[QUARRYTIDE] Spiel beendet (Code 1)"]],
  ])("%s: shown translated, the game's own output (live: its stream) as written", (language, savedShown, liveShown) => {
    setLanguage(language);
    expect(saved.map(shownLine)).toEqual(savedShown);
    expect(live.map(shownLine)).toEqual(liveShown);
    // The log keeps the German text; only the view translates.
    expect(saved[2].line).toBe("[QUARRYTIDE] Spiel beendet (Code 0)");
  });

  it("the search finds a launcher line by the text it shows", () => {
    setLanguage("en");
    expect(visibleLines(saved, "ALL", "game ended").map((l) => l.line)).toEqual(["[QUARRYTIDE] Spiel beendet (Code 0)"]);
    expect(visibleLines(live, "ALL", "game ended").map((l) => l.line)).toEqual(["[QUARRYTIDE] Spiel beendet (Code 1)"]);
  });
});
