import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { startSuite, waitForBoot } from "./harness.mjs";

const OPEN_EVENT = "vistaloom://open-project-files";

const CAPABILITIES = {
    format_extension: ".vistaloom",
    project_format: "com.vistaloom.board",
    container_format: "zip",
    container_version: 1,
    native_shell: "webkitgtk",
    native_components: ["take_pending_open_paths"],
    planned_mac_components: [],
};

/**
 * Stands in for the desktop shell's injected bridge, before the page's script runs. It answers
 * the two start-up commands, logs what the page asks for on `window.fakeShell.calls`, and lets the
 * test send the opened-files event with `window.fakeShell.emit`. Runs inside the page.
 */
function installFakeShell({ bridge, capabilities, pending, event }) {
    const calls = [];
    const handlers = [];
    window.fakeShell = {
        calls,
        emit: (payload) =>
            handlers
                .filter((each) => each.name === event)
                .forEach(({ handler }) => handler({ event, payload })),
    };
    const invoke = (command) => {
        calls.push(command);
        if (command === "desktop_capabilities") {
            return capabilities === "fail" ? Promise.reject("桌面外壳出错") : Promise.resolve(capabilities);
        }
        if (command === "take_pending_open_paths") {
            return Promise.resolve(pending);
        }
        return Promise.resolve(null);
    };
    const listen = (name, handler) => {
        calls.push(`listen ${name}`);
        handlers.push({ name, handler });
        return Promise.resolve(() => {});
    };
    if (bridge === "public") {
        window.__VISTALOOM__ = { invoke, listen };
    } else if (bridge === "internal") {
        window.__VISTALOOM_INTERNALS__ = { invoke };
    } else if (bridge === "no-invoke") {
        window.__VISTALOOM__ = { listen };
    }
}

/** @type {Awaited<ReturnType<typeof startSuite>>} */
let suite;

before(async () => {
    suite = await startSuite();
});

after(async () => {
    await suite?.stop();
});

async function bootWithShell(shell) {
    const page = await suite.newPage(installFakeShell, { event: OPEN_EVENT, ...shell });
    await page.goto(suite.url);
    assert.equal(await waitForBoot(page), "ready");
    return page;
}

function readMarks(page) {
    return page.evaluate(() => ({
        runtime: document.body.dataset.runtime ?? null,
        pillText: document.getElementById("saveState")?.textContent,
        pillTooltip: document.getElementById("saveState")?.getAttribute("title"),
    }));
}

/** Waits for the first open request: opened files may arrive after the boot has finished. */
async function waitForOpenRequests(page) {
    await page.waitForFunction(() => (window.vistaloomBoot?.openRequests.length ?? 0) > 0);
    return page.evaluate(() => window.vistaloomBoot?.openRequests);
}

test("with the shell the page marks the desktop runtime and names the shell in the status tooltip", async () => {
    const page = await bootWithShell({ bridge: "public", capabilities: CAPABILITIES, pending: [] });

    assert.deepEqual(await readMarks(page), {
        runtime: "desktop",
        pillText: "已自动保存",
        pillTooltip: "桌面外壳已连接 · com.vistaloom.board",
    });
});

test("with the shell the page opens the first pending board, and the first of each later delivery", async () => {
    const page = await bootWithShell({
        bridge: "public",
        capabilities: CAPABILITIES,
        pending: ["/tmp/a.vistaloom", "/tmp/b.vistaloom"],
    });

    assert.deepEqual(await waitForOpenRequests(page), ["/tmp/a.vistaloom"]);
    assert.equal((await readMarks(page)).runtime, "desktop");
    // Both subscriptions start once the capabilities are known: the native file drop, then the opened files.
    assert.deepEqual(await page.evaluate(() => window.fakeShell.calls), [
        "desktop_capabilities",
        "listen vistaloom://file-drop",
        `listen ${OPEN_EVENT}`,
        "take_pending_open_paths",
        "open_project_at_path",
    ]);

    // A board opened from the file manager while the app runs arrives as an event.
    await page.evaluate(() => window.fakeShell.emit(["/tmp/c.vistaloom", "/tmp/d.vistaloom"]));
    await page.evaluate(() => window.fakeShell.emit([]));
    assert.deepEqual(await page.evaluate(() => window.vistaloomBoot?.openRequests), [
        "/tmp/a.vistaloom",
        "/tmp/c.vistaloom",
    ]);
});

test("an internal bridge without events still takes the pending boards", async () => {
    const page = await bootWithShell({
        bridge: "internal",
        capabilities: CAPABILITIES,
        pending: ["/tmp/launch.vistaloom"],
    });

    assert.equal((await readMarks(page)).runtime, "desktop");
    assert.deepEqual(await waitForOpenRequests(page), ["/tmp/launch.vistaloom"]);
});

describe("when the capabilities cannot be had, the boot goes on without the desktop extras", () => {
    for (const { name, shell } of [
        {
            name: "the call fails",
            shell: { bridge: "public", capabilities: "fail", pending: ["/tmp/a.vistaloom"] },
        },
        {
            name: "the shell offers no invoke function",
            shell: { bridge: "no-invoke", capabilities: CAPABILITIES, pending: ["/tmp/a.vistaloom"] },
        },
        {
            name: "the shell answers nothing",
            shell: { bridge: "public", capabilities: null, pending: ["/tmp/a.vistaloom"] },
        },
    ]) {
        test(name, async () => {
            const page = await bootWithShell(shell);

            assert.deepEqual(await readMarks(page), {
                runtime: null,
                pillText: "已自动保存",
                pillTooltip: "已自动保存",
            });
            const calls = await page.evaluate(() => window.fakeShell.calls);
            assert.ok(!calls.includes(`listen ${OPEN_EVENT}`), `subscribed anyway: ${calls.join(", ")}`);
            assert.ok(
                !calls.includes("take_pending_open_paths"),
                `took the queue anyway: ${calls.join(", ")}`,
            );
            assert.deepEqual(await page.evaluate(() => window.vistaloomBoot?.openRequests), []);
        });
    }
});
