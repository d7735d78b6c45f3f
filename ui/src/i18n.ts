// Interface languages. The front end is written in German: every text a component
// shows is its German form passed through `t`, which looks it up in the active
// language's dictionary. Each file in ../locales is one language; adding a file adds
// a language without code.
import { createStore, useStore } from "./lib/store";

export interface Language {
  id: string;
  name: string;
  locale: string;
  /** German text (or back-end message) -> translation. */
  texts: Map<string, string>;
  /** Rewrites for back-end messages, applied in order, each to its first match. */
  patterns: Array<[RegExp, string]>;
}

interface LanguageChoice {
  id: string;
  name: string;
}

const sourceLanguage = "de";
const fallbackLanguage = "en";
const languageStorageKey = "quarrytide.lang";

/** The language id of a language file: the last run of [A-Za-z0-9_-] before ".json". */
export function languageIdFromPath(path: string): string | null {
  const match = /([A-Za-z0-9_-]+)\.json$/.exec(path);
  return match ? match[1] : null;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function addTexts(into: Map<string, string>, entries: unknown) {
  if (!isRecord(entries)) return;
  for (const [key, value] of Object.entries(entries)) {
    if (key.startsWith("_")) continue;
    if (typeof value !== "string" || value === "") continue;
    into.set(key, value);
  }
}

function compilePatterns(id: string, pairs: unknown): Array<[RegExp, string]> {
  const out: Array<[RegExp, string]> = [];
  if (!Array.isArray(pairs)) return out;
  for (const pair of pairs) {
    if (!Array.isArray(pair)) continue;
    const [source, replacement] = pair;
    if (typeof source !== "string" || typeof replacement !== "string" || replacement === "") continue;
    try {
      out.push([new RegExp(source), replacement]);
    } catch (error) {
      console.warn(`Language "${id}": rewrite /${source}/ is not a valid expression and is skipped`, error);
    }
  }
  return out;
}

/** Numbers and dates of a language whose locale tag is not valid. */
const fallbackLocale = "en-US";

/**
 * The locale a language formats with: its tag in canonical form, or "en-US" when the tag
 * is not a valid locale (number and date formatting would throw on it).
 */
export function checkedLocale(id: string, tag: string): string {
  try {
    const [canonical] = Intl.getCanonicalLocales(tag);
    if (canonical) return canonical;
  } catch {
    // Reported below.
  }
  console.warn(`Language "${id}": "${tag}" is not a valid locale; numbers and dates use ${fallbackLocale}`);
  return fallbackLocale;
}

function parseLanguage(id: string, file: unknown): Language {
  const data = isRecord(file) ? file : {};
  const meta = isRecord(data._meta) ? data._meta : {};
  const texts = new Map<string, string>();
  // Back-end messages first, so a text of the same key wins.
  addTexts(texts, data._backend);
  addTexts(texts, data);
  return {
    id,
    name: typeof meta.name === "string" && meta.name ? meta.name : id,
    locale: checkedLocale(id, typeof meta.locale === "string" && meta.locale ? meta.locale : id),
    texts,
    patterns: compilePatterns(id, data._patterns),
  };
}

/** Builds the registry from language files keyed by their path. */
export function buildRegistry(files: Record<string, unknown>): Map<string, Language> {
  const registry = new Map<string, Language>();
  for (const [path, file] of Object.entries(files)) {
    const id = languageIdFromPath(path);
    if (id) registry.set(id, parseLanguage(id, file));
  }
  // Further languages show English where they lack a text, and run their own
  // rewrites before the English ones. Merged once here, so a lookup is one map.
  const english = registry.get(fallbackLanguage);
  if (english) {
    for (const language of registry.values()) {
      if (language.id === sourceLanguage || language.id === fallbackLanguage) continue;
      language.texts = new Map([...english.texts, ...language.texts]);
      language.patterns = [...language.patterns, ...english.patterns];
    }
  }
  if (!registry.has(sourceLanguage)) {
    registry.set(sourceLanguage, { id: sourceLanguage, name: "Deutsch", locale: "de-DE", texts: new Map(), patterns: [] });
  }
  return registry;
}

/** The chooser's list: German first, the others by their own name. */
export function buildLanguageList(registry: Map<string, Language>): LanguageChoice[] {
  const others = [...registry.values()]
    .filter((language) => language.id !== sourceLanguage)
    .sort((a, b) => a.name.localeCompare(b.name));
  const german = registry.get(sourceLanguage);
  return [...(german ? [german] : []), ...others].map(({ id, name }) => ({ id, name }));
}

/** The language at start: a stored choice, else the browser language, else English, else German. */
export function detectLanguage(registry: Map<string, Language>, stored: string | null, browserTag: string | null): string {
  if (stored && registry.has(stored)) return stored;
  const tag = (browserTag ?? "").toLowerCase();
  const candidates = [tag, tag.split("-")[0], fallbackLanguage, sourceLanguage];
  return candidates.find((id) => id !== "" && registry.has(id)) ?? sourceLanguage;
}

/** Replaces each {name} by the value of that name; unknown names stay as written. */
export function fillPlaceholders(text: string, values: Record<string, unknown>): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) && values[name] !== undefined ? String(values[name]) : whole,
  );
}

function readStoredLanguage(): string | null {
  try {
    return localStorage.getItem(languageStorageKey);
  } catch {
    return null;
  }
}

function browserLanguage(): string | null {
  return typeof navigator !== "undefined" && typeof navigator.language === "string" ? navigator.language : null;
}

function markDocument(id: string) {
  if (typeof document !== "undefined") document.documentElement.lang = id;
}

const languageFiles = import.meta.glob("../locales/*.json", { eager: true, import: "default" });

const languageRegistry = buildRegistry(languageFiles);
export const languageList: LanguageChoice[] = buildLanguageList(languageRegistry);

const activeLanguage = createStore(
  languageRegistry.get(detectLanguage(languageRegistry, readStoredLanguage(), browserLanguage()))!,
);
markDocument(activeLanguage.get().id);

export function currentLanguage(): string {
  return activeLanguage.get().id;
}

export function currentLocale(): string {
  return activeLanguage.get().locale;
}

/** The active language's form of a German text, with placeholders filled when values are given. */
export function t(text: string, values?: Record<string, unknown>): string {
  const translated = activeLanguage.get().texts.get(text) ?? text;
  return values ? fillPlaceholders(translated, values) : translated;
}

/** Switches the interface language at once and remembers it for the next start. */
export function setLanguage(id: string) {
  const language = languageRegistry.get(id);
  if (!language) return;
  markDocument(id);
  try {
    localStorage.setItem(languageStorageKey, id);
  } catch {
    // The switch still holds for this page.
  }
  activeLanguage.set(language);
}

/** Forgets the stored choice, so the next start picks the language as on a first start. */
export function forgetLanguageChoice() {
  try {
    localStorage.removeItem(languageStorageKey);
  } catch {
    // Nothing was stored then.
  }
}

export const onLanguageChange = activeLanguage.subscribe;

/** How many "prefix: message" levels deep a line is translated. */
const nestedMessageDepth = 4;

function translateLine(language: Language, line: string, depth = 0): string {
  const exact = language.texts.get(line);
  if (exact !== undefined) return exact;
  let out = line;
  for (const [expression, replacement] of language.patterns) out = out.replace(expression, replacement);
  // "Some prefix: message" keeps the (rewritten) prefix and translates the message the
  // same way, so a message that carries another one is translated at every level.
  const colon = out.indexOf(":");
  if (depth < nestedMessageDepth && colon >= 1 && colon <= 40 && out.startsWith(": ", colon)) {
    const rest = out.slice(colon + 2);
    const translated = rest ? translateLine(language, rest, depth + 1) : rest;
    if (translated !== rest) return `${out.slice(0, colon)}: ${translated}`;
  }
  return out;
}

/** A German message of the back end or the online service in the active language. */
export function translateBackendText(text: string): string {
  const language = activeLanguage.get();
  if (language.id === sourceLanguage) return text;
  const whole = language.texts.get(text);
  if (whole !== undefined) return whole;
  return text
    .split("\n")
    .map((line) => translateLine(language, line))
    .join("\n");
}

/** Re-renders the calling component after every language switch; returns `t`. */
export function useT(): typeof t {
  useStore(activeLanguage, currentLanguage);
  return t;
}

/** The active language id; re-renders the calling component after every switch. */
export function useLanguage(): string {
  return useStore(activeLanguage, currentLanguage);
}
