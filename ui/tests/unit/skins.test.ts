import { describe, expect, it } from "vitest";
import {
  automaticSelection,
  capeCrop,
  frontDraws,
  inferSkinVariant,
  isCurrentSkin,
  isPngDataUrl,
  previewSource,
  selectedSkin,
  slimUnusedAreas,
  type FrontDraw,
} from "../../src/lib/skins";
import type { Skin, SkinProfile, SkinVariant } from "../../src/lib/types";

/** The front view at one cell per unit: which part covers each unit last. */
function rasterise(draws: FrontDraw[]): string[][] {
  const grid = Array.from({ length: 32 }, () => Array<string>(16).fill("."));
  for (const d of draws) {
    for (let y = d.dy; y < d.dy + d.sh; y++) for (let x = d.dx; x < d.dx + d.sw; x++) grid[y][x] = d.part;
  }
  return grid;
}

/** Columns (in units) that a part covers in the front view. */
function columns(draws: FrontDraw[], part: string): number[] {
  const grid = rasterise(draws.filter((d) => d.part === part));
  return [...new Set(grid.flatMap((row) => row.flatMap((cell, x) => (cell === part ? [x] : []))))].sort((a, b) => a - b);
}

const range = (from: number, to: number) => Array.from({ length: to - from }, (_, i) => from + i);

describe("front view layout", () => {
  it.each([
    ["classic", range(0, 4), range(12, 16)],
    ["slim", range(1, 4), range(12, 15)],
  ] as const)("%s arms sit right beside the body", (variant, right, left) => {
    const draws = frontDraws(variant, false);
    expect(columns(draws, "rightArm")).toEqual(right);
    expect(columns(draws, "leftArm")).toEqual(left);
    expect(columns(draws, "rightSleeve")).toEqual(right);
    expect(columns(draws, "leftSleeve")).toEqual(left);
    expect(columns(draws, "body")).toEqual(range(4, 12));
    expect(columns(draws, "rightLeg")).toEqual(range(4, 8));
    expect(columns(draws, "leftLeg")).toEqual(range(8, 12));
    // Every draw stays inside the 16 × 32 unit view.
    for (const d of draws) {
      expect(d.dx).toBeGreaterThanOrEqual(0);
      expect(d.dx + d.sw).toBeLessThanOrEqual(16);
      expect(d.dy + d.sh).toBeLessThanOrEqual(32);
    }
  });

  it("draws the outer layers after the base layers", () => {
    const parts = frontDraws("classic", false).map((d) => d.part);
    const lastBase = Math.max(...["head", "body", "rightArm", "leftArm", "rightLeg", "leftLeg"].map((p) => parts.indexOf(p)));
    for (const outer of ["hat", "jacket", "rightSleeve", "leftSleeve", "rightTrousers", "leftTrousers"]) {
      expect(parts.indexOf(outer)).toBeGreaterThan(lastBase);
    }
  });

  it("a 64×32 texture mirrors the right limbs for the left and has only the hat as outer layer", () => {
    const draws = frontDraws("classic", true);
    const byPart = Object.fromEntries(draws.map((d) => [d.part, d]));
    expect(draws.map((d) => d.part)).toEqual(["head", "body", "rightArm", "rightLeg", "leftArm", "leftLeg", "hat"]);
    expect(byPart.leftArm).toMatchObject({ sx: 44, sy: 20, dx: 12, mirror: true });
    expect(byPart.leftLeg).toMatchObject({ sx: 4, sy: 20, dx: 8, mirror: true });
    expect(draws.filter((d) => d.mirror).map((d) => d.part)).toEqual(["leftArm", "leftLeg"]);
  });

  it("a modern texture takes the left limbs from their own areas", () => {
    const byPart = Object.fromEntries(frontDraws("slim", false).map((d) => [d.part, d]));
    expect(byPart.leftArm).toMatchObject({ sx: 36, sy: 52, sw: 3, mirror: false });
    expect(byPart.leftLeg).toMatchObject({ sx: 20, sy: 52, mirror: false });
    expect(byPart.leftSleeve).toMatchObject({ sx: 52, sy: 52, sw: 3 });
  });
});

describe("cape crop", () => {
  it.each([
    [64, { sx: 1, sy: 1, sw: 10, sh: 16 }],
    [128, { sx: 2, sy: 2, sw: 20, sh: 32 }],
    [22 * 4, { sx: 1.375, sy: 1.375, sw: 13.75, sh: 22 }],
  ])("width %i", (width, crop) => expect(capeCrop(width)).toEqual(crop));
});

/** A 64×64 texture filled with one opaque colour, then the slim-unused areas painted. */
function texture(unused: (x: number, y: number) => [number, number, number, number] | null, width = 64, height = 64) {
  const px = new Uint8ClampedArray(width * height * 4);
  for (let i = 0; i < px.length; i += 4) px.set([90, 140, 60, 255], i);
  for (const [x0, y0, w, h] of slimUnusedAreas) {
    for (let y = y0; y < y0 + h; y++) {
      for (let x = x0; x < x0 + w; x++) {
        const colour = unused(x, y);
        if (colour) px.set(colour, (y * width + x) * 4);
      }
    }
  }
  return px;
}

describe("model detection", () => {
  it.each([
    ["unused arm areas transparent", () => [0, 0, 0, 0], "slim"],
    ["unused arm areas solid black", () => [0, 0, 0, 255], "slim"],
    ["unused arm areas solid white", () => [255, 255, 255, 255], "slim"],
    ["arms drawn four pixels wide", () => null, "classic"],
    ["one opaque pixel in an unused area", (x: number, y: number) => (x === 55 && y === 31 ? [9, 9, 9, 255] : [0, 0, 0, 0]), "classic"],
    ["black and white mixed", (x: number) => (x % 2 ? [0, 0, 0, 255] : [255, 255, 255, 255]), "classic"],
    ["half transparent black", () => [0, 0, 0, 128], "classic"],
  ] as Array<[string, (x: number, y: number) => [number, number, number, number] | null, SkinVariant]>)(
    "%s",
    (_name, unused, expected) => {
      expect(inferSkinVariant(64, 64, texture(unused))).toBe(expected);
    },
  );

  it("a 64×32 texture is always classic", () => {
    expect(inferSkinVariant(64, 32, new Uint8ClampedArray(64 * 32 * 4))).toBe("classic");
  });

  it("only the left arm transparent is not enough", () => {
    const px = texture((x) => (x < 48 ? [0, 0, 0, 0] : null));
    expect(inferSkinVariant(64, 64, px)).toBe("classic");
  });
});

const skin = (id: string, variant: SkinVariant = "classic"): Skin => ({
  id,
  name: `Skin ${id}`,
  variant,
  sha1: id.padEnd(40, "0"),
  createdAt: 1,
  lastUsedAt: null,
  dataUrl: `data:image/png;base64,${id}`,
});
const profile = (over: Partial<SkinProfile> = {}): SkinProfile => ({
  uuid: "u",
  name: "Spieler",
  skin: { url: "https://x/s", variant: "slim", dataUrl: "data:image/png;base64,current", libraryId: "b" },
  capes: [
    { id: "c1", alias: "Migrator", active: false, dataUrl: "data:c1" },
    { id: "c2", alias: null, active: true, dataUrl: "data:c2" },
  ],
  ...over,
});

describe("page state", () => {
  const library = [skin("a", "slim"), skin("b")];

  it("a selection of a skin that is gone selects nothing", () => {
    expect(selectedSkin({ kind: "library", id: "b" }, library)?.id).toBe("b");
    expect(selectedSkin({ kind: "library", id: "gone" }, library)).toBeNull();
    expect(selectedSkin({ kind: "current" }, library)).toBeNull();
  });

  it("the preview takes the selected skin, else the account's, and the cape pointed at", () => {
    const p = profile();
    expect(previewSource(library[0], p, undefined)).toEqual({ skin: library[0].dataUrl, variant: "slim", cape: "data:c2" });
    expect(previewSource(null, p, "data:c1")).toEqual({ skin: "data:image/png;base64,current", variant: "slim", cape: "data:c1" });
    expect(previewSource(null, p, null).cape).toBeNull();
    expect(previewSource(null, null, undefined)).toEqual({ skin: null, variant: "classic", cape: null });
    expect(previewSource(null, profile({ skin: null, capes: [] }), undefined)).toEqual({ skin: null, variant: "classic", cape: null });
  });

  it("the selected skin is current only when the account wears that library skin", () => {
    expect(isCurrentSkin(library[1], profile())).toBe(true);
    expect(isCurrentSkin(library[0], profile())).toBe(false);
    expect(isCurrentSkin(library[1], profile({ skin: null }))).toBe(false);
    expect(isCurrentSkin(null, profile())).toBe(false);
    expect(isCurrentSkin(library[1], null)).toBe(false);
  });

  it.each([
    ["no account", { kind: "current" }, null, library, false, { kind: "library", id: "a" }],
    ["default skin", { kind: "current" }, profile({ skin: null }), library, false, { kind: "library", id: "a" }],
    ["account with a skin", { kind: "current" }, profile(), library, false, { kind: "current" }],
    ["profile still loading", { kind: "current" }, null, library, true, { kind: "current" }],
    ["empty library", { kind: "current" }, null, [], false, { kind: "current" }],
    ["library skin chosen", { kind: "library", id: "b" }, null, library, false, { kind: "library", id: "b" }],
  ] as const)("automatic selection: %s", (_name, selection, p, lib, loading, expected) => {
    expect(automaticSelection(selection, p, [...lib], loading)).toEqual(expected);
  });
});

describe("image sources", () => {
  it.each([
    ["data:image/png;base64,iVBORw0KGgo=", true],
    ["data:image/png;base64,", true],
    ["https://textures.example/skin.png", false],
    ["http://textures.example/skin.png", false],
    ["javascript:alert(1)", false],
    ["data:image/svg+xml;base64,PHN2Zz4=", false],
    ["data:text/html;base64,PHNjcmlwdD4=", false],
    ["data:image/png;base64,AAAA\"onerror=alert(1)", false],
    [null, false],
  ])("%s", (text, ok) => expect(isPngDataUrl(text)).toBe(ok));
});
