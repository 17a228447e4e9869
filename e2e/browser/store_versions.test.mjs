// The browser preview's local store against a database a newer build of the page has upgraded: this
// page does not know what the newer one keeps there, so it refuses the database (the browser's real
// IndexedDB answers its older version with VersionError) and never writes into it. Real Chromium.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startSuite, waitForBoot } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

/** Every store of the database with its keys and values, and its version, through a connection of its own. */
function readDatabase() {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype");
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
            const database = request.result;
            const names = Array.from(database.objectStoreNames).sort();
            const contents = {};
            if (names.length === 0) {
                database.close();
                resolve({ version: database.version, contents });
                return;
            }
            const transaction = database.transaction(names, "readonly");
            const reads = names.map((name) => {
                const store = transaction.objectStore(name);
                return [name, store.getAllKeys(), store.getAll()];
            });
            transaction.oncomplete = () => {
                for (const [name, keys, values] of reads) {
                    contents[name] = keys.result.map((key, index) => [key, values.result[index]]);
                }
                database.close();
                resolve({ version: database.version, contents });
            };
            transaction.onerror = () => reject(transaction.error);
        };
    });
}

/**
 * Opens the page's database at `version` as a newer build of the page would, with a store of its own
 * and its own board document; `reshape` also leaves out the "assets" store this page needs.
 */
function upgradeDatabase({ version, reshape }) {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype", version);
        request.onerror = () => reject(request.error);
        request.onupgradeneeded = () => {
            const database = request.result;
            if (!database.objectStoreNames.contains("documents")) database.createObjectStore("documents");
            if (!database.objectStoreNames.contains("boards-v3")) database.createObjectStore("boards-v3");
            if (reshape && database.objectStoreNames.contains("assets")) database.deleteObjectStore("assets");
            const transaction = request.transaction;
            transaction.objectStore("documents").put({ name: "新版的板", layout: "v3" }, "default-project");
            transaction.objectStore("boards-v3").put({ nodes: ["kept"] }, "b1");
        };
        request.onsuccess = () => {
            request.result.close();
            resolve(version);
        };
    });
}

function watchProblems(page) {
    const problems = [];
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    return problems;
}

async function statusPill(page) {
    return page.evaluate(() => {
        const pill = document.getElementById("saveState");
        return [pill?.textContent, pill?.title];
    });
}

test("a database a newer page created is refused at boot and left exactly as it was", async () => {
    const page = await suite.newPage();
    const problems = watchProblems(page);
    // The origin's storage is set up from a page that is not the editor, before the editor loads.
    await page.goto(`${suite.url}no-page-here`);
    await page.evaluate(upgradeDatabase, { version: 3, reshape: true });
    const before = await page.evaluate(readDatabase);
    assert.equal(before.version, 3);

    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "failed");
    assert.deepEqual(await statusPill(page), ["失败", "加载失败"]);
    // Nothing the page does after a failed boot (emptying, autosaves) reaches the database.
    await page.waitForTimeout(1500);

    assert.deepEqual(await page.evaluate(readDatabase), before);
    assert.deepEqual(problems, []);
});

test("a database upgraded by another tab while the page runs is not written into", async () => {
    const page = await suite.newPage();
    const problems = watchProblems(page);
    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "ready");
    await page.click('.template-card[data-template="16:9"]');
    await page.waitForFunction(() => document.getElementById("saveState")?.textContent === "已保存");

    // A second tab of the same origin (same browser context, so the same IndexedDB) with a newer page.
    const other = await page.context().newPage();
    await other.goto(`${suite.url}no-page-here`);
    assert.equal(await other.evaluate(upgradeDatabase, { version: 3, reshape: false }), 3);
    const upgraded = await other.evaluate(readDatabase);

    await page.click("#projectName");
    await page.fill("input.inline-rename", "升级之后");
    await page.press("input.inline-rename", "Enter");
    // The change stays on the page: the save cannot reach a store this page may no longer write.
    await page.waitForTimeout(1500);
    assert.notEqual((await statusPill(page))[0], "已保存");
    assert.equal(await page.evaluate(() => window.vistaloomEditor.projectName), "升级之后");
    assert.deepEqual(await other.evaluate(readDatabase), upgraded);

    await page.reload();
    assert.equal(await waitForBoot(page), "failed");
    assert.deepEqual(await statusPill(page), ["失败", "加载失败"]);
    assert.deepEqual(await other.evaluate(readDatabase), upgraded);
    assert.deepEqual(problems, []);
});
