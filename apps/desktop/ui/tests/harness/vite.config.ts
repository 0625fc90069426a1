import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";

// The page with a probe that hands the store and the pure helpers to the tests.
// Built only for the tests, next to the real page's dist/.
export default defineConfig({
  root: fileURLToPath(new URL(".", import.meta.url)),
  base: "/harness/",
  logLevel: "warn",
  build: {
    outDir: fileURLToPath(new URL("../../dist-harness", import.meta.url)),
    emptyOutDir: true,
    target: "es2022",
    reportCompressedSize: false,
    chunkSizeWarningLimit: 1200,
  },
});
