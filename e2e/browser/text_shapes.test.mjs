// Text boxes, shapes and picture layouts in Chromium with real keyboard, input-method and mouse input:
// typing into a new text box (Chinese through the DevTools protocol's IME composition), the text and
// shape toolbars, the shape palette, and the four picture layouts. Each checks the board the preview
// stored in IndexedDB, and the canvas where drawing matters.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { boardWith as blankBoardWith, drag, storedAfterSave } from "./board_page.mjs";
import { saveScreenshot, startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

/** A blank board whose view has its origin `dy` pixels below the canvas's top, at zoom 1. */
const boardWith = (page, nodes, dy = 0) => blankBoardWith(page, suite.url, nodes, { x: 0, y: -dy, zoom: 1 });

const editorField = (page) =>
    page.evaluate(() => {
        const field = document.getElementById("textEditor");
        return { value: field.value, hidden: field.hidden, focused: document.activeElement === field };
    });

const nodesOf = (page, type) =>
    page.evaluate((wanted) => window.vistaloomEditor.nodes.filter((node) => node.type === wanted), type);

/** How many pixels of the canvas's box (window pixels) are darker than `limit` in every channel. */
function darkPixels(page, box, limit = 90) {
    return page.evaluate(
        ({ box, limit }) => {
            const canvas = document.getElementById("boardCanvas");
            const scale = canvas.width / canvas.getBoundingClientRect().width;
            const data = canvas
                .getContext("2d")
                .getImageData(box.x * scale, box.y * scale, box.width * scale, box.height * scale).data;
            let count = 0;
            for (let i = 0; i < data.length; i += 4) {
                if (data[i] < limit && data[i + 1] < limit && data[i + 2] < limit) count += 1;
            }
            return count;
        },
        { box, limit },
    );
}

test("a new text box takes typed lines and an input method's Chinese, grows to fit, and is stored and drawn", async () => {
    const page = await suite.newPage();
    await boardWith(page, []);
    await page.click("#textTool");
    await page.mouse.click(300, 300);
    assert.deepEqual(await editorField(page), { value: "", hidden: false, focused: true });
    assert.equal(await page.evaluate(() => window.vistaloomEditor.tool), "select");

    await page.keyboard.type("Mood 01");
    await page.keyboard.press("Enter");
    const cdp = await page.context().newCDPSession(page);
    await cdp.send("Input.imeSetComposition", { text: "ni", selectionStart: 2, selectionEnd: 2 });
    await cdp.send("Input.imeSetComposition", { text: "nihao", selectionStart: 5, selectionEnd: 5 });
    // The unconfirmed pinyin is in the field but not in the box, and nothing was reported for it.
    const [composing] = await nodesOf(page, "text");
    assert.equal(composing.text, "Mood 01\n");
    // Enter confirms the composition; it must not also break the line.
    await cdp.send("Input.dispatchKeyEvent", {
        type: "keyDown",
        key: "Enter",
        code: "Enter",
        windowsVirtualKeyCode: 13,
        text: "\r",
    });
    await cdp.send("Input.dispatchKeyEvent", {
        type: "keyUp",
        key: "Enter",
        code: "Enter",
        windowsVirtualKeyCode: 13,
    });
    await cdp.send("Input.insertText", { text: "你好世界" });
    assert.equal((await editorField(page)).value, "Mood 01\n你好世界");
    await saveScreenshot(page, "text-editor-open.png");

    // A press beside the box commits the edit.
    await page.mouse.click(900, 650);
    assert.deepEqual(await editorField(page), { value: "", hidden: true, focused: false });
    const stored = await storedAfterSave(page);
    const [box] = stored.nodes;
    assert.equal(box.text, "Mood 01\n你好世界");
    // Two lines of 32 px at a line step of 1.22 (39 px) inside 14 units of padding: 106, where it began at 80.
    assert.ok(box.height >= 2 * 39 + 28 && box.height < 3 * 39 + 28, `height ${box.height}`);
    assert.equal(box.width, 420);
    // One undo entry for making the box, one for the text typed into it; none per keystroke.
    assert.equal(await page.evaluate(() => window.vistaloomEditor.history.length), 2);
    // The canvas draws both lines of text (dark ink) inside the box.
    const firstLine = await darkPixels(page, { x: 300, y: 300, width: 420, height: 14 + 39 });
    const secondLine = await darkPixels(page, { x: 300, y: 300 + 14 + 39, width: 420, height: 39 });
    assert.ok(firstLine > 40 && secondLine > 40, `dark pixels ${firstLine} and ${secondLine}`);
    await page.close();
});

test("the text toolbar restyles the selected box and the next new one; Escape leaves a new box empty", async () => {
    const page = await suite.newPage();
    await boardWith(page, [
        {
            id: "text_a",
            type: "text",
            x: 200,
            y: 300,
            width: 420,
            height: 80,
            text: "标题",
            fontSize: 32,
            fontWeight: 400,
            color: "#111827",
            zIndex: 1,
            parentArtboardId: null,
        },
    ]);
    await page.mouse.click(400, 340);
    await page.waitForSelector("#textInspector.is-open");
    const toolbarBox = await page.locator("#textInspector").boundingBox();
    // Centred over the box's top edge, 12 pixels above it.
    assert.equal(Math.round(toolbarBox.x + toolbarBox.width / 2), 410);
    assert.equal(Math.round(toolbarBox.y + toolbarBox.height), 300 - 12);

    await page.click("[data-text-weight]");
    await page.selectOption("#textSizeSelect", "48");
    await page.click("#textColorTrigger");
    await page.waitForSelector("#textInspector.has-colors");
    await saveScreenshot(page, "text-toolbar.png");
    await page.click('.mini-palette [data-color="#F09090"]');
    const [styled] = await nodesOf(page, "text");
    assert.deepEqual(
        [styled.fontWeight, styled.fontSize, styled.color, styled.width, styled.height],
        [700, 48, "#F09090", 420, 80],
    );
    assert.equal(
        await page.evaluate(() =>
            document.querySelector("[data-text-weight]").classList.contains("is-active"),
        ),
        true,
    );

    // The next box takes the size and colour, not the weight.
    await page.click("#textTool");
    await page.mouse.click(300, 600);
    await page.keyboard.press("Escape");
    const made = (await nodesOf(page, "text")).find((node) => node.id !== "text_a");
    assert.deepEqual([made.text, made.fontSize, made.color, made.fontWeight], ["", 48, "#F09090", 400]);
    assert.equal((await editorField(page)).hidden, true);
    const stored = await storedAfterSave(page);
    assert.deepEqual(
        stored.nodes.map((node) => [node.id === "text_a", node.fontSize, node.color]),
        [
            [true, 48, "#F09090"],
            [false, 48, "#F09090"],
        ],
    );
    // The empty box shows the placeholder (light ink) on the canvas, not dark text.
    assert.equal(await darkPixels(page, { x: 300, y: 600, width: 420, height: 80 }), 0);
    await page.close();
});

test("a double-click opens a text box with its text selected; at zoom 0.68 a narrow box widens to 80 pixels; Escape restores it", async () => {
    const page = await suite.newPage();
    const text = {
        id: "text_a",
        type: "text",
        x: 200,
        y: 300,
        width: 100,
        height: 50,
        text: "标题",
        fontSize: 24,
        zIndex: 1,
        parentArtboardId: null,
    };
    const view = await blankBoardWith(page, suite.url, [text], { x: 0, y: 0, zoom: 0.68 });
    const inside = view.toWindow({ x: 240, y: 320 });
    await page.mouse.dblclick(inside.x, inside.y);
    const opened = await page.evaluate(() => {
        const field = document.getElementById("textEditor");
        return [field.value, field.selectionStart, field.selectionEnd, document.activeElement === field];
    });
    assert.deepEqual(opened, ["标题", 0, 2, true]);
    // The field is at least 80 × 36 pixels; the box takes that size, in whole units, at the next frame.
    await page.waitForFunction(() => window.vistaloomEditor.nodes[0].width !== 100);
    const [opening] = await nodesOf(page, "text");
    assert.deepEqual([opening.width, opening.height], [118, 53]);

    await page.keyboard.type("新的一行");
    await page.keyboard.press("Enter");
    await page.keyboard.type("再一行");
    const [typed] = await nodesOf(page, "text");
    assert.ok(typed.height > 53, `height ${typed.height}`);
    await page.keyboard.press("Escape");
    const [cancelled] = await nodesOf(page, "text");
    // Cancelling puts back the text and the height from before the edit; the width stays.
    assert.deepEqual([cancelled.text, cancelled.width, cancelled.height], ["标题", 118, 50]);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.history.length), 0);
    await page.close();
});

test("S opens the shape palette; a Shift-drag draws a square star in the default style; the toolbar recolours it", async () => {
    const page = await suite.newPage();
    await boardWith(page, []);
    await page.mouse.move(640, 400);
    await page.keyboard.press("s");
    await page.waitForSelector("#shapePalette.is-open");
    const [palette, button] = await Promise.all([
        page.locator("#shapePalette").boundingBox(),
        page.locator("#shapeTool").boundingBox(),
    ]);
    assert.equal(Math.round(palette.x), Math.round(button.x + button.width + 10));
    assert.equal(Math.round(palette.y), Math.round(button.y));
    await saveScreenshot(page, "shape-palette.png");
    await page.click('#shapePalette [data-shape="star"]');
    assert.equal(
        await page.evaluate(() => document.getElementById("shapePalette").classList.contains("is-open")),
        false,
    );

    await page.keyboard.down("Shift");
    await drag(page, { x: 400, y: 300 }, { x: 520, y: 340 });
    await page.keyboard.up("Shift");
    const [star] = await nodesOf(page, "shape");
    assert.deepEqual(
        [star.shape, star.x, star.y, star.width, star.height, star.fill, star.stroke, star.strokeWidth],
        ["star", 400, 300, 120, 120, "#ffffff", "#94A3B8", 1.25],
    );
    await page.waitForSelector("#shapeInspector.is-open");

    await page.click('[data-shape-style="fill"]');
    await page.waitForSelector("#shapeInspector.has-colors");
    await saveScreenshot(page, "shape-toolbar.png");
    await page.click('#shapeColorRow [data-color="#88D898"]');
    await page.click('[data-shape-style="stroke"]');
    await page.click('#shapeColorRow [data-color="none"]');
    const stored = await storedAfterSave(page);
    assert.deepEqual([stored.nodes[0].fill, stored.nodes[0].stroke], ["#88D898", "none"]);
    assert.equal(
        await page.evaluate(() => document.getElementById("strokePreview").classList.contains("is-none")),
        true,
    );
    // The star is painted in its new fill at its centre.
    const centre = await page.evaluate(() => {
        const canvas = document.getElementById("boardCanvas");
        const scale = canvas.width / canvas.getBoundingClientRect().width;
        return [
            ...canvas
                .getContext("2d")
                .getImageData(460 * scale, 365 * scale, 1, 1)
                .data.slice(0, 3),
        ];
    });
    assert.deepEqual(centre, [0x88, 0xd8, 0x98]);
    await page.close();
});

test("three selected pictures take each of the four layouts as the arithmetic says", async () => {
    const picture = (id, x, y, width, height) => ({
        id,
        type: "image",
        x,
        y,
        width,
        height,
        assetId: `asset_${id}`,
        zIndex: 1,
        parentArtboardId: null,
    });
    const pictures = [
        picture("p1", 100, 100, 150, 100),
        picture("p2", 300, 110, 100, 100),
        picture("p3", 120, 260, 200, 150),
    ];
    // Bounds 300 × 310 at (100, 100); 24 units apart.
    const expected = {
        horizontal: { p1: [100, 100, 150, 100], p2: [498, 100, 100, 100], p3: [274, 100, 200, 150] },
        vertical: { p1: [100, 100, 150, 100], p2: [100, 224, 100, 100], p3: [100, 348, 200, 150] },
        grid: { p1: [100, 100, 150, 100], p2: [274, 100, 100, 100], p3: [100, 224, 200, 150] },
        // Two rows wanted of 143; each picture overshoots a shared row, so each fills the width
        // alone, except the last, which would grow past 1.4 × 143 and keeps 143.
        canvas: { p1: [100, 100, 300, 200], p2: [100, 324, 300, 300], p3: [100, 648, 191, 143] },
    };
    const page = await suite.newPage();
    for (const [layout, boxes] of Object.entries(expected)) {
        await boardWith(page, pictures, 150);
        // A selection rectangle around all three.
        await drag(page, { x: 60, y: 200 }, { x: 450, y: 600 });
        await page.waitForSelector("#selectionToolbar.is-open");
        if (layout === "horizontal") {
            await saveScreenshot(page, "arrange-toolbar.png");
        }
        await page.click(`[data-selection-layout="${layout}"]`);
        const stored = await storedAfterSave(page);
        const got = Object.fromEntries(
            stored.nodes.map((node) => [node.id, [node.x, node.y, node.width, node.height]]),
        );
        assert.deepEqual(got, boxes, layout);
    }
    await page.close();
});
