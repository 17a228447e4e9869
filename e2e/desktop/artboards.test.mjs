// Artboards in the real window: two added from the tool rail, one renamed in place on its card and the
// cards reordered by dragging, all with WebDriver's real input; after the auto-save the file holds the
// names and the order, and the board opened again shows them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";

import {
    homeWithRecordingOpener,
    launchApp,
    pollUntil,
    screenshotDir,
    windowOrigin,
    writeBoardFile,
    xdotool,
} from "./harness.mjs";

const read = (driver, script) => driver.executeScript(script);

async function waitForSaved(driver) {
    await pollUntil(
        async () => {
            const [word, dirty] = await read(
                driver,
                `return [document.getElementById("saveState").textContent, window.vistaloomEditor.dirty];`,
            );
            return word === "已保存" && !dirty;
        },
        { timeout: 20_000, interval: 100, message: "the board was not saved" },
    );
}

async function waitForCanvas(driver) {
    await pollUntil(
        async () => (await read(driver, `return document.getElementById("app").dataset.view;`)) === "canvas",
        {
            timeout: 30_000,
            interval: 100,
            message: "the board did not open",
        },
    );
}

/** The centre of an element in window pixels. */
async function centreOf(driver, selector) {
    const [x, y] = await read(
        driver,
        `const r = document.querySelector(${JSON.stringify(selector)}).getBoundingClientRect();
         return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];`,
    );
    return { x, y };
}

function savedBoard(file) {
    execFileSync("unzip", ["-tqq", file]);
    return JSON.parse(execFileSync("unzip", ["-p", file, "project.json"], { encoding: "utf8" }));
}

/**
 * Drags from one window point to another with real X pointer events, so that GTK starts a real drag
 * and the page sees the drag events it would see from a person (the driver's synthetic pointer does
 * not start one), and lets go once the page has seen the drag arrive.
 */
async function dragWithRealPointer(app, from, to) {
    await app.driver.executeScript(`
        window.lastDragOver = null;
        window.addEventListener("dragover", (event) => (window.lastDragOver = [event.clientX, event.clientY]), true);`);
    const origin = windowOrigin(app);
    xdotool(app, "mousemove", origin.x + from.x, origin.y + from.y);
    xdotool(app, "mousedown", 1);
    for (let step = 1; step <= 8; step++) {
        const x = Math.round(from.x + ((to.x - from.x) * step) / 8);
        const y = Math.round(from.y + ((to.y - from.y) * step) / 8);
        xdotool(app, "mousemove", origin.x + x, origin.y + y);
        await new Promise((resolve) => setTimeout(resolve, 60));
    }
    try {
        await pollUntil(
            async () => {
                const last = await app.driver.executeScript("return window.lastDragOver;");
                return last && last[0] === to.x && last[1] === to.y;
            },
            { timeout: 10_000, message: "the drag did not reach the card" },
        );
    } finally {
        xdotool(app, "mouseup", 1);
    }
}

const cardIds = (driver) =>
    read(
        driver,
        `return [...document.querySelectorAll("#artboardList .artboard-card")].map((c) => c.dataset.artboardId);`,
    );

test("two artboards added, one renamed and the cards reordered are in the file and come back on reopening", async () => {
    const home = homeWithRecordingOpener();
    const file = writeBoardFile(home.dir, "画板面板.vistaloom", "画板面板", {
        viewport: { x: 0, y: 0, zoom: 0.3 },
        // Where the first artboard will go: it is centred on the window's centre.
        nodes: [
            {
                id: "shape_blue",
                type: "shape",
                shape: "rect",
                x: 1700,
                y: 1200,
                width: 500,
                height: 300,
                fill: "#2563eb",
                stroke: "none",
                zIndex: 1,
                parentArtboardId: null,
            },
        ],
    });
    let app = await launchApp({ home, args: [file] });
    let ids;
    try {
        const { driver } = app;
        await waitForCanvas(driver);
        const tool = await driver.findElement(By.id("artboardTool"));
        await tool.click();
        await tool.click();
        ids = await read(driver, `return window.vistaloomEditor.artboards.map((a) => a.id);`);
        assert.equal(ids.length, 2);

        await driver.findElement(By.id("sidePanelToggle")).click();
        const name = await driver.findElement(
            By.css(`.artboard-card[data-artboard-id="${ids[0]}"] .artboard-name`),
        );
        await driver.actions().doubleClick(name).perform();
        const field = await driver.findElement(By.css("#artboardList .inline-rename"));
        // One key sequence at a time: WebKitGTK's driver drops the text typed after a chord in the same call.
        await field.sendKeys(Key.chord(Key.CONTROL, "a"));
        await field.sendKeys("封面页");
        await field.sendKeys(Key.ENTER);
        await pollUntil(
            async () => (await read(driver, `return window.vistaloomEditor.artboards[0].name;`)) === "封面页",
            {
                timeout: 5000,
                message: "the rename did not reach the board",
            },
        );

        // The thumbnail is painted when the page is idle, with the member the artboard took in.
        assert.equal(await read(driver, `return window.vistaloomEditor.nodes[0].parentArtboardId;`), ids[0]);
        await pollUntil(
            () =>
                read(
                    driver,
                    `const canvas = document.querySelector('.artboard-card[data-artboard-id="${ids[0]}"] canvas.thumb-paint');
                     if (!canvas) return false;
                     const data = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
                     for (let i = 0; i < data.length; i += 4) {
                         if (data[i + 3] > 200 && data[i + 2] > 200 && data[i] < 80) return true;
                     }
                     return false;`,
                ),
            { timeout: 10_000, interval: 100, message: "the thumbnail was not painted with the blue shape" },
        );

        // The second card dragged onto the first takes its place.
        const from = await centreOf(driver, `.artboard-card[data-artboard-id="${ids[1]}"] .artboard-thumb`);
        const to = await centreOf(driver, `.artboard-card[data-artboard-id="${ids[0]}"] .artboard-thumb`);
        await dragWithRealPointer(app, from, to);
        await pollUntil(async () => (await cardIds(driver))[0] === ids[1], {
            timeout: 5000,
            message: "the dragged card did not move",
        });
        // The drag's end takes the drop mark away and forgets the dragged card.
        await pollUntil(
            async () =>
                (await read(
                    driver,
                    `return document.querySelectorAll(".is-drag-over").length === 0 && window.vistaloomEditor.draggedArtboardId === null;`,
                )) === true,
            { timeout: 5000, message: "the drag left its marks" },
        );
        // A card is no file: the page's file drop stayed out of it.
        assert.equal(
            await read(
                driver,
                `return document.getElementById("appToast")?.classList.contains("is-visible") ?? false;`,
            ),
            false,
        );
        mkdirSync(screenshotDir, { recursive: true });
        writeFileSync(
            path.join(screenshotDir, "desktop-artboards-panel.png"),
            await driver.takeScreenshot(),
            "base64",
        );
        await waitForSaved(driver);
    } finally {
        await app.quit();
    }

    const saved = savedBoard(file);
    assert.deepEqual(
        saved.artboards.map((artboard) => [artboard.id, artboard.name, artboard.order]),
        [
            [ids[0], "封面页", 1],
            [ids[1], "Moodboard 02", 0],
        ],
    );

    app = await launchApp({ home, args: [file] });
    try {
        const { driver } = app;
        await waitForCanvas(driver);
        await driver.findElement(By.id("sidePanelToggle")).click();
        assert.deepEqual(await cardIds(driver), [ids[1], ids[0]]);
        assert.deepEqual(
            await read(
                driver,
                `return [...document.querySelectorAll("#artboardList .artboard-name")].map((n) => n.textContent);`,
            ),
            ["Moodboard 02", "封面页"],
        );
    } finally {
        await app.quit();
    }
});
