// The browser preview's saves reach IndexedDB in the order they were asked for: a save that waits
// for a picture to decode must not land after a newer one and bring back what was deleted.
import assert from "node:assert/strict";
import { after, before, test } from "node:test";

import { startSuite } from "./harness.mjs";

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

/** Stores a board document in the page's database, as an earlier visit would have left it. Runs in the page. */
function storeBoard(board) {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype", 2);
        request.onupgradeneeded = () => {
            request.result.createObjectStore("documents");
            request.result.createObjectStore("assets");
        };
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
            const transaction = request.result.transaction("documents", "readwrite");
            transaction.objectStore("documents").put(board, "default-project");
            transaction.oncomplete = () => {
                request.result.close();
                resolve();
            };
            transaction.onerror = () => reject(transaction.error);
        };
    });
}

/** The stored board document's name and nodes. Runs in the page. */
function readBoard() {
    return new Promise((resolve, reject) => {
        const request = indexedDB.open("vistaloom-prototype");
        request.onerror = () => reject(request.error);
        request.onsuccess = () => {
            const read = request.result
                .transaction("documents")
                .objectStore("documents")
                .get("default-project");
            read.onsuccess = () => {
                request.result.close();
                resolve({ name: read.result?.name, nodes: read.result?.nodes.map((node) => node.id) });
            };
            read.onerror = () => reject(read.error);
        };
    });
}

function imageNode(id, assetId, x) {
    return { id, type: "image", x, y: 0, width: 120, height: 90, assetId, parentArtboardId: null };
}

test("a save waiting for a picture never overwrites the newer save of a deletion", async () => {
    const page = await suite.newPage();
    // The first picture's request is held, so its decode never ends while the test runs.
    await page.route("**/held-picture.png", () => {});
    await page.goto(suite.url);
    await page.evaluate(storeBoard, {
        format: "com.vistaloom.board",
        extension: ".vistaloom",
        version: 2,
        name: "旧板",
        artboards: [],
        nodes: [imageNode("image_held", "asset_held", 0), imageNode("image_kept", "asset_kept", 200)],
        // Contents only the document carries move to the assets store at boot, which is a change
        // report: the first save is scheduled then.
        assets: {
            asset_held: {
                id: "asset_held",
                kind: "image",
                name: "慢.png",
                dataUrl: `${suite.url}held-picture.png`,
            },
            asset_kept: {
                id: "asset_kept",
                kind: "image",
                name: "快.png",
                dataUrl: `${suite.url}held-picture.png?2`,
            },
        },
    });

    // Time is the test's from here: the page's timers run only when the test lets them.
    await page.clock.install();
    await page.reload();
    for (
        let tries = 0;
        (await page.evaluate(() => document.documentElement.dataset.boot)) !== "ready";
        tries += 1
    ) {
        assert.ok(tries < 200, "the page did not boot");
        await new Promise((resolve) => setTimeout(resolve, 50));
    }

    // The first save starts and waits (at most 900 ms) for the held pictures of its thumbnail.
    await page.clock.runFor(500);
    // Meanwhile the pictures are deleted and the board renamed (through the top bar, hidden behind
    // the home view): a second save, with nothing to wait for.
    await page.evaluate(() => {
        const editor = window.vistaloomEditor;
        editor.nodes.splice(0, editor.nodes.length);
        document.getElementById("projectName").click();
        const field = document.querySelector("input.inline-rename");
        field.value = "删过图的板";
        field.dispatchEvent(new KeyboardEvent("keydown", { key: "Enter", bubbles: true, cancelable: true }));
    });
    await page.clock.runFor(3000);
    await page.waitForFunction(() => document.getElementById("saveState")?.textContent === "已保存");

    assert.deepEqual(await page.evaluate(readBoard), { name: "删过图的板", nodes: [] });
    await page.close();
});
