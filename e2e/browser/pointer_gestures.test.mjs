// The handle gestures in Chromium with real mouse input: rotating, resizing one node and a group,
// rounding corners, the selection rectangle over voice notes and locked nodes, and a Shift-press
// that drops a node from a dragged group. The handles are found from the node and the view the way
// the editor draws them, never from fixed pixels, and each gesture's result is read back from the
// board the preview stored in IndexedDB.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { boardWith as blankBoardWith, drag, shape, storedAfterSave } from "./board_page.mjs";
import { startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

const voiceNote = (id, x, y) => ({
    id,
    type: "voice",
    x,
    y,
    width: 200,
    height: 44,
    audioDataUrl: null,
    audioDuration: 0,
    zIndex: 1,
    parentArtboardId: null,
});

// A view that is neither at the origin nor at zoom 1, so that every handle position depends on the
// conversion between board and screen.
const VIEW = { x: -40, y: -30, zoom: 1.25 };

const boardWith = (page, nodes, viewport = VIEW) => blankBoardWith(page, suite.url, nodes, viewport);

const storedNode = (board, id) => board.nodes.find((node) => node.id === id);

/** A 600 × 400 artboard at (100, 100). */
const FRAME_A = {
    id: "frame_a",
    type: "artboard",
    name: "Moodboard 01",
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

async function withShift(page, run) {
    await page.keyboard.down("Shift");
    try {
        await run();
    } finally {
        await page.keyboard.up("Shift");
    }
}

const editorState = (page) =>
    page.evaluate(() => {
        const editor = window.vistaloomEditor;
        return {
            selected: [...editor.selectedIds].sort(),
            history: editor.history.length,
            nodes: Object.fromEntries(editor.nodes.map((node) => [node.id, { ...node }])),
        };
    });

// The handle geometry, computed here from the node and the view as the editor draws it.
function turn(point, centre, angle) {
    const cos = Math.cos(angle);
    const sin = Math.sin(angle);
    const dx = point.x - centre.x;
    const dy = point.y - centre.y;
    return { x: centre.x + dx * cos - dy * sin, y: centre.y + dx * sin + dy * cos };
}

const centreOf = (node) => ({ x: node.x + node.width / 2, y: node.y + node.height / 2 });

/** The node's turned bottom-right corner, on the board: where its resize handle sits. */
const turnedBottomRight = (node) =>
    turn({ x: node.x + node.width, y: node.y + node.height }, centreOf(node), node.rotation ?? 0);

/** Screen offset of the rotation handle: 16 pixels beyond the turned top-right corner, up and out. */
function rotationHandle(node, viewport) {
    const corner = turn({ x: node.x + node.width, y: node.y }, centreOf(node), node.rotation ?? 0);
    const angle = node.rotation ?? 0;
    const along = 16 / Math.SQRT2;
    return {
        x: (corner.x - viewport.x) * viewport.zoom + along * (Math.cos(angle) + Math.sin(angle)),
        y: (corner.y - viewport.y) * viewport.zoom + along * (Math.sin(angle) - Math.cos(angle)),
    };
}

/** Board point of a rounded rectangle's radius handle: on the top edge, the radius in from the left. */
function radiusHandle(node) {
    const radius = Math.max(0, Math.min(node.cornerRadius ?? 18, Math.min(node.width, node.height) / 2));
    return turn({ x: node.x + radius, y: node.y }, centreOf(node), node.rotation ?? 0);
}

const angleAbout = (centre, point) => Math.atan2(point.y - centre.y, point.x - centre.x);
const degrees = (radians) => (radians * 180) / Math.PI;

test("the rotation handle turns a node, snapping to 45° within 5° without Shift and leaving 51° free", async () => {
    const page = await suite.newPage();
    const node = shape("shape_a", 300, 260);
    const view = await boardWith(page, [node]);
    await page.mouse.click(view.toWindow(centreOf(node)).x, view.toWindow(centreOf(node)).y);

    const centre = centreOf(node);
    const grab = view.screenToWindow(rotationHandle(node, VIEW));
    const startAngle = angleAbout(centre, view.toBoard(grab));
    const radius = 150;
    /** The window pixel at `turnBy` radians past the grab point, seen from the centre. */
    const pixelTurnedBy = (turnBy) =>
        view.toWindow({
            x: centre.x + radius * Math.cos(startAngle + turnBy),
            y: centre.y + radius * Math.sin(startAngle + turnBy),
        });

    const near45 = pixelTurnedBy((47 * Math.PI) / 180);
    const reached = degrees(angleAbout(centre, view.toBoard(near45)) - startAngle);
    assert.ok(Math.abs(reached - 45) > 1 && Math.abs(reached - 45) < 5, `the pointer turned ${reached}°`);
    await drag(page, grab, near45);
    let state = await editorState(page);
    assert.equal(state.nodes.shape_a.rotation, Math.PI / 4);
    assert.equal(state.history, 1);
    assert.deepEqual(state.selected, ["shape_a"]);
    let stored = await storedAfterSave(page);
    assert.equal(storedNode(stored, "shape_a").rotation, Math.PI / 4);
    // Turning changes neither the box nor its place.
    assert.deepEqual(
        ["x", "y", "width", "height"].map((key) => storedNode(stored, "shape_a")[key]),
        [300, 260, 100, 80],
    );

    // Grabbed again on the turned node: 6° further is outside the snapping range and stays free.
    const turned = state.nodes.shape_a;
    const grabTurned = view.screenToWindow(rotationHandle(turned, VIEW));
    const startTurned = angleAbout(centre, view.toBoard(grabTurned));
    const further = view.toWindow({
        x: centre.x + radius * Math.cos(startTurned + (6 * Math.PI) / 180),
        y: centre.y + radius * Math.sin(startTurned + (6 * Math.PI) / 180),
    });
    const expected = Math.PI / 4 + angleAbout(centre, view.toBoard(further)) - startTurned;
    assert.ok(degrees(expected) > 50.2 && degrees(expected) < 52, `expected ${degrees(expected)}°`);
    await drag(page, grabTurned, further);
    state = await editorState(page);
    assert.ok(Math.abs(state.nodes.shape_a.rotation - expected) < 1e-9, `${state.nodes.shape_a.rotation}`);
    assert.equal(state.history, 2);
    stored = await storedAfterSave(page);
    assert.ok(Math.abs(storedNode(stored, "shape_a").rotation - expected) < 1e-9);
    await page.close();
});

test("the resize handle stops at 36 × 36 without Shift and keeps the ratio of a turned node with Shift", async () => {
    const page = await suite.newPage();
    const plain = shape("shape_plain", 200, 200);
    const turned = shape("shape_turned", 520, 220, { width: 150, height: 100, rotation: Math.PI / 6 });
    const view = await boardWith(page, [plain, turned]);

    // Dragged far up and left, past the node's own top-left corner.
    await page.mouse.click(view.toWindow(centreOf(plain)).x, view.toWindow(centreOf(plain)).y);
    const plainHandle = view.toWindow(turnedBottomRight(plain));
    await drag(page, plainHandle, { x: plainHandle.x - 200, y: plainHandle.y - 160 });
    let state = await editorState(page);
    assert.deepEqual(
        ["x", "y", "width", "height"].map((key) => state.nodes.shape_plain[key]),
        [200, 200, 36, 36],
    );
    assert.equal(state.history, 1);
    let stored = await storedAfterSave(page);
    assert.deepEqual(
        [storedNode(stored, "shape_plain").width, storedNode(stored, "shape_plain").height],
        [36, 36],
    );

    // With Shift the start ratio (3 : 2) is kept; the drag is read along the node's turned sides.
    await page.mouse.click(view.toWindow(centreOf(turned)).x, view.toWindow(centreOf(turned)).y);
    const turnedHandle = view.toWindow(turnedBottomRight(turned));
    const to = { x: turnedHandle.x + 70, y: turnedHandle.y + 20 };
    await withShift(page, () => drag(page, turnedHandle, to));
    const start = view.toBoard(turnedHandle);
    const end = view.toBoard(to);
    const along = turn({ x: end.x - start.x, y: end.y - start.y }, { x: 0, y: 0 }, -turned.rotation);
    assert.ok(Math.abs(along.x) > Math.abs(along.y));
    const wanted = 150 + along.x;
    const [width, height] = [Math.round(wanted), Math.round(wanted / 1.5)];
    state = await editorState(page);
    assert.deepEqual(
        ["x", "y", "width", "height"].map((key) => state.nodes.shape_turned[key]),
        [520, 220, width, height],
    );
    assert.equal(state.history, 2);
    stored = await storedAfterSave(page);
    const saved = storedNode(stored, "shape_turned");
    assert.deepEqual([saved.width, saved.height, saved.rotation], [width, height, Math.PI / 6]);
    await page.close();
});

test("the corner-radius handle rounds a rounded rectangle by the horizontal drag, up to half the short side", async () => {
    const page = await suite.newPage();
    const node = shape("shape_round", 300, 240, { shape: "roundRect", width: 160, height: 100 });
    const view = await boardWith(page, [node]);
    await page.mouse.click(view.toWindow(centreOf(node)).x, view.toWindow(centreOf(node)).y);

    // The drawn radius starts at 18 when the node names none.
    const grab = view.toWindow(radiusHandle(node));
    const to = { x: grab.x + 20, y: grab.y + 30 };
    await drag(page, grab, to);
    const expected = 18 + (view.toBoard(to).x - view.toBoard(grab).x);
    let state = await editorState(page);
    assert.ok(
        Math.abs(state.nodes.shape_round.cornerRadius - expected) < 1e-9,
        `${state.nodes.shape_round.cornerRadius}`,
    );
    assert.equal(state.history, 1);
    let stored = await storedAfterSave(page);
    assert.ok(Math.abs(storedNode(stored, "shape_round").cornerRadius - expected) < 1e-9);

    // The handle has moved with the radius; dragging it far right stops at 50.
    const moved = view.toWindow(radiusHandle(state.nodes.shape_round));
    await drag(page, moved, { x: moved.x + 300, y: moved.y });
    state = await editorState(page);
    assert.equal(state.nodes.shape_round.cornerRadius, 50);
    stored = await storedAfterSave(page);
    assert.equal(storedNode(stored, "shape_round").cornerRadius, 50);
    await page.close();
});

test("the group handle scales two selected nodes about the selection's top-left corner", async () => {
    const page = await suite.newPage();
    const a = shape("shape_a", 200, 200);
    const b = shape("shape_b", 400, 300, { width: 120, height: 60 });
    const view = await boardWith(page, [a, b]);
    await page.mouse.click(view.toWindow(centreOf(a)).x, view.toWindow(centreOf(a)).y);
    await withShift(page, () => page.mouse.click(view.toWindow(centreOf(b)).x, view.toWindow(centreOf(b)).y));

    // The selection bounds run from (200, 200) to (520, 360); dragged further across than down.
    const bounds = { x: 200, y: 200, width: 320, height: 160 };
    const grab = view.toWindow({ x: bounds.x + bounds.width, y: bounds.y + bounds.height });
    const to = { x: grab.x + 96, y: grab.y + 20 };
    await drag(page, grab, to);
    const dx = view.toBoard(to).x - view.toBoard(grab).x;
    const scale = (bounds.width + dx) / bounds.width;
    const scaled = (node) => [
        bounds.x + (node.x - bounds.x) * scale,
        bounds.y + (node.y - bounds.y) * scale,
        Math.round(node.width * scale),
        Math.round(node.height * scale),
    ];
    const boxOf = (node) => ["x", "y", "width", "height"].map((key) => node[key]);
    const state = await editorState(page);
    assert.deepEqual(state.selected, ["shape_a", "shape_b"]);
    assert.deepEqual(boxOf(state.nodes.shape_a), scaled(a));
    assert.deepEqual(boxOf(state.nodes.shape_b), scaled(b));
    assert.equal(state.history, 1);
    const stored = await storedAfterSave(page);
    assert.deepEqual(boxOf(storedNode(stored, "shape_a")), scaled(a));
    assert.deepEqual(boxOf(storedNode(stored, "shape_b")), scaled(b));
    await page.close();
});

test("a selection rectangle over a voice note and a locked node selects both and changes nothing", async () => {
    const page = await suite.newPage();
    const nodes = [
        voiceNote("voice_a", 200, 200),
        shape("shape_lock", 460, 190, { locked: true }),
        shape("shape_far", 200, 420),
    ];
    const view = await boardWith(page, nodes);
    await drag(page, view.toWindow({ x: 150, y: 150 }), view.toWindow({ x: 480, y: 230 }));
    const state = await editorState(page);
    assert.deepEqual(state.selected, ["shape_lock", "voice_a"]);
    assert.equal(state.history, 0);
    // The release is reported all the same, so the board is stored, unmoved.
    const stored = await storedAfterSave(page);
    assert.deepEqual(
        stored.nodes.map((node) => [node.id, node.x, node.y]),
        nodes.map((node) => [node.id, node.x, node.y]),
    );
    await page.close();
});

test("Shift-pressing a selected node drops it from the selection and the drag moves the others", async () => {
    const page = await suite.newPage();
    const nodes = [shape("shape_a", 160, 200), shape("shape_b", 320, 200), shape("shape_c", 480, 200)];
    const view = await boardWith(page, nodes);
    const centres = nodes.map((node) => view.toWindow(centreOf(node)));
    await page.mouse.click(centres[0].x, centres[0].y);
    await withShift(page, async () => {
        await page.mouse.click(centres[1].x, centres[1].y);
        await page.mouse.click(centres[2].x, centres[2].y);
    });
    assert.deepEqual((await editorState(page)).selected, ["shape_a", "shape_b", "shape_c"]);

    const to = { x: centres[1].x + 50, y: centres[1].y + 75 };
    await withShift(page, () => drag(page, centres[1], to));
    const from = view.toBoard(centres[1]);
    const at = view.toBoard(to);
    const d = { x: at.x - from.x, y: at.y - from.y };
    const state = await editorState(page);
    assert.deepEqual(state.selected, ["shape_a", "shape_c"]);
    const placeOf = (node) => [node.x, node.y];
    assert.deepEqual(placeOf(state.nodes.shape_a), [160 + d.x, 200 + d.y]);
    assert.deepEqual(placeOf(state.nodes.shape_b), [320, 200]);
    assert.deepEqual(placeOf(state.nodes.shape_c), [480 + d.x, 200 + d.y]);
    assert.equal(state.history, 1);
    const stored = await storedAfterSave(page);
    assert.deepEqual(
        stored.nodes.map((node) => [node.id, node.x, node.y]),
        [
            ["shape_a", 160 + d.x, 200 + d.y],
            ["shape_b", 320, 200],
            ["shape_c", 480 + d.x, 200 + d.y],
        ],
    );
    await page.close();
});

const activeTools = (page) =>
    page.evaluate(() =>
        [...document.querySelectorAll("#toolRail [data-tool].is-active")].map((button) => button.id),
    );

test("the tool buttons mark the chosen tool, the V key hands back the select tool, and a press with the voice tool makes one voice note", async () => {
    const page = await suite.newPage();
    const view = await boardWith(page, []);
    await page.evaluate((given) => {
        window.vistaloomEditor.artboards = [given];
    }, FRAME_A);
    await page.click("#shapeTool");
    assert.deepEqual(await activeTools(page), ["shapeTool"]);
    await page.click("#textTool");
    assert.deepEqual(await activeTools(page), ["textTool"]);
    // Letters count whatever the modifiers, in either case.
    await page.keyboard.press("Shift+V");
    assert.equal(await page.evaluate(() => window.vistaloomEditor.tool), "select");
    assert.deepEqual(await activeTools(page), []);

    await page.click("#voiceTool");
    assert.deepEqual(await activeTools(page), ["voiceTool"]);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.tool), "voice");
    const pressAt = view.toWindow({ x: 300, y: 250 });
    await page.mouse.click(pressAt.x, pressAt.y);
    const at = view.toBoard(pressAt);
    const state = await page.evaluate(() => {
        const editor = window.vistaloomEditor;
        return {
            tool: editor.tool,
            selected: [...editor.selectedIds],
            history: editor.history.length,
            voices: editor.nodes.filter((node) => node.type === "voice"),
        };
    });
    assert.equal(state.voices.length, 1);
    const [note] = state.voices;
    assert.deepEqual(
        [note.x, note.y, note.width, note.height, note.parentArtboardId, note.audioDataUrl],
        [at.x - 100, at.y - 22, 200, 44, "frame_a", null],
    );
    assert.deepEqual(state.selected, [note.id]);
    assert.equal(state.tool, "select");
    assert.equal(state.history, 1);
    assert.deepEqual(await activeTools(page), []);
    const stored = await storedAfterSave(page);
    assert.deepEqual(storedNode(stored, note.id), note);
    await page.close();
});

test("an artboard's label drags it with its members, and a long press on it opens its preset menu, which resizes it from the top-left corner", async () => {
    const page = await suite.newPage();
    const member = shape("member", 150, 150, { parentArtboardId: "frame_a" });
    const view = await boardWith(page, [member]);
    await page.evaluate((given) => {
        window.vistaloomEditor.artboards = [given];
    }, FRAME_A);
    const menuState = () =>
        page.evaluate(() => {
            const menu = document.getElementById("artboardPresetMenu");
            return {
                open: menu.classList.contains("is-open"),
                id: menu.dataset.artboardId,
                left: menu.style.left,
                top: menu.style.top,
            };
        });
    // The label strip is the 28 screen pixels above the frame's top edge.
    const label = view.toWindow({ x: 300, y: 100 - 16 / VIEW.zoom });

    await drag(page, label, { x: label.x + 50, y: label.y + 25 });
    let stored = await storedAfterSave(page);
    const moved = { x: 100 + 50 / VIEW.zoom, y: 100 + 25 / VIEW.zoom };
    assert.deepEqual([stored.artboards[0].x, stored.artboards[0].y], [moved.x, moved.y]);
    assert.deepEqual(
        [storedNode(stored, "member").x, storedNode(stored, "member").y],
        [150 + 50 / VIEW.zoom, 150 + 25 / VIEW.zoom],
    );
    assert.equal((await menuState()).open, false);

    // Held still for longer than 560 ms: the menu opens at the pointer for that artboard.
    const held = view.toWindow({ x: moved.x + 200, y: moved.y - 16 / VIEW.zoom });
    await page.mouse.move(held.x, held.y);
    await page.mouse.down();
    await page.waitForTimeout(700);
    await page.mouse.up();
    const canvas = await page.evaluate(
        () => document.getElementById("boardCanvas").getBoundingClientRect().left,
    );
    const open = await menuState();
    assert.equal(open.open, true);
    assert.equal(open.id, "frame_a");
    assert.equal(open.left, `${Math.max(72, held.x - canvas)}px`);
    await page.click('#artboardPresetMenu [data-preset="4:3"]');
    stored = await storedAfterSave(page);
    const [frame] = stored.artboards;
    assert.deepEqual(
        [frame.x, frame.y, frame.width, frame.height, frame.preset],
        [moved.x, moved.y, 1000, 750, "4:3"],
    );
    assert.equal(storedNode(stored, "member").parentArtboardId, "frame_a");
    assert.equal((await menuState()).open, false);

    // A press that strays more than 6 pixels before the time is up is a drag: no menu.
    await page.mouse.move(held.x, held.y);
    await page.mouse.down();
    await page.mouse.move(held.x + 10, held.y, { steps: 2 });
    await page.waitForTimeout(700);
    await page.mouse.up();
    assert.equal((await menuState()).open, false);
    await page.close();
});
