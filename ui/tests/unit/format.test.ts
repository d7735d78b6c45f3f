import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

async function loadFormat(language: "de" | "en") {
  vi.resetModules();
  vi.stubGlobal("navigator", { language: "de-DE" });
  const i18n = await import("../../src/i18n");
  i18n.setLanguage(language);
  return import("../../src/lib/format");
}

describe("formatCount", () => {
  it("writes counts in the active language", async () => {
    const de = await loadFormat("de");
    expect([9999, 10000, 12345, 999_499, 999_999, 1_000_000, 1_234_567].map(de.formatCount)).toEqual([
      "9.999",
      "10 Tsd.",
      "12 Tsd.",
      "999 Tsd.",
      "1000 Tsd.",
      // The platform's compact notation puts a no-break space before the unit.
      "1\u00a0Mio.",
      "1,2\u00a0Mio.",
    ]);
    const en = await loadFormat("en");
    expect([0, 9999, 10000, 12345, 1_234_567].map(en.formatCount)).toEqual(["0", "9,999", "10K", "12K", "1.2M"]);
  });
});

describe("number and size texts", () => {
  it("formatDecimal keeps exactly one fraction digit", async () => {
    expect((await loadFormat("de")).formatDecimal(1.5)).toBe("1,5");
    expect((await loadFormat("en")).formatDecimal(2)).toBe("2.0");
  });

  it("formatSize switches from whole kilobytes to megabytes at 1 MiB", async () => {
    const { formatSize } = await loadFormat("de");
    expect([0, 511, 1536, 1_048_575, 1_048_576, 5_400_000].map(formatSize)).toEqual([
      "1 KB",
      "1 KB",
      "2 KB",
      "1024 KB",
      "1,0 MB",
      "5,1 MB",
    ]);
  });

  it("formatPlayTime shows hours and minutes, minutes, or a dash", async () => {
    const { formatPlayTime } = await loadFormat("en");
    expect([0, 59, 60, 3599, 3600, 7260].map(formatPlayTime)).toEqual(["–", "–", "1 min", "59 min", "1 h 0 min", "2 h 1 min"]);
  });
});

describe("times", () => {
  beforeEach(() => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-06-15T12:00:00Z"));
  });

  const hoursAgo = (hours: number) => new Date(Date.now() - hours * 3_600_000).toISOString();

  it("formatAgo counts whole days", async () => {
    const de = await loadFormat("de");
    expect(de.formatAgo("")).toBe("–");
    expect(de.formatAgo(null)).toBe("–");
    expect(de.formatAgo("kein Datum")).toBe("–");
    expect(de.formatAgo(hoursAgo(23))).toBe("heute");
    expect(de.formatAgo(hoursAgo(-5))).toBe("heute");
    expect(de.formatAgo(hoursAgo(47))).toBe("gestern");
    expect(de.formatAgo(hoursAgo(29 * 24))).toBe("vor 29 Tagen");
    expect(de.formatAgo(hoursAgo(59 * 24))).toBe("vor 1 Mon.");
    expect(de.formatAgo(hoursAgo(364 * 24))).toBe("vor 12 Mon.");
    expect(de.formatAgo(hoursAgo(400 * 24))).toBe("vor 1 J.");
    const en = await loadFormat("en");
    expect(en.formatAgo(hoursAgo(3 * 24))).toBe("3 days ago");
    expect(en.formatAgo(hoursAgo(47))).toBe("yesterday");
  });

  it("formatDateTime shows local date and time, or the word for never", async () => {
    const moment = new Date(2024, 2, 5, 14, 7).getTime() / 1000;
    const de = await loadFormat("de");
    expect(de.formatDateTime(moment)).toBe("05.03.2024, 14:07");
    expect(de.formatDateTime(0)).toBe("nie");
    expect(de.formatDateTime(null)).toBe("nie");
    const en = await loadFormat("en");
    expect(en.formatDateTime(moment)).toBe("03/05/2024, 02:07 PM");
    expect(en.formatDateTime(undefined)).toBe("never");
  });
});

describe("errorText and avatarUrl", () => {
  it("turns any failure into a message in the active language", async () => {
    const de = await loadFormat("de");
    expect(de.errorText("Die Instanz läuft bereits.")).toBe("Die Instanz läuft bereits.");
    expect(de.errorText({ message: "x" })).toBe("Unbekannter Fehler");
    const en = await loadFormat("en");
    expect(en.errorText("Die Instanz läuft bereits.")).toBe("The instance is already running.");
    expect(en.errorText(new Error("Netzwerkfehler: timeout"))).toBe("Network error: timeout");
    expect(en.errorText("Nie gehörte Meldung.")).toBe("Nie gehörte Meldung.");
    expect(en.errorText(undefined)).toBe("Unknown error");
    expect(en.errorText({ message: "x" })).toBe("Unknown error");
  });

  it("addresses a player's head by uuid and size", async () => {
    const { avatarUrl } = await loadFormat("de");
    expect(avatarUrl("069a79f444e94726a5befca90e38aaf5")).toMatch(/^https:\/\/[^/]+\/avatar\/069a79f444e94726a5befca90e38aaf5\/64$/);
    expect(avatarUrl("069a79f444e94726a5befca90e38aaf5", 40)).toMatch(/\/avatar\/069a79f444e94726a5befca90e38aaf5\/40$/);
  });
});
