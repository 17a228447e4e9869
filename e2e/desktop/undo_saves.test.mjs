// Undo in the real app while a save is under way: a picture deleted from a board opened by reference,
// Ctrl+Z pressed the moment the write without it starts, and every save let finish. The board's file
// must then hold the picture's bytes again, and the reopened board must show it.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { Key } from "selenium-webdriver";

import { launchApp, makeHome, pollUntil, waitForOpenBoard } from "./harness.mjs";

const sha256 = (bytes) => createHash("sha256").update(bytes).digest("hex");

/**
 * A board container holding the picture to delete and a few large noisy photos, which make every
 * write of the file take a while (each is copied over from the previous file).
 */
function makeBoard(dir) {
    const target = path.join(dir, "target.jpg");
    execFileSync("convert", ["-size", "600x400", "gradient:#0f766e-#f59e0b", "-quality", "90", target]);
    const pictures = [{ id: "asset_target", file: target, x: 0 }];
    for (let i = 0; i < 4; i += 1) {
        const filler = path.join(dir, `filler${i}.jpg`);
        execFileSync("convert", [
            "-size",
            "3000x2000",
            "xc:gray",
            "+noise",
            "Random",
            "-quality",
            "92",
            filler,
        ]);
        pictures.push({ id: `asset_filler${i}`, file: filler, x: 700 + i * 700 });
    }
    const snapshot = {
        format: "com.vistaloom.board",
        extension: ".vistaloom",
        version: 2,
        name: "撤销与保存",
        viewport: { x: -60, y: -60, zoom: 0.25 },
        artboards: [],
        nodes: pictures.map(({ id, x }, index) => ({
            id: `image_${id.slice(6)}`,
            type: "image",
            x,
            y: 0,
            width: 600,
            height: 400,
            rotation: 0,
            opacity: 1,
            zIndex: index + 1,
            locked: false,
            assetId: id,
            fit: "cover",
            parentArtboardId: null,
        })),
        assets: Object.fromEntries(
            pictures.map(({ id, file }) => [
                id,
                {
                    id,
                    kind: "image",
                    name: path.basename(file),
                    mimeType: "image/jpeg",
                    file: `assets/${id}.jpg`,
                },
            ]),
        ),
    };
    const board = path.join(dir, "撤销.vistaloom");
    execFileSync("python3", [
        "-c",
        `import json, sys, zipfile
pictures = json.loads(sys.argv[3])
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("project.json", sys.argv[2], zipfile.ZIP_DEFLATED)
    for asset_id, file in pictures:
        z.write(file, "assets/" + asset_id + ".jpg", zipfile.ZIP_STORED)`,
        board,
        JSON.stringify(snapshot),
        JSON.stringify(pictures.map(({ id, file }) => [id, file])),
    ]);
    return { board, target: readFileSync(target) };
}

/** The picture assets the file holds: id → sha256 of the entry's bytes. */
function picturesIn(file) {
    return JSON.parse(
        execFileSync("python3", [
            "-c",
            `import hashlib, json, sys, zipfile
z = zipfile.ZipFile(sys.argv[1])
assert z.testzip() is None
assets = json.loads(z.read("project.json"))["assets"]
print(json.dumps({k: hashlib.sha256(z.read(v["file"])).hexdigest() for k, v in assets.items() if v.get("file")}))`,
            file,
        ]),
    );
}

const read = (driver, script) => driver.executeScript(script);

/** Waits until no save is running or waiting: nothing dirty, no write under way, for two quiet seconds. */
async function waitForEverySave(driver, board) {
    let quietSince = 0;
    await pollUntil(
        async () => {
            const settled =
                !existsSync(`${board}.part`) &&
                (await read(
                    driver,
                    "return !window.vistaloomEditor.dirty && document.getElementById('saveState')?.textContent !== '保存中';",
                ));
            quietSince = settled ? quietSince || Date.now() : 0;
            return settled && Date.now() - quietSince > 2000;
        },
        { timeout: 120_000, interval: 50, message: "the saves did not settle" },
    );
}

test("Ctrl+Z pressed as the save without a deleted picture starts brings the picture back into the file", async () => {
    const home = makeHome();
    const { board, target } = makeBoard(home.dir);
    const original = picturesIn(board);
    assert.equal(original.asset_target, sha256(target));

    let app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        // Saves the opening itself starts (a thumbnail once the pictures show) are over first.
        await pollUntil(
            async () => {
                const { settled, total } = await read(
                    driver,
                    "return window.vistaloomStats.pictureProgress();",
                );
                return total === 5 && settled === total;
            },
            { timeout: 120_000, message: "the pictures did not load" },
        );
        await waitForEverySave(driver, board);

        // Watches, without changing them, the saves the page sends and the keys it receives.
        await read(
            driver,
            `const original = window.fetch;
             window.undoWatch = { saves: [], keys: [] };
             window.fetch = (url, init) => {
                 const answer = original(url, init);
                 if (String(url).includes("/ipc/save_project_to_path")) {
                     const args = JSON.parse(new TextDecoder().decode(init.body));
                     const save = {
                         withPicture: args.snapshot.nodes.some((node) => node.id === "image_target"),
                         start: performance.now(),
                         end: null,
                     };
                     window.undoWatch.saves.push(save);
                     const settle = () => { save.end = performance.now(); };
                     answer.then(settle, settle);
                 }
                 return answer;
             };
             window.addEventListener("keydown", (event) => {
                 if (event.key.toLowerCase() === "z" && event.ctrlKey) window.undoWatch.keys.push(performance.now());
             }, true);`,
        );
        await read(driver, "window.vistaloomEditor.selectedIds = new Set(['image_target']);");
        await driver.actions().sendKeys(Key.DELETE).perform();
        assert.equal(
            await read(
                driver,
                "return window.vistaloomEditor.nodes.some((node) => node.id === 'image_target');",
            ),
            false,
        );
        // Ctrl+Z the moment the write of the board without the picture has gone to the shell.
        await pollUntil(
            () => read(driver, "return window.undoWatch.saves.some((save) => !save.withPicture);"),
            {
                timeout: 30_000,
                interval: 5,
                message: "the save without the picture did not start",
            },
        );
        await driver.actions().keyDown(Key.CONTROL).sendKeys("z").keyUp(Key.CONTROL).perform();
        assert.equal(
            await read(
                driver,
                "return window.vistaloomEditor.nodes.some((node) => node.id === 'image_target');",
            ),
            true,
        );
        await waitForEverySave(driver, board);
        assert.equal(
            await read(driver, "return document.getElementById('saveState').textContent;"),
            "已保存",
        );
        const watched = await read(driver, "return window.undoWatch;");
        const without = watched.saves.find((save) => !save.withPicture);
        assert.equal(watched.keys.length, 1);
        // The undo came while the shell was still writing the file without the picture…
        assert.ok(
            without.start < watched.keys[0] && watched.keys[0] < without.end,
            `Ctrl+Z at ${watched.keys[0]}, the save without the picture ran ${without.start}–${without.end}`,
        );
        // …and a later save wrote the board with it again.
        assert.equal(watched.saves.at(-1).withPicture, true);
    } finally {
        await app.quit();
    }

    assert.deepEqual(picturesIn(board), original);

    app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        await waitForOpenBoard(driver);
        const reopened = await driver.executeAsyncScript(`
            const done = arguments[arguments.length - 1];
            const editor = window.vistaloomEditor;
            (async () => {
                const node = editor.nodes.find((each) => each.id === "image_target");
                const asset = editor.assets.get("asset_target");
                const url = asset?.dataUrl || (editor.assetBase ? editor.assetBase + "asset_target" : "");
                const bytes = url ? await (await fetch(url)).arrayBuffer() : new ArrayBuffer(0);
                const digest = [...new Uint8Array(await crypto.subtle.digest("SHA-256", bytes))]
                    .map((byte) => byte.toString(16).padStart(2, "0"))
                    .join("");
                return { node: Boolean(node), assetId: node?.assetId, digest };
            })().then(done, (error) => done({ error: String(error) }));`);
        assert.deepEqual(reopened, { node: true, assetId: "asset_target", digest: sha256(target) });
    } finally {
        await app.quit();
    }
});
