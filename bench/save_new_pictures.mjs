// Saving a board that has 100 MB of pictures its file does not hold yet, in the real app: from Ctrl+S
// to the new file renamed into place, beside the SAVE command alone (the headless runner writing the
// same snapshot with the pictures inline) measured in the same run. The app is measured twice: with
// the pictures staged to the shell as bytes (as it saves), and with staging switched off in the page
// (the pictures then go inline through the bridge, as before staging). The pictures are noise PNGs
// (incompressible, so they weigh what they say) put on the board by setting the editor's state
// directly, then saved with the key. Run: scripts/bench.sh, or under a display and a session bus:
//   xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/save_new_pictures.mjs
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Key } from "selenium-webdriver";

import { launchApp, makeHome, pollUntil, waitForOpenBoard } from "../e2e/desktop/harness.mjs";
import { quadrantPng } from "../e2e/export_board.mjs";
import { median } from "./stats.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "..");
const invoke = path.join(root, "build", "vistaloom-invoke");
const runs = Number(process.env.BENCH_RUNS ?? 3);
const PICTURES = Number(process.env.BENCH_PICTURES ?? 20);
const SIDE = { width: 1600, height: 1100 }; // 5.3 MB of noise each

/** The board snapshot of the measurement, holding `content`'s nodes and assets. */
function benchBoard(content) {
    return {
        format: "com.vistaloom.board",
        extension: ".vistaloom",
        version: 2,
        name: "Bench",
        updatedAt: 0,
        thumbnail: null,
        workspacePath: "",
        viewport: { x: 0, y: 0, zoom: 0.5 },
        artboards: [],
        nodes: content.nodes,
        assets: content.assets,
    };
}

/** An empty board file written by Python's zipfile, as another program would. */
function emptyBoard(folder) {
    const file = path.join(folder, "Bench.vistaloom");
    const project = benchBoard({ nodes: [], assets: {} });
    execFileSync("python3", [
        "-c",
        `import zipfile, sys, json
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("manifest.json", json.dumps({"format": "com.vistaloom.board", "container": "zip", "container_version": 1}))
    z.writestr("project.json", sys.argv[2])`,
        file,
        JSON.stringify(project),
    ]);
    return file;
}

function assetsAndNodes(pictures) {
    const assets = {};
    const nodes = [];
    pictures.forEach((bytes, i) => {
        const id = `asset_bench${i}`;
        assets[id] = {
            id,
            kind: "image",
            name: `p${i}.png`,
            mimeType: "image/png",
            width: SIDE.width,
            height: SIDE.height,
            fileSize: bytes.length,
            dataUrl: `data:image/png;base64,${bytes.toString("base64")}`,
        };
        nodes.push({
            id: `image_bench${i}`,
            type: "image",
            x: (i % 5) * 300,
            y: Math.floor(i / 5) * 220,
            width: 260,
            height: 179,
            rotation: 0,
            opacity: 1,
            zIndex: 1,
            locked: false,
            assetId: id,
            parentArtboardId: null,
            fit: "cover",
        });
    });
    return { assets, nodes };
}

/** The SAVE command alone: the headless runner writes the board with every picture inline. */
function saveCommand(board, content) {
    const snapshot = benchBoard(content);
    const requests =
        [
            JSON.stringify({ grant_file: board }),
            JSON.stringify({ command: "save_project_to_path", args: { path: board, snapshot } }),
        ].join("\n") + "\n";
    const start = process.hrtime.bigint();
    const answer = execFileSync(invoke, [], { input: requests, maxBuffer: 2 ** 31 - 1 });
    const seconds = Number(process.hrtime.bigint() - start) / 1e9;
    if (!answer.includes('"path"')) {
        throw new Error(`the save command failed: ${answer.subarray(0, 300)}`);
    }
    return seconds;
}

const waitFor = (check, timeout = 300_000) => pollUntil(check, { timeout, interval: 5 });

/** Ctrl+S in the real app until the file is replaced; `staged` false turns staging off in the page. */
async function saveInApp(board, content, staged) {
    const app = await launchApp({ home: makeHome(), args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        // Added in pieces: one WebDriver argument of 100 MB is slow to hand over, not to save.
        for (const [id, asset] of Object.entries(content.assets)) {
            await driver.executeScript(
                "window.vistaloomEditor.assets.set(arguments[0], arguments[1]);",
                id,
                asset,
            );
        }
        await driver.executeScript("window.vistaloomEditor.nodes.push(...arguments[0]);", content.nodes);
        if (!staged) {
            // Staging refused at its first step: the page then sends the pictures inline.
            await driver.executeScript(`
                const original = window.fetch;
                window.fetch = (url, init) =>
                    String(url).startsWith("data:") || (init?.method === "POST" && String(url).startsWith("http:"))
                        ? Promise.reject(new Error("staging is off for this measurement"))
                        : original(url, init);
            `);
        }
        const before = statSync(board).ino;
        const start = process.hrtime.bigint();
        await driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
        await waitFor(() => statSync(board).ino !== before, 120_000).catch(async (error) => {
            const status = await driver.executeScript(
                "return [...document.querySelectorAll('#saveState')].map((e) => e.textContent + ' ' + (e.title || '')).join(' | ');",
            );
            throw new Error(`the file was not replaced; status: ${status}`, { cause: error });
        });
        const seconds = Number(process.hrtime.bigint() - start) / 1e9;
        const size = statSync(board).size;
        return { seconds, size };
    } finally {
        await app.quit();
    }
}

const work = mkdtempSync(path.join(os.tmpdir(), "vistaloom-save-bench-"));
try {
    const pictures = Array.from({ length: PICTURES }, () => quadrantPng(SIDE.width, SIDE.height, 0));
    const content = assetsAndNodes(pictures);
    const total = pictures.reduce((sum, bytes) => sum + bytes.length, 0);
    const command = [];
    const stagedApp = [];
    const inlineApp = [];
    for (let run = 0; run < runs; run += 1) {
        const folder = path.join(work, `run${run}`);
        mkdirSync(folder);
        const board = emptyBoard(folder);
        const spare = path.join(folder, "Command.vistaloom");
        copyFileSync(board, spare);
        command.push(saveCommand(spare, content));
        const first = path.join(folder, "Staged.vistaloom");
        copyFileSync(board, first);
        stagedApp.push((await saveInApp(first, content, true)).seconds);
        const second = path.join(folder, "Inline.vistaloom");
        copyFileSync(board, second);
        inlineApp.push((await saveInApp(second, content, false)).seconds);
    }
    const floor = median(command);
    console.log(
        `${PICTURES} new pictures, ${(total / 1e6).toFixed(0)} MB: SAVE command alone ${floor.toFixed(2)} s; ` +
            `app, Ctrl+S to the file renamed: staged ${median(stagedApp).toFixed(2)} s (${(median(stagedApp) / floor).toFixed(2)}×), ` +
            `inline ${median(inlineApp).toFixed(2)} s (${(median(inlineApp) / floor).toFixed(2)}×); medians of ${runs}`,
    );
} finally {
    rmSync(work, { recursive: true, force: true });
}
