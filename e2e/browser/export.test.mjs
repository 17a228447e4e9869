// Export in the browser preview: the real editor page in Chromium, with no shell, so PNG files become
// downloads and a PDF goes to the print dialog.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, test } from "node:test";

import { saveScreenshot, startSuite, waitForBoot } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

/** A board named Board with the artboards A (a red shape in it) and, unless `single`, B. */
async function boardWithArtboards(page, single = false) {
    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "ready");
    await page.click('.template-card[data-template="16:9"]');
    await page.evaluate((onlyOne) => {
        const editor = window.vistaloomEditor;
        editor.projectName = "Board";
        const [first] = editor.artboards;
        first.name = "A";
        if (!onlyOne) {
            editor.artboards.push({
                ...first,
                id: "artboard_b",
                name: "B",
                order: 1,
                x: first.x + 1400,
                width: 750,
                height: 1000,
            });
        }
        editor.nodes.push({
            id: "shape_red",
            type: "shape",
            shape: "rect",
            x: first.x + 100,
            y: first.y + 100,
            width: 300,
            height: 200,
            fill: "#ff0000",
            stroke: "none",
            zIndex: 1,
            parentArtboardId: null,
        });
    }, single);
}

/** The width and height a PNG file declares. */
function pngSize(bytes) {
    assert.equal(bytes.subarray(1, 4).toString("latin1"), "PNG");
    return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

async function exportFrom(page, format, scale) {
    await page.keyboard.press("Control+e");
    await page.waitForSelector("#exportDialog:not([hidden])");
    await page.check(`input[name="exportFormat"][value="${format}"]`, { force: true });
    await page.check(`input[name="exportScale"][value="${scale}"]`, { force: true });
    await page.click('#exportForm button[type="submit"]');
}

test("PNG export downloads one file per artboard, named after the board and the artboard", async () => {
    const page = await suite.newPage(undefined, undefined, { acceptDownloads: true });
    await boardWithArtboards(page);
    await page.keyboard.press("Control+e");
    await page.waitForSelector("#exportDialog:not([hidden])");
    assert.equal(
        await page.textContent("#exportHint"),
        "共 2 个画板 · 原尺寸 1200×675 · 1× 1200×675px / 2× 2400×1350px / 4× 4800×2700px",
    );
    await saveScreenshot(page, "browser-export-dialog.png");
    await page.click("#exportCancel");

    const downloads = [];
    page.on("download", (download) => downloads.push(download));
    await exportFrom(page, "png", 2);
    await page.waitForFunction(() => document.getElementById("saveState")?.textContent === "已导出");
    assert.equal(await page.getAttribute("#saveState", "title"), "已导出 2 张 PNG");
    const files = await Promise.all(
        downloads.map(async (download) => [
            download.suggestedFilename(),
            pngSize(await readFile(await download.path())),
            await readFile(await download.path()),
        ]),
    );
    assert.deepEqual(
        files.map(([name, size]) => [name, size]),
        [
            ["Board-A.png", [2400, 1350]],
            ["Board-B.png", [1500, 2000]],
        ],
    );
    // The red shape is in A's file at twice its board position.
    const probe = await page.evaluate(async (base64) => {
        const image = new Image();
        image.src = `data:image/png;base64,${base64}`;
        await image.decode();
        const canvas = document.createElement("canvas");
        canvas.width = image.width;
        canvas.height = image.height;
        const context = canvas.getContext("2d");
        context.drawImage(image, 0, 0);
        return [
            Array.from(context.getImageData(400, 300, 1, 1).data),
            Array.from(context.getImageData(50, 50, 1, 1).data),
        ];
    }, files[0][2].toString("base64"));
    assert.deepEqual(probe[0], [255, 0, 0, 255]);
    assert.notDeepEqual(probe[1], [255, 0, 0, 255]);

    // One artboard downloads as the board's name alone.
    const single = await suite.newPage(undefined, undefined, { acceptDownloads: true });
    await boardWithArtboards(single, true);
    const [download] = await Promise.all([single.waitForEvent("download"), exportFrom(single, "png", 1)]);
    assert.equal(download.suggestedFilename(), "Board.png");
    assert.deepEqual(pngSize(await readFile(await download.path())), [1200, 675]);
});

test("PDF export without the shell prints the pages from a container that is removed afterwards", async () => {
    const page = await suite.newPage();
    await boardWithArtboards(page);
    await exportFrom(page, "pdf", 1);
    const shown = await page.waitForFunction(() => {
        const container = document.getElementById("vistaloom-print-container");
        const style = document.getElementById("vistaloom-print-style");
        if (!container || !style) return null;
        return {
            pages: [...container.querySelectorAll("section.vistaloom-print-page > img")].map((img) => [
                img.alt,
                img.src.slice(0, 22),
            ]),
            onScreen: getComputedStyle(container).display,
            printOnly: style.textContent.trim().startsWith("@media print"),
            status: [
                document.getElementById("saveState").textContent,
                document.getElementById("saveState").title,
            ],
        };
    });
    assert.deepEqual(await shown.jsonValue(), {
        pages: [
            ["A", "data:image/png;base64,"],
            ["B", "data:image/png;base64,"],
        ],
        onScreen: "none",
        printOnly: true,
        status: ["已导出", "正在打开打印对话框...（选择 PDF 保存）"],
    });
    // The print view shows the container alone.
    await page.emulateMedia({ media: "print" });
    assert.deepEqual(
        await page.evaluate(() => [
            getComputedStyle(document.getElementById("vistaloom-print-container")).display,
            getComputedStyle(document.getElementById("app")).display,
        ]),
        ["block", "none"],
    );
    await page.emulateMedia({ media: "screen" });
    await page.waitForFunction(
        () =>
            !document.getElementById("vistaloom-print-container") &&
            !document.getElementById("vistaloom-print-style"),
        undefined,
        { timeout: 10_000 },
    );
});

test("without workers the page encodes the files itself", async () => {
    const page = await suite.newPage(
        () => {
            window.Worker = undefined;
        },
        undefined,
        { acceptDownloads: true },
    );
    await boardWithArtboards(page, true);
    const [download] = await Promise.all([page.waitForEvent("download"), exportFrom(page, "png", 2)]);
    assert.equal(download.suggestedFilename(), "Board.png");
    assert.deepEqual(pngSize(await readFile(await download.path())), [2400, 1350]);
});

test("a picture painted for export in bands of rows is the one drawing of it, pixel for pixel", async () => {
    const { buildTestPage } = await import("./fixtures/build_pages.mjs");
    const harnessSuite = await startSuite(await buildTestPage("render"));
    try {
        const page = await harnessSuite.newPage();
        await page.goto(`${harnessSuite.url}render.html`);
        await page.waitForFunction(() => document.documentElement.dataset.harness === "ready");
        assert.deepEqual(await page.evaluate(() => window.renderHarness.bandsAgainstOneDrawing()), {
            differing: 0,
            size: [4800, 2700],
        });
    } finally {
        await harnessSuite.stop();
    }
});
