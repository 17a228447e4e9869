// Closing the window on the real app: every close request waits for the page's answer before the
// window goes. A stand-in page handler, injected through WebDriver, records each call and answers when
// the test says.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import path from "node:path";
import { test } from "node:test";
import {
    appIsRunning,
    appPid,
    killProcessesOfHome,
    launchApp,
    pressQuitShortcut,
    requestWindowClose,
    signalApp,
    waitForAppExit,
} from "./harness.mjs";

const closeButton = (app) => requestWindowClose(app);
const ctrlQ = (app) => pressQuitShortcut(app, "ctrl+q");
const ctrlW = (app) => pressQuitShortcut(app, "ctrl+w");
const sigterm = (app) => signalApp(app, "SIGTERM");
const sigint = (app) => signalApp(app, "SIGINT");

// Each call is recorded in window.__closeCalls (its `interactive` argument) and answered by
// window.__answerClose(index, answer).
const recordingHandler = `
    window.__closeCalls = [];
    const answers = [];
    window.__answerClose = (index, answer) => answers[index](answer);
    window.vistaloomPrepareClose = (interactive) =>
        new Promise((resolve) => {
            window.__closeCalls.push(interactive);
            answers.push(resolve);
        });`;

const closeCalls = (app) => app.driver.executeScript("return window.__closeCalls");

// A "close" may take the page away before WebDriver has its reply; the exit status tells the outcome.
const answerClose = (app, index, answer) =>
    app.driver
        .executeScript(`window.__answerClose(${index}, "${answer}")`)
        .catch((error) => assert.equal(answer, "close", error.message));

async function waitForCalls(app, count) {
    await app.driver.wait(
        async () => (await closeCalls(app)).length >= count,
        10000,
        `no close call ${count}`,
    );
    return closeCalls(app);
}

async function waitForLog(app, pattern) {
    for (const deadline = Date.now() + 15000; !pattern.test(app.stderr());) {
        if (Date.now() > deadline) assert.match(app.stderr(), pattern);
        await new Promise((r) => setTimeout(r, 50));
    }
}

/** The stand-in session manager: its records (JSON lines) and a logout that starts the session's end. */
async function startSessionManager() {
    const script = path.join(import.meta.dirname, "fake_session_manager.py");
    const child = spawn(script, [], { stdio: ["ignore", "pipe", "inherit"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    const records = () =>
        output
            .split("\n")
            .filter(Boolean)
            .map((line) => JSON.parse(line));
    const waitFor = async (match, what) => {
        for (const deadline = Date.now() + 10000; !records().some(match);) {
            if (Date.now() > deadline) throw new Error(`the session manager saw no ${what}: ${output}`);
            await new Promise((r) => setTimeout(r, 50));
        }
    };
    await waitFor((r) => r.ready, "start");
    const logout = () =>
        execFileSync("gdbus", [
            "call",
            "--session",
            "--dest",
            "org.gnome.SessionManager",
            "--object-path",
            "/org/gnome/SessionManager",
            "--method",
            "org.gnome.SessionManager.Logout",
            "0",
        ]);
    return { records, waitFor, logout, stop: () => child.kill() };
}

async function withApp(args, body) {
    const app = await launchApp({ args });
    try {
        await body(app);
    } finally {
        await app.quit();
    }
}

test("a close request ends the app when the page cannot hold it", async (t) => {
    const cases = [
        {
            name: "no page handler, close button",
            handler: "delete window.vistaloomPrepareClose;",
            close: closeButton,
        },
        {
            name: "a handler that throws, Ctrl+W",
            handler: `window.vistaloomPrepareClose = () => { throw new Error("boom"); };`,
            close: ctrlW,
            log: /could not answer the close request \(.*boom.*\); closing/,
        },
        {
            name: "a handler that answers something else, Ctrl+Q",
            handler: `window.vistaloomPrepareClose = async () => "maybe";`,
            close: ctrlQ,
            log: /answered the close request with "maybe"; closing/,
        },
        {
            name: "a handler that never answers a signal",
            args: ["--close-timeout-ms=1500"],
            handler: recordingHandler,
            close: sigterm,
            log: /did not answer the close request within 1500 ms; closing/,
        },
        {
            name: "a handler that hangs the page on the user's request",
            args: ["--close-timeout-ms=1500"],
            handler: `window.vistaloomPrepareClose = () => { setTimeout(() => { for (;;); }, 0); return new Promise(() => {}); };`,
            close: closeButton,
            log: /within 1500 ms and does not respond; closing/,
        },
        {
            name: "a second SIGINT while the page finishes",
            args: ["--close-timeout-ms=600000"],
            handler: recordingHandler,
            close: async (app) => {
                sigint(app);
                assert.deepEqual(await waitForCalls(app, 1), [false]);
                sigint(app);
            },
            log: /second signal while the page was finishing; closing/,
        },
        {
            name: "the WebDriver session ends while the handler never answers",
            handler: recordingHandler,
            close: (app) => app.driver.quit(),
        },
    ];
    for (const c of cases) {
        await t.test(c.name, () =>
            withApp(c.args ?? [], async (app) => {
                await app.driver.executeScript(c.handler);
                await c.close(app);
                assert.equal(await waitForAppExit(app), 0);
                if (c.log) await waitForLog(app, c.log);
                // No command was running, so the exit did not wait for one.
                assert.doesNotMatch(app.stderr(), /commands still running/);
            }),
        );
    }
});

test("the page's answer decides: 'stay' keeps the window, and a later request starts anew", async (t) => {
    for (const [name, close] of [
        ["close button", closeButton],
        ["Ctrl+Q", ctrlQ],
        ["Ctrl+W", ctrlW],
    ]) {
        await t.test(name, () =>
            withApp([], async (app) => {
                await app.driver.executeScript(recordingHandler);
                await close(app);
                assert.deepEqual(await waitForCalls(app, 1), [true]);
                assert.ok(appIsRunning(app), "the app went before the page answered");
                await answerClose(app, 0, "stay");

                // Repeated until the shell has taken the answer: requests while one is open are ignored.
                await app.driver.wait(
                    async () => {
                        await close(app);
                        return (await closeCalls(app)).length === 2;
                    },
                    10000,
                    "the second request did not reach the page",
                );
                assert.deepEqual(await closeCalls(app), [true, true]);
                await answerClose(app, 1, "close");
                assert.equal(await waitForAppExit(app), 0);
            }),
        );
    }
});

test("a signal while the user's request is open asks the page again, non-interactively", async () => {
    await withApp([], async (app) => {
        await app.driver.executeScript(recordingHandler);
        closeButton(app);
        assert.deepEqual(await waitForCalls(app, 1), [true]);
        // The page may be showing its question: more requests from the user are not passed on.
        closeButton(app);
        ctrlQ(app);
        sigterm(app);
        await waitForCalls(app, 2);
        assert.deepEqual(await closeCalls(app), [true, false]);
        await answerClose(app, 1, "close");
        assert.equal(await waitForAppExit(app), 0);
    });
});

test("the end of the session waits, inhibited, until the page has finished", async () => {
    const manager = await startSessionManager();
    try {
        await withApp([], async (app) => {
            await app.driver.executeScript(recordingHandler);
            await manager.waitFor((r) => r.register === "com.vistaloom.board", "registration");
            manager.logout();
            assert.deepEqual(await waitForCalls(app, 1), [false]);
            await manager.waitFor((r) => r.inhibit, "inhibitor");
            assert.deepEqual(
                manager.records().filter((r) => r.inhibit || r.uninhibit),
                [{ inhibit: { flags: 1, reason: "正在保存更改", cookie: 1 } }],
            );
            await answerClose(app, 0, "close");
            assert.equal(await waitForAppExit(app), 0);
            await manager.waitFor((r) => r.uninhibit === 1, "end of the inhibitor");
        });
    } finally {
        manager.stop();
    }
});

test("a page that waits on the user is not closed by the answer timeout", async () => {
    await withApp(["--close-timeout-ms=1500"], async (app) => {
        await app.driver.executeScript(recordingHandler);
        closeButton(app);
        await waitForLog(app, /not answered the close request within 1500 ms but still responds; waiting/);
        assert.deepEqual(await closeCalls(app), [true]);
        await answerClose(app, 0, "close");
        assert.equal(await waitForAppExit(app), 0);
    });
});

test("the app ends when its window goes while a command waits on a native dialog", async () => {
    const app = await launchApp();
    try {
        // Nothing answers this dialog: its command waits for a main loop that stops with the window.
        await app.driver.executeScript(`window.__VISTALOOM__.invoke("open_project_file", {})`);
        execFileSync(
            "xdotool",
            [
                "search",
                "--sync",
                "--onlyvisible",
                "--pid",
                String(appPid(app)),
                "--name",
                "^打开 VistaLoom 项目$",
            ],
            { env: app.env, timeout: 15000 },
        );
        const sessionEnded = app.driver.quit().catch(() => {});
        assert.equal(await waitForAppExit(app, 45000), 0);
        await sessionEnded;
        assert.match(
            app.stderr(),
            /commands still running 15 s after the window closed; exiting without them/,
        );
    } finally {
        killProcessesOfHome(app.home.dir); // an app that hung would keep its session waiting
        await app.quit();
    }
});
