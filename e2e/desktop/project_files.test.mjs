import assert from "node:assert/strict";
import { existsSync, readFileSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { invoke, launchApp, rememberChosenFolder } from "./harness.mjs";

test("a board is saved to disk and opened again through the real bridge", async () => {
    const app = await launchApp();
    try {
        const { driver, home } = app;
        const folder = home.dir;
        rememberChosenFolder(home, folder);
        assert.deepEqual(await invoke(driver, "restore_workspace_folder", { path: folder }), { ok: true });

        // A real picture made by the page itself.
        const picture = await driver.executeScript(`
            const canvas = document.createElement("canvas");
            canvas.width = 64; canvas.height = 48;
            const context = canvas.getContext("2d");
            context.fillStyle = "#c2410c"; context.fillRect(0, 0, 64, 48);
            return canvas.toDataURL("image/png");`);
        const snapshot = {
            format: "com.vistaloom.board",
            name: "桌面测试",
            nodes: [],
            artboards: [],
            assets: { pic: { id: "pic", name: "红.png", dataUrl: picture } },
        };
        const saved = await invoke(driver, "save_project_to_path", {
            path: path.join(folder, "桌面"),
            snapshot,
        });
        const file = path.join(folder, "桌面.vistaloom");
        assert.deepEqual(saved, { ok: { path: file, name: "桌面", snapshot: null } });
        assert.ok(existsSync(file));
        assert.equal(readFileSync(file).subarray(0, 2).toString(), "PK");

        const opened = await invoke(driver, "open_project_at_path", { path: file });
        assert.equal(opened.ok.path, file);
        assert.equal(opened.ok.snapshot.name, "桌面测试");
        assert.deepEqual(opened.ok.snapshot.assets.pic, {
            dataUrl: picture,
            id: "pic",
            mimeType: "image/png",
            name: "红.png",
        });

        const listed = await invoke(driver, "list_workspace_projects", { path: folder });
        assert.deepEqual(
            listed.ok.map((entry) => [entry.path, entry.name]),
            [[file, "桌面测试"]],
        );

        const refused = await invoke(driver, "save_project_to_path", {
            path: "/tmp/elsewhere.vistaloom",
            snapshot,
        });
        assert.match(refused.error, /^AUTH_REQUIRED/);
    } finally {
        await app.quit();
    }
});
