// Draws the application icons: the product mark (a ring crossed by one diagonal
// stroke, violet gradient) on a dark rounded square. Run with `node icons/generate.mjs`
// after changing the drawing; the PNG files are kept in the repository.
import { writeFileSync } from "node:fs";
import { deflateSync } from "node:zlib";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));

const crcTable = new Uint32Array(256).map((_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});
function crc32(buf) {
  let c = 0xffffffff;
  for (const b of buf) c = crcTable[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}
function chunk(type, data) {
  const out = Buffer.alloc(12 + data.length);
  out.writeUInt32BE(data.length, 0);
  out.write(type, 4, "ascii");
  data.copy(out, 8);
  out.writeUInt32BE(crc32(out.subarray(4, 8 + data.length)), 8 + data.length);
  return out;
}
function png(size, rgba) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(size, 0);
  header.writeUInt32BE(size, 4);
  header[8] = 8; // bit depth
  header[9] = 6; // RGBA
  const raw = Buffer.alloc(size * (size * 4 + 1));
  for (let y = 0; y < size; y++) {
    raw[y * (size * 4 + 1)] = 0; // filter: none
    rgba.copy(raw, y * (size * 4 + 1) + 1, y * size * 4, (y + 1) * size * 4);
  }
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk("IHDR", header),
    chunk("IDAT", deflateSync(raw, { level: 9 })),
    chunk("IEND", Buffer.alloc(0)),
  ]);
}

// Coverage of the shapes at a point of the 1024-unit design square.
function roundedSquare(x, y) {
  const r = 200, half = 480, cx = 512, cy = 512;
  const dx = Math.max(Math.abs(x - cx) - (half - r), 0);
  const dy = Math.max(Math.abs(y - cy) - (half - r), 0);
  return Math.hypot(dx, dy) <= r;
}
function mark(x, y) {
  const ring = Math.abs(Math.hypot(x - 512, y - 512) - 300) <= 55;
  // Segment from (250,774) to (774,250), round caps, width 110.
  const ax = 250, ay = 774, bx = 774, by = 250;
  const t = Math.max(0, Math.min(1, ((x - ax) * (bx - ax) + (y - ay) * (by - ay)) / ((bx - ax) ** 2 + (by - ay) ** 2)));
  const line = Math.hypot(x - (ax + t * (bx - ax)), y - (ay + t * (by - ay))) <= 55;
  return ring || line;
}
const from = [0xa7, 0x8b, 0xfa], to = [0x6d, 0x28, 0xd9], panel = [0x11, 0x11, 0x18];

function draw(size) {
  const out = Buffer.alloc(size * size * 4);
  const ss = 4; // samples per axis
  for (let py = 0; py < size; py++) {
    for (let px = 0; px < size; px++) {
      let r = 0, g = 0, b = 0, a = 0;
      for (let sy = 0; sy < ss; sy++) {
        for (let sx = 0; sx < ss; sx++) {
          const x = ((px + (sx + 0.5) / ss) / size) * 1024;
          const y = ((py + (sy + 0.5) / ss) / size) * 1024;
          if (!roundedSquare(x, y)) continue;
          let c = panel;
          if (mark(x, y)) {
            const t = Math.max(0, Math.min(1, (x + y) / 2048));
            c = from.map((v, i) => v + (to[i] - v) * t);
          }
          r += c[0]; g += c[1]; b += c[2]; a += 1;
        }
      }
      const i = (py * size + px) * 4;
      if (a > 0) {
        out[i] = Math.round(r / a);
        out[i + 1] = Math.round(g / a);
        out[i + 2] = Math.round(b / a);
      }
      out[i + 3] = Math.round((a / (ss * ss)) * 255);
    }
  }
  return out;
}

const files = [
  ["16x16.png", 16], ["24x24.png", 24], ["32x32.png", 32], ["48x48.png", 48], ["64x64.png", 64],
  ["128x128.png", 128], ["128x128@2x.png", 256], ["256x256.png", 256],
];
for (const [name, size] of files) writeFileSync(join(here, name), png(size, draw(size)));
