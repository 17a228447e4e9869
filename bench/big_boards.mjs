// Opening big boards in the real app: from process start to every picture drawn at the fit-all view,
// beside the OPEN command alone on the same file (the headless runner) and start-up to the empty
// home view, each measured in the same run; and the peak memory of the app and its web process.
// The boards are written by Python's zipfile, not by us, from pictures drawn by Chromium once and
// kept in build/bench-data/. Run: scripts/bench.sh, or under a display and a session bus:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/big_boards.mjs
/* global OffscreenCanvas -- the function handed to page.evaluate runs in the page */
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

import { CHROMIUM_ARGS, CHROMIUM_PATH } from "../e2e/browser/harness.mjs";
import { launchApp, makeHome } from "../e2e/desktop/harness.mjs";
import { median } from "./stats.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const data = path.join(root, "build", "bench-data", "big-boards");
const invoke = path.join(root, "build", "vistaloom-invoke");
const runs = Number(process.env.BENCH_RUNS ?? 3);
const WINDOW = { width: 1280, height: 820 };
const only = process.env.BENCH_BOARDS?.split(",");

const BOARDS = [
    { name: "huge", label: "3 pictures of 100 MB", count: 3, width: 5800, height: 5800, type: "image/png" },
    {
        name: "many",
        label: "300 pictures of 1 MB",
        count: 300,
        width: 1400,
        height: 1050,
        type: "image/jpeg",
    },
    {
        name: "photos",
        label: "100 photos of 12 MP",
        count: 100,
        width: 4000,
        height: 3000,
        type: "image/jpeg",
    },
].filter((board) => !only || only.includes(board.name));

/** Draws the pictures of a board once, in Chromium: photo-like for JPEG, noise (incompressible) for PNG. */
async function drawPictures(board) {
    const folder = path.join(data, board.name);
    if (existsSync(folder) && readdirSync(folder).length === board.count) {
        return folder;
    }
    mkdirSync(folder, { recursive: true });
    const browser = await chromium.launch({
        executablePath: CHROMIUM_PATH,
        headless: true,
        args: CHROMIUM_ARGS,
    });
    try {
        const page = await browser.newPage();
        for (let i = 0; i < board.count; i += 1) {
            const base64 = await page.evaluate(
                async ([width, height, type, seed]) => {
                    const canvas = new OffscreenCanvas(width, height);
                    const context = canvas.getContext("2d");
                    const gradient = context.createLinearGradient(0, 0, width, height);
                    gradient.addColorStop(0, `hsl(${(seed * 37) % 360} 60% 70%)`);
                    gradient.addColorStop(1, `hsl(${(seed * 37 + 90) % 360} 50% 30%)`);
                    context.fillStyle = gradient;
                    context.fillRect(0, 0, width, height);
                    for (let k = 0; k < 40; k += 1) {
                        context.fillStyle = `hsl(${(seed * 13 + k * 29) % 360} 70% 50% / 0.5)`;
                        context.beginPath();
                        context.arc(
                            (((k * 97 + seed * 31) % 100) * width) / 100,
                            (((k * 61 + seed * 17) % 100) * height) / 100,
                            width / 12,
                            0,
                            Math.PI * 2,
                        );
                        context.fill();
                    }
                    // Grain, so that the pictures weigh what photos weigh (and PNG noise does not compress).
                    const tile = context.getImageData(0, 0, Math.min(width, 512), Math.min(height, 512));
                    let state = seed + 1;
                    const strength = type === "image/png" ? 255 : 40;
                    for (let p = 0; p < tile.data.length; p += 4) {
                        for (let c = 0; c < 3; c += 1) {
                            state = (state * 1103515245 + 12345) & 0x7fffffff;
                            const grain = (state % strength) - strength / 2;
                            tile.data[p + c] = type === "image/png" ? state & 255 : tile.data[p + c] + grain;
                        }
                    }
                    for (let y = 0; y < height; y += tile.height) {
                        for (let x = 0; x < width; x += tile.width) {
                            context.putImageData(tile, x, y);
                        }
                    }
                    if (type === "image/png") {
                        // Different noise per tile row, so the file does not repeat itself.
                        for (let y = 0; y < height; y += 64) {
                            const row = context.getImageData(0, y, width, Math.min(64, height - y));
                            for (let p = 0; p < row.data.length; p += 4) {
                                state = (state * 1103515245 + 12345) & 0x7fffffff;
                                row.data[p] = state & 255;
                                row.data[p + 1] = (state >> 8) & 255;
                                row.data[p + 2] = (state >> 16) & 255;
                            }
                            context.putImageData(row, 0, y);
                        }
                    }
                    const blob = await canvas.convertToBlob({ type, quality: 0.9 });
                    const bytes = new Uint8Array(await blob.arrayBuffer());
                    let text = "";
                    for (let at = 0; at < bytes.length; at += 0x8000) {
                        text += String.fromCharCode(...bytes.subarray(at, at + 0x8000));
                    }
                    return btoa(text);
                },
                [board.width, board.height, board.type, i],
            );
            const extension = board.type === "image/png" ? "png" : "jpg";
            writeFileSync(
                path.join(folder, `p${String(i).padStart(3, "0")}.${extension}`),
                Buffer.from(base64, "base64"),
            );
        }
    } finally {
        await browser.close();
    }
    return folder;
}

/** The OPEN command alone in the headless runner, in seconds. */
function openCommand(board) {
    const requests =
        [
            JSON.stringify({ grant_file: board }),
            JSON.stringify({ command: "open_project_at_path", args: { path: board } }),
        ].join("\n") + "\n";
    const start = process.hrtime.bigint();
    const answer = execFileSync(invoke, [], { input: requests, maxBuffer: 2 ** 31 - 1 });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (!answer.includes('"snapshot"')) {
        throw new Error(`the open command failed: ${answer.subarray(0, 300)}`);
    }
    return seconds;
}

/** Peak resident memory (VmHWM) of the running app and its WebKit helper processes, in MB. */
function peakMemory() {
    const table = execFileSync("ps", ["-eo", "pid=,comm="], { encoding: "utf8" });
    const peaks = { app: 0, web: 0, network: 0 };
    for (const line of table.trim().split("\n")) {
        const [pid, command] = line.trim().split(/\s+/);
        const kind =
            command === "vistaloom"
                ? "app"
                : command === "WebKitWebProces"
                  ? "web"
                  : command === "WebKitNetworkPr"
                    ? "network"
                    : null;
        if (!kind) continue;
        try {
            const status = readFileSync(`/proc/${pid}/status`, "utf8");
            const kb = Number(/VmHWM:\s+(\d+)/.exec(status)?.[1] ?? 0);
            peaks[kind] = Math.max(peaks[kind], kb / 1024);
        } catch {
            // The process ended in between.
        }
    }
    return peaks;
}

async function waitFor(check, timeout = 300_000) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > deadline) throw new Error("timed out");
        await new Promise((resolve) => setTimeout(resolve, 25));
    }
}

/** Current resident memory (VmRSS) of the app and its web process, in MB. */
function currentMemory() {
    const table = execFileSync("ps", ["-eo", "rss=,comm="], { encoding: "utf8" });
    const now = { app: 0, web: 0 };
    for (const line of table.trim().split("\n")) {
        const [rss, command] = line.trim().split(/\s+/);
        if (command === "vistaloom") now.app += Number(rss) / 1024;
        if (command === "WebKitWebProces") now.web += Number(rss) / 1024;
    }
    return now;
}

const p95 = (values) =>
    [...values].sort((a, b) => a - b)[Math.min(values.length - 1, Math.floor(values.length * 0.95))];

/**
 * On the open board: pans and zooms with wheel events (frame paint times, median and p95), then
 * zooms onto every picture in turn so that each is drawn at full resolution, and back to the whole
 * board; answers the frame figures and the memory at the end.
 */
async function exercise(driver) {
    const frames = await driver.executeAsyncScript(`
        const done = arguments[arguments.length - 1];
        const canvas = document.getElementById("boardCanvas");
        const rect = canvas.getBoundingClientRect();
        const at = { clientX: rect.left + rect.width / 2, clientY: rect.top + rect.height / 2 };
        const frame = () => new Promise((resolve) => requestAnimationFrame(() => resolve()));
        (async () => {
            const result = {};
            for (const [name, wheel] of [
                ["pan", (i) => ({ deltaX: 9, deltaY: i % 40 < 20 ? 4 : -4 })],
                ["zoom", (i) => ({ deltaY: i < 60 ? -12 : 12, ctrlKey: true })],
            ]) {
                const before = window.vistaloomStats.recentFrameTimes().length;
                for (let i = 0; i < 120; i += 1) {
                    canvas.dispatchEvent(new WheelEvent("wheel", { ...at, ...wheel(i), bubbles: true, cancelable: true }));
                    await frame();
                }
                result[name] = window.vistaloomStats.recentFrameTimes().slice(-120);
            }
            done(result);
        })();
    `);
    const nodes = await driver.executeScript(
        "return window.vistaloomEditor.nodes.filter((n) => n.type === 'image').map((n) => [n.x, n.y, n.width, n.height]);",
    );
    for (const [x, y, width, height] of nodes) {
        await driver.executeAsyncScript(
            `
            const done = arguments[arguments.length - 1];
            const [x, y, width, height] = arguments[0];
            const editor = window.vistaloomEditor;
            const zoom = Math.min(window.innerWidth / width, window.innerHeight / height) * 0.9;
            editor.viewport = { x: x - (window.innerWidth / zoom - width) / 2, y: y - (window.innerHeight / zoom - height) / 2, zoom };
            const canvas = document.getElementById("boardCanvas");
            canvas.dispatchEvent(new WheelEvent("wheel", { deltaX: 0, deltaY: 0, bubbles: true, cancelable: true }));
            const before = window.vistaloomStats.fullDecodeBytes();
            const started = performance.now();
            const wait = () => {
                if (window.vistaloomStats.fullDecodeBytes() !== before || performance.now() - started > 3000) {
                    requestAnimationFrame(() => done());
                } else {
                    setTimeout(wait, 20);
                }
            };
            wait();
        `,
            [x, y, width, height],
        );
    }
    const peak = peakMemory();
    await driver.executeScript(`document.getElementById("zoomFit")?.click();`);
    await new Promise((resolve) => setTimeout(resolve, 2000));
    const decodes = await driver.executeScript("return window.vistaloomStats.fullDecodeBytes() / 1048576;");
    return { pan: frames.pan, zoom: frames.zoom, peak, after: currentMemory(), decodes };
}

/** Start-up with `board` (or none) until every picture is drawn (or the home view is shown), in seconds. */
async function openInApp(board, exercising = false) {
    const home = makeHome();
    const start = process.hrtime.bigint();
    const app = await launchApp({ home, args: board ? [board] : [] });
    try {
        const { driver } = app;
        await waitFor(() =>
            driver.executeAsyncScript(`
                const done = arguments[arguments.length - 1];
                const editor = window.vistaloomEditor;
                const view = document.getElementById("app")?.dataset.view;
                const pictures = window.vistaloomStats?.pictureProgress();
                const ready = ${board ? "view === 'canvas' && editor.projectFilePath && pictures.total > 0 && pictures.settled === pictures.total" : "document.documentElement.dataset.boot === 'ready' && view === 'home'"};
                if (!ready) { done(false); return; }
                requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
            `),
        );
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        const memory = peakMemory();
        return { seconds, memory, exercised: exercising ? await exercise(driver) : null };
    } finally {
        await app.quit();
    }
}

/**
 * The page's responsiveness while a board opens: the app starts with the board, a timer that should
 * fire every 5 ms is started as soon as the page has booted (the board is still on its way then),
 * and the longest gap between the timer's runs until every picture is drawn is the longest the page
 * did not answer.
 */
async function responsiveness(board) {
    const app = await launchApp({ home: makeHome(), args: [board] });
    try {
        const { driver } = app;
        await driver.executeScript(`
            const beat = { last: performance.now(), longest: 0, over100: 0 };
            window.benchBeat = beat;
            setInterval(() => {
                const now = performance.now();
                const gap = now - beat.last;
                beat.longest = Math.max(beat.longest, gap);
                beat.over100 += gap > 100 ? 1 : 0;
                beat.last = now;
            }, 5);
        `);
        await waitFor(() =>
            driver.executeScript(`
                const pictures = window.vistaloomStats.pictureProgress();
                return window.vistaloomEditor.projectFilePath && pictures.total > 0 && pictures.settled === pictures.total;
            `),
        );
        return await driver.executeScript("return window.benchBeat;");
    } finally {
        await app.quit();
    }
}

const results = [];
for (const board of BOARDS) {
    const folder = await drawPictures(board);
    const file = path.join(data, `${board.name}.vistaloom`);
    if (!existsSync(file)) {
        execFileSync("python3", [
            path.join(root, "bench", "make_big_board.py"),
            folder,
            file,
            String(WINDOW.width),
            String(WINDOW.height),
        ]);
    }
    const size = readdirSync(folder).reduce(
        (sum, name) => sum + readFileSync(path.join(folder, name)).length,
        0,
    );
    const open = [];
    const startup = [];
    const app = [];
    let memory = null;
    for (let run = 0; run < runs; run += 1) {
        open.push(openCommand(file));
        startup.push((await openInApp(null)).seconds);
        const opened = await openInApp(file, board.name === "photos" && run === runs - 1);
        app.push(opened.seconds);
        memory = opened.memory;
        if (opened.exercised) {
            const { pan, zoom, peak, after, decodes } = opened.exercised;
            const ms = (values) => `median ${median(values).toFixed(1)} ms, p95 ${p95(values).toFixed(1)} ms`;
            console.log(`  frames while panning: ${ms(pan)}; while zooming: ${ms(zoom)}`);
            console.log(
                `  after zooming onto every picture: peak app ${peak.app.toFixed(0)} MB + web process ${peak.web.toFixed(0)} MB = ${(peak.app + peak.web).toFixed(0)} MB; ` +
                    `back at the whole board: app ${after.app.toFixed(0)} MB + web process ${after.web.toFixed(0)} MB, full decodes held ${decodes.toFixed(0)} MiB`,
            );
        }
    }
    const beat = await responsiveness(file);
    console.log(
        `  while opening: the page's longest unresponsive stretch ${beat.longest.toFixed(0)} ms; ${beat.over100} stretches over 100 ms`,
    );
    const floor = median(startup) + median(open);
    results.push({
        board,
        size,
        app: median(app),
        open: median(open),
        startup: median(startup),
        ratio: median(app) / floor,
        memory,
    });
    console.log(
        `${board.label} (${(size / 1e6).toFixed(0)} MB): app ${median(app).toFixed(2)} s; start-up ${median(startup).toFixed(2)} s + open command ${median(open).toFixed(2)} s; ` +
            `ratio ${(median(app) / floor).toFixed(2)}×; peak memory app ${memory.app.toFixed(0)} MB, web process ${memory.web.toFixed(0)} MB, network ${memory.network.toFixed(0)} MB`,
    );
}
