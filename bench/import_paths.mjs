// Importing 100 photos of about 5 MB each by path in the real app, as a native drop delivers them (the
// page gets the shell's file-drop event), beside the floor measured in the same run: the headless
// runner reading the same files and base64-encoding them (read_file_data_url for each). Also the
// page's longest unresponsive stretch while importing (a 5 ms timer's longest gap). The photos are
// made by ImageMagick once and kept in build/bench-data/import/. Run: scripts/bench.sh, or under a
// display and a session bus:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/import_paths.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, existsSync, mkdirSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

import { launchApp, makeHome, pollUntil, waitForOpenBoard, writeBoardFile } from "../e2e/desktop/harness.mjs";
import { median } from "./stats.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const data = path.join(root, "build", "bench-data", "import");
const invoke = path.join(root, "build", "vistaloom-invoke");
const runs = Number(process.env.BENCH_RUNS ?? 3);
const COUNT = Number(process.env.BENCH_PHOTOS ?? 100);
const DISTINCT = 10;

/** Ten distinct photo-like JPEGs of 4000 × 3000 (plasma with grain), copied to `COUNT` files. */
function photos() {
    mkdirSync(data, { recursive: true });
    for (let i = 0; i < DISTINCT; i += 1) {
        const file = path.join(data, `source${i}.jpg`);
        if (!existsSync(file)) {
            execFileSync("convert", [
                "-seed",
                String(i + 1),
                "-size",
                "4000x3000",
                "plasma:fractal",
                "-attenuate",
                "0.35",
                "+noise",
                "Gaussian",
                "-quality",
                "88",
                file,
            ]);
        }
    }
    const files = [];
    for (let i = 0; i < COUNT; i += 1) {
        const file = path.join(data, `photo${String(i).padStart(3, "0")}.jpg`);
        if (!existsSync(file)) {
            copyFileSync(path.join(data, `source${i % DISTINCT}.jpg`), file);
        }
        files.push(file);
    }
    return files;
}

/** The floor: the headless runner reads each file and answers it base64-encoded. */
function floor(files) {
    const requests = [
        ...files.map((file) => JSON.stringify({ grant_file: file })),
        ...files.map((file) => JSON.stringify({ command: "read_file_data_url", args: { path: file } })),
    ].join("\n");
    const start = process.hrtime.bigint();
    const answer = execFileSync(invoke, [], { input: `${requests}\n`, maxBuffer: 2 ** 31 - 1 });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (answer.toString("latin1").split("data:image/jpeg;base64,").length !== files.length + 1) {
        throw new Error(`the floor did not read every file: ${answer.subarray(0, 300)}`);
    }
    return seconds;
}

const waitFor = (check, timeout = 600_000) => pollUntil(check, { timeout, interval: 20 });

async function importInApp(files) {
    const home = makeHome();
    const board = writeBoardFile(home.dir, "Import.vistaloom");
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await driver.executeScript(`
            const beat = { last: performance.now(), longest: 0, start: 0, gaps: [] };
            window.benchBeat = beat;
            setInterval(() => {
                const now = performance.now();
                beat.longest = Math.max(beat.longest, now - beat.last);
                if (now - beat.last > 50) {
                    beat.gaps.push([Math.round(beat.last - beat.start), Math.round(now - beat.last)]);
                }
                beat.last = now;
            }, 5);`);
        const start = process.hrtime.bigint();
        // What the shell runs for a native drop of these files at the window's middle.
        await driver.executeScript(
            `window.benchBeat.start = performance.now(); window.__VISTALOOM__.__dispatch("vistaloom://file-drop", { paths: arguments[0], position: { x: 640, y: 400 } });`,
            files,
        );
        await waitFor(() =>
            driver.executeScript(`return window.vistaloomEditor.nodes.length === ${files.length};`),
        );
        const imported = Number(process.hrtime.bigint() - start) / 1e9;
        await waitFor(() =>
            driver.executeScript(
                "const p = window.vistaloomStats.pictureProgress(); return p.total > 0 && p.settled === p.total;",
            ),
        );
        const drawn = Number(process.hrtime.bigint() - start) / 1e9;
        // The save that follows the import (its thumbnail, its write) belongs to the import too.
        await new Promise((resolve) => setTimeout(resolve, 3000));
        const { longest, gaps } = await driver.executeScript("return window.benchBeat;");
        if (process.env.BENCH_GAPS) {
            const frames = await driver.executeScript("return window.vistaloomStats.recentFrameTimes();");
            console.log("stretches over 50 ms (ms after the drop, length):", JSON.stringify(gaps));
            console.log("last frames (ms):", JSON.stringify(frames.map(Math.round)));
        }
        return { imported, drawn, longest };
    } finally {
        await app.quit();
    }
}

const files = photos();
const bytes = files.reduce((sum, file) => sum + statSync(file).size, 0);
const floors = [];
const apps = [];
for (let run = 0; run < runs; run += 1) {
    floors.push(floor(files));
    apps.push(await importInApp(files));
}
const base = median(floors);
const imported = median(apps.map((each) => each.imported));
console.log(
    `${files.length} photos of 4000 × 3000 (${(bytes / 1e6).toFixed(0)} MB, ${readdirSync(data).length - DISTINCT} files): ` +
        `floor (read + base64 in the shell) ${base.toFixed(2)} s; app, drop to every node added ${imported.toFixed(2)} s ` +
        `(${(imported / base).toFixed(2)}×), to every picture drawn ${median(apps.map((each) => each.drawn)).toFixed(2)} s; ` +
        `page's longest unresponsive stretch ${Math.max(...apps.map((each) => each.longest)).toFixed(0)} ms; medians of ${runs}`,
);
