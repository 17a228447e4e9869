// A board packed by another ZIP tool, with its picture under a camera's entry name, opened in the real
// app: the saves that follow opening keep the picture, byte for byte.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";

import { launchApp, makeHome, requestWindowClose, waitForAppExit } from "./harness.mjs";

/** A small real PNG, drawn by ImageMagick. */
function makePicture(file) {
    execFileSync("convert", ["-size", "64x48", "gradient:#c2410c-#2563eb", `PNG24:${file}`]);
    return readFileSync(file);
}

function unzipText(file, entry) {
    return execFileSync("unzip", ["-p", file, entry], { encoding: "utf8" });
}

test("a board packed by bsdtar with a picture under another entry name keeps it through the saves after opening", async () => {
    const home = makeHome();
    const src = path.join(home.dir, "src");
    mkdirSync(path.join(src, "assets", "photos"), { recursive: true });
    const picture = makePicture(path.join(src, "assets", "photos", "IMG_0001.PNG"));
    writeFileSync(
        path.join(src, "project.json"),
        JSON.stringify({
            format: "com.vistaloom.board",
            extension: ".vistaloom",
            version: 2,
            name: "相机导出",
            artboards: [],
            nodes: [
                {
                    id: "image_cam",
                    type: "image",
                    x: 0,
                    y: 0,
                    width: 320,
                    height: 240,
                    assetId: "asset_cam",
                    parentArtboardId: null,
                },
            ],
            assets: {
                asset_cam: {
                    id: "asset_cam",
                    kind: "image",
                    name: "IMG_0001.PNG",
                    mimeType: "image/png",
                    file: "assets/photos/IMG_0001.PNG",
                },
            },
        }),
    );
    const board = path.join(home.dir, "相机导出.vistaloom");
    // libarchive marks its entries with data descriptors and still writes sizes in the local headers.
    execFileSync("bsdtar", ["--format", "zip", "-cf", board, "project.json", "assets"], { cwd: src });

    const app = await launchApp({ home, args: [board] });
    try {
        const { driver } = app;
        // Opening writes nothing; the picture's decode marks the thumbnail stale, and leaving the board
        // writes the file its first thumbnail, a save that must carry the picture over.
        await driver.wait(
            async () =>
                driver.executeScript(
                    `return document.getElementById("app").dataset.view === "canvas" &&
                            window.vistaloomEditor.thumbnailOutdated === true;`,
                ),
            20000,
            "the opened board's picture was not decoded",
        );
        requestWindowClose(app);
        assert.equal(await waitForAppExit(app), 0);
    } finally {
        await app.quit();
    }

    execFileSync("unzip", ["-tqq", board]);
    const project = JSON.parse(unzipText(board, "project.json"));
    assert.match(project.thumbnail ?? "", /^data:image\//, "leaving the board did not save its thumbnail");
    const record = project.assets.asset_cam;
    assert.equal(typeof record.file, "string");
    const saved = execFileSync("unzip", ["-p", board, record.file]);
    assert.ok(saved.equals(picture), `the picture in ${record.file} differs from the original`);
});
