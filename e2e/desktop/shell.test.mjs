import assert from "node:assert/strict";
import { mkdirSync, writeFileSync } from "node:fs";
import { until } from "selenium-webdriver";
import path from "node:path";
import { test } from "node:test";
import {
    invoke,
    launchApp,
    makeHome,
    screenshotDir,
    secondLaunch,
    writeBoardFile,
    writeFile,
} from "./harness.mjs";

const capabilities = (home) => ({
    format_extension: ".vistaloom",
    project_format: "com.vistaloom.board",
    container_format: "zip",
    container_version: 1,
    native_shell: "webkitgtk",
    native_components: [
        "open_project_panel",
        "save_project_panel",
        "select_workspace_folder",
        "restore_workspace_folder",
        "zip_project_package",
        "delete_project_file",
        "import_project_to_workspace",
        "take_pending_open_paths",
        "register_asset_path",
        "open_asset_path",
        "copy_asset_file",
        "open_microphone_privacy_settings",
        "reveal_in_file_manager",
        "sandboxed_user_selected_files",
    ],
    planned_mac_components: [
        "native_menu",
        "pdf_export_panel",
        "system_color_panel",
        "security_scoped_bookmarks",
    ],
    home_dir: home,
});

test("the page boots in the window and talks to the shell through the injected bridge", async () => {
    const app = await launchApp();
    try {
        const { driver, home } = app;
        assert.equal(await driver.getTitle(), "VistaLoom");
        const size = await driver.executeScript("return [window.innerWidth, window.innerHeight]");
        assert.deepEqual(size, [1280, 820]);

        const answer = await invoke(driver, "desktop_capabilities");
        // Where the page uploads content to stage it: this run's picture server.
        const { stagingUrl, voiceCapture, ...record } = answer.ok;
        assert.match(stagingUrl, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{64}\/staging\/$/);
        // The shell records voice notes itself, off the page's thread.
        assert.equal(voiceCapture, true);
        assert.deepEqual(record, capabilities(home.dir));
        // Field order is part of the record.
        assert.deepEqual(Object.keys(answer.ok), [
            ...Object.keys(capabilities(home.dir)),
            "stagingUrl",
            "voiceCapture",
        ]);
        assert.equal(await driver.executeScript("return document.body.dataset.runtime"), "desktop");
        assert.equal(
            await driver.executeScript("return document.getElementById('saveState').title"),
            "桌面外壳已连接 · com.vistaloom.board",
        );

        assert.deepEqual(await invoke(driver, "no_such_command", {}), { error: "未知命令: no_such_command" });
        assert.deepEqual(await invoke(driver, "reveal_in_file_manager", { filePath: "/tmp/x.vistaloom" }), {
            error: "命令 reveal_in_file_manager 的参数无效: 缺少参数 path",
        });
        assert.deepEqual(await invoke(driver, "reveal_in_file_manager", { path: 42 }), {
            error: "命令 reveal_in_file_manager 的参数无效: 参数 path 应为字符串",
        });
        const board = writeFile(home.dir, "never-granted.vistaloom", "x");
        assert.deepEqual(await invoke(driver, "reveal_in_file_manager", { path: board }), {
            error: 'AUTH_REQUIRED: 需要先通过"打开项目"或"设置工作空间"重新授权这个文件',
        });
        // Answers of commands that answer nothing resolve with null; the page's own boot took the queue.
        assert.deepEqual(await invoke(driver, "take_pending_open_paths"), { ok: [] });

        await driver.wait(
            async () => driver.executeScript("return [...document.images].every((img) => img.complete)"),
            5000,
        );
        mkdirSync(screenshotDir, { recursive: true });
        writeFileSync(path.join(screenshotDir, "desktop-home.png"), await driver.takeScreenshot(), "base64");
    } finally {
        await app.quit();
    }
});

test("a board given on the command line is granted and reaches the page at boot", async () => {
    const home = makeHome();
    const board = writeBoardFile(home.dir, "启动.vistaloom");
    const ignored = writeFile(home.dir, "notes.txt", "x");
    const app = await launchApp({ home, args: [board, ignored] });
    try {
        const { driver } = app;
        await driver.wait(
            async () => (await driver.executeScript("return window.vistaloomBoot.openRequests.length")) > 0,
            10000,
        );
        assert.deepEqual(await driver.executeScript("return window.vistaloomBoot.openRequests"), [board]);
        // The grant made by the opened-files handler lets the page act on that file.
        const reveal = await invoke(driver, "reveal_in_file_manager", { path: board });
        assert.ok(!("error" in reveal) || !reveal.error.startsWith("AUTH_REQUIRED"), JSON.stringify(reveal));
        assert.deepEqual(await invoke(driver, "reveal_in_file_manager", { path: ignored }), {
            error: 'AUTH_REQUIRED: 需要先通过"打开项目"或"设置工作空间"重新授权这个文件',
        });
    } finally {
        await app.quit();
    }
});

test("a second launch forwards its board to the running instance", async () => {
    const app = await launchApp({ args: ["--unique"] });
    try {
        const { driver, home, env } = app;
        await driver.executeScript(
            `window.__seen = [];
             window.__VISTALOOM__.listen("vistaloom://open-project-files", (e) => window.__seen.push(e.payload));`,
        );
        const first = writeBoardFile(home.dir, "A.vistaloom");
        const upper = writeFile(home.dir, "B.VISTALOOM", "x");
        const second = writeBoardFile(home.dir, "C.vistaloom");
        const launched = await secondLaunch(env, [first, upper, second]);
        assert.equal(launched.code, 0, launched.errors);

        await driver.wait(async () => (await driver.executeScript("return window.__seen.length")) > 0, 10000);
        assert.deepEqual(await driver.executeScript("return window.__seen"), [[first, second]]);
        // The page opens only the first path of a delivery; both stay queued until it next takes them.
        assert.deepEqual(await driver.executeScript("return window.vistaloomBoot.openRequests"), [first]);
        assert.deepEqual(await invoke(app.driver, "take_pending_open_paths"), { ok: [first, second] });
        assert.deepEqual(await invoke(app.driver, "take_pending_open_paths"), { ok: [] });
    } finally {
        await app.quit();
    }
});

// A file handed to the app that cannot be opened must be named in the window, not end in a silent home
// view: a text file, a folder, and a board path where there is no file.
test("a file from outside that cannot be opened is named in an alert", async () => {
    const app = await launchApp({ args: ["--unique"] });
    try {
        const { driver, home, env } = app;
        const folder = path.join(home.dir, "图片");
        mkdirSync(folder);
        const cases = [
            {
                given: writeFile(home.dir, "notes.txt", "x"),
                alert: (p) => `打开失败: 不是 VistaLoom 情绪板文件 (.vistaloom): ${p}`,
            },
            { given: folder, alert: (p) => `打开失败: 不是 VistaLoom 情绪板文件 (.vistaloom): ${p}` },
            { given: path.join(home.dir, "不在.vistaloom"), alert: () => "打开失败: 找不到文件: " },
        ];
        for (const { given, alert } of cases) {
            const launched = await secondLaunch(env, [given]);
            assert.equal(launched.code, 0, launched.errors);
            await driver.wait(until.alertIsPresent(), 15000, `no alert for ${given}`);
            const shown = driver.switchTo().alert();
            const text = await shown.getText();
            assert.ok(text.startsWith(alert(given)), `${given}: ${text}`);
            await shown.accept();
        }
    } finally {
        await app.quit();
    }
});
