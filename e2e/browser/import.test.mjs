// Importing in Chromium through the page's own routes: files dropped with a real DataTransfer and
// pictures pasted with a real ClipboardEvent. Each checks the nodes, the pixels painted where they
// landed and the board the preview stored in IndexedDB.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { boardWith, readStoredBoard, storedAfterSave } from "./board_page.mjs";
import { startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

/**
 * A DataTransfer in the page holding files: a PNG of one colour for `{ name, width, height, colour }`
 * and the given text for `{ name, text, type }`.
 */
function transferOf(page, files) {
    return page.evaluateHandle(async (wanted) => {
        const transfer = new DataTransfer();
        for (const file of wanted) {
            if (file.colour) {
                const canvas = new OffscreenCanvas(file.width, file.height);
                const context = canvas.getContext("2d");
                context.fillStyle = file.colour;
                context.fillRect(0, 0, file.width, file.height);
                const blob = await canvas.convertToBlob({ type: "image/png" });
                transfer.items.add(new File([blob], file.name, { type: "image/png" }));
            } else {
                transfer.items.add(new File([file.text], file.name, { type: file.type }));
            }
        }
        return transfer;
    }, files);
}

const importedNodes = (page) =>
    page.evaluate(() =>
        window.vistaloomEditor.nodes.map((node) => {
            const asset = window.vistaloomEditor.assets.get(node.assetId);
            return {
                type: node.type,
                box: [node.x, node.y, node.width, node.height],
                name: asset?.name,
                size: [asset?.width, asset?.height],
                zIndex: node.zIndex,
            };
        }),
    );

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

test("dropping five files imports the four readable ones in a grid at the drop point and names the broken one", async () => {
    const page = await suite.newPage();
    const screen = await boardWith(page, suite.url, []);
    const transfer = await transferOf(page, [
        { name: "red.png", width: 1000, height: 500, colour: "#dc2626" },
        { name: "green.png", width: 1000, height: 500, colour: "#16a34a" },
        { name: "broken.png", text: "not a picture", type: "image/png" },
        { name: "blue.png", width: 50, height: 40, colour: "#2563eb" },
        { name: "brief.txt", text: "hello", type: "text/plain" },
    ]);
    const drop = screen.toWindow({ x: 100, y: 80 });
    await page.dispatchEvent("#boardCanvas", "dragover", {
        dataTransfer: transfer,
        clientX: drop.x,
        clientY: drop.y,
    });
    assert.ok(await page.locator("#dropHint.is-visible").isVisible());
    await page.dispatchEvent("#boardCanvas", "drop", {
        dataTransfer: transfer,
        clientX: drop.x,
        clientY: drop.y,
    });
    await page.waitForFunction(() => window.vistaloomEditor.nodes.length === 4);
    assert.equal(await page.locator("#dropHint.is-visible").count(), 0);

    // Five files: three columns; the broken picture's cell (column 2) stays empty.
    assert.deepEqual(await importedNodes(page), [
        { type: "image", box: [100, 80, 260, 130], name: "red.png", size: [1000, 500], zIndex: 1 },
        { type: "image", box: [394, 80, 260, 130], name: "green.png", size: [1000, 500], zIndex: 1 },
        { type: "image", box: [100, 80 + 114, 80, 80], name: "blue.png", size: [50, 40], zIndex: 1 },
        {
            type: "document",
            box: [298, 80 + 238, 164, 204],
            name: "brief.txt",
            size: [undefined, undefined],
            zIndex: 1,
        },
    ]);
    assert.equal(await page.textContent("#appToast"), "1 个文件无法导入：broken.png");
    assert.equal(await page.evaluate(() => window.vistaloomEditor.selectedIds.size), 4);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.history.length), 1);

    const stored = await storedAfterSave(page);
    assert.deepEqual(
        stored.nodes.map((node) => node.type),
        ["image", "image", "image", "document"],
    );
    // The pictures are painted where they landed.
    await page.waitForFunction(() => window.vistaloomStats.pictureProgress().settled === 3);
    await page.waitForTimeout(200);
    assert.deepEqual(await pixelAt(page, screen.toWindow({ x: 230, y: 145 })), [220, 38, 38]);
    assert.deepEqual(await pixelAt(page, screen.toWindow({ x: 524, y: 145 })), [22, 163, 74]);
    assert.deepEqual(await pixelAt(page, screen.toWindow({ x: 140, y: 234 })), [37, 99, 235]);
    await page.close();
});

test("pasting a picture with a text file imports both; pasting text files alone does nothing", async () => {
    const page = await suite.newPage();
    await boardWith(page, suite.url, []);
    const textOnly = await transferOf(page, [{ name: "a.txt", text: "a", type: "text/plain" }]);
    await page.evaluate(
        (data) => document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true })),
        textOnly,
    );
    await page.waitForTimeout(300);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.nodes.length), 0);

    const both = await transferOf(page, [
        { name: "pasted.png", width: 400, height: 300, colour: "#f59e0b" },
        { name: "b.txt", text: "b", type: "text/plain" },
    ]);
    await page.evaluate(
        (data) => document.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true })),
        both,
    );
    await page.waitForFunction(() => window.vistaloomEditor.nodes.length === 2);
    const nodes = await importedNodes(page);
    assert.deepEqual(
        nodes.map((node) => [node.type, node.name, node.box[2], node.box[3]]),
        [
            ["image", "pasted.png", 260, 195],
            ["document", "b.txt", 164, 204],
        ],
    );
    // Pasted at the board point under the middle of the canvas.
    const middle = await page.evaluate(() => {
        const rect = document.getElementById("boardCanvas").getBoundingClientRect();
        const { x, y, zoom } = window.vistaloomEditor.viewport;
        return [x + rect.width / 2 / zoom, y + rect.height / 2 / zoom];
    });
    assert.deepEqual(nodes[0].box.slice(0, 2), middle);
    const stored = await storedAfterSave(page);
    assert.equal(stored.nodes.length, 2);
    assert.deepEqual(
        await page.evaluate(readStoredBoard).then((board) => Object.keys(board.assets).length),
        2,
    );
    await page.close();
});
