// What the skins page works out without the DOM: the layout of a skin texture's front
// view, the crop of a cape, the model (classic or slim) of a texture's pixels, and the
// page's derived state (what the preview shows and which skin is selected).
import type { Skin, SkinProfile, SkinVariant } from "./types";

/** One rectangle of the texture copied into the front view, in texture pixels and view units. */
export interface FrontDraw {
  part: string;
  sx: number;
  sy: number;
  sw: number;
  sh: number;
  /** Target position in units; the target size is the source size in units. */
  dx: number;
  dy: number;
  /** Flipped horizontally inside its target rectangle. */
  mirror: boolean;
}

/** Texture pixels per view unit: the front view is 16 × 32 units, 128 × 256 pixels. */
export const frontUnit = 8;
export const frontWidth = 16 * frontUnit;
export const frontHeight = 32 * frontUnit;

/** Arm width in texture pixels: slim arms are three pixels wide, classic arms four. */
export function armWidth(variant: SkinVariant): number {
  return variant === "slim" ? 3 : 4;
}

/**
 * The rectangles of a front view in drawing order: base layers first, then the outer
 * layers over them. A 64×32 texture (legacy) has one arm and one leg that serve for both
 * sides, mirrored, and no outer layer except the hat.
 */
export function frontDraws(variant: SkinVariant, legacy: boolean): FrontDraw[] {
  const a = armWidth(variant);
  const draw = (part: string, sx: number, sy: number, sw: number, sh: number, dx: number, dy: number, mirror = false) => ({
    part,
    sx,
    sy,
    sw,
    sh,
    dx,
    dy,
    mirror,
  });
  const draws: FrontDraw[] = [
    draw("head", 8, 8, 8, 8, 4, 0),
    draw("body", 20, 20, 8, 12, 4, 8),
    draw("rightArm", 44, 20, a, 12, 4 - a, 8),
    draw("rightLeg", 4, 20, 4, 12, 4, 20),
  ];
  if (legacy) {
    draws.push(draw("leftArm", 44, 20, a, 12, 12, 8, true), draw("leftLeg", 4, 20, 4, 12, 8, 20, true));
  } else {
    draws.push(draw("leftArm", 36, 52, a, 12, 12, 8), draw("leftLeg", 20, 52, 4, 12, 8, 20));
  }
  draws.push(draw("hat", 40, 8, 8, 8, 4, 0));
  if (!legacy) {
    draws.push(
      draw("jacket", 20, 36, 8, 12, 4, 8),
      draw("rightSleeve", 44, 36, a, 12, 4 - a, 8),
      draw("leftSleeve", 52, 52, a, 12, 12, 8),
      draw("rightTrousers", 4, 36, 4, 12, 4, 20),
      draw("leftTrousers", 4, 52, 4, 12, 8, 20),
    );
  }
  return draws;
}

/** Size of a cape's flat view. */
export const capeViewWidth = 80;
export const capeViewHeight = 128;

/** The cape's outer face in a cape texture of the given width: (1, 1, 10, 16) at 64 pixels wide. */
export function capeCrop(textureWidth: number): { sx: number; sy: number; sw: number; sh: number } {
  const s = textureWidth / 64;
  return { sx: s, sy: s, sw: 10 * s, sh: 16 * s };
}

/**
 * Texture areas (x, y, w, h) that a slim skin leaves unused in the base layer of its two
 * arms: the fourth column of the arms' top and bottom faces and of their back face.
 */
export const slimUnusedAreas: ReadonlyArray<readonly [number, number, number, number]> = [
  [50, 16, 2, 4],
  [54, 20, 2, 12],
  [42, 48, 2, 4],
  [46, 52, 2, 12],
];

/**
 * The model of a skin texture from its RGBA pixels: "slim" when it is a 64×64 texture
 * whose unused slim-arm areas are all transparent, or all filled with the same opaque
 * black or white (as some editors fill unused space); otherwise "classic". Textures of
 * the 64×32 layout predate slim arms and are always classic.
 */
export function inferSkinVariant(width: number, height: number, rgba: ArrayLike<number>): SkinVariant {
  if (width !== 64 || height !== 64 || rgba.length < width * height * 4) return "classic";
  let transparent = true;
  let fill: string | null = null;
  let uniformFill = true;
  for (const [x0, y0, w, h] of slimUnusedAreas) {
    for (let y = y0; y < y0 + h; y++) {
      for (let x = x0; x < x0 + w; x++) {
        const i = (y * width + x) * 4;
        const [r, g, b, alpha] = [rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]];
        if (alpha !== 0) transparent = false;
        const key = alpha === 255 && r === g && g === b && (r === 0 || r === 255) ? String(r) : null;
        if (key === null || (fill !== null && fill !== key)) uniformFill = false;
        fill ??= key;
      }
    }
  }
  return transparent || uniformFill ? "slim" : "classic";
}

/** What the preview shows: a library skin or the account's current skin. */
export type SkinSelection = { kind: "current" } | { kind: "library"; id: string };

/** The library skin the selection names, if it is still in the library. */
export function selectedSkin(selection: SkinSelection, library: Skin[]): Skin | null {
  if (selection.kind !== "library") return null;
  return library.find((skin) => skin.id === selection.id) ?? null;
}

/** The active cape's image, or null. */
export function activeCapeImage(profile: SkinProfile | null): string | null {
  return profile?.capes.find((cape) => cape.active)?.dataUrl ?? null;
}

export interface PreviewSource {
  skin: string | null;
  variant: SkinVariant;
  cape: string | null;
}

/**
 * The figure's skin, model and cape. `capeHover` is the cape being pointed at:
 * undefined when none is, null for "no cape".
 */
export function previewSource(
  selected: Skin | null,
  profile: SkinProfile | null,
  capeHover: string | null | undefined,
): PreviewSource {
  return {
    skin: selected?.dataUrl ?? profile?.skin?.dataUrl ?? null,
    variant: selected?.variant ?? profile?.skin?.variant ?? "classic",
    cape: capeHover === undefined ? activeCapeImage(profile) : capeHover,
  };
}

/** Whether the selected library skin is what the account wears. */
export function isCurrentSkin(selected: Skin | null, profile: SkinProfile | null): boolean {
  return selected !== null && profile?.skin != null && profile.skin.libraryId === selected.id;
}

/**
 * The selection after a change: "current" moves to the newest library skin when the
 * account has no skin to show (no account, the default skin, or a failed load) and no
 * profile load is running.
 */
export function automaticSelection(
  selection: SkinSelection,
  profile: SkinProfile | null,
  library: Skin[],
  profileLoading: boolean,
): SkinSelection {
  if (selection.kind !== "current" || profileLoading || library.length === 0) return selection;
  if (profile?.skin) return selection;
  return { kind: "library", id: library[0].id };
}

/** The model line under the preview's name; the same in every language. */
export function variantLine(variant: SkinVariant): string {
  return variant === "slim" ? "Slim (Alex)" : "Classic (Steve)";
}

/** The cache key of a skin's front view. */
export function frontCacheKey(variant: SkinVariant, src: string): string {
  return `${variant}:${src}`;
}

/**
 * Whether a text is an inline PNG image as the back end sends skins and capes. Only such
 * texts are ever drawn, so a malformed record cannot make the page fetch an address.
 */
export function isPngDataUrl(text: unknown): text is string {
  return typeof text === "string" && /^data:image\/png;base64,[A-Za-z0-9+/]*={0,2}$/.test(text);
}
