// The page's translation of back-end messages, as a page opened in English has it.
import { expect, vi } from "vitest";

export async function english(): Promise<(text: string) => string> {
  vi.resetModules();
  vi.stubGlobal("localStorage", { getItem: () => null, setItem: () => {} });
  vi.stubGlobal("navigator", { language: "en-US" });
  vi.stubGlobal("document", { documentElement: { lang: "de" } });
  const i18n = await import("../../src/i18n");
  expect(i18n.currentLanguage()).toBe("en");
  return i18n.translateBackendText;
}
