// Handling one pointer move on a board of 2,000 nodes with 500 pictures, at the fit-all view: a drag
// of 1 node, a drag of 500 selected nodes and a selection rectangle over all 2,000. Real pointer
// events go through the canvas's own listeners; the drawFrame that follows each move is timed apart
// and is the baseline, since the handling should take at most a tenth of it.
// Run: node bench/pointer_moves.mjs (Chromium, no display needed).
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
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 100);
const WARM = 10;
const TARGET = 0.1;

const GESTURES = [
    { name: "drag1", label: "drag of 1 node      ", size: 1 },
    { name: "drag500", label: "drag of 500 nodes   ", size: 500 },
    { name: "marquee", label: "marquee over 2,000  ", size: NODES },
];

const ms = (value) => `${value.toFixed(3)} ms`;
const percent = (value) => `${(value * 100).toFixed(1)} %`;

const server = await startServer(await buildTestPage("pointer_bench"));
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
try {
    const page = await browser.newPage({ viewport: WINDOW });
    await page.goto(`${server.url}pointer_bench.html`);
    await page.waitForFunction(() => document.documentElement.dataset.bench === "ready");
    const board = await page.evaluate(
        ([count, pictures, width, height]) => window.pointerBench.prepare(count, pictures, width, height),
        [NODES, PICTURES, PICTURE.width, PICTURE.height],
    );
    console.log(
        `board: ${board.nodes} nodes, ${board.pictures} decoded pictures of ${PICTURE.width} × ${PICTURE.height}; ` +
            `window ${WINDOW.width} × ${WINDOW.height}, fit-all zoom ${board.zoom.toFixed(3)}; ` +
            `${ROUNDS} moves each; target: handling ≤ ${percent(TARGET)} of the frame`,
    );
    console.log(
        "gesture               handling median / p95       frame median / p95        handling / frame (median, p95)",
    );
    for (const gesture of GESTURES) {
        const run = await page.evaluate(
            ([name, rounds, warm]) => window.pointerBench.time(name, rounds, warm),
            [gesture.name, ROUNDS, WARM],
        );
        // Figures of a move that did not run the gesture would mean nothing: refuse them.
        if (run.size !== gesture.size) {
            throw new Error(`${gesture.name}: the gesture held ${run.size} nodes, not ${gesture.size}`);
        }
        if (run.requests < ROUNDS) {
            throw new Error(`${gesture.name}: ${run.requests} frames asked for in ${ROUNDS} moves`);
        }
        const ratio = median(run.handling) / median(run.frame);
        const ratioP95 = percentile(run.handling, 0.95) / percentile(run.frame, 0.95);
        console.log(
            `${gesture.label}  ${ms(median(run.handling)).padStart(10)} / ${ms(percentile(run.handling, 0.95)).padEnd(10)}  ` +
                `${ms(median(run.frame)).padStart(10)} / ${ms(percentile(run.frame, 0.95)).padEnd(10)}  ` +
                `${percent(ratio).padStart(7)}, ${percent(ratioP95).padEnd(7)} ` +
                `${ratio <= TARGET ? "within" : "over"} the ${percent(TARGET)} target`,
        );
    }
} finally {
    await browser.close();
    await server.close();
}
