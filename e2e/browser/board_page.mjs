// What the pointer suites share: a blank board in the preview holding given nodes, real mouse drags,
// and the board the preview stored in IndexedDB.
import assert from "node:assert/strict";

import { waitForBoot } from "./harness.mjs";

/** The stored board document, or null. Runs in the page. */
export function readStoredBoard() {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype");
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
            const read = request.result
                .transaction("documents")
                .objectStore("documents")
                .get("default-project");
            read.onsuccess = () => {
                request.result.close();
                resolve(read.result ?? null);
            };
            read.onerror = () => reject(read.error);
        };
    });
}

/** A 100 × 80 blue rectangle at (x, y). */
export const shape = (id, x, y, extra = {}) => ({
    id,
    type: "shape",
    shape: "rect",
    x,
    y,
    width: 100,
    height: 80,
    fill: "#2563eb",
    stroke: "none",
    zIndex: 1,
    parentArtboardId: null,
    ...extra,
});

/**
 * A blank board from the template at `url`, holding `nodes` under `viewport`; answers the screen
 * mapping, which also accounts for where the canvas sits in the window.
 */
export async function boardWith(page, url, nodes, viewport = { x: 0, y: 0, zoom: 1 }) {
    await page.goto(url);
    assert.equal(await waitForBoot(page), "ready");
    await page.click('.template-card[data-template="blank"]');
    const canvas = await page.evaluate(
        ({ given, view }) => {
            const editor = window.vistaloomEditor;
            editor.nodes.push(...given);
            editor.viewport = view;
            const rect = document.getElementById("boardCanvas").getBoundingClientRect();
            return { left: rect.left, top: rect.top };
        },
        { given: nodes, view: viewport },
    );
    return {
        /** Board point → window pixel, rounded as the mouse reports it. */
        toWindow: (point) => ({
            x: Math.round(canvas.left + (point.x - viewport.x) * viewport.zoom),
            y: Math.round(canvas.top + (point.y - viewport.y) * viewport.zoom),
        }),
        /** Window pixel → board point, as the editor reads a pointer event. */
        toBoard: (pixel) => ({
            x: viewport.x + (pixel.x - canvas.left) / viewport.zoom,
            y: viewport.y + (pixel.y - canvas.top) / viewport.zoom,
        }),
        /** A screen offset of the canvas → window pixel. */
        screenToWindow: (point) => ({
            x: Math.round(canvas.left + point.x),
            y: Math.round(canvas.top + point.y),
        }),
    };
}

/** Waits until the preview has stored the board after the last change, and answers it. */
export async function storedAfterSave(page) {
    await page.waitForFunction(() => document.getElementById("saveState")?.textContent === "保存中");
    await page.waitForFunction(() => document.getElementById("saveState")?.textContent === "已保存");
    return page.evaluate(readStoredBoard);
}

/** A drag with real mouse events from one window point to another. */
export async function drag(page, from, to, { button = "left", steps = 8 } = {}) {
    await page.mouse.move(from.x, from.y);
    await page.mouse.down({ button });
    await page.mouse.move(to.x, to.y, { steps });
    await page.mouse.up({ button });
}
