import { describe, expect, it } from "vitest";
import de from "../../locales/de.json";
import enFile from "../../locales/en.json";

const en = enFile as Record<string, unknown>;
const sources = import.meta.glob("../../src/**/*.{ts,tsx}", { query: "?raw", import: "default", eager: true }) as Record<
  string,
  string
>;

const texts = Object.entries(en).filter(([key]) => !key.startsWith("_")) as Array<[string, string]>;
const backend = Object.entries(en._backend as Record<string, string>);
const placeholders = (text: string) => [...text.matchAll(/\{([A-Za-z0-9_]+)\}/g)].map((match) => match[1]).sort();

/** Every German text the sources pass to `t` as a literal. */
function translatedLiterals(): string[] {
  const found = new Set<string>();
  for (const source of Object.values(sources)) {
    for (const match of source.matchAll(/\bt\(\s*("(?:[^"\\\n]|\\.)*")/g)) found.add(JSON.parse(match[1]) as string);
  }
  return [...found].sort();
}

describe("shipped language files", () => {
  it("German is the source language and has no texts", () => {
    expect(de).toEqual({ _meta: { name: "Deutsch", locale: "de-DE" } });
  });

  it("English has its name, locale, 144 rewrites that compile and the back-end messages", () => {
    expect(en._meta).toEqual({ name: "English", locale: "en-US" });
    const patterns = en._patterns as Array<[string, string]>;
    expect(patterns).toHaveLength(144);
    for (const [source, replacement] of patterns) {
      expect(() => new RegExp(source)).not.toThrow();
      expect(replacement).not.toBe("");
    }
    expect(backend).toHaveLength(105);
  });

  it("every text the interface passes to t has an English entry", () => {
    const literals = translatedLiterals();
    expect(literals.length).toBeGreaterThan(30);
    expect(literals.filter((text) => typeof en[text] !== "string")).toEqual([]);
  });

  it("translations keep the placeholders of their keys and use plain quotes", () => {
    for (const [german, english] of [...texts, ...backend]) {
      expect(placeholders(english), german).toEqual(placeholders(german));
      expect(english, german).not.toMatch(/[„“]/);
    }
  });
});
