// The editor's face in the real window: WebKitGTK lays out some things differently from Chromium
// (a thumbnail's height limit, for one, does not carry over to its width through its ratio), so the
// layout checks of the browser suite run here again on the app itself, at its opening size and at
// its smallest, and the canvas view is saved as a picture for a person to look at.
import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import {
    addSampleCards,
    cjkEmWidths,
    layoutProblems,
    measureCanvasView,
    openCanvasView,
} from "../face_fixture.mjs";
import { launchApp, screenshotDir } from "./harness.mjs";

const CHINESE_LABELS = [
    "#projectName",
    "#saveState",
    "#sidePanelToggle span",
    "#sidePanel h2",
    "#selectionInfo",
];

test("in the real window the canvas view's controls keep apart, thumbnails keep their ratio, Chinese is drawn", async () => {
    const app = await launchApp();
    try {
        const { driver } = app;
        await driver.executeScript(addSampleCards);
        await driver.executeScript(openCanvasView);
        await driver.sleep(300); // the side panel slides in

        const opening = await driver.executeScript(measureCanvasView);
        assert.deepEqual(opening.window, [1280, 820]);
        assert.deepEqual(layoutProblems(opening), []);
        const widths = await driver.executeScript(cjkEmWidths, CHINESE_LABELS);
        assert.ok(
            widths.every((width) => Math.abs(width - 1) < 0.02),
            `em per character: ${widths.join(", ")}`,
        );
        mkdirSync(screenshotDir, { recursive: true });
        writeFileSync(
            path.join(screenshotDir, "desktop-canvas.png"),
            await driver.takeScreenshot(),
            "base64",
        );

        await driver.manage().window().setRect({ width: 960, height: 640 });
        await driver.wait(
            async () => (await driver.executeScript("return window.innerWidth")) === 960,
            5000,
            "the window did not shrink to its smallest size",
        );
        await driver.sleep(300);
        assert.deepEqual(layoutProblems(await driver.executeScript(measureCanvasView)), []);
    } finally {
        await app.quit();
    }
});
