// The pointer tools in Chromium with real mouse and wheel input: dragging, Shift selection, the
// selection rectangle, locked nodes, panning with the space bar and the right button, and Ctrl+wheel
// zoom. Each checks the board the preview stored in IndexedDB afterwards.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { boardWith as blankBoardWith, drag, readStoredBoard, shape, storedAfterSave } from "./board_page.mjs";
import { startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

/** A blank board at zoom 1 with the view's origin at the canvas's top-left, holding `nodes`. */
const boardWith = (page, nodes) => blankBoardWith(page, suite.url, nodes);

const editorState = (page) =>
    page.evaluate(() => {
        const editor = window.vistaloomEditor;
        return {
            selected: [...editor.selectedIds].sort(),
            viewport: editor.viewport,
            history: editor.history.length,
            nodes: Object.fromEntries(editor.nodes.map((node) => [node.id, { x: node.x, y: node.y }])),
        };
    });

test("dragging a node moves it by the pointer's travel, takes one undo entry and is stored", async () => {
    const page = await suite.newPage();
    await boardWith(page, [shape("shape_a", 300, 300)]);
    await drag(page, { x: 350, y: 340 }, { x: 470, y: 400 });
    const state = await editorState(page);
    assert.deepEqual(state.nodes.shape_a, { x: 420, y: 360 });
    assert.deepEqual(state.selected, ["shape_a"]);
    assert.equal(state.history, 1);
    const stored = await storedAfterSave(page);
    assert.deepEqual(
        stored.nodes.filter((node) => node.id === "shape_a").map((node) => [node.x, node.y]),
        [[420, 360]],
    );
    // The moved shape is painted where it now is.
    const pixel = await page.evaluate(() => {
        const canvas = document.getElementById("boardCanvas");
        const scale = canvas.width / canvas.getBoundingClientRect().width;
        const [r, g, b] = canvas
            .getContext("2d")
            .getImageData(Math.round(470 * scale), Math.round(400 * scale), 1, 1).data;
        return [r, g, b];
    });
    assert.deepEqual(pixel, [37, 99, 235]);
    await page.close();
});

test("Shift adds to the selection, and a locked node ignores the press", async () => {
    const page = await suite.newPage();
    await boardWith(page, [
        shape("shape_a", 100, 100),
        shape("shape_b", 300, 100),
        shape("shape_lock", 500, 100, { locked: true }),
    ]);
    await page.mouse.click(150, 140);
    await page.keyboard.down("Shift");
    await page.mouse.click(350, 140);
    await page.keyboard.up("Shift");
    assert.deepEqual((await editorState(page)).selected, ["shape_a", "shape_b"]);

    await drag(page, { x: 550, y: 140 }, { x: 650, y: 240 });
    const state = await editorState(page);
    assert.deepEqual(state.selected, ["shape_a", "shape_b"]);
    assert.deepEqual(state.nodes.shape_lock, { x: 500, y: 100 });
    await page.close();
});

test("a selection rectangle selects what it overlaps, the locked node too", async () => {
    const page = await suite.newPage();
    await boardWith(page, [
        shape("shape_a", 100, 100),
        shape("shape_lock", 300, 100, { locked: true }),
        shape("shape_far", 700, 500),
    ]);
    await drag(page, { x: 60, y: 60 }, { x: 320, y: 130 });
    assert.deepEqual((await editorState(page)).selected, ["shape_a", "shape_lock"]);
    await page.close();
});

test("the space bar and the right button pan; Ctrl+wheel zooms about the pointer", async () => {
    const page = await suite.newPage();
    await boardWith(page, [shape("shape_a", 300, 300)]);
    await page.keyboard.down("Space");
    await drag(page, { x: 600, y: 500 }, { x: 500, y: 450 });
    await page.keyboard.up("Space");
    let state = await editorState(page);
    assert.deepEqual(state.viewport, { x: 100, y: 50, zoom: 1 });
    assert.deepEqual(state.nodes.shape_a, { x: 300, y: 300 });

    await drag(page, { x: 600, y: 500 }, { x: 700, y: 550 }, { button: "right" });
    state = await editorState(page);
    assert.deepEqual(state.viewport, { x: 0, y: 0, zoom: 1 });
    assert.equal(state.history, 0);

    await page.mouse.move(400, 300);
    await page.keyboard.down("Control");
    await page.mouse.wheel(0, 100);
    await page.keyboard.up("Control");
    state = await editorState(page);
    assert.ok(Math.abs(state.viewport.zoom - Math.exp(-0.12)) < 1e-9, `zoom ${state.viewport.zoom}`);
    // The board point under the pointer stays under it.
    const under = {
        x: state.viewport.x + 400 / state.viewport.zoom,
        y: state.viewport.y + 300 / state.viewport.zoom,
    };
    assert.ok(Math.abs(under.x - 400) < 1e-6 && Math.abs(under.y - 300) < 1e-6, JSON.stringify(under));
    // The zoom is saved quietly, two seconds after the last view change.
    for (const deadline = Date.now() + 10000; ;) {
        const stored = await page.evaluate(readStoredBoard);
        if (Math.abs((stored?.viewport?.zoom ?? 0) - state.viewport.zoom) < 1e-9) break;
        assert.ok(Date.now() < deadline, "the zoomed view was not stored");
        await new Promise((resolve) => setTimeout(resolve, 200));
    }
    await page.close();
});

test("a file card shows its actions bar when selected, and a double-click in the preview says it needs the desktop version", async () => {
    const page = await suite.newPage();
    await boardWith(page, [
        {
            id: "document_a",
            type: "document",
            x: 200,
            y: 150,
            width: 164,
            height: 204,
            assetId: "asset_doc",
            zIndex: 1,
            parentArtboardId: null,
        },
    ]);
    await page.evaluate(() =>
        window.vistaloomEditor.assets.set("asset_doc", {
            id: "asset_doc",
            kind: "document",
            name: "报告.pdf",
            sourcePath: "/home/mei/报告.pdf",
        }),
    );
    await page.mouse.click(280, 250);
    const bar = await page.evaluate(() => {
        const element = document.getElementById("fileActions");
        const rect = element.getBoundingClientRect();
        return { hidden: element.hidden, top: Math.round(rect.top), visibility: element.style.visibility };
    });
    assert.deepEqual(bar, { hidden: false, top: 150 + 204 + 10, visibility: "visible" });

    await page.mouse.dblclick(280, 250);
    await page.waitForFunction(
        () => document.getElementById("appToast")?.textContent === "浏览器预览不能打开本地路径，请用桌面版。",
    );
    // A press on empty board hides the bar again.
    await page.mouse.click(700, 600);
    assert.equal(await page.evaluate(() => document.getElementById("fileActions").hidden), true);
    await page.close();
});

test("the shape tool draws a shape from the press to the release, square with Shift, and a click places the kind's own size", async () => {
    const page = await suite.newPage();
    const view = await boardWith(page, []);
    const shapes = () =>
        page.evaluate(() =>
            window.vistaloomEditor.nodes
                .filter((node) => node.type === "shape")
                .map((node) => [node.shape, node.x, node.y, node.width, node.height, node.fill, node.stroke]),
        );

    await page.click("#shapeTool");
    const from = view.toWindow({ x: 100, y: 100 });
    await page.keyboard.down("Shift");
    await drag(page, from, { x: from.x + 200, y: from.y + 80 });
    await page.keyboard.up("Shift");
    const start = view.toBoard(from);
    // Shift draws it square, on the longer side of the drag.
    assert.deepEqual(await shapes(), [["rect", start.x, start.y, 200, 200, "#ffffff", "#94A3B8"]]);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.tool), "select");
    assert.equal(await page.evaluate(() => window.vistaloomEditor.history.length), 1);

    await page.click("#shapeTool");
    const at = view.toWindow({ x: 600, y: 500 });
    await page.mouse.click(at.x, at.y);
    const placed = view.toBoard(at);
    const stored = await storedAfterSave(page);
    const [, clicked] = stored.nodes.filter((node) => node.type === "shape");
    assert.deepEqual([clicked.x, clicked.y, clicked.width, clicked.height], [placed.x, placed.y, 240, 160]);
    assert.deepEqual(await page.evaluate(() => [...window.vistaloomEditor.selectedIds]), [clicked.id]);
    await page.close();
});
