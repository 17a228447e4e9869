// How fast picture bytes reach the page in the real app: raw bytes answered by the app's own scheme
// against the same bytes from the loopback picture server, each taken with fetch → arrayBuffer(); then
// what showing one and thirty 4000 × 3000 photos 512 pixels wide costs the page by each route (the
// original decoded whole, the original decoded with resize options, or a level reduced by the shell),
// in time and in the longest stretch the page's thread is blocked.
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

// Times one way of turning fetched pictures into bitmaps the page draws: `urls` fetched at once, each
// decoded and drawn 512 pixels wide (and read back, so the drawing is done). A last run measures the
// longest stretch the page's thread was blocked meanwhile, with a message loop ticking beside it.
const showPictures = `
    const [urls, options, times, done] = arguments;
    const canvas = document.createElement("canvas");
    canvas.width = 512;
    canvas.height = 384;
    const context = canvas.getContext("2d");
    const show = async (url) => {
        const response = await fetch(url);
        if (!response.ok) throw new Error(url + ": " + response.status);
        const blob = await response.blob();
        const bitmap = options ? await createImageBitmap(blob, options) : await createImageBitmap(blob);
        context.drawImage(bitmap, 0, 0, 512, 384);
        context.getImageData(0, 0, 1, 1);
        const size = bitmap.width + " × " + bitmap.height;
        bitmap.close();
        return size;
    };
    (async () => {
        const spent = [];
        let size;
        for (let i = 0; i < times + 1; i++) {
            const t0 = performance.now();
            [size] = await Promise.all(urls.map(show));
            if (i > 0) spent.push(performance.now() - t0);
        }
        let last = performance.now();
        let blocked = 0;
        let ticking = true;
        const channel = new MessageChannel();
        channel.port1.onmessage = () => {
            const now = performance.now();
            blocked = Math.max(blocked, now - last);
            last = now;
            if (ticking) channel.port2.postMessage(0);
        };
        channel.port2.postMessage(0);
        await Promise.all(urls.map(show));
        ticking = false;
        done({ spent, size, blocked });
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
            "assets": {f"photo{i}": {"id": f"photo{i}", "mimeType": "image/jpeg", "file": "assets/photo.jpg"}
                       for i in range(30)}}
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
    const base = opened.ok.assetBase;
    for (const count of [1, 30]) {
        const photos = Array.from({ length: count }, (_, i) => `${base}photo${i}`);
        console.log(
            `${count} × a 4000 × 3000 JPEG from a board opened by reference, fetched at once, ` +
                `createImageBitmap → drawn 512 wide (median of ${runs}; longest block of the page's thread):`,
        );
        for (const [name, suffix, options] of [
            ["original, decoded whole", "", null],
            ["original, resizeWidth 512", "", { resizeWidth: 512, resizeQuality: "medium" }],
            ["original, resizeWidth 2048", "", { resizeWidth: 2048, resizeQuality: "medium" }],
            ["level 512 from the shell", "?level=512", null],
            ["level 2048 from the shell", "?level=2048", null],
        ]) {
            const urls = photos.map((url) => url + suffix);
            const result = await driver.executeAsyncScript(showPictures, urls, options, runs);
            if (result.error) throw new Error(`${name}: ${result.error}`);
            console.log(
                `  ${name.padEnd(28)} ${median(result.spent).toFixed(0).padStart(6)} ms   ` +
                    `blocked ${result.blocked.toFixed(0).padStart(5)} ms   ${result.size}`,
            );
        }
    }
} finally {
    await session.quit();
}
