// Exporting ten 1200 × 675 artboards, each filled by its own picture (four solid quadrants over a band
// of noise, so the files weigh what photos weigh), in the real app: from the click on the dialog's
// export button to the files written (the status "已导出", shown once the shell has answered), beside
// the floor measured in the same app right after: painting and encoding the same bitmaps alone in the
// page, one after another, with the page's own encoder and nothing else. Also the longest the page's
// thread was held during the export (the largest gap in a 10 ms timer chain, less its period) and,
// for the 4× PDF, the peak memory of the app's processes. Run under a display and a session bus:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/export_artboards.mjs
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import os from "node:os";
import path from "node:path";

import { exportBoard, quadrantPng } from "../e2e/export_board.mjs";
import { launchApp, makeHome, pollUntil, waitForOpenBoard } from "../e2e/desktop/harness.mjs";
import { median } from "./stats.mjs";

const runs = Number(process.env.BENCH_RUNS ?? 1);
const ARTBOARDS = Array.from({ length: 10 }, (_, i) => ({ name: `P${i + 1}`, width: 1200, height: 675 }));
const CASES = [
    { format: "png", scale: 2 },
    { format: "pdf", scale: 2 },
    { format: "pdf", scale: 4, memory: true },
];

/** Resident memory in MB of every process running with `homeDir` as its home, by command name. */
function memoryOf(homeDir) {
    const found = {};
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry)) continue;
        try {
            if (!readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(`HOME=${homeDir}`))
                continue;
            const status = readFileSync(`/proc/${entry}/status`, "utf8");
            const name = /^Name:\s+(.*)$/m.exec(status)?.[1] ?? entry;
            const rss = Number(/^VmRSS:\s+(\d+) kB$/m.exec(status)?.[1] ?? 0) / 1024;
            found[name] = (found[name] ?? 0) + rss;
            found.total = (found.total ?? 0) + rss;
        } catch {
            // gone, or not ours
        }
    }
    return found;
}

/** Clicks export with the dialog set to `format` and `scale`; answers the seconds to "已导出" and the longest hold. */
async function exportInApp(driver, dialogs, target, { format, scale }, sampleMemory) {
    writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(target)}\n`);
    await driver.executeScript(
        `
        document.getElementById("exportPdf").click();
        for (const [name, value] of arguments[0]) document.querySelector('input[name="' + name + '"][value="' + value + '"]').click();
        const pill = document.getElementById("saveState");
        const watch = (window.__exportWatch = { done: null, failed: null, longest: 0, start: 0 });
        let last = performance.now();
        const tick = () => {
            const now = performance.now();
            watch.longest = Math.max(watch.longest, now - last - 10);
            last = now;
            if (watch.done === null && watch.failed === null) setTimeout(tick, 10);
        };
        new MutationObserver(() => {
            if (pill.textContent === "已导出") watch.done = performance.now();
            if (pill.textContent === "失败") watch.failed = pill.title;
        }).observe(pill, { childList: true, characterData: true, subtree: true });
        watch.start = performance.now();
        setTimeout(tick, 10);
        document.querySelector('#exportForm button[type="submit"]').click();`,
        [
            ["exportFormat", format],
            ["exportScale", String(scale)],
        ],
    );
    const peak = {};
    const result = await pollUntil(
        async () => {
            if (sampleMemory) {
                for (const [name, mb] of Object.entries(memoryOf(sampleMemory)))
                    peak[name] = Math.max(peak[name] ?? 0, mb);
            }
            const watch = await driver.executeScript("return window.__exportWatch;");
            if (watch.failed) throw new Error(`the export failed: ${watch.failed}`);
            return watch.done === null ? null : watch;
        },
        { timeout: 600_000, interval: 100 },
    );
    return { seconds: (result.done - result.start) / 1000, longestMs: result.longest, peak };
}

/** Painting and encoding the same bitmaps in the page alone, one after another: the floor. */
async function floorInApp(driver, { format, scale }) {
    const ms = await driver.executeAsyncScript(
        `const [type, scale, done] = arguments;
         (async () => {
             const editor = window.vistaloomEditor;
             const boards = [...editor.artboards].sort((a, b) => a.order - b.order);
             const start = performance.now();
             for (const artboard of boards) {
                 const canvas = await window.vistaloomStats.rasterizeArtboardFull(artboard, scale);
                 const blob = await new Promise((resolve) => canvas.toBlob(resolve, type, 0.94));
                 if (!blob) throw new Error("no blob");
                 canvas.width = 0;
             }
             return performance.now() - start;
         })().then(done, (error) => done(-1));`,
        format === "png" ? "image/png" : "image/jpeg",
        scale,
    );
    if (ms < 0) throw new Error("the floor failed");
    return ms / 1000;
}

const work = mkdtempSync(path.join(os.tmpdir(), "vistaloom-export-bench-"));
try {
    const board = path.join(work, "Bench.vistaloom");
    const picture = quadrantPng(2400, 1350, 0.6);
    writeFileSync(
        board,
        JSON.stringify(exportBoard("Bench", ARTBOARDS, picture, { x: 0, y: 0, width: 1200, height: 675 })),
    );
    const figures = CASES.map(() => ({ app: [], floor: [], longest: [], peak: {} }));
    for (let run = 0; run < runs; run += 1) {
        const home = makeHome();
        const dialogs = path.join(home.dir, "dialogs");
        mkdirSync(dialogs);
        const app = await launchApp({ home, args: [`--scripted-dialogs=${dialogs}`, board] });
        try {
            const { driver } = app;
            await driver.manage().setTimeouts({ script: 600_000 });
            await waitForOpenBoard(driver);
            await pollUntil(
                () =>
                    driver.executeScript(
                        "const p = window.vistaloomStats.pictureProgress(); return p.total > 0 && p.settled === p.total;",
                    ),
                { timeout: 120_000 },
            );
            // Untimed: every picture's full decode made once, so neither side pays for the first.
            await floorInApp(driver, { format: "pdf", scale: 1 });
            for (const [i, exportCase] of CASES.entries()) {
                const target =
                    exportCase.format === "png"
                        ? mkdtempSync(path.join(home.dir, "pngs-"))
                        : path.join(home.dir, `run-${i}.pdf`);
                const measured = await exportInApp(
                    driver,
                    dialogs,
                    target,
                    exportCase,
                    exportCase.memory ? home.dir : null,
                );
                figures[i].app.push(measured.seconds);
                figures[i].longest.push(measured.longestMs);
                for (const [name, mb] of Object.entries(measured.peak)) {
                    figures[i].peak[name] = Math.max(figures[i].peak[name] ?? 0, mb);
                }
                figures[i].floor.push(await floorInApp(driver, exportCase));
            }
        } finally {
            await app.quit();
            rmSync(home.dir, { recursive: true, force: true });
        }
    }
    const picturesMb = (picture.length * ARTBOARDS.length) / 1e6;
    console.log(
        `ten 1200 × 675 artboards, a ${(picture.length / 1e6).toFixed(1)} MB picture each (${picturesMb.toFixed(0)} MB); medians of ${runs}`,
    );
    CASES.forEach(({ format, scale }, i) => {
        const { app, floor, longest, peak } = figures[i];
        const ratio = median(app) / median(floor);
        const memory = Object.keys(peak).length
            ? `; peak memory ${Object.entries(peak)
                  .map(([name, mb]) => `${name} ${mb.toFixed(0)} MB`)
                  .join(", ")}`
            : "";
        console.log(
            `${format.toUpperCase()} at ${scale}×: click to files written ${median(app).toFixed(2)} s, ` +
                `painting and encoding alone ${median(floor).toFixed(2)} s (${ratio.toFixed(2)}× the floor); ` +
                `longest hold of the page's thread ${median(longest).toFixed(0)} ms (worst run ${Math.max(...longest).toFixed(0)} ms)${memory}`,
        );
    });
} finally {
    rmSync(work, { recursive: true, force: true });
}
