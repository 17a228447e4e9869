// Start-up and bridge figures of the desktop shell, each beside a baseline measured in the same run.
// Run with scripts/bench.sh (it provides the virtual display and the session bus).
import { execFileSync, spawn } from "node:child_process";
import { existsSync, rmSync, statSync } from "node:fs";
import path from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { appBinary, launchApp, makeHome } from "../e2e/desktop/harness.mjs";
import { median } from "./stats.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const bareWebView = path.join(root, "build", "bench", "bare-webview");
const paintWatchSource = path.join(root, "bench", "paint_watch.c");
const paintWatch = path.join(root, "build", "bench", "paint-watch");
const staticPage = pathToFileURL(path.join(root, "bench", "static", "index.html")).href;
const runs = Number(process.env.BENCH_RUNS ?? 9);
const MB = 1024 * 1024;

const ms = (value) => `${value.toFixed(value < 10 ? 3 : 1)} ms`;

function timeProcess(binary, args, env) {
    return new Promise((resolve, reject) => {
        const start = process.hrtime.bigint();
        const child = spawn(binary, args, { env, stdio: "ignore" });
        const timer = setTimeout(() => {
            child.kill();
            reject(new Error(`${binary} did not exit`));
        }, 60000);
        child.on("exit", (code) => {
            clearTimeout(timer);
            if (code !== 0) reject(new Error(`${binary} exited with ${code}`));
            else resolve(Number(process.hrtime.bigint() - start) / 1e6);
        });
    });
}

async function startup() {
    const app = [];
    const bare = [];
    // Alternate the two so that a slow moment of the machine hits both alike; one warm-up each.
    for (let i = 0; i <= runs; i++) {
        const home = makeHome();
        const env = { ...process.env, ...home.env };
        const a = await timeProcess(appBinary, ["--exit-when-ready"], env);
        const b = await timeProcess(bareWebView, [staticPage], env);
        if (i > 0) {
            app.push(a);
            bare.push(b);
        }
    }
    return { app: median(app), bare: median(bare) };
}

// The pixel watcher is a small X client of the benchmark's own; it is built here, beside bare-webview.
function buildPaintWatch() {
    if (existsSync(paintWatch) && statSync(paintWatch).mtimeMs >= statSync(paintWatchSource).mtimeMs) return;
    const flags = execFileSync("pkg-config", ["--cflags", "--libs", "x11", "xext"], { encoding: "utf8" });
    execFileSync("cc", ["-O2", "-o", paintWatch, paintWatchSource, ...flags.trim().split(/\s+/)]);
}

/** Starts `binary` under the pixel watcher and returns its figures (bench/paint_watch.c). */
function watchPaint(binary, args, env) {
    return new Promise((resolve, reject) => {
        const child = spawn(paintWatch, ["--settle-ms", "1500", "--", binary, ...args], {
            env,
            stdio: ["ignore", "pipe", "ignore"],
        });
        let out = "";
        child.stdout.on("data", (chunk) => (out += chunk));
        child.on("exit", (code) => {
            const figures = out.trim() ? JSON.parse(out) : null;
            if (code !== 0 || !figures?.settled)
                reject(new Error(`${binary} never showed still content: ${out}`));
            else resolve(figures);
        });
    });
}

/**
 * Process start to the window's content on screen, read from the screen's pixels: the time of the first
 * frame identical to the one that then stood still (so the home view with everything the boot fills in).
 * Each run gets a fresh home, as on a first start: no shader, font or page caches of earlier runs. The
 * second start in the same home shows what a person sees on every later start.
 */
async function visibleStartup() {
    const kinds = {
        app: { binary: appBinary, args: [] },
        bare: { binary: bareWebView, args: ["--stay", staticPage] },
        bareSoftware: { binary: bareWebView, args: ["--stay", "--software", staticPage] },
    };
    const times = {};
    for (const name of Object.keys(kinds)) times[name] = { first: [], second: [], firstText: [] };
    for (let i = 0; i <= runs; i++) {
        for (const [name, { binary, args }] of Object.entries(kinds)) {
            const home = makeHome();
            const env = { ...process.env, ...home.env };
            try {
                const first = await watchPaint(binary, args, env);
                const second = await watchPaint(binary, args, env);
                if (i > 0) {
                    times[name].first.push(first.complete);
                    times[name].firstText.push(first.first_ink);
                    times[name].second.push(second.complete);
                }
            } finally {
                rmSync(home.dir, { recursive: true, force: true });
            }
        }
    }
    const result = {};
    for (const [name, t] of Object.entries(times)) {
        result[name] = { first: median(t.first), second: median(t.second), firstText: median(t.firstText) };
    }
    return result;
}

// Runs in the page. Its clock is coarse (1 ms in WebKit), so calls are timed in batches of 20 and the
// median batch is divided by 20.
const pageMedian = `
    const [batches, done] = arguments;
    (async () => {
        const times = [];
        for (let b = 0; b < batches + 2; b++) {
            const t0 = performance.now();
            for (let i = 0; i < 20; i++) await BODY;
            if (b >= 2) times.push((performance.now() - t0) / 20);
        }
        times.sort((a, b) => a - b);
        done(times[Math.floor(times.length / 2)]);
    })().catch((e) => done(-1));`;

async function bridge() {
    const session = await launchApp({ args: ["--bench"] });
    const { driver } = session;
    try {
        await driver.manage().setTimeouts({ script: 600000 });
        const roundTrip = await driver.executeAsyncScript(
            pageMedian.replace("BODY", 'window.__VISTALOOM__.invoke("desktop_capabilities", {})'),
            30,
        );
        const staticFetch = await driver.executeAsyncScript(
            pageMedian.replace("BODY", 'fetch("vistaloom://app/index.html").then((r) => r.text())'),
            30,
        );

        const transfer = async (kind, size) =>
            driver.executeAsyncScript(
                `const [kind, size, done] = arguments;
                 (async () => {
                     const value = "x".repeat(size);
                     // The floor: what a JSON bridge costs the page itself, turning the value into text and back.
                     let t0 = performance.now();
                     const floorText = JSON.stringify({ payload: value });
                     JSON.parse(floorText);
                     const floor = performance.now() - t0;
                     t0 = performance.now();
                     if (kind === "request") {
                         const answer = await window.__VISTALOOM__.invoke("bench_echo", { payload: value });
                         if (answer !== size) throw new Error("wrong size " + answer);
                     } else {
                         const answer = await window.__VISTALOOM__.invoke("bench_blob", { size: String(size) });
                         if (answer.length !== size) throw new Error("wrong size " + answer.length);
                     }
                     done({ time: performance.now() - t0, floor });
                 })().catch((e) => done({ error: String(e) }));`,
                kind,
                size,
            );
        const results = [];
        for (const [kind, size] of [
            ["request", 64 * MB],
            ["request", 200 * MB],
            ["answer", 64 * MB],
        ]) {
            const result = await transfer(kind, size);
            if (result.error) throw new Error(result.error);
            results.push({ kind, size, ...result });
        }
        return { roundTrip, staticFetch, results };
    } finally {
        await session.quit();
    }
}

buildPaintWatch();
const seen = await visibleStartup();
for (const [start, label] of [
    ["first", "first start, fresh home"],
    ["second", "second start, same home"],
]) {
    const { app, bare, bareSoftware } = seen;
    console.log(
        `start-up to the home view's content on screen, from the window's pixels (${label}, median of ${runs}):`,
    );
    console.log(`  VistaLoom                             ${ms(app[start])}`);
    console.log(`  bare WebKitGTK window, same fonts     ${ms(bare[start])}`);
    console.log(`  ratio                                 ${(app[start] / bare[start]).toFixed(2)}x`);
    console.log(
        `  bare window painting in software      ${ms(bareSoftware[start])}   ratio ${(app[start] / bareSoftware[start]).toFixed(2)}x`,
    );
}
console.log(
    `  (first text on screen, first start: VistaLoom ${ms(seen.app.firstText)}, bare ${ms(seen.bare.firstText)})`,
);

const up = await startup();
console.log(`start-up to page ready (median of ${runs}):`);
console.log(`  VistaLoom (packed page booted)        ${ms(up.app)}`);
console.log(`  bare WebKitGTK window, static page    ${ms(up.bare)}`);
console.log(`  ratio                                 ${(up.app / up.bare).toFixed(2)}x`);

const b = await bridge();
console.log(`bridge round trip, small command (median of 30 batches of 20 calls):`);
console.log(`  desktop_capabilities                  ${ms(b.roundTrip)}`);
console.log(`  static fetch from the app scheme      ${ms(b.staticFetch)}`);
console.log(`  ratio                                 ${(b.roundTrip / b.staticFetch).toFixed(2)}x`);
console.log(`bridge throughput (floor: the page's own JSON.stringify + JSON.parse of the same value):`);
for (const r of b.results) {
    const mb = r.size / MB;
    console.log(
        `  ${r.kind.padEnd(8)} ${String(mb).padStart(4)} MB   ${ms(r.time).padStart(10)}  ` +
            `${(mb / (r.time / 1000)).toFixed(0).padStart(5)} MB/s   floor ${ms(r.floor)}   ratio ${(r.time / r.floor).toFixed(1)}x`,
    );
}
