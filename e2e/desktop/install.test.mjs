// The installed app as the desktop sees it: the file type, the handler, and a board opened the way a
// double-click in a file manager opens it (GIO's default handler for the file).
import assert from "node:assert/strict";
import { execFileSync, spawnSync } from "node:child_process";
import { existsSync, mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { test } from "node:test";
import { fileURLToPath } from "node:url";
import { invoke, launchApp, makeHome, rememberChosenFolder } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");

test("cmake --install makes .vistaloom files open in the running VistaLoom", async () => {
    const prefix = mkdtempSync(path.join(tmpdir(), "vistaloom-prefix-"));
    execFileSync("cmake", ["--install", path.join(root, "build"), "--prefix", prefix], { stdio: "ignore" });
    const share = path.join(prefix, "share");
    for (const file of [
        "bin/vistaloom",
        "share/applications/com.vistaloom.board.desktop",
        "share/mime/packages/com.vistaloom.board.xml",
        "share/icons/hicolor/32x32/apps/com.vistaloom.board.png",
        "share/icons/hicolor/128x128/apps/com.vistaloom.board.png",
        "share/icons/hicolor/256x256/apps/com.vistaloom.board.png",
        "share/icons/hicolor/scalable/apps/com.vistaloom.board.svg",
    ]) {
        assert.ok(existsSync(path.join(prefix, file)), file);
    }
    const validate = spawnSync(
        "desktop-file-validate",
        [path.join(share, "applications/com.vistaloom.board.desktop")],
        {
            encoding: "utf8",
        },
    );
    assert.equal(validate.status, 0, validate.stdout + validate.stderr);

    const home = makeHome();
    home.env.XDG_DATA_DIRS = `${share}:/usr/share`;
    home.env.PATH = `${path.join(prefix, "bin")}:${process.env.PATH}`;
    const app = await launchApp({ home, args: ["--unique"] });
    try {
        const { driver, env } = app;
        // A real board container, written by the app itself.
        rememberChosenFolder(home, home.dir);
        assert.deepEqual(await invoke(driver, "restore_workspace_folder", { path: home.dir }), { ok: true });
        const board = path.join(home.dir, "双击打开.vistaloom");
        const saved = await invoke(driver, "save_project_to_path", {
            path: board,
            snapshot: {
                format: "com.vistaloom.board",
                name: "双击打开",
                nodes: [],
                artboards: [],
                assets: {},
            },
        });
        assert.equal(saved.ok?.path, board, JSON.stringify(saved));
        const type = execFileSync("gio", ["info", "-a", "standard::content-type", board], {
            env,
            encoding: "utf8",
        });
        assert.match(type, /standard::content-type: application\/x-vistaloom/);

        execFileSync("gio", ["open", board], { env, stdio: "ignore" });
        await driver.wait(
            async () => (await driver.executeScript("return window.vistaloomBoot.openRequests.length")) > 0,
            15000,
            "the board did not reach the running window",
        );
        assert.deepEqual(await driver.executeScript("return window.vistaloomBoot.openRequests"), [board]);
        await driver.wait(
            async () =>
                (await driver.executeScript("return document.getElementById('app').dataset.view")) ===
                "canvas",
            10000,
            "the board did not open",
        );
    } finally {
        await app.quit();
    }
});
