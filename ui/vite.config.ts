/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";

// The built folder is embedded into the executable as it is, so it must hold exactly
// the page, one stylesheet, the main script, the lazily loaded skins script and the 3D
// viewer it fetches (three.js with skinview3d, the one chunk above 500 kB), with
// content-hashed names and no source maps. Same sources give byte-identical output.
export default defineConfig({
  plugins: [tailwindcss()],
  oxc: {
    jsx: { runtime: "automatic" },
  },
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: "dist",
    emptyOutDir: true,
    sourcemap: false,
    reportCompressedSize: false,
    chunkSizeWarningLimit: 600,
    modulePreload: { polyfill: false },
    rolldownOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash:8].js",
        chunkFileNames: "assets/[name]-[hash:8].js",
        assetFileNames: "assets/[name]-[hash:8][extname]",
      },
    },
  },
  test: {
    include: ["tests/unit/**/*.test.ts"],
    environment: "node",
    // A file's first test also pays for compiling the modules it imports; on a
    // busy two-core machine that alone can take longer than the default 5 s.
    testTimeout: 20_000,
  },
});
