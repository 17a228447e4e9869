// The undo history on a board of 2,000 nodes with 500 pictures of about 1 MB each, at the fit-all
// view: the time and memory of taking one undo entry and of one undo, and the memory of a full
// 40-entry history, beside the frame drawFrame paints for the same board (the baseline: an entry
// should cost at most 5 % of it). Whether the history holds any picture content is checked twice:
// no string in it is a data URL, and one entry takes less memory than the smallest picture.
// Run: node bench/undo_history.mjs (Chromium, no display needed).
/* global document, window -- the functions handed to page.evaluate run in the page */
import { chromium } from "playwright-core";

import { buildTestPage } from "../e2e/browser/fixtures/build_pages.mjs";
import { CHROMIUM_ARGS, CHROMIUM_PATH, WINDOW } from "../e2e/browser/harness.mjs";
import { startServer } from "../e2e/browser/serve.mjs";
import { median, percentile } from "./stats.mjs";

const NODES = 2000;
const PICTURES = Number(process.env.BENCH_PICTURES ?? 500);
const PICTURE = { width: 1024, height: 1024 };
const ROUNDS = Number(process.env.BENCH_ROUNDS ?? 60);
const DEPTH = 40;
const TARGET = 0.05;
const DISPLAY_FRAME_MS = 1000 / 60;

const ms = (value) => `${value.toFixed(3)} ms`;
const mb = (bytes) => `${(bytes / 1024 / 1024).toFixed(2)} MB`;
const percent = (value) => `${(value * 100).toFixed(2)} %`;

const server = await startServer(await buildTestPage("undo_bench"));
const browser = await chromium.launch({
    executablePath: CHROMIUM_PATH,
    headless: true,
    args: [...CHROMIUM_ARGS, "--js-flags=--max-old-space-size=6144"],
});
try {
    const page = await browser.newPage({ viewport: WINDOW });
    const cdp = await page.context().newCDPSession(page);
    /** The JavaScript heap in use after a full collection. */
    const heapAfterCollection = async () => {
        await cdp.send("HeapProfiler.collectGarbage");
        await cdp.send("HeapProfiler.collectGarbage");
        return (await cdp.send("Runtime.getHeapUsage")).usedSize;
    };
    await page.goto(`${server.url}undo_bench.html`);
    await page.waitForFunction(() => document.documentElement.dataset.bench === "ready");
    const board = await page.evaluate(
        ([count, pictures, width, height]) => window.undoBench.prepare(count, pictures, width, height),
        [NODES, PICTURES, PICTURE.width, PICTURE.height],
    );
    if (board.pictures !== PICTURES || board.decoded !== PICTURES) {
        throw new Error(
            `the board holds ${board.pictures} pictures, ${board.decoded} decoded, not ${PICTURES}`,
        );
    }
    console.log(
        `board: ${board.nodes} nodes, ${board.artboards} artboards, ${board.pictures} pictures of ` +
            `${mb(board.contentBytes / board.pictures)} on average (${mb(board.contentBytes)} in all, ` +
            `smallest ${mb(board.smallestPicture)}); ${ROUNDS} rounds`,
    );

    const frames = await page.evaluate(
        ([rounds, warm]) => window.undoBench.frames(rounds, warm),
        [ROUNDS, 5],
    );
    const entries = await page.evaluate(
        ([rounds, warm, batch]) => window.undoBench.entries(rounds, warm, batch),
        [ROUNDS, 5, 10],
    );
    const frame = median(frames);
    const entry = median(entries);

    const before = await heapAfterCollection();
    await page.evaluate((depth) => window.undoBench.fillHistory(depth), DEPTH);
    const full = await heapAfterCollection();
    const history = full - before;
    const inspected = await page.evaluate(() => window.undoBench.inspectHistory());

    const undos = await page.evaluate((rounds) => window.undoBench.undos(rounds), Math.ceil(ROUNDS / DEPTH));
    const beforeUndo = await heapAfterCollection();
    await page.evaluate(() => window.undoBench.undoOnce());
    const afterUndo = await heapAfterCollection();

    console.log("what                          median / p95               memory");
    console.log(`frame (drawFrame, baseline)   ${ms(frame).padStart(10)} / ${ms(percentile(frames, 0.95))}`);
    console.log(
        `take one undo entry           ${ms(entry).padStart(10)} / ${ms(percentile(entries, 0.95)).padEnd(12)}` +
            `${mb(history / DEPTH)} (the full history's / ${DEPTH})`,
    );
    console.log(
        `one undo                      ${ms(median(undos.back)).padStart(10)} / ` +
            `${ms(percentile(undos.back, 0.95)).padEnd(12)}${mb(afterUndo - beforeUndo)} net (one entry moves to the redo list)`,
    );
    console.log(
        `one redo                      ${ms(median(undos.forward)).padStart(10)} / ` +
            `${ms(percentile(undos.forward, 0.95))}`,
    );
    console.log(`full history of ${DEPTH} entries                                  ${mb(history)}`);
    console.log(
        `entry / frame: ${percent(entry / frame)} (target ≤ ${percent(TARGET)}: ` +
            `${entry / frame <= TARGET ? "met" : "NOT met"}); entry / ${ms(DISPLAY_FRAME_MS)} display frame: ` +
            `${percent(entry / DISPLAY_FRAME_MS)}; undo / frame: ${percent(median(undos.back) / frame)}`,
    );
    const noContent =
        inspected.dataUrls === 0 &&
        inspected.pictureContents === 0 &&
        history / DEPTH < board.smallestPicture;
    console.log(
        `picture content in the history: ${noContent ? "none" : "FOUND"} — ${inspected.strings} strings in ` +
            `${inspected.entries} entries, ${inspected.dataUrls} data URLs, ${inspected.pictureContents} picture ` +
            `contents, longest ${inspected.longest} characters; history / picture content: ` +
            `${percent(history / board.contentBytes)}`,
    );
    if (!noContent) {
        process.exitCode = 1;
    }
} finally {
    await browser.close();
    await server.close();
}
