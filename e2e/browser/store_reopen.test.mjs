// The browser preview's local store when another tab of the same origin upgrades the database: the
// page lets go of it, and its next save opens it again, at the version the other tab left it at.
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

/** The stored board document's name and the database's version, read through a connection of its own. */
function readStoredBoard() {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype");
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
            const database = request.result;
            const read = database
                .transaction("documents", "readonly")
                .objectStore("documents")
                .get("default-project");
            read.onsuccess = () => {
                database.close();
                resolve({ version: database.version, name: read.result?.name });
            };
            read.onerror = () => reject(read.error);
        };
    });
}

/** Opens the page's database one version higher, as a newer build of the page in another tab would. */
function upgradeDatabase() {
    return new Promise((resolve, reject) => {
        const probe = indexedDB.open("vistaloom-prototype");
        probe.onerror = () => reject(probe.error);
        probe.onsuccess = () => {
            const next = probe.result.version + 1;
            probe.result.close();
            const request = indexedDB.open("vistaloom-prototype", next);
            request.onerror = () => reject(request.error);
            // Nothing is changed; asking for the version is what makes other tabs close theirs.
            request.onupgradeneeded = () => {};
            request.onsuccess = () => {
                request.result.close();
                resolve(next);
            };
        };
    });
}

test("a change after another tab upgraded the database is still stored, and comes back after a reload", async () => {
    const page = await suite.newPage();
    const problems = [];
    page.on("pageerror", (error) => problems.push(`page error: ${error.message}`));
    page.on("console", (message) => {
        if (message.type() === "error") problems.push(`console error: ${message.text()}`);
    });
    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "ready");
    await page.click('.template-card[data-template="16:9"]');
    await page.waitForFunction(() => document.getElementById("saveState")?.textContent === "已保存");

    // A second tab of the same origin (same browser context, so the same IndexedDB).
    const other = await page.context().newPage();
    await other.goto(`${suite.url}no-page-here`);
    assert.equal(await other.evaluate(upgradeDatabase), 3);

    await page.click("#projectName");
    await page.fill("input.inline-rename", "升级之后");
    await page.press("input.inline-rename", "Enter");
    await page.waitForFunction(
        () => document.getElementById("saveState")?.textContent === "已保存",
        undefined,
        { timeout: 10_000 },
    );
    assert.deepEqual(await other.evaluate(readStoredBoard), { version: 3, name: "升级之后" });

    await page.reload();
    assert.equal(await waitForBoot(page), "ready");
    assert.deepEqual(
        await page.evaluate(() => [
            window.vistaloomEditor.projectName,
            window.vistaloomEditor.artboards.length,
        ]),
        ["升级之后", 1],
    );
    assert.deepEqual(problems, []);
});
