// Artboards in Chromium with real mouse and keyboard input: adding them from the A key and the tool
// rail's button with its long-press preset menu, resizing one from its label's long press, and the
// side panel's cards (renaming in place, locking, reordering by dragging, backgrounds, arranging).
// Each result is read back from the board the preview stored in IndexedDB, and the canvas is probed
// where the drawing is what matters.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { boardWith, readStoredBoard } from "./board_page.mjs";
import { saveScreenshot, startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

const frame = (id, order, x, y, extra = {}) => ({
    id,
    type: "artboard",
    name: `Moodboard 0${order + 1}`,
    order,
    x,
    y,
    width: 1200,
    height: 675,
    background: "#fffdf8",
    backgroundPreset: "blank",
    preset: "16:9",
    locked: false,
    ...extra,
});

/** A blank board holding `artboards` and `nodes` under `viewport`, drawn once; answers the mapping. */
async function boardWithArtboards(page, artboards, nodes = [], viewport = { x: -100, y: -100, zoom: 0.4 }) {
    const mapping = await boardWith(page, suite.url, nodes, viewport);
    await page.evaluate((given) => {
        window.vistaloomEditor.artboards.push(...given);
        // A view change redraws and refreshes the panels without touching the board.
        document.getElementById("zoomIn").click();
        document.getElementById("zoomOut").click();
    }, artboards);
    return mapping;
}

/**
 * The stored board once the preview has saved the last change. Waits on the editor's own dirty flag:
 * the status word's passing through "保存中" can fall between two looks on a busy machine.
 */
async function savedBoard(page) {
    try {
        await page.waitForFunction(() => !window.vistaloomEditor.dirty, null, {
            polling: 50,
            timeout: 20_000,
        });
    } catch (error) {
        const status = await page.evaluate(() => document.getElementById("saveState")?.title);
        throw new Error(`the board was not saved (status: ${status})`, { cause: error });
    }
    return page.evaluate(readStoredBoard);
}

const stored = (board, id) => board.artboards.find((artboard) => artboard.id === id);
const editorValue = (page, read) => page.evaluate(read);

/** A press held for `ms` at a window point, with real mouse events. */
async function longPress(page, at, ms) {
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.waitForTimeout(ms);
    await page.mouse.up();
}

/** The colour of the board canvas at a window point, after the next frame has been painted. */
async function canvasPixel(page, at) {
    return page.evaluate(async (point) => {
        await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
        const canvas = document.getElementById("boardCanvas");
        const rect = canvas.getBoundingClientRect();
        const ratio = canvas.width / rect.width;
        const x = Math.round((point.x - rect.left) * ratio);
        const y = Math.round((point.y - rect.top) * ratio);
        return [...canvas.getContext("2d").getImageData(x, y, 1, 1).data.slice(0, 3)];
    }, at);
}

/** Luminance of the board canvas along a horizontal window line from x0 to x1. */
async function canvasRow(page, y, x0, x1) {
    return page.evaluate(
        async ([rowY, left, right]) => {
            await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));
            const canvas = document.getElementById("boardCanvas");
            const rect = canvas.getBoundingClientRect();
            const ratio = canvas.width / rect.width;
            const sx = Math.round((left - rect.left) * ratio);
            const width = Math.round((right - left) * ratio);
            const data = canvas
                .getContext("2d")
                .getImageData(sx, Math.round((rowY - rect.top) * ratio), width, 1).data;
            const values = [];
            for (let i = 0; i < data.length; i += 4) {
                values.push(0.2126 * data[i] + 0.7152 * data[i + 1] + 0.0722 * data[i + 2]);
            }
            return values;
        },
        [y, x0, x1],
    );
}

test("the A key and the button add artboards of the current preset; a long press chooses 9:16 for the next", async () => {
    const page = await suite.newPage();
    await boardWith(page, suite.url, [], { x: 0, y: 0, zoom: 0.25 });
    await page.keyboard.press("a");
    await page.click("#artboardTool");
    assert.equal(await page.locator("#artboardToolLabel").textContent(), "16:9");

    // A long press opens the menu and adds nothing, neither at the press nor at the click after it.
    const button = await page.locator("#artboardTool").boundingBox();
    await longPress(page, { x: button.x + button.width / 2, y: button.y + button.height / 2 }, 600);
    assert.equal(await editorValue(page, () => window.vistaloomEditor.artboards.length), 2);
    const menu = page.locator("#artboardToolPresetMenu");
    assert.match((await menu.getAttribute("class")) ?? "", /is-open/);
    const menuBox = await menu.boundingBox();
    assert.ok(Math.abs(menuBox.x - (button.x + button.width + 10)) < 1, "the menu opens right of the button");
    assert.ok(
        Math.abs(menuBox.y + menuBox.height / 2 - (button.y + button.height / 2)) < 1,
        "the menu is centred on the button",
    );
    await page.click('[data-tool-preset="9:16"]');
    assert.doesNotMatch((await menu.getAttribute("class")) ?? "", /is-open/);
    assert.equal(await page.locator("#artboardToolLabel").textContent(), "9:16");
    assert.match((await page.getAttribute('[data-tool-preset="9:16"]', "class")) ?? "", /is-active/);

    await page.keyboard.press("a");
    const board = await savedBoard(page);
    // The first is centred on the board point under the window's centre (640, 410) / 0.25.
    assert.deepEqual(
        board.artboards.map(({ name, order, x, y, width, height, preset }) => ({
            name,
            order,
            x,
            y,
            width,
            height,
            preset,
        })),
        [
            { name: "Moodboard 01", order: 0, x: 1960, y: 1302.5, width: 1200, height: 675, preset: "16:9" },
            { name: "Moodboard 02", order: 1, x: 3280, y: 1302.5, width: 1200, height: 675, preset: "16:9" },
            { name: "Moodboard 03", order: 2, x: 4600, y: 1302.5, width: 675, height: 1200, preset: "9:16" },
        ],
    );
    assert.equal(
        await editorValue(page, () => window.vistaloomEditor.selectedArtboardId),
        board.artboards[2].id,
    );
    await page.close();
});

test("a long press on an artboard's label opens its preset menu, and 4:3 resizes it from its corner", async () => {
    const page = await suite.newPage();
    const { toWindow } = await boardWithArtboards(page, [frame("a", 0, 0, 0), frame("b", 1, 1320, 0)]);
    const label = toWindow({ x: 1400, y: 0 });
    await longPress(page, { x: label.x, y: label.y - 16 }, 800);
    const menu = page.locator("#artboardPresetMenu");
    assert.match((await menu.getAttribute("class")) ?? "", /is-open/);
    assert.equal(await menu.getAttribute("data-artboard-id"), "b");
    await saveScreenshot(page, "artboard-preset-menu.png");
    await page.click('#artboardPresetMenu [data-preset="4:3"]');
    assert.doesNotMatch((await menu.getAttribute("class")) ?? "", /is-open/);
    const board = await savedBoard(page);
    assert.deepEqual(
        [stored(board, "b").x, stored(board, "b").y, stored(board, "b").width, stored(board, "b").height],
        [1320, 0, 1000, 750],
    );
    assert.equal(stored(board, "b").preset, "4:3");
    assert.equal(stored(board, "a").width, 1200);
    await page.close();
});

test("a card's name is renamed in place: Enter keeps the typed name, Escape drops it", async () => {
    const page = await suite.newPage();
    await boardWithArtboards(page, [frame("a", 0, 0, 0), frame("b", 1, 1320, 0)]);
    await page.click("#sidePanelToggle");
    const name = page.locator('.artboard-card[data-artboard-id="b"] .artboard-name');
    await name.dblclick();
    const field = page.locator("#artboardList .inline-rename");
    assert.equal(await field.inputValue(), "Moodboard 02");
    await page.keyboard.press("ControlOrMeta+A");
    // The letter a typed into the field must not add an artboard.
    await page.keyboard.type("a 封面 ");
    await page.keyboard.press("Enter");
    let board = await savedBoard(page);
    assert.equal(stored(board, "b").name, "a 封面");
    assert.equal(board.artboards.length, 2);
    assert.equal(await name.textContent(), "a 封面");

    await name.dblclick();
    await page.keyboard.type("丢弃");
    await page.keyboard.press("Escape");
    assert.equal(await field.count(), 0);
    assert.equal(await name.textContent(), "a 封面");
    assert.equal(await editorValue(page, () => window.vistaloomEditor.artboards[1].name), "a 封面");
    assert.equal(await editorValue(page, () => window.vistaloomEditor.history.length), 1);
    await page.close();
});

test("a locked artboard's label neither selects nor moves it, and its card only fits the view", async () => {
    const page = await suite.newPage();
    await boardWithArtboards(page, [frame("a", 0, 0, 0), frame("b", 1, 1320, 0)]);
    await page.click("#sidePanelToggle");
    // Selected first, so that locking has a selection to clear.
    await page.click('.artboard-card[data-artboard-id="a"] .artboard-thumb');
    assert.equal(await editorValue(page, () => window.vistaloomEditor.selectedArtboardId), "a");
    const lock = page.locator('.artboard-card[data-artboard-id="a"] .artboard-lock');
    assert.equal(await lock.getAttribute("title"), "锁定画板");
    await lock.click();
    assert.equal(await lock.getAttribute("title"), "解锁画板");
    assert.equal(await editorValue(page, () => window.vistaloomEditor.selectedArtboardId), null);
    let board = await savedBoard(page);
    assert.equal(stored(board, "a").locked, true);

    // The card click fitted the view to "a"; step back so that both labels are in the window.
    await page.click("#sidePanelToggle");
    for (let i = 0; i < 4; i += 1) {
        await page.click("#zoomOut");
    }
    const view = await editorValue(page, () => window.vistaloomEditor.viewport);
    const at = { x: Math.round((300 - view.x) * view.zoom), y: Math.round((0 - view.y) * view.zoom) - 16 };
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x + 150, at.y + 90, { steps: 6 });
    await page.mouse.up();
    assert.equal(await editorValue(page, () => window.vistaloomEditor.selectedArtboardId), null);
    assert.deepEqual(
        await editorValue(page, () => [
            window.vistaloomEditor.artboards[0].x,
            window.vistaloomEditor.artboards[0].y,
        ]),
        [0, 0],
    );

    // The same drag on the unlocked artboard's label does select and move it.
    const other = { x: Math.round((1500 - view.x) * view.zoom), y: at.y };
    await page.mouse.move(other.x, other.y);
    await page.mouse.down();
    await page.mouse.move(other.x + 150, other.y + 90, { steps: 6 });
    await page.mouse.up();
    assert.equal(await editorValue(page, () => window.vistaloomEditor.selectedArtboardId), "b");
    assert.notEqual(await editorValue(page, () => window.vistaloomEditor.artboards[1].x), 1320);

    await page.click("#sidePanelToggle");
    await page.click("#zoomOut");
    const before = await editorValue(page, () => window.vistaloomEditor.viewport);
    await page.click('.artboard-card[data-artboard-id="a"] .artboard-thumb');
    assert.equal(await editorValue(page, () => window.vistaloomEditor.selectedArtboardId), "b");
    assert.doesNotMatch(
        (await page.getAttribute('.artboard-card[data-artboard-id="a"]', "class")) ?? "",
        /is-active/,
    );
    assert.notDeepEqual(await editorValue(page, () => window.vistaloomEditor.viewport), before);

    // "全部解锁" and "全部锁定" act on every artboard.
    await page.click("#lockAllArtboards");
    board = await savedBoard(page);
    assert.deepEqual(
        board.artboards.map((artboard) => artboard.locked),
        [true, true],
    );
    await page.click("#unlockAllArtboards");
    board = await savedBoard(page);
    assert.deepEqual(
        board.artboards.map((artboard) => artboard.locked),
        [false, false],
    );
    await page.close();
});

test("dragging the third card above the first reorders the cards, the stored order and the canvas", async () => {
    const page = await suite.newPage();
    // "c" overlaps "a" and, being painted last, covers it; its dark grid tells the two apart.
    const { toWindow } = await boardWithArtboards(page, [
        frame("a", 0, 0, 0),
        frame("b", 1, 1320, 0),
        frame("c", 2, 600, 300, { backgroundPreset: "technicalDark", background: "#141614" }),
    ]);
    const overlap = toWindow({ x: 900, y: 500 });
    const darkBefore = await canvasPixel(page, overlap);
    assert.ok(Math.max(...darkBefore) < 60, `c covers a before: ${darkBefore}`);
    await page.click("#sidePanelToggle");
    await page
        .locator('.artboard-card[data-artboard-id="c"] .artboard-thumb')
        .dragTo(page.locator('.artboard-card[data-artboard-id="a"]'), { targetPosition: { x: 30, y: 12 } });
    assert.deepEqual(
        await page.$$eval("#artboardList .artboard-card", (cards) =>
            cards.map((card) => card.dataset.artboardId),
        ),
        ["c", "a", "b"],
    );
    assert.deepEqual(
        await page.$$eval("#artboardList .artboard-index", (numbers) =>
            numbers.map((number) => number.textContent),
        ),
        ["01", "02", "03"],
    );
    assert.equal(await page.locator(".artboard-card.is-drag-over").count(), 0);
    // A card is no file: the page's file drop neither showed its hint nor said it found nothing.
    assert.equal(await page.locator("#appToast.is-visible").count(), 0);
    assert.equal(await page.locator("#dropHint.is-visible").count(), 0);
    assert.equal(await editorValue(page, () => window.vistaloomEditor.draggedArtboardId), null);
    const board = await savedBoard(page);
    assert.deepEqual(
        ["a", "b", "c"].map((id) => stored(board, id).order),
        [1, 2, 0],
    );
    assert.deepEqual(
        ["a", "b", "c"].map((id) => [stored(board, id).x, stored(board, id).y]),
        [
            [0, 0],
            [1320, 0],
            [600, 300],
        ],
    );
    // A card let go over the canvas does nothing.
    const card = await page.locator('.artboard-card[data-artboard-id="a"] .artboard-thumb').boundingBox();
    await page.mouse.move(card.x + 20, card.y + 20);
    await page.mouse.down();
    await page.mouse.move(card.x + 200, card.y + 40, { steps: 4 });
    await page.mouse.move(700, 600, { steps: 6 });
    assert.equal(await page.locator("#dropHint.is-visible").count(), 0);
    await page.mouse.up();
    assert.equal(await page.locator("#appToast.is-visible").count(), 0);
    assert.deepEqual(
        await editorValue(page, () => window.vistaloomEditor.artboards.map((artboard) => artboard.order)),
        [1, 2, 0],
    );
    assert.equal(await editorValue(page, () => window.vistaloomEditor.draggedArtboardId), null);
    await page.click("#sidePanelToggle");
    const lightAfter = await canvasPixel(page, overlap);
    assert.ok(Math.min(...lightAfter) > 200, `a covers c after: ${lightAfter}`);
    await page.close();
});

test("a background button of the selected card gives the artboard the technical grid on the canvas", async () => {
    const page = await suite.newPage();
    await boardWithArtboards(page, [frame("a", 0, 0, 0)]);
    await page.click("#sidePanelToggle");
    // The click selects the artboard and fits the view to it, showing its background row.
    await page.click('.artboard-card[data-artboard-id="a"] .artboard-thumb');
    await page.click('.artboard-card[data-artboard-id="a"] [data-bg-preset="technicalDark"]');
    const board = await savedBoard(page);
    assert.deepEqual(
        [stored(board, "a").backgroundPreset, stored(board, "a").background],
        ["technicalDark", "#141614"],
    );
    assert.equal(
        await page.getAttribute(
            '.artboard-card[data-artboard-id="a"] .artboard-thumb',
            "data-background-preset",
        ),
        "technicalDark",
    );
    await page.click("#sidePanelToggle");
    const view = await editorValue(page, () => window.vistaloomEditor.viewport);
    const screen = (x) => (x - view.x) * view.zoom;
    // A row through the middle of the frame, inside its margin: the dark field crossed by lighter lines.
    const row = await canvasRow(
        page,
        Math.round(screen(337) + 0),
        Math.round(screen(100)),
        Math.round(screen(1100)),
    );
    const field = row.filter((value) => value < 40).length;
    const lines = row.filter((value) => value > 45).length;
    assert.ok(field > row.length * 0.6, `mostly the dark field (${field} of ${row.length})`);
    assert.ok(lines >= 6, `grid lines cross the row (${lines} pixels)`);
    await page.close();
});

test("整理画板 lays the artboards out in a grid with their members and shows them all", async () => {
    const page = await suite.newPage();
    const artboards = [
        frame("a", 0, 300, 900),
        frame("b", 1, -200, 50, { width: 675, height: 1200, preset: "9:16" }),
        frame("c", 2, 4000, 4000),
        frame("d", 3, 10, 2400),
        frame("e", 4, 2000, -100),
    ];
    const member = {
        id: "member",
        type: "shape",
        shape: "rect",
        x: 4100,
        y: 4100,
        width: 100,
        height: 80,
        fill: "#2563eb",
        zIndex: 1,
        parentArtboardId: "c",
    };
    await boardWithArtboards(page, artboards, [member]);
    const view = await editorValue(page, () => window.vistaloomEditor.viewport);
    await page.click("#arrangeFab");
    const board = await savedBoard(page);
    // Three columns; cells 1200 + 120 by 1200 + 110 from (-200, -100).
    assert.deepEqual(
        board.artboards.map((artboard) => [artboard.id, artboard.order, artboard.x, artboard.y]),
        [
            ["a", 0, -200, -100],
            ["b", 1, 1120, -100],
            ["c", 2, 2440, -100],
            ["d", 3, -200, 1210],
            ["e", 4, 1120, 1210],
        ],
    );
    const moved = board.nodes.find((node) => node.id === "member");
    assert.deepEqual([moved.x, moved.y], [2540, 0]);
    assert.notDeepEqual(board.viewport, view);
    await page.close();
});

test("the panel with several artboards, and the tool rail's preset menu, as a person sees them", async () => {
    const page = await suite.newPage();
    await boardWithArtboards(page, [
        frame("a", 0, 0, 0),
        frame("b", 1, 1320, 0, { backgroundPreset: "technicalLight", background: "#FDFBF3" }),
        frame("c", 2, 0, 795, { width: 675, height: 1200, preset: "9:16" }),
        frame("d", 3, 1320, 795, { locked: true, name: "" }),
    ]);
    await page.click("#sidePanelToggle");
    await page.click('.artboard-card[data-artboard-id="b"] .artboard-thumb');
    const button = await page.locator("#artboardTool").boundingBox();
    await longPress(page, { x: button.x + 10, y: button.y + 10 }, 600);
    await page.waitForTimeout(300);
    await saveScreenshot(page, "artboards-panel.png");
    assert.equal(await page.locator("#artboardList .artboard-card").count(), 4);
    await page.close();
});

test("colours read from a board file never make the panel fetch anything", async () => {
    const page = await suite.newPage();
    const fetched = [];
    await page.route("http://tracker.invalid/**", (route) => {
        fetched.push(route.request().url());
        return route.fulfill({ status: 204 });
    });
    const remote = "url(http://tracker.invalid/pixel.png)";
    await boardWithArtboards(
        page,
        [frame("a", 0, 0, 0, { background: remote })],
        [
            {
                id: "s",
                type: "shape",
                shape: "rect",
                x: 100,
                y: 100,
                width: 300,
                height: 200,
                fill: remote,
                stroke: remote,
                zIndex: 1,
                parentArtboardId: "a",
            },
        ],
    );
    // The blocks are drawn as soon as the panel opens, before the thumbnail is painted.
    await page.evaluate(() => document.getElementById("sidePanelToggle").click());
    const styles = await page.$$eval(".artboard-thumb, .artboard-thumb .thumb-node", (elements) =>
        elements.map((element) => element.getAttribute("style") ?? ""),
    );
    assert.ok(styles.length >= 1);
    assert.ok(
        styles.every((style) => !style.includes("url(")),
        `no picture behind the thumbnail: ${styles.join(" | ")}`,
    );
    await page.waitForTimeout(300);
    assert.deepEqual(fetched, []);
    await page.close();
});
