// The editor's keys in Chromium with real keyboard and mouse input: undoing a drag, deleting, copying
// and pasting nodes and an artboard, showing everything, and keys typed into fields. Results are read
// back from the board the preview stored in IndexedDB, and from the canvas's pixels.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { boardWith, drag, shape, storedAfterSave } from "./board_page.mjs";
import { saveScreenshot, startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

const VIEW = { x: -40, y: -60, zoom: 1 };

/** A 600 × 400 artboard at (100, 100); its label strip lies just above it. */
const FRAME = {
    id: "frame_a",
    type: "artboard",
    name: "Moodboard 02",
    order: 0,
    x: 100,
    y: 100,
    width: 600,
    height: 400,
    background: "#fffdf8",
    backgroundPreset: "blank",
    preset: "3:2",
    locked: false,
};

function pixelAt(page, point) {
    return page.evaluate(({ x, y }) => {
        const canvas = document.getElementById("boardCanvas");
        const rect = canvas.getBoundingClientRect();
        const ratio = canvas.width / rect.width;
        const data = canvas
            .getContext("2d")
            .getImageData(Math.round((x - rect.left) * ratio), Math.round((y - rect.top) * ratio), 1, 1).data;
        return [data[0], data[1], data[2]];
    }, point);
}

const BLUE = [37, 99, 235];
const centre = (node) => ({ x: node.x + node.width / 2, y: node.y + node.height / 2 });
const placed = (board) => board.nodes.map(({ id, x, y }) => [id, x, y]).sort();

/** Waits for the next frame to be painted. */
const nextFrame = (page) =>
    page.evaluate(
        () => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))),
    );

test("Ctrl+Z puts a dragged node back, in the stored board and on screen; Ctrl+Y moves it again", async () => {
    const page = await suite.newPage();
    const node = shape("shape_a", 200, 200);
    const screen = await boardWith(page, suite.url, [node], VIEW);
    const from = screen.toWindow(centre(node));
    const to = { x: from.x + 300, y: from.y + 120 };
    await drag(page, from, to);
    let stored = await storedAfterSave(page);
    assert.deepEqual(placed(stored), [["shape_a", 500, 320]]);

    await page.keyboard.press("Control+z");
    stored = await storedAfterSave(page);
    assert.deepEqual(placed(stored), [["shape_a", 200, 200]]);
    await nextFrame(page);
    assert.deepEqual(await pixelAt(page, from), BLUE);
    assert.notDeepEqual(await pixelAt(page, to), BLUE);

    await page.keyboard.press("Control+y");
    stored = await storedAfterSave(page);
    assert.deepEqual(placed(stored), [["shape_a", 500, 320]]);
    await nextFrame(page);
    assert.deepEqual(await pixelAt(page, to), BLUE);
    assert.notDeepEqual(await pixelAt(page, from), BLUE);
});

test("Delete and Backspace delete the selected node", async () => {
    for (const key of ["Delete", "Backspace"]) {
        const page = await suite.newPage();
        const nodes = [shape("shape_a", 200, 200), shape("shape_b", 400, 200)];
        const screen = await boardWith(page, suite.url, nodes, VIEW);
        await page.mouse.click(screen.toWindow(centre(nodes[1])).x, screen.toWindow(centre(nodes[1])).y);
        await page.keyboard.press(key);
        const stored = await storedAfterSave(page);
        assert.deepEqual(placed(stored), [["shape_a", 200, 200]], key);
        await nextFrame(page);
        assert.notDeepEqual(await pixelAt(page, screen.toWindow(centre(nodes[1]))), BLUE, key);
        await page.close();
    }
});

test("Ctrl+C and Ctrl+V paste two nodes 34 units right of and below them, selected", async () => {
    const page = await suite.newPage();
    const nodes = [shape("shape_a", 200, 200), shape("shape_b", 400, 200, { zIndex: 2 })];
    const screen = await boardWith(page, suite.url, nodes, VIEW);
    const a = screen.toWindow(centre(nodes[0]));
    const b = screen.toWindow(centre(nodes[1]));
    await page.mouse.click(a.x, a.y);
    await page.keyboard.down("Shift");
    await page.mouse.click(b.x, b.y);
    await page.keyboard.up("Shift");
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+v");
    const stored = await storedAfterSave(page);
    const pasted = stored.nodes.slice(2);
    assert.deepEqual(
        pasted.map(({ x, y, zIndex }) => [x, y, zIndex]),
        [
            [234, 234, 3],
            [434, 234, 4],
        ],
    );
    const summary = await page.evaluate(() => ({
        selected: [...window.vistaloomEditor.selectedIds],
        text: document.getElementById("selectionInfo").textContent,
    }));
    assert.deepEqual(
        summary.selected,
        pasted.map((node) => node.id),
    );
    assert.equal(summary.text, "2 个对象 · shape, shape");
});

test("Ctrl+C and Ctrl+V on a selected artboard duplicate it with its members", async () => {
    const page = await suite.newPage();
    const member = shape("shape_in", 200, 200, { parentArtboardId: "frame_a" });
    const screen = await boardWith(page, suite.url, [member], VIEW);
    await page.evaluate((frame) => {
        window.vistaloomEditor.artboards.push(frame);
    }, FRAME);
    const label = screen.toWindow({ x: FRAME.x + 40, y: FRAME.y - 16 });
    await page.mouse.click(label.x, label.y);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.selectedArtboardId), "frame_a");
    await page.keyboard.press("Control+c");
    await page.keyboard.press("Control+v");
    const stored = await storedAfterSave(page);
    assert.equal(stored.artboards.length, 2);
    const copy = stored.artboards[1];
    assert.deepEqual(
        { name: copy.name, x: copy.x, y: copy.y, order: copy.order },
        { name: "Moodboard 02 副本", x: 172, y: 172, order: 1 },
    );
    assert.deepEqual(
        stored.nodes.map(({ x, y, parentArtboardId }) => [x, y, parentArtboardId]),
        [
            [200, 200, "frame_a"],
            [272, 272, copy.id],
        ],
    );
    assert.equal(
        await page.evaluate(() => document.getElementById("selectionInfo").textContent),
        "画板区域 · Moodboard 02 副本 · 1 个对象",
    );
    await saveScreenshot(page, "keyboard-duplicate-artboard.png");
});

test("Shift+1 shows everything", async () => {
    const page = await suite.newPage();
    const nodes = [shape("shape_a", -3000, -2000), shape("shape_b", 4000, 3000)];
    await boardWith(page, suite.url, nodes, { x: 0, y: 0, zoom: 2 });
    await page.mouse.click(640, 700);
    await page.keyboard.press("Shift+!");
    const view = await page.evaluate(() => ({
        ...window.vistaloomEditor.viewport,
        label: document.getElementById("zoomLabel").textContent,
    }));
    assert.ok(view.zoom < 0.2, `zoom ${view.zoom}`);
    assert.ok(view.x < -3000 && view.y < -2000, `view at ${view.x}, ${view.y}`);
    assert.equal(view.label, `${Math.round(view.zoom * 100)}%`);
});

test("keys typed into the rename field or the text editor do nothing to the board", async () => {
    const page = await suite.newPage();
    const nodes = [shape("shape_a", 200, 200)];
    const screen = await boardWith(page, suite.url, nodes, VIEW);
    const a = screen.toWindow(centre(nodes[0]));
    await page.mouse.click(a.x, a.y);
    await page.keyboard.press("Control+c");
    const before = await page.evaluate(() => {
        const editor = window.vistaloomEditor;
        return { nodes: JSON.stringify(editor.nodes), tool: editor.tool, history: editor.history.length };
    });

    await page.click("#projectName");
    const rename = page.locator("input.inline-rename");
    await rename.waitFor();
    await page.keyboard.type("tvT");
    for (const key of ["Backspace", "Delete", "Control+z", "Control+v", "Shift+!"]) {
        await page.keyboard.press(key);
    }
    // The field still takes what is typed.
    await rename.press("Control+a");
    await page.keyboard.type("新板");
    assert.equal(await rename.inputValue(), "新板");
    await page.keyboard.press("Escape");

    // The text editor over the canvas, opened as an edit opens it.
    await page.evaluate(() => {
        const editorField = document.getElementById("textEditor");
        editorField.hidden = false;
        editorField.focus();
    });
    await page.keyboard.type("T va");
    await page.keyboard.press("Backspace");
    await page.keyboard.press("Delete");
    assert.equal(await page.locator("#textEditor").inputValue(), "T v");
    for (const key of ["Control+z", "Control+v", "Control+y"]) {
        await page.keyboard.press(key);
    }

    const afterwards = await page.evaluate(() => {
        const editor = window.vistaloomEditor;
        return { nodes: JSON.stringify(editor.nodes), tool: editor.tool, history: editor.history.length };
    });
    assert.deepEqual(afterwards, before);
});
