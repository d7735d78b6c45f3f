// Skin and cape textures for the skins page tests, written as real PNG files.
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(data.length, 0);
  head.write(type, 4, "ascii");
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
  return Buffer.concat([head, data, crc]);
}

/** A PNG data URL of an RGBA image; `pixel(x, y)` answers [r, g, b, a]. */
export function pngDataUrl(width, height, pixel) {
  const rows = Buffer.alloc((width * 4 + 1) * height);
  for (let y = 0; y < height; y++) {
    const row = y * (width * 4 + 1);
    for (let x = 0; x < width; x++) rows.set(pixel(x, y), row + 1 + x * 4);
  }
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(rows)),
    chunk("IEND", Buffer.alloc(0)),
  ]);
  return `data:image/png;base64,${png.toString("base64")}`;
}

const inside = (x, y, [x0, y0, w, h]) => x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;

/** Parts of the base layer of a 64×64 skin; everything else stays transparent. */
const baseAreas = [
  [0, 0, 32, 16], // head
  [0, 16, 56, 16], // right leg, body, right arm
  [16, 48, 32, 16], // left leg, left arm
];
/** What a slim skin leaves unused in its arms. */
const slimGaps = [
  [50, 16, 2, 4],
  [54, 20, 2, 12],
  [42, 48, 2, 4],
  [46, 52, 2, 12],
];

export const magenta = [255, 0, 255, 255];
export const lime = [40, 220, 60, 255];

/**
 * A skin whose body front is `bodyColour` and whose other parts are a plain blue; a slim
 * one leaves the fourth arm columns transparent, a classic one fills them.
 */
export function skinTexture({ bodyColour = magenta, slim = false } = {}) {
  return pngDataUrl(64, 64, (x, y) => {
    if (slim && slimGaps.some((area) => inside(x, y, area))) return [0, 0, 0, 0];
    if (inside(x, y, [20, 20, 8, 12])) return bodyColour;
    if (inside(x, y, [8, 8, 8, 8])) return [200, 150, 110, 255];
    if (baseAreas.some((area) => inside(x, y, area))) return [40, 70, 160, 255];
    return [0, 0, 0, 0];
  });
}

/** A 64×32 cape texture whose outer face is `colour`. */
export function capeTexture(colour) {
  return pngDataUrl(64, 32, (x, y) => (inside(x, y, [1, 1, 10, 16]) ? colour : [30, 30, 30, 255]));
}

export function skin(fields) {
  return {
    id: "0f3c1d6a9b2e4f5a8c7d6e5f4a3b2c1d",
    name: "Magenta",
    variant: "classic",
    sha1: "1".repeat(40),
    createdAt: 1_700_000_000,
    lastUsedAt: null,
    dataUrl: skinTexture(),
    ...fields,
  };
}

export const library = [
  skin({}),
  skin({
    id: "7a1b2c3d4e5f60718293a4b5c6d7e8f9",
    name: "Waldläuferin",
    variant: "slim",
    sha1: "2".repeat(40),
    dataUrl: skinTexture({ bodyColour: lime, slim: true }),
  }),
  skin({ id: "aa00bb11cc22dd33ee44ff5566778899", name: "Ritter", sha1: "3".repeat(40), dataUrl: skinTexture({ bodyColour: [230, 200, 30, 255] }) }),
];

export const redCape = capeTexture([200, 20, 20, 255]);
export const blueCape = capeTexture([20, 60, 220, 255]);

export function skinProfile(fields) {
  return {
    uuid: "069a79f444e94726a5befca90e38aaf5",
    name: "Steve_Builder",
    skin: { url: "https://textures.example/skin", variant: "classic", dataUrl: library[2].dataUrl, libraryId: library[2].id },
    capes: [
      { id: "cape-migrator", alias: "Migrator", active: true, dataUrl: redCape },
      { id: "cape-vanilla", alias: null, active: false, dataUrl: blueCape },
    ],
    ...fields,
  };
}
