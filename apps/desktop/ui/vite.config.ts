import { defineConfig } from "vite";

// The page is embedded in the program and served from its own origin: one script
// bundle, one stylesheet and the font files, nothing fetched from elsewhere.
export default defineConfig({
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    modulePreload: { polyfill: false },
    reportCompressedSize: false,
    // One script bundle by design (the terminal widget is most of it); nothing is split.
    chunkSizeWarningLimit: 1200,
  },
});
