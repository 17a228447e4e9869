// The project flow in the browser preview: the board kept in IndexedDB between visits, what the
// preview offers instead of files, and the store emptied when the page runs with the desktop shell.
import assert from "node:assert/strict";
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

/** A page of the preview that fails the test on any page error or logged error. */
async function openPreview(initScript, arg) {
    const page = await suite.newPage(initScript, arg);
    const problems = [];
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
        if (message.type() === "error") problems.push(`console error: ${message.text()}`);
    });
    return { page, problems };
}

async function boot(page, url = suite.url) {
    await page.goto(url);
    assert.equal(await waitForBoot(page), "ready");
}

function status(page) {
    return page.evaluate(() => {
        const pill = document.getElementById("saveState");
        return [pill?.textContent, pill?.getAttribute("title")];
    });
}

async function waitForStatus(page, text) {
    await page.waitForFunction((word) => document.getElementById("saveState")?.textContent === word, text);
    return status(page);
}

/** Everything in the page origin's database: its version, store names and contents. Runs in the page. */
function readDatabase() {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype");
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
            const database = request.result;
            const names = [...database.objectStoreNames];
            const result = { version: database.version, stores: names, documents: {}, assets: {} };
            if (names.length === 0) {
                database.close();
                resolve(result);
                return;
            }
            const transaction = database.transaction(names, "readonly");
            for (const name of names) {
                const store = transaction.objectStore(name);
                const keys = store.getAllKeys();
                const values = store.getAll();
                values.onsuccess = () => {
                    keys.result.forEach((key, index) => (result[name][key] = values.result[index]));
                };
            }
            transaction.oncomplete = () => {
                database.close();
                resolve(result);
            };
            transaction.onerror = () => reject(transaction.error);
        };
    });
}

async function renameBoard(page, name) {
    await page.click("#projectName");
    await page.fill("input.inline-rename", name);
    await page.press("input.inline-rename", "Enter");
}

test("a board and its picture survive a reload through IndexedDB; a new board leaves the picture out", async () => {
    const { page, problems } = await openPreview();
    await boot(page);
    await page.click('.template-card[data-template="4:3"]');
    assert.equal(await page.getAttribute("#app", "data-view"), "canvas");
    assert.deepEqual(await waitForStatus(page, "已保存"), ["已保存", "已自动保存"]);

    // What an import does: the picture's record goes to the assets store at once, its node onto
    // the board; the change report then stores the board document without the content.
    const picture = await page.evaluate(async () => {
        const canvas = document.createElement("canvas");
        canvas.width = 40;
        canvas.height = 30;
        const context = canvas.getContext("2d");
        context.fillStyle = "#c2410c";
        context.fillRect(0, 0, 40, 30);
        const dataUrl = canvas.toDataURL("image/png");
        const record = { id: "asset_red", kind: "image", name: "红.png", dataUrl, width: 40, height: 30 };
        await new Promise((resolve, reject) => {
            const request = indexedDB.open("vistaloom-prototype");
            request.onerror = () => reject(request.error);
            request.onsuccess = () => {
                const transaction = request.result.transaction("assets", "readwrite");
                transaction.objectStore("assets").put(record, record.id);
                transaction.oncomplete = () => {
                    request.result.close();
                    resolve();
                };
                transaction.onerror = () => reject(transaction.error);
            };
        });
        const editor = window.vistaloomEditor;
        editor.assets.set(record.id, record);
        editor.nodes.push({
            id: "image_red",
            type: "image",
            x: 520,
            y: 240,
            width: 400,
            height: 300,
            zIndex: 1,
            assetId: record.id,
            fit: "cover",
            parentArtboardId: editor.artboards[0].id,
        });
        return dataUrl;
    });
    await renameBoard(page, "旅行灵感");
    assert.deepEqual(await waitForStatus(page, "保存中"), ["保存中", "正在保存更改"]);
    await waitForStatus(page, "已保存");

    const stored = await page.evaluate(readDatabase);
    assert.equal(stored.version, 2);
    const document = stored.documents["default-project"];
    assert.equal(document.name, "旅行灵感");
    assert.equal(document.artboards[0].preset, "4:3");
    // The document leaves picture contents to the assets store.
    assert.deepEqual(document.assets.asset_red, {
        id: "asset_red",
        kind: "image",
        name: "红.png",
        width: 40,
        height: 30,
    });
    assert.match(document.thumbnail, /^data:image\/jpeg;base64,/);

    await page.reload();
    assert.equal(await waitForBoot(page), "ready");
    const restored = await page.evaluate(() => {
        const editor = window.vistaloomEditor;
        return {
            view: document.getElementById("app").dataset.view,
            name: editor.projectName,
            file: editor.projectFilePath,
            artboards: editor.artboards.map((artboard) => [artboard.name, artboard.width, artboard.height]),
            nodes: editor.nodes.map((node) => [node.id, node.parentArtboardId === editor.artboards[0].id]),
            assets: [...editor.assets.values()].map((asset) => [asset.id, asset.dataUrl]),
            cards: document.querySelectorAll("#homeProjectsGrid .recent-card").length,
        };
    });
    assert.deepEqual(restored, {
        view: "home",
        name: "旅行灵感",
        file: null,
        artboards: [["Moodboard 01", 1000, 750]],
        nodes: [["image_red", true]],
        assets: [["asset_red", picture]],
        cards: 0,
    });

    // A new board replaces it; the picture stays in the assets store but is no longer loaded.
    await page.click('.template-card[data-template="blank"]');
    await waitForStatus(page, "已保存");
    await page.reload();
    assert.equal(await waitForBoot(page), "ready");
    assert.deepEqual(
        await page.evaluate(() => [
            window.vistaloomEditor.projectName,
            window.vistaloomEditor.nodes.length,
            window.vistaloomEditor.assets.size,
        ]),
        ["未命名情绪板", 0, 0],
    );
    assert.deepEqual(Object.keys((await page.evaluate(readDatabase)).assets), ["asset_red"]);
    assert.deepEqual(problems, []);
});

test("the preview says what needs the desktop version: Ctrl+S, opening, the workspace folder", async () => {
    const { page, problems } = await openPreview();
    await boot(page);
    assert.deepEqual(
        await page.evaluate(() => {
            const button = document.getElementById("homeChooseWorkspace");
            return {
                disabled: button.disabled,
                tooltip: button.title,
                line: document.getElementById("homeWorkspacePath").textContent,
                bold: document.querySelector("#homeWorkspacePath b")?.textContent,
                empty: document.getElementById("homeProjectsEmpty").hidden,
            };
        }),
        {
            disabled: true,
            tooltip: "需要桌面版",
            line: "浏览器预览不能写本地文件 · 用桌面版（scripts/run.sh 启动）可以把新建情绪板自动保存到指定文件夹。",
            bold: "自动保存到指定文件夹",
            empty: false,
        },
    );
    await saveScreenshot(page, "browser-home-empty.png");

    const alerts = [];
    page.on("dialog", (dialog) => {
        alerts.push(dialog.message());
        void dialog.dismiss();
    });
    await page.keyboard.press("Control+o");
    await page.waitForFunction(() => true);
    assert.deepEqual(alerts, ["桌面版才能打开本地 .vistaloom 文件"]);

    await page.click('.template-card[data-template="16:9"]');
    await waitForStatus(page, "已保存");
    await page.keyboard.press("Control+s");
    assert.deepEqual(await waitForStatus(page, "未保存"), ["未保存", "桌面版可保存到本地文件"]);
    // Meta works as well as Control, for keyboards that send it.
    await page.evaluate(() => {
        document.getElementById("saveState").textContent = "";
    });
    await page.keyboard.press("Meta+s");
    assert.deepEqual(await waitForStatus(page, "未保存"), ["未保存", "桌面版可保存到本地文件"]);
    assert.equal(await page.evaluate(() => window.vistaloomEditor.projectFilePath), null);
    assert.deepEqual(problems, []);
});

test("a database from an older version gets its assets store and keeps its board", async () => {
    const { page, problems } = await openPreview();
    // Any page of the same origin will do to leave an old database behind. It is answered here:
    // the server's 404 would be reported as a console error at a moment of the browser's choosing.
    await page.route(`${suite.url}stand-in`, (route) =>
        route.fulfill({
            status: 200,
            contentType: "text/html",
            body: "<!doctype html><title>stand-in</title>",
        }),
    );
    await page.goto(`${suite.url}stand-in`);
    await page.evaluate(
        () =>
            new Promise((resolve, reject) => {
                const request = indexedDB.open("vistaloom-prototype", 1);
                request.onupgradeneeded = () => request.result.createObjectStore("documents");
                request.onerror = () => reject(request.error);
                request.onsuccess = () => {
                    const transaction = request.result.transaction("documents", "readwrite");
                    // The starter board early versions stored: one artboard and its hint among the nodes.
                    transaction.objectStore("documents").put(
                        {
                            format: "com.vistaloom.board",
                            name: "老版本的板",
                            viewport: { x: -900, y: 400, zoom: 2.5 },
                            nodes: [
                                {
                                    id: "ab",
                                    type: "artboard",
                                    name: "Moodboard 01",
                                    x: 0,
                                    y: 0,
                                    width: 1200,
                                    height: 675,
                                },
                                {
                                    id: "hint",
                                    type: "text",
                                    text: "把参考图拖进来",
                                    x: 40,
                                    y: 40,
                                    width: 420,
                                    height: 80,
                                },
                            ],
                        },
                        "default-project",
                    );
                    transaction.oncomplete = () => {
                        request.result.close();
                        resolve();
                    };
                };
            }),
    );

    await boot(page);
    const restored = await page.evaluate(() => ({
        name: window.vistaloomEditor.projectName,
        viewport: window.vistaloomEditor.viewport,
        artboards: window.vistaloomEditor.artboards.map((artboard) => [
            artboard.id,
            artboard.name,
            artboard.order,
        ]),
        nodes: window.vistaloomEditor.nodes.map((node) => [node.id, node.parentArtboardId]),
    }));
    assert.deepEqual(restored, {
        name: "老版本的板",
        // The starter board's view is put back to the default one.
        viewport: { x: 120, y: -80, zoom: 0.68 },
        artboards: [["ab", "Moodboard 01", 0]],
        nodes: [["hint", "ab"]],
    });
    // The restored board counts as changed and is stored again, now with its artboards list.
    await waitForStatus(page, "已保存");
    const stored = await page.evaluate(readDatabase);
    assert.equal(stored.version, 2);
    assert.deepEqual(stored.stores.sort(), ["assets", "documents"]);
    assert.deepEqual(
        stored.documents["default-project"].artboards.map((artboard) => artboard.id),
        ["ab"],
    );
    assert.deepEqual(problems, []);
});

test("with the desktop shell a board kept by the browser preview is deleted at boot", async () => {
    const { page } = await openPreview();
    await boot(page);
    await page.click('.template-card[data-template="blank"]');
    await waitForStatus(page, "已保存");
    assert.ok((await page.evaluate(readDatabase)).documents["default-project"]);

    // The same origin again, now with a shell that answers every command with nothing.
    const shelled = await page.context().newPage();
    await shelled.addInitScript(() => {
        window.__VISTALOOM__ = {
            invoke: (command) =>
                Promise.resolve(
                    command === "desktop_capabilities" ? { project_format: "com.vistaloom.board" } : null,
                ),
            listen: () => Promise.resolve(() => {}),
        };
    });
    await boot(shelled);
    await shelled.waitForFunction(async () => {
        const probe = await new Promise((resolve) => {
            const request = indexedDB.open("vistaloom-prototype");
            request.onsuccess = () => {
                const transaction = request.result.transaction("documents", "readonly");
                const get = transaction.objectStore("documents").get("default-project");
                get.onsuccess = () => {
                    request.result.close();
                    resolve(get.result);
                };
            };
        });
        return probe === undefined;
    });
    assert.deepEqual(
        await shelled.evaluate(() => [
            document.body.dataset.runtime,
            window.vistaloomEditor.nodes.length,
            document.getElementById("app").dataset.view,
        ]),
        ["desktop", 0, "home"],
    );
});
