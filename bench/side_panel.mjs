// What the artboards panel adds to a one-node move on a big board: 40 artboards over the frame
// benchmark's 2,000 nodes (500 pictures), panel open. Each move inside one artboard is followed by
// the panel refresh (with the style and layout it causes), the frame (drawFrame at the fit-all view,
// the baseline) and the idle thumbnail pass, which must repaint that one artboard's thumbnail and no
// other. Run: node bench/side_panel.mjs (Chromium, no display needed).
/* global document, window -- the functions handed to page.evaluate run in the page */
import { chromium } from "playwright-core";

import { buildTestPage } from "../e2e/browser/fixtures/build_pages.mjs";
import { CHROMIUM_ARGS, CHROMIUM_PATH, WINDOW } from "../e2e/browser/harness.mjs";
import { startServer } from "../e2e/browser/serve.mjs";
import { median, percentile } from "./stats.mjs";

const NODES = 2000;
const PICTURES = 500;
const PICTURE = { width: 800, height: 600 };
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 100);
const WARM = 10;
const TARGET = 0.25;
const DISPLAY_FRAME = 1000 / 60;

const ms = (value) => `${value.toFixed(3)} ms`;
const percent = (value) => `${(value * 100).toFixed(1)} %`;

const server = await startServer(await buildTestPage("side_panel_bench"));
const browser = await chromium.launch({ executablePath: CHROMIUM_PATH, headless: true, args: CHROMIUM_ARGS });
try {
    const page = await browser.newPage({ viewport: WINDOW });
    await page.goto(`${server.url}side_panel_bench.html`);
    await page.waitForFunction(() => document.documentElement.dataset.bench === "ready");
    const board = await page.evaluate(
        ([count, pictures, width, height]) => window.sidePanelBench.prepare(count, pictures, width, height),
        [NODES, PICTURES, PICTURE.width, PICTURE.height],
    );
    if (board.cards !== board.artboards || board.painted !== board.artboards) {
        throw new Error(
            `${board.cards} cards and ${board.painted} thumbnails for ${board.artboards} artboards`,
        );
    }
    console.log(
        `board: ${board.artboards} artboards holding ${board.members} of ${board.nodes} nodes; window ` +
            `${WINDOW.width} × ${WINDOW.height}; first refresh ${ms(board.firstRefresh)}, first paint of all ` +
            `${board.painted} thumbnails ${ms(board.firstPaint)}; ${ROUNDS} one-node moves`,
    );
    for (const open of [true, false]) {
        const run = await page.evaluate(
            ([rounds, warm, isOpen]) => window.sidePanelBench.time(rounds, warm, isOpen),
            [ROUNDS, WARM, open],
        );
        // A pass that painted other thumbnails than the moved node's artboard's would make the figures lie.
        const expected = open ? 1 : 0;
        const wrong = run.repaints.filter((count) => count !== expected).length;
        if (wrong > 0) {
            throw new Error(
                `${wrong} of ${ROUNDS} idle passes did not repaint exactly ${expected} thumbnails`,
            );
        }
        const frame = { median: median(run.frame), p95: percentile(run.frame, 0.95) };
        const line = (label, values) => {
            const m = median(values);
            const p = percentile(values, 0.95);
            return (
                `${label}  ${ms(m).padStart(10)} / ${ms(p).padEnd(10)}  ` +
                `${percent(m / frame.median).padStart(7)}, ${percent(p / frame.p95).padEnd(7)} of the drawn frame; ` +
                `${percent(m / DISPLAY_FRAME)}, ${percent(p / DISPLAY_FRAME)} of a 60 Hz frame`
            );
        };
        console.log(`panel ${open ? "open" : "closed"}:`);
        console.log(`  frame (drawFrame)       ${ms(frame.median).padStart(10)} / ${ms(frame.p95)}`);
        console.log(line("  panel refresh        ", run.refresh));
        console.log(line("  idle thumbnail pass  ", run.idle));
        const ratio = median(run.refresh) / frame.median;
        const ratioP95 = percentile(run.refresh, 0.95) / frame.p95;
        console.log(
            `  thumbnails repainted per move: ${expected} (of ${board.artboards}); panel refresh ` +
                `${ratio <= TARGET && ratioP95 <= TARGET ? "within" : "over"} the ${percent(TARGET)} target`,
        );
    }
} finally {
    await browser.close();
    await server.close();
}
