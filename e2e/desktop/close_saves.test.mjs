// Closing the real app with changes still waiting: the page finishes its saves before the window
// goes, and asks before a board that only lives in the editor would be lost. Every file is real.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";

import {
    appIsRunning,
    focusAppWindow,
    launchApp,
    makeHome,
    requestWindowClose,
    signalApp,
    waitForAppExit,
    writeBoardFile,
} from "./harness.mjs";

/** A home with a folder that answers the app's native dialogs. */
function makeFlowHome() {
    const home = makeHome();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    return { home, dialogs, args: [`--scripted-dialogs=${dialogs}`] };
}

/** The snapshot inside a board container, read with the system's unzip, so a broken ZIP fails here. */
function readSnapshot(file) {
    execFileSync("unzip", ["-tqq", file]);
    return JSON.parse(execFileSync("unzip", ["-p", file, "project.json"], { encoding: "utf8" }));
}

const read = (driver, script) => driver.executeScript(script);

async function waitFor(check, message, timeout = 10000) {
    const deadline = Date.now() + timeout;
    let last;
    while (!(last = await check())) {
        if (Date.now() > deadline) throw new Error(`${message} (last seen: ${JSON.stringify(last)})`);
        await new Promise((resolve) => setTimeout(resolve, 50));
    }
    return last;
}

/** Types with real X key events into the app's focused field. */
function typeWithKeyboard(app, ...keys) {
    focusAppWindow(app);
    for (const key of keys) {
        execFileSync("xdotool", key.type ? ["type", "--delay", "20", key.type] : ["key", key.key], {
            env: app.env,
        });
    }
}

/** Opens a board file given at launch, adds a text node to it and renames it with the keyboard. */
async function changeOpenedBoard(app) {
    const { driver } = app;
    await waitFor(
        async () => (await read(driver, `return document.getElementById("app").dataset.view;`)) === "canvas",
        "the board did not open",
    );
    await read(
        driver,
        `window.vistaloomEditor.nodes.push({ id: "text_late", type: "text", x: 40, y: 40, width: 200,
            height: 40, text: "最后一笔", parentArtboardId: null });`,
    );
    await driver.findElement(By.css("#projectName")).click();
    await driver.findElement(By.css("input.inline-rename"));
    typeWithKeyboard(app, { key: "ctrl+a" }, { type: "关窗前" }, { key: "Return" });
}

test("a change made just before the window closes is in the file", async (t) => {
    for (const close of [
        { name: "the close button", run: requestWindowClose },
        { name: "SIGTERM", run: (app) => signalApp(app, "SIGTERM") },
    ]) {
        await t.test(close.name, async () => {
            const { home, args } = makeFlowHome();
            const board = writeBoardFile(home.dir, "旅行.vistaloom", "旅行");
            const app = await launchApp({ home, args: [...args, board] });
            try {
                await changeOpenedBoard(app);
                // At once: the change's save would otherwise wait 1.2 s for more changes.
                close.run(app);
                assert.equal(await waitForAppExit(app), 0);
                const renamed = path.join(home.dir, "关窗前.vistaloom");
                assert.ok(existsSync(renamed), "the board's file was not renamed");
                const saved = readSnapshot(renamed);
                assert.equal(saved.name, "关窗前");
                assert.deepEqual(
                    saved.nodes.map((node) => node.text),
                    ["最后一笔"],
                );
            } finally {
                await app.quit();
            }
        });
    }
});

test("a changed board without a file or workspace asks before the window closes", async () => {
    const { home, dialogs, args } = makeFlowHome();
    const app = await launchApp({ home, args });
    try {
        const { driver } = app;
        await driver.findElement(By.css('.template-card[data-template="16:9"]')).click();
        await waitFor(
            async () =>
                (await read(driver, `return document.getElementById("saveState").textContent;`)) === "待保存",
            "the board does not wait for Ctrl+S",
        );

        const question = () =>
            read(
                driver,
                `const d = document.getElementById("confirmDialog");
                return d.hidden ? null : document.getElementById("confirmTitle").textContent;`,
            );
        requestWindowClose(app);
        assert.equal(await waitFor(question, "no question was asked"), "关闭前保存这张情绪板？");
        await driver.findElement(By.css("#confirmCancel")).click();
        await new Promise((resolve) => setTimeout(resolve, 500));
        assert.ok(appIsRunning(app), "取消 closed the window");
        assert.equal(await question(), null);

        // 保存 goes through the save dialog, and the window closes once the board is in its file.
        const chosen = path.join(home.dir, "宽屏");
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(chosen)}\n`);
        requestWindowClose(app);
        await waitFor(question, "no question was asked the second time");
        await driver.findElement(By.css("#confirmOk")).click();
        assert.equal(await waitForAppExit(app), 0);
        assert.equal(readSnapshot(`${chosen}.vistaloom`).artboards[0].preset, "16:9");
        assert.match(readFileSync(path.join(dialogs, "dialogs-shown"), "utf8"), /"kind":"save"/);
    } finally {
        await app.quit();
    }
});

test("不保存 closes the window and writes nothing", async () => {
    const { home, args } = makeFlowHome();
    const app = await launchApp({ home, args });
    try {
        const { driver } = app;
        await driver.findElement(By.css('.template-card[data-template="blank"]')).click();
        await waitFor(
            async () =>
                (await read(driver, `return document.getElementById("saveState").textContent;`)) === "待保存",
            "the board does not wait for Ctrl+S",
        );
        requestWindowClose(app);
        await waitFor(
            () => read(driver, `return !document.getElementById("confirmDialog").hidden;`),
            "no question was asked",
        );
        // The window may go before WebDriver has the click's reply; the exit status tells the outcome.
        await driver
            .findElement(By.css("#confirmAlt"))
            .click()
            .catch(() => {});
        assert.equal(await waitForAppExit(app), 0);
        assert.ok(!existsSync(path.join(home.dir, "dialogs", "dialogs-shown")), "a dialog was shown");
    } finally {
        await app.quit();
    }
});
