// Drives the real app binary through WebKitWebDriver. The caller provides the display and the session
// bus (scripts/test.sh runs this suite under Xvfb and dbus-run-session).
import { execFileSync, spawn } from "node:child_process";
import {
    chmodSync,
    existsSync,
    mkdtempSync,
    mkdirSync,
    readdirSync,
    readFileSync,
    readlinkSync,
    realpathSync,
    writeFileSync,
} from "node:fs";
import net from "node:net";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Capabilities, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const appBinary = path.join(root, "build", "vistaloom");
export const screenshotDir = path.join(root, "build", "screenshots");
const here = path.join(root, "e2e", "desktop");

function freePort() {
    return new Promise((resolve, reject) => {
        const server = net.createServer();
        server.listen(0, "127.0.0.1", () => {
            const { port } = server.address();
            server.close(() => resolve(port));
        });
        server.on("error", reject);
    });
}

async function waitForPort(port, timeoutMs) {
    const deadline = Date.now() + timeoutMs;
    while (Date.now() < deadline) {
        const open = await new Promise((resolve) => {
            const socket = net.connect(port, "127.0.0.1", () => {
                socket.end();
                resolve(true);
            });
            socket.on("error", () => resolve(false));
        });
        if (open) return;
        await new Promise((r) => setTimeout(r, 100));
    }
    throw new Error(`WebKitWebDriver did not listen on ${port}`);
}

/**
 * Ends every process still running with this home: an app whose session did not close (a failed quit)
 * would otherwise outlive its test and keep the test runner waiting on its inherited pipes.
 */
export function killProcessesOfHome(homeDir) {
    for (const entry of readdirSync("/proc")) {
        if (!/^\d+$/.test(entry) || Number(entry) === process.pid) continue;
        try {
            const environ = readFileSync(`/proc/${entry}/environ`, "latin1").split("\0");
            if (environ.includes(`HOME=${homeDir}`)) process.kill(Number(entry), "SIGKILL");
        } catch {
            // gone already, or not ours to read
        }
    }
}

/** A fresh home for one app run: its own data, cache and config folders, so runs never share state. */
export function makeHome() {
    const home = mkdtempSync(path.join(tmpdir(), "vistaloom-e2e-"));
    for (const dir of ["data", "cache", "config", "runtime"])
        mkdirSync(path.join(home, dir), { mode: 0o700 });
    return {
        dir: home,
        env: {
            HOME: home,
            XDG_DATA_HOME: path.join(home, "data"),
            XDG_CACHE_HOME: path.join(home, "cache"),
            XDG_CONFIG_HOME: path.join(home, "config"),
            XDG_RUNTIME_DIR: path.join(home, "runtime"),
        },
    };
}

/** Writes a file and returns its path. */
export function writeFile(dir, name, content = "") {
    const file = path.join(dir, name);
    writeFileSync(file, content);
    return file;
}

/**
 * Writes a board file in the plain JSON form the app opens as well as containers, and returns its
 * path: an empty board named `boardName` unless `snapshot` gives more of it.
 */
export function writeBoardFile(dir, name, boardName = name.replace(/\.vistaloom$/, ""), snapshot = {}) {
    return writeFile(
        dir,
        name,
        JSON.stringify({
            format: "com.vistaloom.board",
            extension: ".vistaloom",
            version: 2,
            name: boardName,
            artboards: [],
            nodes: [],
            assets: {},
            ...snapshot,
        }),
    );
}

/**
 * Starts the app (`binary`, this build's by default) under WebDriver with `args` and waits until the page
 * has booted.
 * Returns { driver, home, env, quit, stderr }; stderr() is what the app (and the driver) wrote so far.
 * The app runs under a small wrapper that records its exit status for waitForAppExit.
 */
export async function launchApp({ args = [], home = makeHome(), binary = appBinary } = {}) {
    const port = await freePort();
    const exitFile = `${home.dir}.exit-status`;
    const env = {
        ...process.env,
        ...home.env,
        VISTALOOM_E2E_APP: binary,
        VISTALOOM_E2E_EXIT_FILE: exitFile,
    };
    const driverProcess = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
        env,
        stdio: ["ignore", "ignore", "pipe"],
    });
    let driverErrors = "";
    driverProcess.stderr.on("data", (chunk) => (driverErrors += chunk));
    try {
        await waitForPort(port, 15000);
        // The driver passes only the listed arguments; --automation lets the app accept the session.
        const capabilities = new Capabilities({
            "webkitgtk:browserOptions": {
                binary: path.join(here, "app_exit_status.sh"),
                args: ["--automation", ...args],
            },
        });
        const executor = new Executor(new HttpClient(`http://127.0.0.1:${port}`));
        const driver = await WebDriver.createSession(executor, capabilities);
        answerScreenshotsOnStillPages(driver);
        await waitForBoot(driver);
        const quit = async () => {
            // A failed quit must not hide the test's own failure.
            await driver.quit().catch(() => {});
            driverProcess.kill();
            killProcessesOfHome(home.dir);
        };
        return { driver, home, env, quit, exitFile, stderr: () => driverErrors };
    } catch (error) {
        driverProcess.kill();
        killProcessesOfHome(home.dir);
        throw new Error(`${error.message}\n${driverErrors}`, { cause: error });
    }
}

/**
 * WebKit answers a WebDriver screenshot after the next frame the view presents. When the view paints in
 * software (the app's choice without a GPU, as under Xvfb), a page that stands still presents none and the
 * screenshot waits for ever; a transparent outline toggled every frame repaints without changing a pixel.
 */
function answerScreenshotsOnStillPages(driver) {
    const takeScreenshot = driver.takeScreenshot.bind(driver);
    driver.takeScreenshot = async () => {
        await driver.executeScript(`
            const body = document.body;
            window.__screenshotRepaints = true;
            const repaint = () => {
                if (!window.__screenshotRepaints) return;
                body.style.outline = body.style.outline ? "" : "1px solid transparent";
                requestAnimationFrame(repaint);
            };
            requestAnimationFrame(repaint);`);
        try {
            return await takeScreenshot();
        } finally {
            await driver
                .executeScript(`window.__screenshotRepaints = false; document.body.style.outline = "";`)
                .catch(() => {});
        }
    };
}

export async function waitForBoot(driver, timeoutMs = 20000) {
    await driver.wait(
        async () =>
            (await driver.executeScript("return document.documentElement.dataset.boot || ''")) === "ready",
        timeoutMs,
        "the page did not finish booting",
    );
}

/** Calls a command through the injected bridge; resolves { ok } or { error } (the failure text). */
export async function invoke(driver, command, args) {
    // Carried back as JSON text: the WebDriver transport does not keep the order of object keys.
    const text = await driver.executeAsyncScript(
        `const [command, args, done] = arguments;
         window.__VISTALOOM__.invoke(command, args).then(
             (ok) => done(JSON.stringify({ ok: ok === undefined ? null : ok })),
             (error) => done(JSON.stringify({
                 error: typeof error === "string" ? error : String((error && error.message) || error) })));`,
        command,
        args,
    );
    return JSON.parse(text);
}

/**
 * Makes `folder` one the user chose in the folder dialog of an earlier run: the shell grants such a
 * folder again when the page restores it (restore_workspace_folder), and refuses any other.
 */
export function rememberChosenFolder(home, folder) {
    const memory = path.join(home.env.XDG_CONFIG_HOME, "vistaloom");
    mkdirSync(memory, { recursive: true, mode: 0o700 });
    writeFileSync(path.join(memory, "chosen-folders"), `${realpathSync(folder)}\0`, { mode: 0o600 });
}

/** Runs the app binary once more (a second launch) and waits for it to exit. */
export function secondLaunch(env, args) {
    return new Promise((resolve, reject) => {
        const child = spawn(appBinary, args, { env, stdio: ["ignore", "ignore", "pipe"] });
        let errors = "";
        child.stderr.on("data", (chunk) => (errors += chunk));
        const timer = setTimeout(() => {
            child.kill();
            reject(new Error("the second launch did not exit"));
        }, 15000);
        child.on("exit", (code) => {
            clearTimeout(timer);
            resolve({ code, errors });
        });
    });
}

/** The process id of this test's app (found by its binary and its home, as it is the driver's child). */
export function appPid(app) {
    const pid = readdirSync("/proc").find((entry) => {
        try {
            return (
                readlinkSync(`/proc/${entry}/exe`) === appBinary &&
                readFileSync(`/proc/${entry}/environ`, "latin1").split("\0").includes(`HOME=${app.home.dir}`)
            );
        } catch {
            return false;
        }
    });
    if (!pid) throw new Error("the app's process was not found");
    return Number(pid);
}

/** Runs xdotool on the app's display; answers what it printed. */
export function xdotool(app, ...args) {
    return execFileSync("xdotool", args.map(String), { env: app.env }).toString();
}

/** The main window's title: "VistaLoom" at home, "{board} — VistaLoom" on a board; dialogs end otherwise. */
const WINDOW_TITLE = "VistaLoom$";

/** The title of this test's app window, as the X server has it (what window lists and switchers show). */
export function appWindowTitle(app) {
    const [id] = xdotool(app, "search", "--onlyvisible", "--pid", appPid(app), "--name", WINDOW_TITLE)
        .trim()
        .split("\n");
    return xdotool(app, "getwindowname", id).replace(/\n$/, "");
}

/** Where the app's window is on the screen. */
export function windowOrigin(app) {
    const [id] = xdotool(app, "search", "--onlyvisible", "--pid", appPid(app), "--name", WINDOW_TITLE)
        .trim()
        .split("\n");
    const shell = Object.fromEntries(
        xdotool(app, "getwindowgeometry", "--shell", id)
            .trim()
            .split("\n")
            .map((line) => line.split("=")),
    );
    return { x: Number(shell.X), y: Number(shell.Y) };
}

/** Asks the app's window to close as a window manager's close button does (WM_DELETE_WINDOW). */
export function requestWindowClose(app) {
    execFileSync("python3", [path.join(here, "close_window.py"), String(appPid(app))], { env: app.env });
}

/** Gives the keyboard to this test's app window (another app may still be closing on the display). */
export function focusAppWindow(app) {
    const pid = String(appPid(app));
    execFileSync(
        "xdotool",
        ["search", "--all", "--onlyvisible", "--pid", pid, "--name", WINDOW_TITLE, "windowfocus", "--sync"],
        { env: app.env },
    );
}

/** Presses a key combination (Ctrl+Q unless told) with real X key events in the app's window. */
export function pressQuitShortcut(app, keys = "ctrl+q") {
    focusAppWindow(app);
    execFileSync("xdotool", ["key", "--clearmodifiers", keys], { env: app.env });
}

/** Sends a signal ("SIGTERM", "SIGINT", …) to the app's process. */
export function signalApp(app, signal) {
    process.kill(appPid(app), signal);
}

/** Whether the app's process is still running. */
export function appIsRunning(app) {
    try {
        appPid(app);
        return true;
    } catch {
        return false;
    }
}

/**
 * Waits for the app's process to end and returns its exit status (128 + the signal's number when a
 * signal killed it).
 */
export async function waitForAppExit(app, timeoutMs = 20000) {
    const deadline = Date.now() + timeoutMs;
    while (!existsSync(app.exitFile)) {
        if (Date.now() > deadline) throw new Error(`the app did not exit within ${timeoutMs} ms`);
        await new Promise((r) => setTimeout(r, 50));
    }
    return Number(readFileSync(app.exitFile, "utf8").trim());
}

/**
 * A home whose default application for PDF files is a small script that writes down what it was asked
 * to open, so opening with the default application is observed through the desktop's own machinery.
 */
export function homeWithRecordingOpener() {
    const home = makeHome();
    const opener = path.join(home.dir, "opener.sh");
    writeFileSync(opener, `#!/bin/sh\nprintf '%s\\n' "$@" >> '${path.join(home.dir, "opened.txt")}'\n`);
    chmodSync(opener, 0o755);
    const applications = path.join(home.env.XDG_DATA_HOME, "applications");
    mkdirSync(applications, { recursive: true });
    writeFileSync(
        path.join(applications, "vistaloom-test-opener.desktop"),
        `[Desktop Entry]\nType=Application\nName=Opener\nExec=${opener} %f\nMimeType=application/pdf;\nNoDisplay=true\n`,
    );
    writeFileSync(
        path.join(home.env.XDG_CONFIG_HOME, "mimeapps.list"),
        "[Default Applications]\napplication/pdf=vistaloom-test-opener.desktop\n",
    );
    return home;
}

/**
 * Polls `check` until it answers something truthy and answers that; fails after `timeout` ms with
 * `message`.
 */
export async function pollUntil(check, { timeout = 30_000, interval = 20, message = "timed out" } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
        const value = await check();
        if (value) return value;
        if (Date.now() > deadline) throw new Error(message);
        await new Promise((resolve) => setTimeout(resolve, interval));
    }
}

/** Waits until the app shows the canvas of a board that has its file. */
export function waitForOpenBoard(driver, timeout = 60_000) {
    return pollUntil(
        () =>
            driver.executeScript(
                "return document.getElementById('app')?.dataset.view === 'canvas' && Boolean(window.vistaloomEditor?.projectFilePath);",
            ),
        { timeout, message: "the board did not open" },
    );
}

/** The colour the board canvas shows at a node's centre, read after the next frame: [r, g, b]. */
export function colourAtNode(driver, id) {
    return driver.executeAsyncScript(
        `const [id, done] = arguments;
         requestAnimationFrame(() => {
             const editor = window.vistaloomEditor;
             const node = editor.nodes.find((n) => n.id === id);
             const canvas = document.getElementById("boardCanvas");
             const ratio = canvas.width / canvas.getBoundingClientRect().width;
             const { x: vx, y: vy, zoom } = editor.viewport;
             const x = (node.x + node.width / 2 - vx) * zoom * ratio;
             const y = (node.y + node.height / 2 - vy) * zoom * ratio;
             done(Array.from(canvas.getContext("2d").getImageData(Math.round(x), Math.round(y), 1, 1).data.slice(0, 3)));
         });`,
        id,
    );
}
