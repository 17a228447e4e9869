// What the real window says and where its dialogs start: the board's name in the X window's title,
// a board file left as it was when it is opened and left without a change, and native dialogs that
// open in the board's folder, the workspace, the pictures folder or home — read from what the
// scripted dialogs log and, with the real GTK dialogs, from the folder they choose when Enter is
// pressed at once.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";

import { exportBoard, quadrantPng } from "../export_board.mjs";
import {
    appPid,
    appWindowTitle,
    focusAppWindow,
    launchApp,
    makeHome,
    pollUntil,
    requestWindowClose,
    waitForAppExit,
    waitForOpenBoard,
    writeFile,
} from "./harness.mjs";

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** A board file with one artboard holding a picture, in the plain JSON form, without a thumbnail. */
function writeTripBoard(folder, name = "Trip") {
    mkdirSync(folder, { recursive: true });
    const board = exportBoard(name, [{ name: "A", width: 1200, height: 675 }], quadrantPng(400, 300));
    return writeFile(folder, `${name}.vistaloom`, JSON.stringify(board));
}

/** A home whose desktop names "图片" as the pictures folder, as a Chinese desktop does. */
function homeWithPictures() {
    const home = makeHome();
    const pictures = path.join(home.dir, "图片");
    mkdirSync(pictures);
    writeFileSync(path.join(home.env.XDG_CONFIG_HOME, "user-dirs.dirs"), 'XDG_PICTURES_DIR="$HOME/图片"\n');
    return { home, pictures };
}

function fileState(file) {
    return { mtimeMs: statSync(file).mtimeMs, bytes: readFileSync(file) };
}

function assertUnchanged(file, before, moment) {
    const now = fileState(file);
    assert.equal(now.mtimeMs, before.mtimeMs, `${moment}: the file's modification time changed`);
    assert.ok(now.bytes.equals(before.bytes), `${moment}: the file's bytes changed`);
}

function picturesSettled(driver) {
    return pollUntil(
        () =>
            driver.executeScript(
                "const p = window.vistaloomStats.pictureProgress(); return p.total > 0 && p.settled === p.total;",
            ),
        { timeout: 60_000, message: "the board's pictures did not arrive" },
    );
}

function waitForTitle(app, title) {
    let last = "";
    return pollUntil(
        () => {
            last = appWindowTitle(app);
            return last === title;
        },
        { timeout: 30_000, interval: 100, message: `the window's title stayed "${last}", not "${title}"` },
    ).catch((error) => {
        throw new Error(`${error.message} (last: "${last}")`);
    });
}

async function openRecentCard(driver, file) {
    await driver.findElement(By.css(`#homeProjectsGrid .recent-card[data-path="${file}"]`)).click();
    await waitForOpenBoard(driver);
}

function snapshotIn(file) {
    return JSON.parse(execFileSync("unzip", ["-p", file, "project.json"], { encoding: "utf8" }));
}

test("opening a board and leaving it without a change leaves its file as it was; the title names the board", async () => {
    const home = makeHome();
    const board = writeTripBoard(path.join(home.dir, "boards"));
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await waitForTitle(app, "Trip — VistaLoom");
        await picturesSettled(driver);

        // The file holds no thumbnail: leaving writes the one drawn now, once.
        await driver.findElement(By.id("goHome")).click();
        await waitForTitle(app, "VistaLoom");
        await pollUntil(
            () => {
                try {
                    return snapshotIn(board).thumbnail?.startsWith("data:image/jpeg;base64,");
                } catch {
                    return false; // still the plain JSON board, or being replaced
                }
            },
            { timeout: 60_000, interval: 200, message: "leaving did not write the missing thumbnail" },
        );
        await sleep(3000);
        const written = fileState(board);

        // Opened again, its pictures decoded, left at home: nothing is written.
        await openRecentCard(driver, board);
        await waitForTitle(app, "Trip — VistaLoom");
        await picturesSettled(driver);
        await sleep(4000); // past every save delay (1.2 s after a change, 2 s after a view change)
        assertUnchanged(board, written, "after opening");
        await driver.findElement(By.id("goHome")).click();
        await waitForTitle(app, "VistaLoom");
        await sleep(4000);
        assertUnchanged(board, written, "after going home");

        // Opened again and the window closed: nothing is written either.
        await openRecentCard(driver, board);
        await picturesSettled(driver);
        requestWindowClose(app);
        assert.equal(await waitForAppExit(app, 60_000), 0);
        assertUnchanged(board, written, "after closing the window");
    } finally {
        await app.quit();
    }
});

test("renaming the board renames the window, with a '*' while the change waits to be written", async () => {
    const home = makeHome();
    const folder = path.join(home.dir, "boards");
    const board = writeTripBoard(folder);
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await waitForTitle(app, "Trip — VistaLoom");

        await driver.findElement(By.id("projectName")).click();
        await driver.findElement(By.css("input.inline-rename"));
        focusAppWindow(app);
        execFileSync("xdotool", ["type", "--delay", "20", "东京之旅"], { env: app.env });
        const titles = [];
        execFileSync("xdotool", ["key", "Return"], { env: app.env });
        const renamed = path.join(folder, "东京之旅.vistaloom");
        await pollUntil(
            () => {
                const title = appWindowTitle(app);
                if (titles.at(-1) !== title) titles.push(title);
                return title === "东京之旅 — VistaLoom" && existsSync(renamed) && !existsSync(board);
            },
            {
                timeout: 60_000,
                interval: 50,
                message: "the window's title and file did not follow the rename",
            },
        ).catch((error) => {
            throw new Error(
                `${error.message}: titles ${JSON.stringify(titles)}, files ${readdirSync(folder)}`,
            );
        });
        assert.ok(
            titles.includes("*东京之旅 — VistaLoom"),
            `the unsaved mark was never shown: ${JSON.stringify(titles)}`,
        );
        assert.equal(await driver.getTitle(), "东京之旅 — VistaLoom");
    } finally {
        await app.quit();
    }
});

/** The dialogs the scripted dialog source recorded, oldest first. */
function dialogsShown(dialogs) {
    const file = path.join(dialogs, "dialogs-shown");
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line).dialog);
}

async function pressShortcut(driver, key) {
    await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

test("scripted dialogs in the real window log where they start: the pictures folder at home, the board's folder on a board", async () => {
    const { home, pictures } = homeWithPictures();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    const folder = path.join(home.dir, "板", "旅行");
    const board = writeTripBoard(folder);

    let app = await launchApp({ home, args: [`--scripted-dialogs=${dialogs}`] });
    try {
        // At home, with no board and no workspace (each dialog is cancelled).
        await app.driver.findElement(By.id("homeChooseWorkspace")).click();
        await pollUntil(() => dialogsShown(dialogs).length === 1, { message: "no folder dialog was shown" });
        await pressShortcut(app.driver, "o");
        await pollUntil(() => dialogsShown(dialogs).length === 2, { message: "no open dialog was shown" });
    } finally {
        await app.quit();
    }
    app = await launchApp({ home, args: [`--scripted-dialogs=${dialogs}`, board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await picturesSettled(driver);
        await pressShortcut(driver, "o");
        await pollUntil(() => dialogsShown(dialogs).length === 3, { message: "no open dialog was shown" });
        await pressShortcut(driver, "e");
        await pollUntil(
            () => driver.executeScript("return !document.getElementById('exportDialog').hidden"),
            {
                message: "Ctrl+E did not open the export dialog",
            },
        );
        await driver.executeScript(
            `document.querySelector('input[name="exportFormat"][value="pdf"]').click();
             document.querySelector('input[name="exportScale"][value="1"]').click();
             document.querySelector('#exportForm button[type="submit"]').click();`,
        );
        await pollUntil(() => dialogsShown(dialogs).length === 4, {
            timeout: 60_000,
            message: "no export dialog was shown",
        });
        assert.deepEqual(
            dialogsShown(dialogs).map((dialog) => [dialog.title, dialog.start_folder]),
            [
                ["选择 VistaLoom 工作空间", pictures],
                ["打开 VistaLoom 项目", pictures],
                ["打开 VistaLoom 项目", folder],
                ["导出 PDF", folder],
            ],
        );
    } finally {
        await app.quit();
    }
});

/** Waits for a native dialog of the app titled `title` and gives it the keyboard; answers its window. */
function focusDialog(app, title) {
    const [id] = execFileSync(
        "xdotool",
        ["search", "--sync", "--onlyvisible", "--pid", String(appPid(app)), "--name", `^${title}$`],
        { env: app.env, timeout: 60_000 },
    )
        .toString()
        .trim()
        .split("\n");
    execFileSync("xdotool", ["windowfocus", "--sync", id], { env: app.env });
    return id;
}

function dialogIsShown(app, id) {
    try {
        execFileSync("xdotool", ["getwindowname", id], { env: app.env, stdio: "ignore" });
        return true;
    } catch {
        return false;
    }
}

function keys(app, ...names) {
    for (const name of names) {
        execFileSync("xdotool", ["key", "--clearmodifiers", name], { env: app.env });
    }
}

test("the real GTK dialogs open in the pictures folder or the board's folder, and take a typed path with Enter", async () => {
    const { home, pictures } = homeWithPictures();
    const typed = path.join(home.dir, "另一个工作区");
    mkdirSync(typed);

    let app = await launchApp({ home });
    try {
        const { driver } = app;
        const workspace = () => driver.executeScript("return window.vistaloomEditor.workspacePath;");
        // Enter at once chooses the folder the dialog opened in: the pictures folder. In the "Recent"
        // view nothing could be chosen.
        await driver.findElement(By.id("homeChooseWorkspace")).click();
        focusDialog(app, "选择 VistaLoom 工作空间");
        keys(app, "Return");
        await pollUntil(async () => (await workspace()) === pictures, {
            timeout: 60_000,
            message: "Enter in the folder dialog did not choose the pictures folder",
        });

        // Ctrl+L, a typed path and Enter choose that folder.
        await driver.findElement(By.id("homeChooseWorkspace")).click();
        focusDialog(app, "选择 VistaLoom 工作空间");
        keys(app, "ctrl+l");
        execFileSync("xdotool", ["type", "--delay", "20", typed], { env: app.env });
        keys(app, "Return");
        await pollUntil(async () => (await workspace()) === typed, {
            timeout: 60_000,
            message: "a typed path and Enter did not choose that folder",
        });
    } finally {
        await app.quit();
    }

    // A home of its own: the workspace chosen above would take the board in as a copy.
    const second = makeHome();
    const folder = path.join(second.dir, "boards");
    const board = writeTripBoard(folder);
    app = await launchApp({ home: second, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        await picturesSettled(driver);
        await pressShortcut(driver, "e");
        await pollUntil(
            () => driver.executeScript("return !document.getElementById('exportDialog').hidden"),
            {
                message: "Ctrl+E did not open the export dialog",
            },
        );
        await driver.executeScript(
            `document.querySelector('input[name="exportFormat"][value="pdf"]').click();
             document.querySelector('input[name="exportScale"][value="1"]').click();
             document.querySelector('#exportForm button[type="submit"]').click();`,
        );
        // Enter at once saves under the proposed name in the folder the dialog opened in. The name
        // field takes keys only once the dialog has settled; a key sent before is lost.
        const dialog = focusDialog(app, "导出 PDF");
        const pdf = path.join(folder, "Trip.pdf");
        await pollUntil(
            async () => {
                if (existsSync(pdf)) return true;
                if (dialogIsShown(app, dialog)) {
                    execFileSync("xdotool", ["windowfocus", "--sync", dialog], { env: app.env });
                    keys(app, "Return");
                }
                await sleep(2000);
                return existsSync(pdf);
            },
            { timeout: 60_000, message: "the PDF was not written in the board's folder" },
        );
        // The toast names the file and offers to show it.
        const toast = await pollUntil(
            () =>
                driver.executeScript(
                    `const toast = document.getElementById("appToast");
                     const button = toast && toast.querySelector(".toast-action");
                     return button ? [toast.firstChild.textContent, button.textContent] : null;`,
                ),
            { message: "no toast named the export" },
        );
        assert.deepEqual(toast, ["已导出 ~/boards/Trip.pdf", "在文件管理器中显示"]);
    } finally {
        await app.quit();
    }
});
