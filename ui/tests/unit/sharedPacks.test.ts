import { beforeEach, describe, expect, it } from "vitest";
import { setLanguage } from "../../src/i18n";
import {
  emptyPacksText,
  importedPacksKey,
  lookupLocalMap,
  packLine,
  readLocalMap,
  shareName,
  toBase64,
  writeLocalMapEntry,
} from "../../src/lib/sharedPacks";

// The texts are checked in German, the source language.
setLanguage("de");

/** A local storage that can be told to refuse writes. */
function installStorage() {
  const items = new Map<string, string>();
  const storage = {
    full: false,
    getItem: (key: string) => items.get(key) ?? null,
    setItem(key: string, value: string) {
      if (storage.full) throw new DOMException("quota", "QuotaExceededError");
      items.set(key, value);
    },
    removeItem: (key: string) => void items.delete(key),
  };
  Object.defineProperty(globalThis, "localStorage", { value: storage, configurable: true });
  return storage;
}

describe("local maps", () => {
  let storage: ReturnType<typeof installStorage>;
  beforeEach(() => {
    storage = installStorage();
  });

  it("read as empty when missing, corrupt or not an object, and keep only text values", () => {
    for (const stored of [null, "{", "[]", "null", "42", '"text"']) {
      if (stored === null) storage.removeItem(importedPacksKey);
      else storage.setItem(importedPacksKey, stored);
      expect(readLocalMap(importedPacksKey), String(stored)).toEqual({});
    }
    storage.setItem(importedPacksKey, JSON.stringify({ p1: "i1", p2: 7, p3: { id: "i3" } }));
    expect(readLocalMap(importedPacksKey)).toEqual({ p1: "i1" });
  });

  it("overwrite a corrupt entry on the next write and keep the other entries", () => {
    storage.setItem(importedPacksKey, "not json");
    writeLocalMapEntry(importedPacksKey, "p1", "i1");
    writeLocalMapEntry(importedPacksKey, "p2", "i2");
    writeLocalMapEntry(importedPacksKey, "p1", "i3");
    expect(JSON.parse(storage.getItem(importedPacksKey)!)).toEqual({ p2: "i2", p1: "i3" });
  });

  it("treat ids that name object members as ordinary keys", () => {
    // Pack ids come from the service; an inherited member must never look like an entry.
    expect(lookupLocalMap(readLocalMap(importedPacksKey), "constructor")).toBeNull();
    expect(lookupLocalMap(readLocalMap(importedPacksKey), "toString")).toBeNull();
    writeLocalMapEntry(importedPacksKey, "__proto__", "i-proto");
    const map = readLocalMap(importedPacksKey);
    expect(lookupLocalMap(map, "__proto__")).toBe("i-proto");
    expect(Object.getPrototypeOf(map)).toBe(Object.prototype);
    expect(JSON.parse(storage.getItem(importedPacksKey)!)).toEqual(JSON.parse('{"__proto__":"i-proto"}'));
  });

  it("ignore a storage that refuses the write", () => {
    storage.full = true;
    expect(() => writeLocalMapEntry(importedPacksKey, "p1", "i1")).not.toThrow();
    expect(readLocalMap(importedPacksKey)).toEqual({});
  });
});

/** RFC 4648 Base64, written out plainly, to compare against. */
function referenceBase64(bytes: Uint8Array): string {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  let out = "";
  for (let i = 0; i < bytes.length; i += 3) {
    const n = (bytes[i] << 16) | ((bytes[i + 1] ?? 0) << 8) | (bytes[i + 2] ?? 0);
    out += alphabet[(n >> 18) & 63] + alphabet[(n >> 12) & 63];
    out += i + 1 < bytes.length ? alphabet[(n >> 6) & 63] : "=";
    out += i + 2 < bytes.length ? alphabet[n & 63] : "=";
  }
  return out;
}

describe("Base64 of a package", () => {
  it("equals the standard encoding across chunk borders and for every padding", () => {
    for (const size of [0, 1, 2, 3, 32767, 32768, 32769, 65536 + 2, 200_001]) {
      const bytes = new Uint8Array(size);
      for (let i = 0; i < size; i++) bytes[i] = (i * 131 + (i >> 8)) & 0xff;
      expect(toBase64(bytes), `size ${size}`).toBe(referenceBase64(bytes));
      expect(toBase64(bytes.buffer), `buffer of size ${size}`).toBe(referenceBase64(bytes));
    }
  });

  it("reads only the viewed part of a larger buffer", () => {
    const whole = new Uint8Array([1, 2, 3, 4, 5, 6]);
    expect(toBase64(whole.subarray(2, 5))).toBe("AwQF");
  });
});

describe("listed packs", () => {
  const pack = {
    id: "p1",
    name: "Cozy",
    iconUrl: null,
    visibility: "public" as const,
    removed: false,
    owner: { id: "u-alex", username: "Alex" },
    mcVersion: "1.21.1",
    loader: "fabric",
    contentCount: 12,
    imports: 3,
  };

  it("say who shared it, on what, with how much content and how often imported", () => {
    expect(packLine(pack, "u-me")).toBe("von Alex · 1.21.1 Fabric · 12 Inhalte · 3× importiert");
    expect(packLine(pack, "u-alex")).toBe("von dir · 1.21.1 Fabric · 12 Inhalte · 3× importiert");
    expect(packLine({ ...pack, contentCount: undefined as unknown as number }, null)).toBe(
      "von Alex · 1.21.1 Fabric · 0 Inhalte · 3× importiert",
    );
    expect(emptyPacksText("mine")).toBe("Du hast noch nichts geteilt. Öffne eine Instanz und klicke auf „Teilen“.");
    expect(emptyPacksText("public")).toBe("Noch keine geteilten Modpacks.");
  });

  it("share under the trimmed name, or the instance's when blank", () => {
    expect(shareName("  Mein Pack ", "Survival")).toBe("Mein Pack");
    expect(shareName("   ", "Survival")).toBe("Survival");
  });
});
