// A big board written by Python's zipfile, opened in the real window: the canvas shows at once with
// the status line counting the pictures in, and every picture then shows its own pixels (probed at
// ten pictures against the colours the file holds).
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { test } from "node:test";

import { launchApp, makeHome } from "./harness.mjs";

const here = path.dirname(fileURLToPath(import.meta.url));
const COUNT = 300;
const SIDE = 600;

function quadrantColours(i) {
    return [0, 1, 2, 3].map((k) => [
        ((i * 53 + k * 97) % 200) + 30,
        ((i * 29 + k * 61) % 200) + 30,
        ((i * 71 + k * 13) % 200) + 30,
    ]);
}

async function waitFor(check, message, timeout = 120_000) {
    const deadline = Date.now() + timeout;
    let last;
    while (!(last = await check())) {
        if (Date.now() > deadline) throw new Error(`${message} (last seen: ${JSON.stringify(last)})`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return last;
}

test("a board of 300 pictures of 1 MB made by another tool opens at once and then shows every picture's own pixels", async () => {
    const home = makeHome();
    const pictures = path.join(home.dir, "pictures");
    mkdirSync(pictures);
    execFileSync("python3", [
        path.join(here, "probe_pictures.py"),
        pictures,
        String(COUNT),
        String(SIDE),
        "1000000",
    ]);
    const board = path.join(home.dir, "大板.vistaloom");
    execFileSync("python3", [
        path.join(here, "..", "..", "bench", "make_big_board.py"),
        pictures,
        board,
        "1280",
        "820",
    ]);

    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        const progress = () =>
            driver.executeScript(`
                const p = window.vistaloomStats.pictureProgress();
                return [document.getElementById("app").dataset.view, document.getElementById("saveState").textContent, p.settled, p.total];
            `);
        // The canvas comes before the pictures: the status line counts them in.
        const first = await waitFor(async () => {
            const seen = await progress();
            return seen[0] === "canvas" && seen[3] === COUNT ? seen : null;
        }, "the board did not open");
        assert.ok(first[2] < COUNT || first[1] === "已打开", JSON.stringify(first));
        await waitFor(async () => {
            const [, word, settled] = await progress();
            return settled === COUNT && word !== `打开中 ${settled}/${COUNT}`;
        }, "the pictures did not all arrive");

        // Ten pictures, zoomed onto one at a time: each quadrant's centre shows that quadrant's colour.
        for (const i of [0, 1, 37, 99, 150, 151, 200, 254, 298, 299]) {
            const probes = await driver.executeAsyncScript(
                `
                const done = arguments[arguments.length - 1];
                const index = arguments[0];
                const editor = window.vistaloomEditor;
                const node = editor.nodes.find((n) => n.id === "image_" + index);
                const canvas = document.getElementById("boardCanvas");
                const zoom = Math.min(window.innerWidth / node.width, window.innerHeight / node.height) * 0.8;
                editor.viewport = { x: node.x - 40 / zoom, y: node.y - 40 / zoom, zoom };
                canvas.dispatchEvent(new WheelEvent("wheel", { deltaX: 0, deltaY: 0, bubbles: true, cancelable: true }));
                const solid = (${SIDE} - Math.min(${SIDE} / 3, Math.max(1, Math.floor(1000000 / (${SIDE} * 3))))) / ${SIDE};
                setTimeout(() => requestAnimationFrame(() => {
                    const ratio = canvas.width / canvas.getBoundingClientRect().width;
                    const context = canvas.getContext("2d");
                    const at = (fx, fy) => {
                        const x = (node.x + node.width * fx - editor.viewport.x) * zoom * ratio;
                        const y = (node.y + node.height * fy - editor.viewport.y) * zoom * ratio;
                        return Array.from(context.getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3));
                    };
                    done([at(0.25, solid / 4), at(0.75, solid / 4), at(0.25, (solid * 3) / 4), at(0.75, (solid * 3) / 4)]);
                }), 400);
            `,
                i,
            );
            const expected = quadrantColours(i);
            probes.forEach((colour, k) => {
                const off = colour.map((value, c) => Math.abs(value - expected[k][c]));
                assert.ok(
                    Math.max(...off) <= 3,
                    `picture ${i}, quadrant ${k}: ${colour} instead of ${expected[k]}`,
                );
            });
        }
    } finally {
        await app.quit();
    }
});
