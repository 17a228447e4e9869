import { defineConfig } from "vitest/config";

// Run with this folder as the root (`vite build editor`, `vitest --root editor`), so every path
// below is relative to editor/.
export default defineConfig({
    // Relative asset URLs: the built page must work from any folder served over http and from the
    // desktop shell's own URI scheme alike.
    base: "./",
    build: {
        outDir: "../build/editor",
        emptyOutDir: true,
        // Keep assets as files: the shell packs the folder as it is, and a file is easier to check
        // and cache than a data URL baked into the script.
        assetsInlineLimit: 0,
        // The shell's WebKitGTK and the browser preview's Chromium are both recent.
        target: "es2022",
    },
    test: {
        include: ["**/*.test.ts"],
        environment: "node",
        restoreMocks: true,
        unstubGlobals: true,
    },
});
