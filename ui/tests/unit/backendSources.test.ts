// Every German text the back end's sources can send to the page has an English form:
// the texts are read from the C++ sources themselves, so a new one without an English
// entry fails here by name, wherever it was added.
import { describe, expect, it } from "vitest";
import { english } from "./englishPage";
import { backendTexts, textConstants, tokenize, type BackendText } from "./backendSources";

const sources = import.meta.glob("../../../src/**/*.{cpp,hpp}", { query: "?raw", import: "default", eager: true }) as Record<
  string,
  string
>;

/** Words that mark a written part as German (the sources also hold English library texts). */
const germanWords =
  /[A-Za-zäöüÄÖÜß-]*[äöüÄÖÜß][A-Za-zäöüÄÖÜß-]*|\b(?:nicht|ist|sind|kein|keine|keinen|wurde|wird|werden|für|und|oder|mit|ohne|bei|von|gibt|fehlt|hat|braucht|existiert|bereits|fehlgeschlagen|gefunden|geladen|abgebrochen|beendet|angemeldet|starte|befehl|unbekannte[rs]?|ungültige[rs]?|unlesbar|abrufen|herunterladen|installieren|entpacken|inhalte|konfiguration|auswahl|diese[rs]?|datei|dateien|fehler|zu|ein|eine|einen|der|die|das|den|dem)\b/gi;

function germanWordsOf(parts: string[]): string[] {
  return [...new Set(parts.flatMap((part) => part.match(germanWords) ?? []))];
}

/** The values tried where the back end fills one in: a number, then a word. */
const samples = ["7", "abc"];

/**
 * Texts the back end only sends inside a larger text, with samples of the larger texts
 * as the page receives them; those are checked instead.
 */
const insideLargerTexts = new Map<string, string[]>([
  // The choice a content search was made for, inside "no compatible version".
  ["diese Auswahl", ['Keine passende Version von "Sodium" für diese Auswahl.']],
  ["Minecraft 7 mit 7", ['Keine passende Version von "Sodium" für Minecraft 1.20.1 mit Fabric.']],
  [
    'Keine passende Version von "7" für 7.',
    [
      'Keine passende Version von "Sodium" für Minecraft 1.20.1 mit NeoForge.',
      'Keine passende Version von "Sodium" für Minecraft 1.20.1.',
      'Keine passende Version von "Sodium" für diese Auswahl.',
      'Abhängigkeit übersprungen: Keine passende Version von "Fabric API" für Minecraft 1.20.1 mit Fabric.',
    ],
  ],
]);

/** Texts that never reach the page, and why. */
const notForThePage = new Map<string, string>([
  ["unbekannte Ausnahme", "logged; the call answers the unexpected-failure text"],
  ["7 ist kein gültiges JSON: 7", "config.json is read at start, before the window shows; the failure ends the start"],
  ["Unbekannter Endpunkt: 7", "the endpoints file is read at start, before the window shows; the failure ends the start"],
]);

function untranslated(tr: (text: string) => string, text: string, written: string[]): boolean {
  const out = tr(text);
  if (out === text) return true;
  // Translated means the German words are gone, except for a quoted name or label.
  const german = germanWordsOf(written);
  const left = new Set(out.match(germanWords) ?? []);
  return german.length > 0 && german.every((word) => left.has(word));
}

function scan(sample: string): BackendText[] {
  const constants = textConstants(sources);
  return Object.entries(sources).flatMap(([file, source]) =>
    backendTexts(file.replace(/^(\.\.\/)+/, ""), source, constants, sample),
  );
}

describe("reading the back end's texts from its sources", () => {
  const fixture = `
    #define NOTE "Präprozessor ist kein Text"
    // "Kommentar ist kein Text"
    /* "auch nicht" */
    inline constexpr std::string_view kBusy = "Die Instanz läuft gerade "
                                              "oder wird installiert.";
    core::Status f(int n, const std::string& name) {
      core::log::warn(kTarget, "Protokoll ist nicht für die Seite: {}", n);
      if (n > 1) return core::fail(core::AppError::http(fmt::format("Antwort zu groß: mehr als {} MiB ({})", n, name)));
      if (n > 2) return core::fail(core::AppError::io(name + " ist keine reguläre Datei."));
      if (n > 3) return core::fail(core::AppError::install(std::string(kBusy)));
      emit(app, "[QUARRYTIDE] Spiel beendet (Code " + std::to_string(n) + ")", 'x');
      return core::fail(core::AppError::launch(R"(Roh "zitiert" ist ein Text)"));
    }`;

  it("takes each text-building expression once, with the prefix of its error kind and samples for values", () => {
    const texts = backendTexts("f.cpp", fixture, textConstants({ "f.cpp": fixture }), "7");
    expect(texts.find((text) => text.text.startsWith("Dateifehler"))?.where).toBe("f.cpp:10");
    const found = texts.map((text) => text.text);
    expect(found).toEqual([
      "Die Instanz läuft gerade oder wird installiert.",
      "Netzwerkfehler: Antwort zu groß: mehr als 7 MiB (7)",
      "Dateifehler: 7 ist keine reguläre Datei.",
      "Die Instanz läuft gerade oder wird installiert.",
      "[QUARRYTIDE] Spiel beendet (Code 7)",
      'Roh "zitiert" ist ein Text',
    ]);
  });

  it("reads escapes, character literals and raw strings as the compiler does", () => {
    const texts = tokenize(String.raw`a("x\"y\n", '"', R"END(a)"b)END")`).filter((token) => token.kind === "text");
    expect(texts.map((token) => token.value)).toEqual(['x"y\n', 'a)"b']);
  });

  it("finds the texts of the real sources: error texts, constants, events and the console's own lines", () => {
    const texts = new Set(scan("7").map((text) => text.text));
    expect(texts.size).toBeGreaterThan(1000);
    for (const known of [
      "Netzwerkfehler: HTTP-Client konnte nicht erstellt werden",
      "Die Instanz läuft bereits.",
      "Minecraft-Version 7 nicht gefunden.",
      "Java 7 wird heruntergeladen",
      "[QUARRYTIDE] Spiel beendet (Code 7)",
      'CurseForge hat keine passende Kategorie – nur Modrinth-Ergebnisse.',
    ])
      expect(texts, known).toContain(known);
  });
});

describe("the back end's texts in English", () => {
  it("every German text the back end can send has an English form", async () => {
    const tr = await english();
    const german = scan(samples[0]).filter((text) => germanWordsOf(text.written).length > 0);
    expect(german.length).toBeGreaterThan(200);
    const missing: string[] = [];
    german.forEach((text, index) => {
      if (notForThePage.has(text.text)) return;
      const larger = insideLargerTexts.get(text.text);
      if (larger) {
        for (const whole of larger)
          if (untranslated(tr, whole, [whole])) missing.push(`${text.where}: ${whole} (holds "${text.text}")`);
        return;
      }
      // Another sample may suit a rewrite that expects a word where the first gave a number.
      const withSamples = samples.map((sample, n) => (n === 0 ? text : scanAgain(sample)[index]));
      if (withSamples.every((form) => form && untranslated(tr, form.text, form.written)))
        missing.push(`${text.where}: ${text.text}`);
    });
    expect(missing, "back-end texts without an English entry in ui/locales/en.json").toEqual([]);
  });

  it("the exceptions above still stand in the sources", () => {
    const texts = new Set(scan(samples[0]).map((text) => text.text));
    for (const text of [...insideLargerTexts.keys(), ...notForThePage.keys()]) expect(texts, text).toContain(text);
  });
});

const rescans = new Map<string, BackendText[]>();
/** The same scan with another sample value (the expressions come in the same order). */
function scanAgain(sample: string): BackendText[] {
  let found = rescans.get(sample);
  if (!found) {
    found = scan(sample).filter((text) => germanWordsOf(text.written).length > 0);
    rescans.set(sample, found);
  }
  return found;
}
