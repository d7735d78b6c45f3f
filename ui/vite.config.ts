/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import tailwindcss from "@tailwindcss/vite";

// The built folder is embedded into the executable as it is, so it must hold exactly
// the page, one stylesheet, the main script and the lazily loaded skins script, with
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
  },
});
