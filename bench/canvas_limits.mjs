// The largest canvas each engine paints: the longest side (with a height of one pixel) and the largest
// area (square, and 16:9), found by bisection, where "paints" means a context exists and a pixel
// filled in the far corner reads back. Beyond these sizes a canvas does not fail loudly: it keeps no
// context or stays blank. Run under a display and a session bus (the app is the WebKitGTK side):
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/canvas_limits.mjs
import { chromium } from "playwright-core";

import { CHROMIUM_ARGS, CHROMIUM_PATH } from "../e2e/browser/harness.mjs";
import { launchApp } from "../e2e/desktop/harness.mjs";

/** Runs in the page: the limits found. */
/* global document */
function probeLimits() {
    function paints(width, height) {
        const canvas = document.createElement("canvas");
        canvas.width = width;
        canvas.height = height;
        if (canvas.width !== width || canvas.height !== height) return false;
        const context = canvas.getContext("2d");
        if (!context) return false;
        context.fillStyle = "#ff0000";
        context.fillRect(width - 2, height - 2, 2, 2);
        let ok;
        try {
            const pixel = context.getImageData(width - 1, height - 1, 1, 1).data;
            ok = pixel[0] === 255 && pixel[3] === 255;
        } catch {
            ok = false;
        }
        canvas.width = 0;
        canvas.height = 0;
        return ok;
    }
    /** The largest value in [low, high) for which `works` holds; it must hold for `low`. */
    function largest(works, low, high) {
        while (high - low > 1) {
            const middle = Math.floor((low + high) / 2);
            if (works(middle)) low = middle;
            else high = middle;
        }
        return low;
    }
    const side = largest((s) => paints(s, 1), 1, 1 << 20);
    const square = largest((s) => paints(s, s), 1, 40000);
    const wide = largest((h) => paints(Math.floor((h * 16) / 9), h), 1, 40000);
    return {
        side,
        square: `${square} × ${square} = ${square * square}`,
        wide: `${Math.floor((wide * 16) / 9)} × ${wide} = ${Math.floor((wide * 16) / 9) * wide}`,
    };
}

const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
try {
    const page = await browser.newPage();
    const found = await page.evaluate(probeLimits);
    console.log(
        `Chromium ${browser.version()}: longest side ${found.side} (of at most ${(1 << 20) - 1} tried); ` +
            `largest square ${found.square}; largest 16:9 ${found.wide} pixels`,
    );
} finally {
    await browser.close();
}

const app = await launchApp();
try {
    const { driver } = app;
    await driver.manage().setTimeouts({ script: 900_000 });
    const version = await driver.executeScript("return navigator.userAgent");
    const found = await driver.executeScript(`return (${probeLimits.toString()})();`);
    console.log(
        `WebKitGTK (the app; ${version}): longest side ${found.side} (of at most ${(1 << 20) - 1} tried); ` +
            `largest square ${found.square}; largest 16:9 ${found.wide} pixels`,
    );
} finally {
    await app.quit();
}
