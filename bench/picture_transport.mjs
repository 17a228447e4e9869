// How fast picture bytes reach the page in the real app: raw bytes answered by the app's own scheme
// against the same bytes from the loopback picture server, each taken with fetch → arrayBuffer(); then
// what showing one and thirty 4000 × 3000 photos 512 pixels wide costs the page by each route (the
// original decoded whole, the original decoded with resize options, or a level reduced by the shell),
// in time and in the longest stretch the page's thread is blocked. Last, bytes the other way: 100 MB
// uploaded from a Blob to the picture server against the same bytes sent through the app's scheme as a
// data URL (as saves used to carry new pictures), and a save of a board with 100 MB of new pictures by
// each route against the SAVE command alone (the headless runner, the data URL already in the shell).
// Run under Xvfb:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/picture_transport.mjs
import { execFileSync, spawn } from "node:child_process";
import { randomBytes } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { appBinary, invoke, launchApp } from "../e2e/desktop/harness.mjs";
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

// Makes `size` bytes of noise in the page (window.__bench), with the same bytes as a Blob and as a data
// URL, none of which is timed.
const makeUpload = `
    const [size, done] = arguments;
    (async () => {
        const bytes = new Uint8Array(size);
        let x = 2463534242;
        for (let i = 0; i < size; i++) {
            x ^= x << 13; x ^= x >>> 17; x ^= x << 5;
            bytes[i] = x & 255;
        }
        const blob = new Blob([bytes], { type: "image/jpeg" });
        const dataUrl = await new Promise((resolve, reject) => {
            const reader = new FileReader();
            reader.onload = () => resolve(reader.result);
            reader.onerror = () => reject(reader.error);
            reader.readAsDataURL(blob);
        });
        window.__bench = { blob, dataUrl };
        done({ length: dataUrl.length });
    })().catch((e) => done({ error: String(e) }));`;

// Times one way of getting window.__bench's bytes to the shell, in ms: "scheme" sends the data URL to
// the bridge's echo command, "http" posts the Blob to the picture server; "save-inline" and "save-staged"
// then save a board of that one picture to `path` (the staged upload is withdrawn afterwards, untimed).
const sendUpload = `
    const [how, staging, path, done] = arguments;
    (async () => {
        const { blob, dataUrl } = window.__bench;
        const bridge = window.__VISTALOOM__;
        const board = (record) => ({ path, snapshot: { format: "com.vistaloom.board", name: "bench",
            nodes: [], assets: { photo: { id: "photo", mimeType: "image/jpeg", ...record } } } });
        const upload = async () => {
            const response = await fetch(staging, { method: "POST", body: blob, headers: { "Content-Type": blob.type } });
            if (response.status !== 201) throw new Error("upload: " + response.status + " " + await response.text());
            return (await response.json()).ref;
        };
        const t0 = performance.now();
        let ref;
        if (how === "scheme") {
            await bridge.invoke("bench_echo", { payload: dataUrl });
        } else if (how === "http") {
            ref = await upload();
        } else if (how === "save-inline") {
            await bridge.invoke("save_project_to_path", board({ dataUrl }));
        } else {
            ref = await upload();
            await bridge.invoke("save_project_to_path", board({ staged: ref }));
        }
        const spent = performance.now() - t0;
        if (ref) await fetch(staging + ref, { method: "DELETE" });
        done({ spent });
    })().catch((e) => done({ error: String(e) }));`;

// The SAVE command alone: the headless runner saving a board whose 100 MB picture is in its request
// already, timed from the request line to the answer (so passing the line through a pipe counts too);
// the median of `times` saves to `path`, after one untimed.
async function saveCommandAlone(folder, path, size, times) {
    const runner = spawn(appBinary.replace(/vistaloom$/, "vistaloom-invoke"), [], {
        stdio: ["pipe", "pipe", "inherit"],
    });
    let pending = "";
    const waiting = [];
    runner.stdout.on("data", (chunk) => {
        pending += chunk;
        let end;
        while ((end = pending.indexOf("\n")) >= 0) {
            waiting.shift()(pending.slice(0, end));
            pending = pending.slice(end + 1);
        }
    });
    const send = (line) =>
        new Promise((resolve) => {
            waiting.push(resolve);
            runner.stdin.write(line + "\n");
        });
    try {
        await send(JSON.stringify({ grant_folder: folder }));
        const dataUrl = "data:image/jpeg;base64," + randomBytes(size).toString("base64");
        const line = JSON.stringify({
            command: "save_project_to_path",
            args: {
                path,
                snapshot: {
                    format: "com.vistaloom.board",
                    name: "bench",
                    nodes: [],
                    assets: { photo: { id: "photo", mimeType: "image/jpeg", dataUrl } },
                },
            },
        });
        const spent = [];
        for (let i = -1; i < times; i++) {
            const t0 = performance.now();
            const answer = JSON.parse(await send(line));
            if (i >= 0) spent.push(performance.now() - t0);
            if (answer.error) throw new Error(answer.error);
        }
        return median(spent);
    } finally {
        runner.stdin.end();
    }
}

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

    const uploadSize = 100 * MB;
    const capabilities = await invoke(driver, "desktop_capabilities", {});
    const staging = capabilities.ok?.stagingUrl;
    if (!staging) throw new Error("no staging URL: " + JSON.stringify(capabilities));
    const made = await driver.executeAsyncScript(makeUpload, uploadSize);
    if (made.error) throw new Error(made.error);
    const folder = mkdtempSync(path.join(tmpdir(), "vistaloom-bench-saves-"));
    const saved = path.join(folder, "bench.vistaloom");
    const granted = await invoke(driver, "restore_workspace_folder", { path: folder });
    if (granted.ok !== true) throw new Error(JSON.stringify(granted));
    const timed = {};
    for (const how of ["scheme", "http", "save-inline", "save-staged"]) {
        const spent = [];
        // One untimed round first: the first large request of each kind also grows the processes' memory.
        for (let i = -1; i < runs; i++) {
            const result = await driver.executeAsyncScript(sendUpload, how, staging, saved);
            if (result.error) throw new Error(`${how}: ${result.error}`);
            if (i >= 0) spent.push(result.spent);
        }
        timed[how] = median(spent);
    }
    const alone = await saveCommandAlone(folder, path.join(folder, "alone.vistaloom"), uploadSize, runs);
    rmSync(folder, { recursive: true, force: true });
    const rate = (ms) => `${(uploadSize / MB / (ms / 1000)).toFixed(0).padStart(6)} MB/s`;
    console.log(`100 MB of picture bytes from the page to the shell (median of ${runs}):`);
    console.log(
        `  app scheme, as a data URL in JSON ${timed.scheme.toFixed(0).padStart(7)} ms ${rate(timed.scheme)}`,
    );
    console.log(
        `  loopback HTTP, POST of a Blob     ${timed.http.toFixed(0).padStart(7)} ms ${rate(timed.http)}`,
    );
    console.log(`  ratio                             ${(timed.scheme / timed.http).toFixed(1)}x`);
    console.log(
        `a save of a board with 100 MB of new pictures, against the SAVE command alone (median of ${runs}):`,
    );
    console.log(`  SAVE command alone (headless)     ${alone.toFixed(0).padStart(7)} ms`);
    for (const [name, key] of [
        ["data URL through the app scheme", "save-inline"],
        ["Blob uploaded, saved by reference", "save-staged"],
    ]) {
        console.log(
            `  ${name.padEnd(33)} ${timed[key].toFixed(0).padStart(7)} ms   ${(timed[key] / alone).toFixed(2)}x`,
        );
    }
} finally {
    await session.quit();
}
