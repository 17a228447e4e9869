// The project flow on the real app: the home view, workspace boards created, renamed, listed,
// opened and deleted, boards opened at launch, and saves that fail or are cancelled. Native dialogs
// are answered from a folder (--scripted-dialogs); every file is real.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import {
    existsSync,
    mkdirSync,
    readdirSync,
    readFileSync,
    rmSync,
    symlinkSync,
    writeFileSync,
} from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By, Key } from "selenium-webdriver";

import { focusAppWindow, launchApp, makeHome, screenshotDir, writeBoardFile } from "./harness.mjs";

/** A home with a folder that answers the app's native dialogs. */
function makeFlowHome() {
    const home = makeHome();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    return { home, dialogs, args: [`--scripted-dialogs=${dialogs}`] };
}

/** Queues answers for the next native dialogs: a path is chosen, null is cancelled. */
function answerDialogs(dialogs, ...answers) {
    writeFileSync(
        path.join(dialogs, "dialog-answers"),
        answers.map((a) => `${JSON.stringify(a)}\n`).join(""),
    );
}

function dialogsShown(dialogs) {
    const file = path.join(dialogs, "dialogs-shown");
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line).dialog);
}

/** The snapshot inside a board container, read with the system's unzip, so a broken ZIP fails here. */
function readContainer(file) {
    execFileSync("unzip", ["-tqq", file]);
    const entries = execFileSync("unzip", ["-Z1", file], { encoding: "utf8" }).trim().split("\n");
    const snapshot = JSON.parse(execFileSync("unzip", ["-p", file, "project.json"], { encoding: "utf8" }));
    return { entries, snapshot };
}

/** A board in the plain JSON form the app also opens: one artboard with a few shapes and a title. */
function sampleBoard(name) {
    const shape = (id, kind, x, y, width, height, fill) => ({
        id,
        type: "shape",
        shape: kind,
        x,
        y,
        width,
        height,
        zIndex: 1,
        fill,
        stroke: "#94A3B8",
        strokeWidth: 1.25,
    });
    return {
        format: "com.vistaloom.board",
        extension: ".vistaloom",
        version: 2,
        name,
        artboards: [
            { id: "artboard_cover", name: "封面", x: 0, y: 0, width: 1200, height: 675, preset: "16:9" },
        ],
        nodes: [
            shape("shape_a", "rect", 60, 60, 520, 555, "#C9B8A0"),
            shape("shape_b", "ellipse", 640, 60, 230, 230, "#9FB4C8"),
            shape("shape_c", "roundRect", 900, 60, 240, 230, "#B7C7A3"),
            {
                id: "text_title",
                type: "text",
                x: 640,
                y: 350,
                width: 500,
                height: 80,
                zIndex: 2,
                text: "春季新品 · 视觉参考",
                fontSize: 44,
                fontWeight: 700,
                color: "#1f2528",
            },
        ],
        assets: {},
    };
}

function boardFiles(folder) {
    return readdirSync(folder)
        .filter((name) => name.endsWith(".vistaloom"))
        .sort();
}

const read = (driver, script) => driver.executeScript(script);

function status(driver) {
    return read(
        driver,
        `const pill = document.getElementById("saveState"); return [pill.textContent, pill.title];`,
    );
}

function view(driver) {
    return read(driver, `return document.getElementById("app").dataset.view;`);
}

async function waitFor(driver, check, message, timeout = 10000) {
    let last;
    await driver
        .wait(async () => {
            last = await check();
            return Boolean(last);
        }, timeout)
        .catch((error) => {
            throw new Error(`${message} (last seen: ${JSON.stringify(last)})`, { cause: error });
        });
    return last;
}

async function waitForStatus(driver, text) {
    return waitFor(
        driver,
        async () => {
            const seen = await status(driver);
            return seen[0] === text ? seen : null;
        },
        `the status line did not show ${text}`,
    );
}

/** Logs every state of the status line from now on into window.__statusLog. */
function recordStatus(driver) {
    return driver.executeScript(`
        const pill = document.getElementById("saveState");
        window.__statusLog = [];
        new MutationObserver(() => {
            const seen = [pill.textContent, pill.title];
            const last = window.__statusLog.at(-1);
            if (!last || last[0] !== seen[0] || last[1] !== seen[1]) window.__statusLog.push(seen);
        }).observe(pill, { childList: true, characterData: true, subtree: true, attributes: true });`);
}

async function click(driver, selector) {
    await driver.findElement(By.css(selector)).click();
}

/**
 * Types text with real X key events into the window's focused field. WebDriver's own key events
 * reach the page's key handlers but insert no text in WebKitGTK's fields.
 */
function typeWithKeyboard(app, text) {
    focusAppWindow(app);
    execFileSync("xdotool", ["type", "--delay", "20", text], { env: app.env });
}

function pressKeyWithKeyboard(app, key) {
    execFileSync("xdotool", ["key", key], { env: app.env });
}

async function pressShortcut(driver, key) {
    await driver.actions().keyDown(Key.CONTROL).sendKeys(key).keyUp(Key.CONTROL).perform();
}

async function screenshot(driver, name) {
    await driver.wait(
        async () => driver.executeScript("return [...document.images].every((img) => img.complete)"),
        5000,
    );
    mkdirSync(screenshotDir, { recursive: true });
    writeFileSync(path.join(screenshotDir, name), await driver.takeScreenshot(), "base64");
}

function cards(driver) {
    return read(
        driver,
        `return [...document.querySelectorAll("#homeProjectsGrid .recent-card")].map((card) => ({
            name: card.querySelector(".recent-card-name").textContent,
            sub: card.querySelector(".recent-card-sub").textContent,
            path: card.querySelector(".recent-card-sub").title,
            workspace: card.classList.contains("is-workspace"),
            picture: getComputedStyle(card.querySelector(".recent-thumb")).backgroundImage.slice(0, 28),
            noPreview: card.querySelector(".recent-thumb").textContent,
        }));`,
    );
}

test("a workspace board is created at once, renamed with its file, listed after a relaunch, opened and deleted", async () => {
    const { home, dialogs, args } = makeFlowHome();
    const workspace = path.join(home.dir, "情绪板");
    mkdirSync(workspace);

    let app = await launchApp({ home, args });
    try {
        const { driver } = app;
        assert.equal(await view(driver), "home");
        assert.deepEqual(
            await read(
                driver,
                `return { line: document.getElementById("homeWorkspacePath").textContent,
                          empty: document.getElementById("homeProjectsEmpty").hidden,
                          button: document.getElementById("homeChooseWorkspace").disabled };`,
            ),
            {
                line: "未设置文件夹 · 设置后新建情绪板会自动保存到那里，不再每次 Ctrl+S 选位置。",
                empty: false,
                button: false,
            },
        );
        await screenshot(driver, "desktop-home-empty.png");

        answerDialogs(dialogs, workspace);
        await click(driver, "#homeChooseWorkspace");
        await waitFor(
            driver,
            async () =>
                (await read(driver, `return document.getElementById("homeWorkspacePath").textContent;`)) ===
                `工作区：${workspace} · 新建情绪板会自动保存到此处`,
            "the workspace line did not name the chosen folder",
        );
        assert.deepEqual(dialogsShown(dialogs), [
            // No board and no workspace yet, and no pictures folder on this desktop: home.
            {
                kind: "folder",
                title: "选择 VistaLoom 工作空间",
                filters: [],
                proposed_name: null,
                start_folder: home.dir,
            },
        ]);

        await recordStatus(driver);
        await click(driver, '.template-card[data-template="16:9"]');
        assert.equal(await view(driver), "canvas");
        const file = path.join(workspace, "未命名情绪板.vistaloom");
        await waitFor(driver, () => existsSync(file), "the board's file was not created");
        await waitForStatus(driver, "已保存");
        const log = await read(driver, "return window.__statusLog;");
        assert.deepEqual(log.slice(0, 2), [
            ["创建中", "正在工作区创建文件..."],
            ["已保存", "已在工作区创建"],
        ]);

        const created = readContainer(file);
        assert.ok(created.entries.includes("manifest.json") && created.entries.includes("project.json"));
        assert.equal(created.snapshot.format, "com.vistaloom.board");
        assert.equal(created.snapshot.name, "未命名情绪板");
        assert.equal(created.snapshot.workspacePath, workspace);
        assert.match(created.snapshot.thumbnail, /^data:image\/jpeg;base64,/);
        assert.deepEqual(
            created.snapshot.artboards.map(({ name, order, x, y, width, height, preset, background }) => ({
                name,
                order,
                x,
                y,
                width,
                height,
                preset,
                background,
            })),
            [
                {
                    name: "Moodboard 01",
                    order: 0,
                    x: 480,
                    y: 200,
                    width: 1200,
                    height: 675,
                    preset: "16:9",
                    background: "#fffdf8",
                },
            ],
        );
        // The change report after the creation writes the board once more, to the same file.
        await waitFor(
            driver,
            async () => (await status(driver))[1] === "已保存到本地文件",
            "no second write",
        );
        assert.deepEqual(boardFiles(workspace), ["未命名情绪板.vistaloom"]);
        assert.equal(
            await read(driver, `return document.getElementById("revealInFinder").hidden;`),
            false,
            "the reveal button is hidden for a board with a file",
        );

        // Renaming the board renames its file; the next save writes the new name inside.
        await click(driver, "#projectName");
        await driver.findElement(By.css("input.inline-rename"));
        typeWithKeyboard(app, "东京之旅");
        pressKeyWithKeyboard(app, "Return");
        const renamed = path.join(workspace, "东京之旅.vistaloom");
        // A busy machine can take more than the default 10 s over the rename and the save it waits for.
        await waitFor(
            driver,
            () => existsSync(renamed) && !existsSync(file),
            "the file was not renamed",
            60000,
        );
        await waitFor(
            driver,
            () => readContainer(renamed).snapshot.name === "东京之旅",
            "the renamed file does not hold the new name",
        );
        assert.deepEqual(boardFiles(workspace), ["东京之旅.vistaloom"]);
        assert.deepEqual(
            await read(
                driver,
                `const name = document.getElementById("projectName");
                 return [name.textContent.trim(), name.title, document.getElementById("projectPathHint").title];`,
            ),
            ["东京之旅", renamed, workspace],
        );
        await waitForStatus(driver, "已保存");

        // A board picked in the open dialog from outside the workspace is imported into it; the
        // picked file stays as it was and is not the board's file.
        const outside = path.join(home.dir, "灵感墙.vistaloom");
        writeFileSync(outside, JSON.stringify(sampleBoard("灵感墙")));
        const outsideBytes = readFileSync(outside);
        await click(driver, "#goHome");
        answerDialogs(dialogs, outside);
        await pressShortcut(driver, "o");
        await waitFor(
            driver,
            async () => (await status(driver))[0] === "已导入",
            "the board was not imported",
        );
        assert.equal(await view(driver), "canvas");
        const imported = path.join(workspace, "灵感墙.vistaloom");
        assert.equal(await read(driver, "return window.vistaloomEditor.projectFilePath;"), imported);
        assert.deepEqual(readFileSync(outside), outsideBytes);
        assert.equal(readContainer(imported).snapshot.name, "灵感墙");
        // Saving draws the board's thumbnail afresh, from its shapes and text.
        await pressShortcut(driver, "s");
        await waitFor(
            driver,
            () => readContainer(imported).snapshot.thumbnail?.startsWith("data:image/jpeg;base64,"),
            "the imported board was not saved with a thumbnail",
        );
    } finally {
        await app.quit();
    }

    app = await launchApp({ home, args });
    try {
        const { driver } = app;
        assert.equal(await view(driver), "home");
        const listed = await waitFor(
            driver,
            async () => {
                const seen = await cards(driver);
                return seen.length === 2 ? seen : null;
            },
            "the relaunched home view does not list both boards",
        );
        // Newest first: the imported board was written last.
        assert.deepEqual(
            listed.map(({ name, path: file, workspace: member, picture, noPreview }) => ({
                name,
                file,
                member,
                picture,
                noPreview,
            })),
            ["灵感墙", "东京之旅"].map((name) => ({
                name,
                file: path.join(workspace, `${name}.vistaloom`),
                member: true,
                picture: 'url("data:image/jpeg;base64,',
                noPreview: "",
            })),
        );
        for (const card of listed) {
            assert.match(card.sub, /^工作区 · \d+(\.\d)? KB · 刚刚$/);
        }
        await screenshot(driver, "desktop-home-cards.png");

        const renamed = path.join(workspace, "东京之旅.vistaloom");
        const tokyoCard = `#homeProjectsGrid .recent-card[data-path="${renamed}"]`;
        await click(driver, tokyoCard);
        await waitFor(
            driver,
            async () => (await view(driver)) === "canvas",
            "the card did not open the board",
        );
        assert.deepEqual(await status(driver), ["已打开", "已打开"]);
        assert.deepEqual(
            await read(
                driver,
                `return [document.getElementById("projectName").textContent.trim(),
                         window.vistaloomEditor.projectFilePath,
                         window.vistaloomEditor.artboards.map((artboard) => artboard.preset)];`,
            ),
            ["东京之旅", renamed, ["16:9"]],
        );

        await click(driver, "#goHome");
        assert.equal(await view(driver), "home");
        await waitFor(
            driver,
            async () => (await cards(driver)).length === 2,
            "the cards are gone after going home",
        );

        // Deleting asks first; cancelling keeps the file.
        await driver
            .actions()
            .move({ origin: driver.findElement(By.css(tokyoCard)) })
            .perform();
        await click(driver, `${tokyoCard} .recent-card-remove`);
        assert.deepEqual(
            await read(
                driver,
                `return [document.getElementById("confirmDialog").hidden,
                         document.getElementById("confirmTitle").textContent,
                         document.getElementById("confirmMessage").textContent,
                         document.getElementById("confirmOk").textContent,
                         document.getElementById("confirmOk").classList.contains("is-danger"),
                         document.activeElement.id];`,
            ),
            [
                false,
                "删除这个情绪板？",
                "会删除本地文件「东京之旅.vistaloom」。这个操作不能撤销。",
                "删除",
                true,
                "confirmCancel",
            ],
        );
        await click(driver, "#confirmCancel");
        assert.equal(await read(driver, `return document.getElementById("confirmDialog").hidden;`), true);
        assert.ok(existsSync(renamed));

        await driver
            .actions()
            .move({ origin: driver.findElement(By.css(tokyoCard)) })
            .perform();
        await click(driver, `${tokyoCard} .recent-card-remove`);
        await click(driver, "#confirmOk");
        await waitFor(driver, () => !existsSync(renamed), "the file was not deleted");
        await waitFor(
            driver,
            async () =>
                (await read(
                    driver,
                    `const toast = document.getElementById("appToast");
                     return toast && toast.classList.contains("is-visible") && toast.textContent;`,
                )) === "已删除本地文件",
            "no toast after deleting",
        );
        assert.deepEqual(
            (await cards(driver)).map((card) => card.name),
            ["灵感墙"],
        );
        assert.deepEqual(boardFiles(workspace), ["灵感墙.vistaloom"]);
    } finally {
        await app.quit();
    }
});

test("a board given on the command line opens in the canvas view", async () => {
    const { home, args } = makeFlowHome();
    const board = writeBoardFile(home.dir, "启动板.vistaloom", "开机就打开", {
        artboards: [{ id: "artboard_a", name: "封面", x: 0, y: 0, width: 750, height: 1000, preset: "3:4" }],
    });
    const app = await launchApp({ home, args: [...args, board] });
    try {
        const { driver } = app;
        await waitFor(driver, async () => (await view(driver)) === "canvas", "the board did not open");
        assert.deepEqual(await status(driver), ["已打开", "已打开"]);
        assert.deepEqual(
            await read(
                driver,
                `return [document.getElementById("projectName").textContent.trim(),
                         window.vistaloomEditor.projectFilePath,
                         window.vistaloomEditor.artboards.map((a) => a.name)];`,
            ),
            ["开机就打开", board, ["封面"]],
        );
    } finally {
        await app.quit();
    }
});

test("a write the shell refuses shows 需授权, and the home view asks for the folder again", async () => {
    const { home, dialogs, args } = makeFlowHome();
    const first = path.join(home.dir, "real-1");
    const second = path.join(home.dir, "real-2");
    mkdirSync(first);
    mkdirSync(second);
    // The workspace is reached through a link; pointing the link elsewhere moves the workspace to
    // a folder the user never granted, as moving the folder away would.
    const workspace = path.join(home.dir, "workspace");
    symlinkSync(first, workspace);

    const app = await launchApp({ home, args });
    try {
        const { driver } = app;
        answerDialogs(dialogs, workspace);
        await click(driver, "#homeChooseWorkspace");
        await waitFor(
            driver,
            async () => (await read(driver, "return window.vistaloomEditor.workspacePath;")) === workspace,
            "the workspace was not set",
        );
        await click(driver, '.template-card[data-template="blank"]');
        await waitFor(
            driver,
            async () => (await status(driver))[1] === "已保存到本地文件",
            "the board was not saved",
        );
        assert.deepEqual(boardFiles(first), ["未命名情绪板.vistaloom"]);

        rmSync(workspace);
        symlinkSync(second, workspace);
        await pressShortcut(driver, "s");
        const [word, tooltip] = await waitForStatus(driver, "需授权");
        assert.equal(word, "需授权");
        assert.equal(
            tooltip,
            '写入失败：AUTH_REQUIRED: 需要先通过"打开项目"或"设置工作空间"重新授权这个文件',
        );
        assert.deepEqual(boardFiles(second), []);

        await click(driver, "#goHome");
        await waitFor(
            driver,
            async () =>
                (await read(driver, `return document.getElementById("homeWorkspacePath").textContent;`)) ===
                `工作区需要重新授权：${workspace} · 点"设置文件夹"重新选择`,
            "the home view does not ask for the folder again",
        );
    } finally {
        await app.quit();
    }
});

test("without a workspace a changed board waits for Ctrl+S, and a cancelled save dialog leaves it waiting", async () => {
    const { home, dialogs, args } = makeFlowHome();
    const app = await launchApp({ home, args });
    try {
        const { driver } = app;
        await click(driver, '.template-card[data-template="9:16"]');
        assert.deepEqual(await waitForStatus(driver, "待保存"), [
            "待保存",
            "亲你还没设置工作区域，请你自己 Ctrl+S 保存",
        ]);

        answerDialogs(dialogs, null);
        await pressShortcut(driver, "s");
        await waitFor(driver, () => dialogsShown(dialogs).length === 1, "no save dialog was shown");
        assert.deepEqual(dialogsShown(dialogs), [
            {
                kind: "save",
                title: "保存 VistaLoom 项目",
                filters: [{ name: "VistaLoom Project", extensions: ["vistaloom"] }],
                proposed_name: "未命名情绪板.vistaloom",
                start_folder: home.dir,
            },
        ]);
        assert.deepEqual(await waitForStatus(driver, "待保存"), [
            "待保存",
            "亲你还没设置工作区域，请你自己 Ctrl+S 保存",
        ]);
        assert.equal(await read(driver, "return window.vistaloomEditor.projectFilePath;"), null);

        // Saved for real this time: the chosen file gets the board.
        const chosen = path.join(home.dir, "竖版海报");
        answerDialogs(dialogs, chosen);
        await pressShortcut(driver, "s");
        assert.deepEqual(await waitForStatus(driver, "已保存"), ["已保存", "已保存到本地文件"]);
        const saved = readContainer(`${chosen}.vistaloom`).snapshot;
        assert.equal(saved.artboards[0].preset, "9:16");
        assert.equal(await read(driver, "return window.vistaloomEditor.projectName;"), "竖版海报");
    } finally {
        await app.quit();
    }
});
