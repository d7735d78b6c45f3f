import { afterEach, describe, expect, it, vi } from "vitest";
import { buildLanguageList, buildRegistry, detectLanguage, fillPlaceholders, languageIdFromPath } from "../../src/i18n";

afterEach(() => {
  vi.unstubAllGlobals();
});

async function loadI18n({ stored = null, browser = "de-DE", storageFails = false } = {} as {
  stored?: string | null;
  browser?: string;
  storageFails?: boolean;
}) {
  vi.resetModules();
  const storage = new Map<string, string>();
  if (stored !== null) storage.set("quarrytide.lang", stored);
  vi.stubGlobal(
    "localStorage",
    storageFails
      ? {
          getItem: () => {
            throw new Error("storage disabled");
          },
          setItem: () => {
            throw new Error("storage disabled");
          },
        }
      : { getItem: (key: string) => storage.get(key) ?? null, setItem: (key: string, value: string) => storage.set(key, value) },
  );
  vi.stubGlobal("navigator", { language: browser });
  const root = { lang: "de" };
  vi.stubGlobal("document", { documentElement: root });
  const i18n = await import("../../src/i18n");
  return { ...i18n, storage, root };
}

describe("language files", () => {
  it("takes the id from the file name", () => {
    expect(languageIdFromPath("../locales/en.json")).toBe("en");
    expect(languageIdFromPath("../locales/pt-BR.json")).toBe("pt-BR");
    expect(languageIdFromPath("/x/y/zh_Hant.json")).toBe("zh_Hant");
    expect(languageIdFromPath("../locales/readme.txt")).toBeNull();
  });

  it("merges back-end messages and texts, a text winning, and drops what is not a text", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const registry = buildRegistry({
      "../locales/de.json": { _meta: { name: "Deutsch", locale: "de-DE" } },
      "../locales/xx.json": {
        _backend: { Gleich: "from backend", Nur: "backend only", _privat: "no" },
        Gleich: "from texts",
        Leer: "",
        Zahl: 3,
        _notes: "not a text",
        _patterns: [["^a", "b"], ["^c", ""], ["^d"], ["(", "broken"], "nonsense"],
      },
    });
    const xx = registry.get("xx")!;
    expect(Object.fromEntries(xx.texts)).toEqual({ Gleich: "from texts", Nur: "backend only" });
    // No _meta: the id serves as name and locale.
    expect([xx.name, xx.locale]).toEqual(["xx", "xx"]);
    expect(xx.patterns.map(([expression, replacement]) => [expression.source, replacement])).toEqual([["^a", "b"]]);
    expect(warn).toHaveBeenCalledOnce();
    warn.mockRestore();
  });

  it("gives further languages the English texts they lack and runs their rewrites first", () => {
    const registry = buildRegistry({
      "../locales/de.json": {},
      "../locales/en.json": { _patterns: [["^Fehler", "Error"]], Sprache: "Language", Konten: "Accounts" },
      "../locales/fr.json": { _meta: { name: "Français", locale: "fr-FR" }, _patterns: [["^Fehler", "Erreur"]], Sprache: "Langue" },
    });
    const fr = registry.get("fr")!;
    expect(fr.texts.get("Sprache")).toBe("Langue");
    expect(fr.texts.get("Konten")).toBe("Accounts");
    expect(fr.patterns.map(([, replacement]) => replacement)).toEqual(["Erreur", "Error"]);
    // English itself is not touched by the merge.
    expect(registry.get("en")!.texts.get("Sprache")).toBe("Language");
  });

  it("formats with the canonical locale tag, or US English where the tag is not one", () => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const registry = buildRegistry({
      "../locales/de.json": { _meta: { locale: "de-DE" } },
      "../locales/pt_BR.json": { _meta: { name: "Português (Brasil)" }, Startseite: "Início" },
      "../locales/fr.json": { _meta: { locale: "fr-fr" } },
      "../locales/xx.json": { _meta: { locale: "nicht eine Sprache" } },
      "../locales/nl.json": {},
    });
    const locales = Object.fromEntries([...registry.values()].map((language) => [language.id, language.locale]));
    expect(locales).toEqual({ de: "de-DE", pt_BR: "en-US", fr: "fr-FR", xx: "en-US", nl: "nl" });
    // The language keeps its texts.
    expect(registry.get("pt_BR")!.texts.get("Startseite")).toBe("Início");
    expect(warn).toHaveBeenCalledTimes(2);
    warn.mockRestore();
  });

  it("lists German first and the others by their own name", () => {
    const registry = buildRegistry({
      "../locales/en.json": { _meta: { name: "English" } },
      "../locales/de.json": { _meta: { name: "Deutsch" } },
      "../locales/af.json": { _meta: { name: "Afrikaans" } },
      "../locales/pt-BR.json": { _meta: { name: "Português (Brasil)" } },
    });
    expect(buildLanguageList(registry).map((language) => language.name)).toEqual([
      "Deutsch",
      "Afrikaans",
      "English",
      "Português (Brasil)",
    ]);
  });

  it("picks the start language from the stored choice, then the browser tag, then English", () => {
    const registry = buildRegistry({
      "../locales/de.json": {},
      "../locales/en.json": {},
      "../locales/pt-BR.json": { _meta: { name: "Português" } },
    });
    const cases: Array<[string | null, string | null, string]> = [
      [null, "de-AT", "de"],
      [null, "en-GB", "en"],
      [null, "fr-FR", "en"],
      ["en", "de-DE", "en"],
      ["xx", "de-DE", "de"],
      [null, null, "en"],
      // Browser tags are compared in lower case, so an id with capitals is never detected.
      [null, "pt-BR", "en"],
      ["pt-BR", "de-DE", "pt-BR"],
    ];
    for (const [stored, browser, expected] of cases) {
      expect(detectLanguage(registry, stored, browser), `${stored} / ${browser}`).toBe(expected);
    }
  });

  it("fills placeholders and leaves unknown ones as written", () => {
    expect(fillPlaceholders("Seite {page} von {total}", { page: 2 })).toBe("Seite 2 von {total}");
    expect(fillPlaceholders("{n} / {n_2}", { n: 1234.5, n_2: "x" })).toBe("1234.5 / x");
    expect(fillPlaceholders("{nicht-ein-name}", { "nicht-ein-name": 1 })).toBe("{nicht-ein-name}");
  });
});

describe("active language", () => {
  it("starts in the stored language and marks the document", async () => {
    const { currentLanguage, currentLocale, t, root } = await loadI18n({ stored: "en", browser: "de-DE" });
    expect(currentLanguage()).toBe("en");
    expect(currentLocale()).toBe("en-US");
    expect(root.lang).toBe("en");
    expect(t("Sprache")).toBe("Language");
  });

  it("falls back to the browser language when storage cannot be read or holds an unknown id", async () => {
    expect((await loadI18n({ storageFails: true, browser: "en-US" })).currentLanguage()).toBe("en");
    expect((await loadI18n({ stored: "xx", browser: "de-CH" })).currentLanguage()).toBe("de");
  });

  it("does not store a detected language", async () => {
    const { storage, currentLanguage } = await loadI18n({ browser: "en-GB" });
    expect(currentLanguage()).toBe("en");
    expect(storage.has("quarrytide.lang")).toBe(false);
  });

  it("switches at once, stores the choice and calls listeners in the order they were added", async () => {
    const { setLanguage, onLanguageChange, t, storage, root, languageList } = await loadI18n();
    expect(languageList).toEqual([
      { id: "de", name: "Deutsch" },
      { id: "en", name: "English" },
    ]);
    const order: string[] = [];
    onLanguageChange(() => order.push("first"));
    const remove = onLanguageChange(() => order.push("second"));
    expect(t("Sprache")).toBe("Sprache");

    setLanguage("en");
    expect(t("Sprache")).toBe("Language");
    expect(storage.get("quarrytide.lang")).toBe("en");
    expect(root.lang).toBe("en");
    expect(order).toEqual(["first", "second"]);

    remove();
    setLanguage("klingon");
    expect(order).toEqual(["first", "second"]);
    expect(t("Sprache")).toBe("Language");

    setLanguage("de");
    expect(order).toEqual(["first", "second", "first"]);
    expect(storage.get("quarrytide.lang")).toBe("de");
  });

  it("keeps a switch in force when the choice cannot be stored", async () => {
    const { setLanguage, currentLanguage } = await loadI18n({ storageFails: true });
    setLanguage("en");
    expect(currentLanguage()).toBe("en");
  });

  it("translates texts with their placeholders and shows unknown texts in German", async () => {
    const { t, setLanguage } = await loadI18n();
    expect(t("vor {n} Tagen", { n: 3 })).toBe("vor 3 Tagen");
    expect(t("{n} Ergebnisse")).toBe("{n} Ergebnisse");
    expect(t("Gibt es nicht: {x}", { x: 1 })).toBe("Gibt es nicht: 1");
    setLanguage("en");
    expect(t("vor {n} Tagen", { n: 3 })).toBe("3 days ago");
    expect(t("{n} Ergebnisse")).toBe("{n} result(s)");
    expect(t("Seite {page} von {total}", { page: 2 })).toBe("Page 2 of {total}");
    expect(t("Gibt es nicht: {x}", { x: 1 })).toBe("Gibt es nicht: 1");
  });
});

describe("translateBackendText", () => {
  it("returns every text unchanged in German", async () => {
    const { translateBackendText } = await loadI18n();
    const text = "Netzwerkfehler: Die Instanz läuft bereits.\nDatei nicht gefunden.";
    expect(translateBackendText(text)).toBe(text);
  });

  it("translates by entry, rewrite and prefix rule in English", async () => {
    const { translateBackendText: tr, setLanguage } = await loadI18n();
    setLanguage("en");
    const cases: Array<[string, string]> = [
      ["Die Instanz läuft bereits.", "The instance is already running."],
      ["Netzwerkfehler: Die Instanz läuft bereits.", "Network error: The instance is already running."],
      ["Java 21 wird heruntergeladen", "Downloading Java 21"],
      ["Java 17 wird entpackt (3 / 40)", "Extracting Java 17 (3 / 40)"],
      [
        "Modrinth: zu viele Anfragen – bitte kurz warten und erneut versuchen.",
        "Modrinth: too many requests – please wait a moment and try again.",
      ],
      [
        'Abhängigkeit übersprungen: Keine passende Version von "Fabric API" für Minecraft 1.21.1 mit fabric.',
        'Dependency skipped: No compatible version of "Fabric API" for Minecraft 1.21.1 with fabric.',
      ],
      ["Skin ändern fehlgeschlagen (HTTP 502). Bad Gateway", "Change skin failed (HTTP 502). Bad Gateway"],
      ["Skin ändern: zu viele Änderungen in kurzer Zeit. Warte eine Minute und versuche es erneut.", "Change skin: too many changes in a short time. Wait a minute and try again."],
      [
        "Download fehlgeschlagen: mods/a.jar: Prüfsumme stimmt nicht (erwartet ab12, erhalten cd34)",
        "Download failed: mods/a.jar: checksum mismatch (expected ab12, got cd34)",
      ],
      ["Dein Konto ist dauerhaft gesperrt. Grund: Spam", "Your account is banned permanently. Reason: Spam"],
      ['Welt "Meine Welt" nicht gefunden.', 'World "Meine Welt" not found.'],
      [
        "Dateifehler: /proc/self/pagemap hat sich beim Lesen verändert.",
        "File error: /proc/self/pagemap changed while it was read.",
      ],
      // Nothing covers it: stays German.
      ["Etwas völlig Neues ging schief.", "Etwas völlig Neues ging schief."],
    ];
    for (const [german, english] of cases) expect(tr(german)).toBe(english);
  });

  it("translates line by line, and an exact entry is not touched by the rewrites", async () => {
    const { translateBackendText: tr, setLanguage } = await loadI18n();
    setLanguage("en");
    // Rewrite 33 alone would make "Instanz not found."
    expect(tr("Instanz nicht gefunden.\nNetzwerkfehler: Die Instanz läuft nicht.")).toBe(
      "Instance not found.\nNetwork error: The instance is not running.",
    );
    // Rewrites run before the prefix rule looks the rest up, so this comes out partly English.
    expect(tr("Netzwerkfehler: Datei nicht gefunden.")).toBe("Network error: Datei not found.");
  });

  it("applies the prefix rule only to a prefix of 1 to 40 characters followed by a blank", async () => {
    const { translateBackendText: tr, setLanguage } = await loadI18n();
    setLanguage("en");
    const known = "Die Instanz läuft nicht.";
    expect(tr(`${"x".repeat(40)}: ${known}`)).toBe(`${"x".repeat(40)}: The instance is not running.`);
    expect(tr(`${"x".repeat(41)}: ${known}`)).toBe(`${"x".repeat(41)}: ${known}`);
    expect(tr(`Fehler:${known}`)).toBe(`Fehler:${known}`);
    expect(tr(`: ${known}`)).toBe(`: ${known}`);
  });
});
