// The pointer tools and the file actions bar in the real window: a picture dragged with real pointer
// input is in the file after the auto-save, and a file card's bar opens its file through the desktop
// and saves a copy through the save dialog.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";

import {
    homeWithRecordingOpener,
    launchApp,
    requestWindowClose,
    screenshotDir,
    waitForAppExit,
    writeBoardFile,
} from "./harness.mjs";

const read = (driver, script) => driver.executeScript(script);

async function waitFor(check, message, timeout = 15000) {
    const deadline = Date.now() + timeout;
    let last;
    while (!(last = await check())) {
        if (Date.now() > deadline) throw new Error(`${message} (last seen: ${JSON.stringify(last)})`);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
    return last;
}

async function waitForCanvas(driver) {
    await waitFor(
        async () => (await read(driver, `return document.getElementById("app").dataset.view;`)) === "canvas",
        "the board did not open",
    );
}

/** Drags with WebDriver's pointer actions from one window point to another. */
async function drag(driver, from, to) {
    await driver
        .actions()
        .move({ x: from.x, y: from.y, origin: "viewport" })
        .press()
        .move({ x: (from.x + to.x) / 2, y: (from.y + to.y) / 2, origin: "viewport", duration: 100 })
        .move({ x: to.x, y: to.y, origin: "viewport", duration: 100 })
        .release()
        .perform();
}

// A 2 × 2 red PNG.
const RED_PNG =
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg==";

test("a picture dragged in the real window is at its new place in the file after the auto-save", async () => {
    const home = homeWithRecordingOpener();
    const board = writeBoardFile(home.dir, "拖动.vistaloom", "拖动", {
        viewport: { x: 0, y: 0, zoom: 1 },
        nodes: [
            {
                id: "image_red",
                type: "image",
                x: 300,
                y: 200,
                width: 160,
                height: 120,
                assetId: "asset_red",
                zIndex: 1,
                parentArtboardId: null,
            },
        ],
        assets: {
            asset_red: {
                id: "asset_red",
                kind: "image",
                name: "红.png",
                dataUrl: `data:image/png;base64,${RED_PNG}`,
            },
        },
    });
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForCanvas(driver);
        // Opening writes nothing; wait for the picture's decode, which only marks the thumbnail stale.
        await waitFor(
            async () => (await read(driver, `return window.vistaloomEditor.thumbnailOutdated;`)) === true,
            "the opened board's picture was not decoded",
        );
        await drag(driver, { x: 380, y: 260 }, { x: 500, y: 330 });
        assert.deepEqual(
            await read(driver, `const n = window.vistaloomEditor.nodes[0]; return [n.x, n.y];`),
            [420, 270],
        );
        await waitFor(async () => {
            const [word, dirty] = await read(
                driver,
                `return [document.getElementById("saveState").textContent, window.vistaloomEditor.dirty];`,
            );
            return word === "已保存" && !dirty;
        }, "the drag was not saved");
        execFileSync("unzip", ["-tqq", board]);
        const saved = JSON.parse(execFileSync("unzip", ["-p", board, "project.json"], { encoding: "utf8" }));
        assert.deepEqual(
            saved.nodes.map((node) => [node.id, node.x, node.y]),
            [["image_red", 420, 270]],
        );
    } finally {
        await app.quit();
    }
});

test("a long press on an artboard's label in the real window opens its preset menu, and a preset resizes it in the file", async () => {
    const home = homeWithRecordingOpener();
    const board = writeBoardFile(home.dir, "画板.vistaloom", "画板", {
        viewport: { x: 0, y: 0, zoom: 1 },
        artboards: [
            {
                id: "frame_a",
                type: "artboard",
                name: "Moodboard 01",
                order: 0,
                x: 200,
                y: 200,
                width: 600,
                height: 400,
                background: "#fffdf8",
                backgroundPreset: "blank",
                preset: "3:2",
                locked: false,
            },
        ],
    });
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForCanvas(driver);
        const canvas = await read(
            driver,
            `const r = document.getElementById("boardCanvas").getBoundingClientRect(); return [r.left, r.top];`,
        );
        // The label strip lies over the frame's top edge (board y 200 at zoom 1).
        const label = { x: Math.round(canvas[0] + 400), y: Math.round(canvas[1] + 184) };
        await driver
            .actions()
            .move({ x: label.x, y: label.y, origin: "viewport" })
            .press()
            .pause(800)
            .release()
            .perform();
        const menu = await waitFor(
            () =>
                read(
                    driver,
                    `const m = document.getElementById("artboardPresetMenu");
                     return m.classList.contains("is-open") && m.dataset.artboardId;`,
                ),
            "the preset menu did not open",
        );
        assert.equal(menu, "frame_a");
        mkdirSync(screenshotDir, { recursive: true });
        writeFileSync(
            path.join(screenshotDir, "desktop-artboard-preset-menu.png"),
            await driver.takeScreenshot(),
            "base64",
        );
        await driver.findElement(By.css('#artboardPresetMenu [data-preset="9:16"]')).click();
        await waitFor(async () => {
            const [word, dirty] = await read(
                driver,
                `return [document.getElementById("saveState").textContent, window.vistaloomEditor.dirty];`,
            );
            return word === "已保存" && !dirty;
        }, "the resize was not saved");
        const saved = JSON.parse(execFileSync("unzip", ["-p", board, "project.json"], { encoding: "utf8" }));
        const [frame] = saved.artboards;
        assert.deepEqual(
            [frame.x, frame.y, frame.width, frame.height, frame.preset],
            [200, 200, 675, 1200, "9:16"],
        );
    } finally {
        await app.quit();
    }
});

test("a file card's bar opens its file with the desktop's application and saves a copy", async () => {
    const home = homeWithRecordingOpener();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    const pdf = path.join(home.dir, "简报.pdf");
    writeFileSync(pdf, "%PDF-1.4\n% a small stand-in\n%%EOF\n");
    const board = writeBoardFile(home.dir, "文件.vistaloom", "文件", {
        viewport: { x: 0, y: 0, zoom: 1 },
        nodes: [
            {
                id: "document_pdf",
                type: "document",
                x: 300,
                y: 150,
                width: 164,
                height: 204,
                assetId: "asset_pdf",
                zIndex: 1,
                parentArtboardId: null,
            },
        ],
        assets: {
            asset_pdf: {
                id: "asset_pdf",
                kind: "document",
                name: "简报.pdf",
                mimeType: "application/pdf",
                sourcePath: pdf,
            },
        },
    });
    const app = await launchApp({ home, args: [`--scripted-dialogs=${dialogs}`, board] });
    try {
        const { driver } = app;
        await waitForCanvas(driver);
        const barShown = () =>
            read(
                driver,
                `const bar = document.getElementById("fileActions");
                return !bar.hidden && bar.style.visibility === "visible";`,
            );

        await driver.actions().move({ x: 380, y: 250, origin: "viewport" }).click().perform();
        await waitFor(barShown, "the bar did not appear under the card");
        const top = await read(
            driver,
            `return Math.round(document.getElementById("fileActions").getBoundingClientRect().top);`,
        );
        assert.equal(top, 150 + 204 + 10);
        await driver.findElement(By.css('#fileActions [data-file-action="open"]')).click();
        const record = path.join(home.dir, "opened.txt");
        await waitFor(() => existsSync(record), "the file was not handed to the desktop's application");
        assert.equal(readFileSync(record, "utf8").trim(), pdf);

        const copy = path.join(home.dir, "副本.pdf");
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(copy)}\n`);
        await driver.actions().move({ x: 380, y: 250, origin: "viewport" }).click().perform();
        await waitFor(barShown, "the bar did not appear again");
        await driver.findElement(By.css('#fileActions [data-file-action="save"]')).click();
        await waitFor(() => existsSync(copy), "no copy was written");
        assert.ok(readFileSync(copy).equals(readFileSync(pdf)));
        await waitFor(
            async () =>
                (await read(driver, `return document.getElementById("appToast")?.textContent;`)) ===
                "已存到本地",
            "no toast said the copy was saved",
        );
        requestWindowClose(app);
        assert.equal(await waitForAppExit(app), 0);
    } finally {
        await app.quit();
    }
});
