// Typing a text box in the real window: WebDriver's pointer and key actions make the box and type two
// lines, the auto-save writes them to the board file, and the board opened again shows them.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";

import {
    launchApp,
    makeHome,
    pollUntil,
    screenshotDir,
    waitForOpenBoard,
    writeBoardFile,
} from "./harness.mjs";

const read = (driver, script) => driver.executeScript(script);

/** Waits until the board has no unsaved change and the status line says it was saved. */
function waitForSaved(driver) {
    return pollUntil(
        async () => {
            const [word, dirty] = await read(
                driver,
                `return [document.getElementById("saveState").textContent, window.vistaloomEditor.dirty];`,
            );
            return word === "已保存" && !dirty;
        },
        { message: "the text was not saved" },
    );
}

test("a text box typed in the real window is in the file after the auto-save and there when the board is opened again", async () => {
    const home = makeHome();
    const board = writeBoardFile(home.dir, "文字.vistaloom", "文字", { viewport: { x: 0, y: 0, zoom: 1 } });
    let app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        const canvas = await read(
            driver,
            `const r = document.getElementById("boardCanvas").getBoundingClientRect(); return [r.left, r.top];`,
        );
        await driver.findElement(By.id("textTool")).click();
        const at = { x: Math.round(canvas[0] + 300), y: Math.round(canvas[1] + 260) };
        await driver.actions().move({ x: at.x, y: at.y, origin: "viewport" }).press().release().perform();
        await pollUntil(
            () => read(driver, `return document.activeElement === document.getElementById("textEditor");`),
            { message: "the text editor did not open with the focus" },
        );
        await driver.actions().sendKeys("Moodboard", Key.ENTER, "second line").perform();
        assert.equal(
            await read(driver, `return document.getElementById("textEditor").value;`),
            "Moodboard\nsecond line",
        );
        // The text toolbar is open over the box while it is typed into.
        await driver.findElement(By.css("#textInspector.is-open"));
        mkdirSync(screenshotDir, { recursive: true });
        writeFileSync(
            path.join(screenshotDir, "desktop-text-editor.png"),
            await driver.takeScreenshot(),
            "base64",
        );

        // A press on the board beside the box commits the text.
        const beside = { x: Math.round(canvas[0] + 900), y: Math.round(canvas[1] + 650) };
        await driver
            .actions()
            .move({ x: beside.x, y: beside.y, origin: "viewport" })
            .press()
            .release()
            .perform();
        await waitForSaved(driver);
        const saved = JSON.parse(execFileSync("unzip", ["-p", board, "project.json"], { encoding: "utf8" }));
        const [box] = saved.nodes;
        assert.deepEqual(
            [box.type, box.text, box.x, box.y, box.width],
            ["text", "Moodboard\nsecond line", 300, 260, 420],
        );
        // Two lines of 32 at a line step of 1.22 inside 14 of padding: more than the 80 it began with.
        assert.ok(box.height > 100, `height ${box.height}`);
    } finally {
        await app.quit();
    }

    app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        const texts = await read(driver, `return window.vistaloomEditor.nodes.map((node) => node.text);`);
        assert.deepEqual(texts, ["Moodboard\nsecond line"]);
    } finally {
        await app.quit();
    }
});
