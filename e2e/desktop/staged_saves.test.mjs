// The editor's own saves in the real app: a picture the board's file does not hold is posted to the
// shell as bytes and the save names it by reference, after which the page lets it go; where staging is
// refused, the save carries the picture inline and the file is the same. Pictures are put on the
// board by setting the editor's state (as an import would) and saved with Ctrl+S.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { readFileSync, statSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";

import { launchApp, makeHome, pollUntil, waitForOpenBoard, writeBoardFile } from "./harness.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

function entriesOf(file) {
    return JSON.parse(
        execFileSync("python3", [
            "-c",
            `import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assets = json.loads(z.read("project.json"))["assets"]
print(json.dumps({"bad": z.testzip(), "assets": {k: [v.get("file"), hashlib.sha256(z.read(v["file"])).hexdigest()] for k, v in assets.items()}}))`,
            file,
        ]),
    );
}

async function addPictureAndSave(driver, file, id, bytes) {
    await driver.executeScript(
        `const [id, dataUrl] = arguments;
         const editor = window.vistaloomEditor;
         editor.assets.set(id, { id, kind: "image", name: id + ".jpg", mimeType: "image/jpeg", dataUrl });
         editor.nodes.push({ id: "image_" + id, type: "image", x: editor.nodes.length * 300, y: 0, width: 260, height: 173,
             rotation: 0, opacity: 1, zIndex: 1, locked: false, assetId: id, parentArtboardId: null, fit: "cover" });`,
        id,
        `data:image/jpeg;base64,${bytes.toString("base64")}`,
    );
    const before = statSync(file).ino;
    await driver.actions().keyDown(Key.CONTROL).sendKeys("s").keyUp(Key.CONTROL).perform();
    await pollUntil(() => statSync(file).ino !== before);
    await pollUntil(() =>
        driver.executeScript("return document.getElementById('saveState')?.textContent === '已保存';"),
    );
}

test("a new picture is staged, saved by reference and let go; with staging refused it is saved inline", async () => {
    const home = makeHome();
    const first = path.join(home.dir, "first.jpg");
    const second = path.join(home.dir, "second.jpg");
    execFileSync("convert", ["-size", "900x600", "gradient:#0f766e-#f59e0b", "-quality", "92", first]);
    execFileSync("convert", ["-size", "700x500", "plasma:fractal", "-quality", "85", second]);
    const board = writeBoardFile(home.dir, "Staged.vistaloom");
    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        // Watches the page's requests to the picture server without changing them.
        await driver.executeScript(`
            const original = window.fetch;
            window.stagingRequests = [];
            window.fetch = async (url, init) => {
                const answer = await original(url, init);
                if (String(url).startsWith("http:") && init?.method) {
                    const ref = init.method === "POST" ? (await answer.clone().json()).ref : String(url).split("/").pop();
                    window.stagingRequests.push([init.method, ref, answer.status]);
                }
                return answer;
            };`);
        await addPictureAndSave(driver, board, "asset_first", readFileSync(first));
        const requests = await pollUntil(async () => {
            const seen = await driver.executeScript("return window.stagingRequests;");
            return seen.length >= 2 ? seen : null;
        });
        assert.equal(requests.length, 2, JSON.stringify(requests));
        const [[post, ref, created], [remove, removed, gone]] = requests;
        assert.deepEqual([post, created, remove, removed, gone], ["POST", 201, "DELETE", ref, 204]);
        assert.deepEqual(entriesOf(board), {
            bad: null,
            assets: { asset_first: ["assets/asset_first.jpg", sha256(readFileSync(first))] },
        });

        // Staging refused: the picture goes inline, and the file holds both pictures alike.
        await driver.executeScript(`
            const watching = window.fetch;
            window.fetch = (url, init) =>
                init?.method === "POST" && String(url).startsWith("http:")
                    ? Promise.resolve(new Response("暂存区已满", { status: 507 }))
                    : watching(url, init);`);
        await addPictureAndSave(driver, board, "asset_second", readFileSync(second));
        assert.deepEqual(entriesOf(board), {
            bad: null,
            assets: {
                asset_first: ["assets/asset_first.jpg", sha256(readFileSync(first))],
                asset_second: ["assets/asset_second.jpg", sha256(readFileSync(second))],
            },
        });
    } finally {
        await app.quit();
    }
});
