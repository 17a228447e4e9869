// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import {
    addPictureTo,
    deferred,
    fileAnswer,
    installFakeShell,
    loadPageMarkup,
    recordAlerts,
    useMemoryStore,
    removeFakeShell,
} from "../page/test_support";

const statuses = vi.hoisted(() => [] as Array<[string, string]>);

vi.mock("../page/status", () => ({
    setStatus: (text: string, tooltip: string = text) => {
        statuses.push([text, tooltip]);
        const pill = document.getElementById("saveState");
        if (pill) {
            pill.title = tooltip;
        }
    },
    setStatusTooltip: () => {},
}));

async function loadFlow() {
    vi.resetModules();
    const closing = await import("./closing");
    const lifecycle = await import("./saving");
    const { editor } = await import("../board/state");
    await useMemoryStore();
    recordAlerts();
    return { ...closing, ...lifecycle, editor };
}

/** Settles `answer` into a record the test can read while it is still pending. */
function track<T>(answer: Promise<T>) {
    const state: { value?: T } = {};
    void answer.then((value) => (state.value = value));
    return state;
}

const title = () => document.getElementById("confirmTitle")?.textContent;
const dialogOpen = () => document.getElementById("confirmDialog")?.hidden === false;
const press = (id: string) => document.getElementById(id)?.click();

beforeEach(() => {
    vi.useFakeTimers();
    statuses.length = 0;
    localStorage.clear();
    loadPageMarkup();
});

afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
    vi.restoreAllMocks();
});

describe("closing the window", () => {
    it("writes a change that still waits for its quiet time, and answers only once it is on disk", async () => {
        const write = deferred();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                await write.promise;
                return fileAnswer(String(args.path));
            },
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.projectName = "改过的名字";
        flow.markChanged();

        const answer = track(flow.prepareClose(true));
        await vi.advanceTimersByTimeAsync(100);
        expect(shell.commands()).toEqual(["save_project_to_path"]);
        expect(answer.value).toBeUndefined();
        write.resolve(null);
        await vi.advanceTimersByTimeAsync(0);
        expect(answer.value).toBe("close");
        expect(flow.editor.dirty).toBe(false);
        // The quiet-time timer was spent by the close: no second write follows.
        await vi.advanceTimersByTimeAsync(5000);
        expect(shell.commands()).toEqual(["save_project_to_path"]);
    });

    it("a clean board closes at once without a word to the shell", async () => {
        const shell = installFakeShell();
        const flow = await loadFlow();
        expect(await flow.prepareClose(true)).toBe("close");
        expect(shell.calls).toEqual([]);
    });

    it.each([
        { button: "confirmCancel", answer: "stay", dialogs: 0 },
        { button: "confirmAlt", answer: "close", dialogs: 0 },
        { button: "confirmOk", answer: "close", dialogs: 1 },
    ])("an unsaved board without a workspace asks first: $button → $answer", async (row) => {
        const shell = installFakeShell({ save_project_file: () => fileAnswer("/home/mei/旅行.vistaloom") });
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        flow.markChanged();

        const answer = flow.prepareClose(true);
        await vi.advanceTimersByTimeAsync(0);
        expect(title()).toBe("关闭前保存这张情绪板？");
        expect(
            ["confirmOk", "confirmAlt", "confirmCancel"].map(
                (id) => document.getElementById(id)?.textContent,
            ),
        ).toEqual(["保存", "不保存", "取消"]);
        press(row.button);
        expect(await answer).toBe(row.answer);
        expect(shell.named("save_project_file")).toHaveLength(row.dialogs);
    });

    it("a signal does not ask, and settles a question already open", async () => {
        installFakeShell();
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        flow.markChanged();

        const asked = track(flow.prepareClose(true));
        await vi.advanceTimersByTimeAsync(0);
        expect(dialogOpen()).toBe(true);
        const signalled = await flow.prepareClose(false);
        await vi.advanceTimersByTimeAsync(0);
        expect([signalled, asked.value]).toEqual(["close", "close"]);
        expect(dialogOpen()).toBe(false);
    });

    it("a failed last save keeps the window the first time and asks the second", async () => {
        installFakeShell({
            save_project_to_path: () => {
                throw "磁盘已满";
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.markChanged();

        expect(await flow.prepareClose(true)).toBe("stay");
        expect(statuses.at(-1)).toEqual(["失败", "写入失败：磁盘已满"]);
        expect(dialogOpen()).toBe(false);

        const second = flow.prepareClose(true);
        await vi.advanceTimersByTimeAsync(0);
        expect(title()).toBe("仍要关闭吗？");
        press("confirmOk");
        expect(await second).toBe("close");
    });

    it("a second close while the first is saving shares its answer", async () => {
        const write = deferred();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                await write.promise;
                return fileAnswer(String(args.path));
            },
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.markChanged();
        const first = flow.prepareClose(true);
        const second = flow.prepareClose(true);
        write.resolve(null);
        expect(await Promise.all([first, second])).toEqual(["close", "close"]);
        expect(shell.commands()).toEqual(["save_project_to_path"]);
    });
});
