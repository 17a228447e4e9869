// The desktop clipboard in the real window, with real X key and pointer events: what another program
// copies (xclip stands in for an image viewer, a file manager and a browser) is pasted with Ctrl+V where
// the pointer is, drawn, and saved byte for byte; Ctrl+C of nodes hands other programs a PNG of them;
// Ctrl+A selects every node, and a selection rectangle still works afterwards with no native drag.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import {
    launchApp,
    makeHome,
    pollUntil,
    pressQuitShortcut,
    waitForOpenBoard,
    windowOrigin,
    writeBoardFile,
    xdotool,
    colourAtNode,
} from "./harness.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/**
 * Puts `file` on the clipboard as `type`, as another program's copy: xclip owns the selection and serves
 * it until someone else takes it. Answers the process, to be ended by the caller.
 */
async function copyWithXclip(app, type, file) {
    const owner = spawn("xclip", ["-quiet", "-selection", "clipboard", "-t", type, "-i", file], {
        env: app.env,
        stdio: ["ignore", "ignore", "ignore"],
    });
    await pollUntil(
        () => {
            try {
                return execFileSync("xclip", ["-o", "-selection", "clipboard", "-t", "TARGETS"], {
                    env: app.env,
                    stdio: ["ignore", "pipe", "ignore"],
                })
                    .toString()
                    .includes(type);
            } catch {
                return false;
            }
        },
        { timeout: 10_000, message: `xclip did not take the clipboard for ${type}` },
    );
    return owner;
}

/** Moves the real pointer to the window point `at`. */
function pointTo(app, at) {
    const origin = windowOrigin(app);
    xdotool(app, "mousemove", origin.x + at.x, origin.y + at.y);
}

/** Drags with the left button from one window point to another, in steps, with real pointer events. */
async function dragOnWindow(app, from, to) {
    const origin = windowOrigin(app);
    xdotool(app, "mousemove", origin.x + from.x, origin.y + from.y);
    xdotool(app, "mousedown", 1);
    for (let step = 1; step <= 8; step++) {
        const x = Math.round(from.x + ((to.x - from.x) * step) / 8);
        const y = Math.round(from.y + ((to.y - from.y) * step) / 8);
        xdotool(app, "mousemove", origin.x + x, origin.y + y);
        await sleep(60);
    }
    xdotool(app, "mouseup", 1);
}

function boardContents(driver) {
    return driver.executeScript(
        `const editor = window.vistaloomEditor;
         return {
             nodes: editor.nodes.map(({ id, type, x, y, width, height, assetId }) => ({ id, type, x, y, width, height, assetId })),
             assets: Object.fromEntries([...editor.assets.values()].map(({ id, name, mimeType, sourcePath, width, height, dataUrl }) =>
                 [id, { name, mimeType, sourcePath: sourcePath ?? null, width, height, inline: typeof dataUrl === "string" }])),
             selected: [...editor.selectedIds],
             summary: document.getElementById("selectionInfo").textContent,
             textSelected: String(window.getSelection()),
             nativeDrags: window.nativeDrags ?? 0,
         };`,
    );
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

const near = ([r, g, b], [R, G, B]) => Math.abs(r - R) < 40 && Math.abs(g - G) < 40 && Math.abs(b - B) < 40;

/** The assets the board's file holds: asset id → sha256 of its content. */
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
print(json.dumps({k: hashlib.sha256(z.read(v["file"])).hexdigest() for k, v in assets.items() if v.get("file")}))`,
                    file,
                ],
                { stdio: ["ignore", "pipe", "ignore"] },
            ),
        );
    } catch {
        return null; // not a container (yet)
    }
}

/** Presses Ctrl+V with real key events and waits until the board holds `count` nodes. */
async function pasteUntil(app, count, what) {
    pressQuitShortcut(app, "ctrl+v");
    return pollUntil(
        async () => {
            const seen = await boardContents(app.driver);
            return seen.nodes.length >= count ? seen : null;
        },
        { timeout: 60_000, message: `${what} was not pasted` },
    );
}

test("pictures, files and HTML pictures copied in other programs paste where the pointer is, saved byte for byte; copied nodes reach other programs as a PNG", async () => {
    const home = makeHome();
    const red = path.join(home.dir, "red.png");
    const green = path.join(home.dir, "green photo.jpg");
    const blue = path.join(home.dir, "blue.png");
    execFileSync("convert", ["-size", "200x100", "xc:#d03030", red]);
    execFileSync("convert", ["-size", "160x120", "xc:#30b040", green]);
    execFileSync("convert", ["-size", "120x120", "xc:#3050d0", blue]);
    const uriList = path.join(home.dir, "files.uri");
    writeFileSync(uriList, `file://${green.replaceAll(" ", "%20")}\r\n`);
    const html = path.join(home.dir, "copied.html");
    writeFileSync(
        html,
        `<meta charset="utf-8"><p>从网页复制</p><img src="https://example.com/remote.png"><img alt="blue" src="file://${blue}">`,
    );
    const board = writeBoardFile(home.dir, "Clipboard.vistaloom");
    const app = await launchApp({ home, args: [board] });
    const owners = [];
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await driver.executeScript(
            `window.nativeDrags = 0; window.addEventListener("dragstart", () => (window.nativeDrags += 1), true);`,
        );

        // A picture as data (an image viewer's copy): staged, placed with its corner under the pointer.
        owners.push(await copyWithXclip(app, "image/png", red));
        const redAt = { x: 400, y: 300 };
        pointTo(app, redAt);
        let seen = await pasteUntil(app, 1, "the PNG");
        const [redNode] = seen.nodes;
        const redPoint = await boardPointUnder(driver, redAt);
        assert.deepEqual(
            [redNode.x, redNode.y, redNode.width, redNode.height],
            [redPoint.x, redPoint.y, 200, 100],
        );
        assert.deepEqual(seen.assets[redNode.assetId], {
            name: "剪贴板图片.png",
            mimeType: "image/png",
            sourcePath: null,
            width: 200,
            height: 100,
            inline: false,
        });
        await pollUntil(async () => near(await colourAtNode(driver, redNode.id), [208, 48, 48]), {
            message: "the pasted PNG was not painted",
        });

        // Files copied in a file manager (a list of URIs): imported as a drop of them.
        owners.push(await copyWithXclip(app, "text/uri-list", uriList));
        const greenAt = { x: 400, y: 500 };
        pointTo(app, greenAt);
        seen = await pasteUntil(app, 2, "the copied JPEG file");
        const greenNode = seen.nodes[1];
        const greenPoint = await boardPointUnder(driver, greenAt);
        assert.deepEqual(
            [greenNode.x, greenNode.y, greenNode.width, greenNode.height],
            [greenPoint.x, greenPoint.y, 160, 120],
        );
        assert.equal(seen.assets[greenNode.assetId].sourcePath, green);
        assert.equal(seen.assets[greenNode.assetId].name, "green photo.jpg");
        await pollUntil(async () => near(await colourAtNode(driver, greenNode.id), [48, 176, 64]), {
            message: "the pasted JPEG was not painted",
        });

        // A browser's copy: the file: picture is pasted, the web one is not fetched.
        owners.push(await copyWithXclip(app, "text/html", html));
        const blueAt = { x: 800, y: 300 };
        pointTo(app, blueAt);
        seen = await pasteUntil(app, 3, "the HTML picture");
        const blueNode = seen.nodes[2];
        assert.equal(seen.assets[blueNode.assetId].sourcePath, blue);
        await pollUntil(async () => near(await colourAtNode(driver, blueNode.id), [48, 80, 208]), {
            message: "the pasted HTML picture was not painted",
        });
        await sleep(1500);
        assert.equal((await boardContents(driver)).nodes.length, 3, "a paste was imported more than once");

        // The board's file keeps each picture's own bytes.
        const saved = await pollUntil(
            () => {
                const assets = savedAssets(board);
                return assets && Object.keys(assets).length === 3 ? assets : null;
            },
            { timeout: 60_000, message: "the board's file did not get the pasted pictures" },
        );
        assert.deepEqual(saved, {
            [redNode.assetId]: sha256(readFileSync(red)),
            [greenNode.assetId]: sha256(readFileSync(green)),
            [blueNode.assetId]: sha256(readFileSync(blue)),
        });

        // Ctrl+A selects every node, and nothing of the interface's text.
        pressQuitShortcut(app, "ctrl+a");
        seen = await pollUntil(
            async () => {
                const now = await boardContents(driver);
                return now.selected.length === 3 ? now : null;
            },
            { message: "Ctrl+A did not select every node" },
        );
        assert.deepEqual(new Set(seen.selected), new Set([redNode.id, greenNode.id, blueNode.id]));
        assert.equal(seen.summary, "3 个对象 · image, image, image");
        assert.equal(seen.textSelected, "");
        assert.equal(await driver.executeScript("return window.vistaloomEditor.artboards.length;"), 0);

        // A selection rectangle from empty canvas over the red and green pictures selects those two, with
        // no native drag of the page.
        const { zoom } = await driver.executeScript("return window.vistaloomEditor.viewport;");
        await dragOnWindow(
            app,
            { x: redAt.x - 30, y: redAt.y - 30 },
            { x: greenAt.x + Math.ceil(200 * zoom) + 20, y: greenAt.y + Math.ceil(120 * zoom) + 20 },
        );
        seen = await pollUntil(
            async () => {
                const now = await boardContents(driver);
                return now.selected.length === 2 ? now : null;
            },
            { message: "the selection rectangle did not select the two pictures" },
        );
        assert.deepEqual(new Set(seen.selected), new Set([redNode.id, greenNode.id]));
        assert.equal(seen.nativeDrags, 0);
        assert.equal(seen.textSelected, "");

        // Ctrl+C: other programs get a PNG of the two at 2×, transparent around them.
        pressQuitShortcut(app, "ctrl+c");
        const png = await pollUntil(
            () => {
                try {
                    const bytes = execFileSync(
                        "xclip",
                        ["-o", "-selection", "clipboard", "-t", "image/png"],
                        {
                            env: app.env,
                            stdio: ["ignore", "pipe", "ignore"],
                        },
                    );
                    return bytes.subarray(0, 8).equals(Buffer.from("89504e470d0a1a0a", "hex")) ? bytes : null;
                } catch {
                    return null;
                }
            },
            { timeout: 30_000, message: "Ctrl+C put no PNG on the clipboard" },
        );
        const [width, height] = execFileSync("identify", ["-format", "%w %h", "png:-"], { input: png })
            .toString()
            .split(" ")
            .map(Number);
        // The two pictures, red above green, painted at 2 pixels a unit; their paint reaches 2 units
        // beyond their boxes for edge smoothing.
        const below = greenNode.y - redNode.y;
        assert.equal(greenNode.x, redNode.x);
        assert.equal(width, (200 + 4) * 2);
        // Whole pixels: the board's positions under the pointer need not be whole units.
        assert.ok(Math.abs(height - (below + 120 + 4) * 2) <= 1, `height ${height}, ${below} units apart`);
        const rgba = execFileSync("convert", ["png:-", "-depth", "8", "rgba:-"], {
            input: png,
            maxBuffer: 64 << 20,
        });
        const pixel = (x, y) => Array.from(rgba.subarray((y * width + x) * 4, (y * width + x) * 4 + 4));
        const margin = 4;
        const red2x = pixel(margin + 2 * 100, margin + 2 * 50);
        const green2x = pixel(margin + 2 * 80, Math.round(margin + 2 * (below + 60)));
        const beside = pixel(margin + 2 * 180, Math.round(margin + 2 * (below + 60)));
        assert.ok(near(red2x, [208, 48, 48]) && red2x[3] === 255, `red ${red2x}`);
        assert.ok(near(green2x, [48, 176, 64]) && green2x[3] === 255, `green ${green2x}`);
        assert.equal(beside[3], 0, `beside the green picture ${beside}`);

        // Pasting now takes the board's own copy once: no picture of the copy comes with it.
        pressQuitShortcut(app, "ctrl+v");
        await pollUntil(async () => (await boardContents(driver)).nodes.length === 5, {
            message: "the board's copy was not pasted",
        });
        await sleep(1500);
        const after = await boardContents(driver);
        assert.equal(after.nodes.length, 5);
        assert.equal(Object.keys(after.assets).length, 3, "the picture of the copy was pasted as well");
    } finally {
        for (const owner of owners) {
            owner.kill();
        }
        await app.quit();
    }
});
