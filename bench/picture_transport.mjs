// How fast picture bytes reach the page in the real app: raw bytes answered by the app's own scheme
// against the same bytes from the loopback picture server, each taken with fetch → arrayBuffer(); then
// what showing one 4000 × 3000 photo 512 pixels wide costs the page by each route (the original decoded
// whole, the original decoded with resize options, or a level reduced by the shell).
// Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/picture_transport.mjs
import { execFileSync } from "node:child_process";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { invoke, launchApp } from "../e2e/desktop/harness.mjs";
import { median } from "./stats.mjs";

const MB = 1024 * 1024;
const runs = Number(process.env.BENCH_RUNS ?? 3);

// Fetches `url` whole, `times` times; the median time in ms, after one small warm-up fetch.
const fetchBytes = `
    const [url, size, times, done] = arguments;
    (async () => {
        await (await fetch(url + "?n=1024")).arrayBuffer();
        const spent = [];
        for (let i = 0; i < times; i++) {
            const t0 = performance.now();
            const response = await fetch(url + "?n=" + size);
            const bytes = await response.arrayBuffer();
            spent.push(performance.now() - t0);
            if (bytes.byteLength !== size) throw new Error("got " + bytes.byteLength + " of " + size);
        }
        done({ spent });
    })().catch((e) => done({ error: String(e) }));`;

// Times one way of turning a fetched picture into a bitmap the page can draw.
const showPicture = `
    const [url, options, times, done] = arguments;
    (async () => {
        const spent = [];
        let size;
        const canvas = document.createElement("canvas");
        canvas.width = 512;
        canvas.height = 384;
        const context = canvas.getContext("2d", { willReadFrequently: false });
        for (let i = 0; i < times + 1; i++) {
            const t0 = performance.now();
            const response = await fetch(url);
            if (!response.ok) throw new Error(url + ": " + response.status);
            const blob = await response.blob();
            const bitmap = options ? await createImageBitmap(blob, options) : await createImageBitmap(blob);
            // Drawn once where a board shows it 512 pixels wide, and read back so the drawing is done.
            context.drawImage(bitmap, 0, 0, 512, 384);
            context.getImageData(0, 0, 1, 1);
            if (i > 0) spent.push(performance.now() - t0);
            size = bitmap.width + " × " + bitmap.height;
            bitmap.close();
        }
        done({ spent, size });
    })().catch((e) => done({ error: String(e) }));`;

function makeBoard() {
    const dir = mkdtempSync(path.join(tmpdir(), "vistaloom-bench-"));
    const photo = path.join(dir, "photo.jpg");
    // A photo-like picture: smooth areas and fine detail, as a camera makes them.
    execFileSync("convert", [
        "-size",
        "4000x3000",
        "plasma:fractal",
        "-blur",
        "0x1",
        "-quality",
        "92",
        photo,
    ]);
    const board = path.join(dir, "bench.vistaloom");
    execFileSync("python3", [
        "-c",
        `import json, sys, zipfile
snapshot = {"format": "com.vistaloom.board", "extension": ".vistaloom", "version": 2, "name": "bench",
            "artboards": [], "nodes": [],
            "assets": {"photo": {"id": "photo", "mimeType": "image/jpeg", "file": "assets/photo.jpg"}}}
with zipfile.ZipFile(sys.argv[2], "w") as z:
    z.writestr("project.json", json.dumps(snapshot), zipfile.ZIP_DEFLATED)
    z.write(sys.argv[1], "assets/photo.jpg", zipfile.ZIP_STORED)`,
        photo,
        board,
    ]);
    return board;
}

const board = makeBoard();
const session = await launchApp({ args: ["--bench"] });
const { driver } = session;
try {
    await driver.manage().setTimeouts({ script: 600000 });
    const urls = await invoke(driver, "bench_transport_urls", {});
    if (urls.error) throw new Error(urls.error);
    const { scheme, http } = urls.ok;

    console.log(`bytes to the page, fetch → arrayBuffer() (median of ${runs}):`);
    for (const size of [64 * MB, 200 * MB]) {
        const rate = {};
        for (const [name, url] of [
            ["app scheme", scheme],
            ["loopback HTTP", http],
        ]) {
            const result = await driver.executeAsyncScript(fetchBytes, url, size, runs);
            if (result.error) throw new Error(`${name}: ${result.error}`);
            const ms = median(result.spent);
            rate[name] = size / MB / (ms / 1000);
            console.log(
                `  ${String(size / MB).padStart(4)} MB  ${name.padEnd(14)} ${ms.toFixed(0).padStart(7)} ms ` +
                    `${rate[name].toFixed(0).padStart(6)} MB/s`,
            );
        }
        console.log(
            `  ${String(size / MB).padStart(4)} MB  ratio          ${(rate["loopback HTTP"] / rate["app scheme"]).toFixed(1)}x`,
        );
    }

    const opened = await invoke(driver, "open_project_at_path", { path: board, byReference: true });
    if (opened.error) throw new Error(opened.error);
    const photo = `${opened.ok.assetBase}photo`;
    console.log(
        `one 4000 × 3000 JPEG from a board opened by reference, fetch → createImageBitmap → drawn 512 wide (median of ${runs}):`,
    );
    for (const [name, url, options] of [
        ["original, decoded whole", photo, null],
        ["original, resizeWidth 512", photo, { resizeWidth: 512, resizeQuality: "medium" }],
        ["original, resizeWidth 2048", photo, { resizeWidth: 2048, resizeQuality: "medium" }],
        ["level 512 from the shell", `${photo}?level=512`, null],
        ["level 2048 from the shell", `${photo}?level=2048`, null],
    ]) {
        const result = await driver.executeAsyncScript(showPicture, url, options, runs);
        if (result.error) throw new Error(`${name}: ${result.error}`);
        console.log(
            `  ${name.padEnd(28)} ${median(result.spent).toFixed(0).padStart(6)} ms   ${result.size}`,
        );
    }
} finally {
    await session.quit();
}
