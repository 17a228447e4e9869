// drawFrame on a board of 2,000 nodes with 500 pictures, at the fit-all zoom and at 100 %, each
// beside its floor measured in the same run: a bare loop of drawImage calls drawing the same
// pictures at full resolution on the same canvas. "still" frames follow a frame that changed
// nothing (they copy the painted board); "changing" frames follow a one-unit move of a node, so the
// board is painted afresh as during a drag. Run: node bench/draw_frame.mjs (Chromium, no display needed).
/* global document, window -- the functions handed to page.evaluate run in the page */
import { chromium } from "playwright-core";

import { buildTestPage } from "../e2e/browser/fixtures/build_pages.mjs";
import { CHROMIUM_ARGS, CHROMIUM_PATH, WINDOW } from "../e2e/browser/harness.mjs";
import { startServer } from "../e2e/browser/serve.mjs";
import { median, percentile } from "./stats.mjs";

const NODES = 2000;
const PICTURES = 500;
const PICTURE = {
    width: Number(process.env.BENCH_PICTURE_WIDTH ?? 800),
    height: Number(process.env.BENCH_PICTURE_HEIGHT ?? 600),
};
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 60);
const WARM = 5;

const ms = (value) => `${value.toFixed(2)} ms`;

const server = await startServer(await buildTestPage("draw_bench"));
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
try {
    const page = await browser.newPage({ viewport: WINDOW });
    await page.goto(`${server.url}draw_bench.html`);
    await page.waitForFunction(() => document.documentElement.dataset.bench === "ready");
    const board = await page.evaluate(
        ([count, pictures, width, height]) => window.drawBench.prepare(count, pictures, width, height),
        [NODES, PICTURES, PICTURE.width, PICTURE.height],
    );
    console.log(
        `board: ${board.nodes} nodes, ${board.pictures} decoded pictures of ${PICTURE.width} × ${PICTURE.height}; ` +
            `window ${WINDOW.width} × ${WINDOW.height}; ${ROUNDS} frames each`,
    );
    console.log(
        "view              zoom   drawn nodes / pictures   drawFrame median / p95    floor median / p95     ratio (median)",
    );
    for (const [mode, changing] of [
        ["fit", false],
        ["fit", true],
        ["100", false],
        ["100", true],
    ]) {
        const view = await page.evaluate((m) => window.drawBench.view(m), mode);
        const { frame, floor } = await page.evaluate(
            ([rounds, warm, change]) => window.drawBench.time(rounds, warm, change),
            [ROUNDS, WARM, changing],
        );
        const label = `${mode === "fit" ? "fit-all" : "100 %  "}${changing ? " changing" : " still   "}`;
        console.log(
            `${label}  ${view.zoom.toFixed(3)}  ${String(view.nodes).padStart(11)} / ${String(view.pictures).padEnd(8)}  ` +
                `${ms(median(frame)).padStart(10)} / ${ms(percentile(frame, 0.95)).padEnd(10)}  ` +
                `${ms(median(floor)).padStart(10)} / ${ms(percentile(floor, 0.95)).padEnd(10)}  ` +
                `${(median(frame) / median(floor)).toFixed(2)}×`,
        );
    }
} finally {
    await browser.close();
    await server.close();
}
