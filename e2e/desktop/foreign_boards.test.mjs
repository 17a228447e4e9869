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
        // Opening, then the save that follows the picture's decode (with the new thumbnail).
        await driver.wait(
            async () =>
                driver.executeScript(
                    `const pill = document.getElementById("saveState");
                     return document.getElementById("app").dataset.view === "canvas" &&
                            pill.textContent === "已保存" && pill.title === "已保存到本地文件";`,
                ),
            20000,
            "the opened board was not saved again",
        );
        requestWindowClose(app);
        assert.equal(await waitForAppExit(app), 0);
    } finally {
        await app.quit();
    }

    execFileSync("unzip", ["-tqq", board]);
    const record = JSON.parse(unzipText(board, "project.json")).assets.asset_cam;
    assert.equal(typeof record.file, "string");
    const saved = execFileSync("unzip", ["-p", board, record.file]);
    assert.ok(saved.equals(picture), `the picture in ${record.file} differs from the original`);
});
