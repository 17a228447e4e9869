// Files dropped on the real app's window by another program: a small GTK drag source (as a file manager
// offers files, text/uri-list) is dragged with real X pointer events onto the window. The pictures land
// with their top-left at the board point under the drop, once, and the board's file keeps them; a board
// file dropped so opens that board; HEIC and TIFF arrive converted and are painted.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import {
    launchApp,
    makeHome,
    pollUntil,
    waitForOpenBoard,
    windowOrigin,
    writeBoardFile,
    xdotool,
    colourAtNode,
} from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const dragSource = path.join(root, "build", "drag-source");
// Right of the app's window (1280 wide) on the 1440 × 900 test screen.
const SOURCE = { x: 1300, y: 20, size: 120 };
const NOTHING_READ = "没有读到可导入的文件。";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Records the page's file-drop events and where its last dragover was. */
async function watchDrops(driver) {
    await driver.executeScript(`
        window.fileDrops = [];
        window.__VISTALOOM__.listen("vistaloom://file-drop", (event) => window.fileDrops.push(event.payload));
        window.pageDrops = 0;
        window.addEventListener("drop", () => (window.pageDrops += 1), true);
        window.lastDragOver = null;
        window.addEventListener("dragover", (event) => (window.lastDragOver = [event.clientX, event.clientY]), true);`);
}

/**
 * Drags `files` from the drag source onto the window point `at` with real pointer events and lets go
 * once the page has seen the drag arrive there.
 */
async function dropFiles(app, files, at) {
    const source = spawn(dragSource, ["--at", `${SOURCE.x},${SOURCE.y}`, "--size", SOURCE.size, ...files], {
        env: app.env,
        stdio: ["ignore", "pipe", "inherit"],
    });
    let said = "";
    source.stdout.on("data", (chunk) => (said += chunk));
    try {
        await pollUntil(() => said.includes("ready\n"), {
            timeout: 10_000,
            message: "the drag source did not show",
        });
        const origin = windowOrigin(app);
        const from = { x: SOURCE.x + SOURCE.size / 2, y: SOURCE.y + SOURCE.size / 2 };
        const to = { x: origin.x + at.x, y: origin.y + at.y };
        xdotool(app, "mousemove", from.x, from.y);
        xdotool(app, "mousedown", 1);
        // GTK starts a drag once the pointer has moved a few pixels with the button down; the source then
        // follows the pointer across windows.
        for (let step = 1; step <= 8; step++) {
            const x = Math.round(from.x + ((to.x - from.x) * step) / 8);
            const y = Math.round(from.y + ((to.y - from.y) * step) / 8);
            xdotool(app, "mousemove", x, y);
            await sleep(60);
        }
        // The drop lands where the last position the source sent was: wait until the page has it.
        await pollUntil(
            async () => {
                const last = await app.driver.executeScript("return window.lastDragOver;");
                return last && last[0] === at.x && last[1] === at.y;
            },
            { timeout: 10_000, message: "the drag did not reach the drop point" },
        );
        xdotool(app, "mouseup", 1);
        await pollUntil(() => said.includes("end\n"), { timeout: 10_000, message: "the drag did not end" });
    } finally {
        source.kill();
    }
}

/** The board point under a window point, as the page computes it. */
function boardPointUnder(driver, at) {
    return driver.executeScript(
        `const [x, y] = arguments;
         const rect = document.getElementById("boardCanvas").getBoundingClientRect();
         const { viewport } = window.vistaloomEditor;
         return { x: (x - rect.left) / viewport.zoom + viewport.x, y: (y - rect.top) / viewport.zoom + viewport.y };`,
        at.x,
        at.y,
    );
}

function boardContents(driver) {
    return driver.executeScript(
        `const editor = window.vistaloomEditor;
         return {
             nodes: editor.nodes.map(({ id, type, x, y, width, height, assetId }) => ({ id, type, x, y, width, height, assetId })),
             assets: [...editor.assets.values()].map(({ id, name, mimeType, sourcePath, width, height, convertedFrom, dataUrl }) =>
                 ({ id, name, mimeType, sourcePath, width, height, convertedFrom, inline: typeof dataUrl === "string" })),
             toast: document.body.innerText.includes(${JSON.stringify(NOTHING_READ)}),
         };`,
    );
}

/** The assets the board's file holds: id → [entry, sha256 of its content]. */
function savedAssets(file) {
    try {
        return JSON.parse(
            execFileSync(
                "python3",
                [
                    "-c",
                    `import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assets = json.loads(z.read("project.json"))["assets"]
print(json.dumps({k: [v.get("name"), hashlib.sha256(z.read(v["file"])).hexdigest()] for k, v in assets.items()}))`,
                    file,
                ],
                { stdio: ["ignore", "pipe", "ignore"] },
            ),
        );
    } catch {
        return null; // not a container (yet)
    }
}

/** The colour the board canvas shows at the middle of node `id`. */ test("pictures dropped from another program land at the drop point, once, and the board file keeps them", async () => {
    const home = makeHome();
    const wide = path.join(home.dir, "wide.png");
    const small = path.join(home.dir, "small.png");
    execFileSync("convert", ["-size", "400x200", "xc:#d03030", wide]);
    execFileSync("convert", ["-size", "100x100", "xc:#3050d0", small]);
    const board = writeBoardFile(home.dir, "Drop.vistaloom");
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await watchDrops(driver);
        const at = { x: 520, y: 360 };
        await dropFiles(app, [wide, small], at);

        const contents = await pollUntil(
            async () => {
                const seen = await boardContents(driver);
                return seen.nodes.length >= 2 ? seen : null;
            },
            { message: "the dropped pictures did not arrive" },
        );
        assert.deepEqual(await driver.executeScript("return window.fileDrops;"), [
            { paths: [wide, small], position: at },
        ]);
        assert.equal(contents.toast, false, "the page also took a drop of its own");
        const point = await boardPointUnder(driver, at);
        const [first, second] = contents.nodes;
        // A row of two: the first cell's corner at the drop point, the second its own width + 34 along.
        assert.deepEqual([first.x, first.y, first.width, first.height], [point.x, point.y, 260, 130]);
        assert.deepEqual(
            [second.x, second.y, second.width, second.height],
            [point.x + (100 + 34), point.y, 100, 100],
        );
        assert.deepEqual(
            contents.assets.map(({ name, mimeType, sourcePath, width, height, inline }) => [
                name,
                mimeType,
                sourcePath,
                width,
                height,
                inline,
            ]),
            // Held by the shell, which copied the files: their bytes never crossed the bridge.
            [
                ["wide.png", "image/png", wide, 400, 200, false],
                ["small.png", "image/png", small, 100, 100, false],
            ],
        );
        // Drawn from the shell's copy.
        await pollUntil(
            async () => {
                const [r, g, b] = await colourAtNode(driver, first.id);
                return r > 190 && g < 70 && b < 70;
            },
            { message: "the dropped picture was not painted" },
        );

        // The change is saved on its own into the board's file, with the files' own bytes.
        const ids = contents.assets.map((asset) => asset.id);
        const saved = await pollUntil(
            () => {
                const assets = savedAssets(board);
                return assets && Object.keys(assets).length === 2 ? assets : null;
            },
            { message: "the board's file did not get the pictures" },
        );
        assert.deepEqual(saved, {
            [ids[0]]: ["wide.png", sha256(readFileSync(wide))],
            [ids[1]]: ["small.png", sha256(readFileSync(small))],
        });
        assert.equal((await boardContents(driver)).nodes.length, 2, "the drop was imported more than once");
    } finally {
        await app.quit();
    }
});

test("a board file dropped from another program opens that board", async () => {
    const home = makeHome();
    const first = writeBoardFile(home.dir, "First.vistaloom");
    const second = writeBoardFile(home.dir, "Second.vistaloom");
    const firstBytes = readFileSync(first);
    const app = await launchApp({ home, args: [first] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await watchDrops(driver);
        await dropFiles(app, [second], { x: 640, y: 400 });
        await pollUntil(
            () =>
                driver
                    .executeScript("return window.vistaloomEditor.projectFilePath;")
                    .then((p) => p === second),
            {
                message: "the dropped board did not open",
            },
        );
        const contents = await boardContents(driver);
        assert.deepEqual([contents.nodes, contents.assets, contents.toast], [[], [], false]);
        assert.ok(readFileSync(first).equals(firstBytes), "the board that was open was changed");
    } finally {
        await app.quit();
    }
});

test("a web link dragged from another program stays the page's own drop", async () => {
    const home = makeHome();
    const board = writeBoardFile(home.dir, "Links.vistaloom");
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await watchDrops(driver);
        await dropFiles(app, ["--uri", "https://example.com/photo.jpg"], { x: 500, y: 300 });
        // No file to import: the page gets its drop as from a browser, and hides its drop hint.
        await pollUntil(() => driver.executeScript("return window.pageDrops === 1;"), {
            message: "the page did not get the drop",
        });
        const state = await driver.executeScript(
            `return { fileDrops: window.fileDrops, hint: document.getElementById("dropHint").classList.contains("is-visible"),
                      nodes: window.vistaloomEditor.nodes.length };`,
        );
        assert.deepEqual(state, { fileDrops: [], hint: false, nodes: 0 });
    } finally {
        await app.quit();
    }
});

test("HEIC and TIFF pictures dropped from another program are converted and painted", async () => {
    const home = makeHome();
    const orange = path.join(home.dir, "orange.png");
    const photo = path.join(home.dir, "photo.heic");
    const scan = path.join(home.dir, "scan.tif");
    // Written as true colour: heif-enc misreads a palette PNG (which convert writes for one colour).
    execFileSync("convert", ["-size", "300x200", "xc:#e07020", `PNG24:${orange}`]);
    execFileSync("heif-enc", ["-q", "90", "-o", photo, orange]);
    execFileSync("convert", ["-size", "240x160", "xc:#2080c0", "-compress", "lzw", scan]);
    const board = writeBoardFile(home.dir, "Converted.vistaloom");
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await watchDrops(driver);
        await dropFiles(app, [photo, scan], { x: 400, y: 300 });
        const contents = await pollUntil(
            async () => {
                const seen = await boardContents(driver);
                return seen.nodes.length >= 2 ? seen : null;
            },
            { message: "the converted pictures did not arrive" },
        );
        assert.deepEqual(
            contents.assets.map(({ name, mimeType, sourcePath, width, height, convertedFrom }) => [
                name,
                mimeType,
                sourcePath,
                width,
                height,
                convertedFrom,
            ]),
            [
                ["photo.jpg", "image/jpeg", photo, 300, 200, "image/heic"],
                ["scan.png", "image/png", scan, 240, 160, "image/tiff"],
            ],
        );
        assert.deepEqual(
            contents.nodes.map((node) => node.type),
            ["image", "image"],
        );
        // Painted: the middle of each node shows the picture's colour (the photo within what lossy
        // coding changes).
        for (const [node, colour, tolerance] of [
            [contents.nodes[0], [0xe0, 0x70, 0x20], 12],
            [contents.nodes[1], [0x20, 0x80, 0xc0], 2],
        ]) {
            const shown = await pollUntil(
                async () => {
                    const seen = await colourAtNode(driver, node.id);
                    return seen.every((value, i) => Math.abs(value - colour[i]) <= tolerance) ? seen : null;
                },
                { timeout: 20_000, message: `node ${node.id} was not painted with ${colour}` },
            );
            assert.ok(shown);
        }
    } finally {
        await app.quit();
    }
});
