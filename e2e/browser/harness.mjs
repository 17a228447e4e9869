// Shared set-up of the browser suites: Debian's Chromium driven by playwright-core, and the built
// page served over http. No browser is downloaded; set CHROMIUM_PATH to use another binary.
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

import { chromium } from "playwright-core";

import { BUILT_PAGE, startServer } from "./serve.mjs";

export const CHROMIUM_PATH = process.env.CHROMIUM_PATH ?? "/usr/bin/chromium";
export const SCREENSHOTS = fileURLToPath(new URL("../../build/screenshots/", import.meta.url));

export const CHROMIUM_ARGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-quic",
    "--no-first-run",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
];

/** The window size the desktop shell opens with. */
export const WINDOW = { width: 1280, height: 820 };

/**
 * Starts the page server and one Chromium. playwright launches it with a fresh profile in a
 * temporary folder of its own and removes it on close; each page from `newPage` gets a context
 * of its own, so storage (IndexedDB, local storage) never leaks from one test into another.
 * `root` is the folder served: the built page unless a suite serves a test page of its own.
 */
export async function startSuite(root = BUILT_PAGE) {
    if (root === BUILT_PAGE && !existsSync(join(BUILT_PAGE, "index.html"))) {
        throw new Error(`no built page in ${BUILT_PAGE}: run "npm run build" first`);
    }
    if (!existsSync(CHROMIUM_PATH)) {
        throw new Error(`no Chromium at ${CHROMIUM_PATH} (apt-get install chromium, or set CHROMIUM_PATH)`);
    }
    const server = await startServer(root);
    const browser = await chromium.launch({
        executablePath: CHROMIUM_PATH,
        headless: true,
        args: CHROMIUM_ARGS,
    });
    return {
        url: server.url,
        /**
         * A page in a new context. `initScript` runs before the page's own script, as the desktop
         * shell's injected bridge does; a function is sent with `arg` as its argument. `options`
         * change the context (window size, pixel ratio).
         */
        async newPage(initScript, arg, options = {}) {
            const context = await browser.newContext({ viewport: WINDOW, locale: "zh-CN", ...options });
            const page = await context.newPage();
            if (initScript) {
                await page.addInitScript(initScript, arg);
            }
            return page;
        },
        async stop() {
            await browser.close();
            await server.close();
        },
    };
}

/** Waits until the page's boot has finished, and answers how it ended. */
export async function waitForBoot(page) {
    const state = await page.waitForFunction(() => {
        const boot = document.documentElement.dataset.boot;
        return boot === "ready" || boot === "failed" ? boot : null;
    });
    return state.jsonValue();
}

/** Saves a screenshot under build/screenshots/ for a person to look at. */
export async function saveScreenshot(page, name) {
    await mkdir(SCREENSHOTS, { recursive: true });
    const path = join(SCREENSHOTS, name);
    await page.screenshot({ path });
    return path;
}
