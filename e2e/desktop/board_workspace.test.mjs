// A board file names the workspace folder it was saved from. In the real app, with no workspace set,
// that folder becomes the workspace only when the user agrees: the page asks, and the user confirms
// the folder in the native folder dialog (answered here from a folder, --scripted-dialogs). Declining
// grants and stores nothing; agreeing makes it the workspace, also for the next start.
import assert from "node:assert/strict";
import { existsSync, mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { By } from "selenium-webdriver";

import { invoke, launchApp, makeHome, waitForBoot, writeBoardFile } from "./harness.mjs";

const FOLDER_REFUSAL = 'AUTH_REQUIRED: 需要先通过"设置工作空间"重新授权这个文件夹';

function dialogsShown(dialogs) {
    const file = path.join(dialogs, "dialogs-shown");
    if (!existsSync(file)) return [];
    return readFileSync(file, "utf8")
        .trim()
        .split("\n")
        .map((line) => JSON.parse(line).dialog);
}

async function waitFor(driver, check, message, timeout = 20_000) {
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

/** The page's question once it is on screen: [title, message], or null while it is hidden. */
function question(driver) {
    return driver.executeScript(`
        const dialog = document.getElementById("confirmDialog");
        return dialog && !dialog.hidden
            ? [document.getElementById("confirmTitle").textContent,
               document.getElementById("confirmMessage").textContent]
            : null;`);
}

/** What the page and the shell hold about the workspace now. */
async function workspaceState(driver, folder) {
    const [workspacePath, stored] = await driver.executeScript(
        `return [window.vistaloomEditor.workspacePath, localStorage.getItem("vistaloom.workspacePath")];`,
    );
    const listing = await invoke(driver, "list_workspace_projects", { path: folder });
    return { workspacePath, stored, listed: listing.ok ? "listed" : listing.error };
}

test("a board naming a foreign workspace folder asks before it becomes the workspace", async () => {
    const home = makeHome();
    const dialogs = path.join(home.dir, "dialogs");
    mkdirSync(dialogs);
    const args = [`--scripted-dialogs=${dialogs}`];
    // The folder a board from somewhere else names; it exists here, and holds a board of its own.
    const foreign = path.join(home.dir, "someone else's boards");
    mkdirSync(foreign);
    writeBoardFile(foreign, "Theirs.vistaloom");
    const board = writeBoardFile(home.dir, "来信.vistaloom", "来信", { workspacePath: foreign });
    const memory = path.join(home.env.XDG_CONFIG_HOME, "vistaloom", "chosen-folders");

    // Declined: nothing is granted, stored or remembered.
    let app = await launchApp({ home, args: [...args, board] });
    try {
        const { driver } = app;
        const [title, message] = await waitFor(driver, () => question(driver), "no question was asked");
        assert.equal(title, "使用这张情绪板的工作空间？");
        assert.ok(message.includes(`“${foreign}”`), message);
        assert.equal(await driver.executeScript("return window.vistaloomEditor.projectFilePath;"), board);
        // While the question is open, nothing has been granted yet.
        assert.deepEqual(await workspaceState(driver, foreign), {
            workspacePath: "",
            stored: null,
            listed: FOLDER_REFUSAL,
        });

        await driver.findElement(By.id("confirmCancel")).click();
        await waitFor(driver, async () => (await question(driver)) === null, "the question stayed open");
        assert.deepEqual(await workspaceState(driver, foreign), {
            workspacePath: "",
            stored: null,
            listed: FOLDER_REFUSAL,
        });
        assert.deepEqual(await invoke(driver, "restore_workspace_folder", { path: foreign }), {
            error: FOLDER_REFUSAL,
        });
        assert.deepEqual(dialogsShown(dialogs), []);
        assert.equal(existsSync(memory), false);
    } finally {
        await app.quit();
    }

    // Agreed: the folder dialog offers the board's folder, the user confirms it, and it is the workspace.
    app = await launchApp({ home, args: [...args, board] });
    try {
        const { driver } = app;
        await waitFor(driver, () => question(driver), "no question was asked the second time");
        writeFileSync(path.join(dialogs, "dialog-answers"), `${JSON.stringify(foreign)}\n`);
        await driver.findElement(By.id("confirmOk")).click();
        await waitFor(
            driver,
            async () => (await workspaceState(driver, foreign)).workspacePath === foreign,
            "the folder did not become the workspace",
        );
        assert.deepEqual(await workspaceState(driver, foreign), {
            workspacePath: foreign,
            stored: foreign,
            listed: "listed",
        });
        assert.deepEqual(dialogsShown(dialogs), [
            {
                kind: "folder",
                title: "选择 VistaLoom 工作空间",
                filters: [],
                proposed_name: null,
                // It opens in the board's folder, with the board's workspace offered.
                start_folder: path.dirname(board),
                folder: foreign,
            },
        ]);
        assert.equal(readFileSync(memory, "utf8"), `${foreign}\0`);
    } finally {
        await app.quit();
    }

    // The next start takes the workspace back without asking: the user chose it.
    app = await launchApp({ home, args });
    try {
        const { driver } = app;
        await waitForBoot(driver);
        assert.deepEqual(
            await driver.executeScript(
                "return [window.vistaloomEditor.workspacePath, window.vistaloomEditor.workspaceNeedsAuthorization];",
            ),
            [foreign, false],
        );
        assert.equal((await workspaceState(driver, foreign)).listed, "listed");
        assert.equal(await question(driver), null);
    } finally {
        await app.quit();
    }
});
