// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BoardSnapshot } from "../board/types";
import type * as Thumbnail from "../render/thumbnail";
import {
    addPictureTo,
    deferred,
    fileAnswer,
    installFakeShell,
    recordAlerts,
    useMemoryStore,
    removeFakeShell,
} from "../page/test_support";

const statuses = vi.hoisted(() => [] as Array<[string, string]>);

vi.mock("../page/status", () => ({
    setStatus: (text: string, tooltip: string = text) => {
        statuses.push([text, tooltip]);
    },
    setStatusTooltip: () => {},
}));

// The thumbnails are compared as pictures in the real page; here the comparison's answer is set.
const thumbnailComparison = vi.hoisted(() => ({ differs: false, stored: [] as Array<string | null> }));

vi.mock("../render/thumbnail", async (original) => ({
    ...(await original<typeof Thumbnail>()),
    thumbnailsDiffer: (stored: string | null) => {
        thumbnailComparison.stored.push(stored);
        return Promise.resolve(thumbnailComparison.differs);
    },
}));

const HINT = "亲你还没设置工作区域，请你自己 Ctrl+S 保存";
const REFUSAL = 'AUTH_REQUIRED: 需要先通过"打开项目"或"设置工作空间"重新授权这个文件';

/** The flow with fresh timers, queue and editor state, wired to an in-memory store. */
async function loadFlow() {
    vi.resetModules();
    const lifecycle = await import("./saving");
    const boardFile = await import("./board_file");
    const { editor } = await import("../board/state");
    const store = await useMemoryStore();
    const alerts = recordAlerts();
    return { ...lifecycle, ...boardFile, editor, store, alerts };
}

type Flow = Awaited<ReturnType<typeof loadFlow>>;

function savedSnapshots(shell: ReturnType<typeof installFakeShell>, command = "save_project_to_path") {
    return shell.named(command).map((call) => call.args.snapshot as BoardSnapshot);
}

const answerFor = fileAnswer;

function addPicture(flow: Flow, id: string): void {
    addPictureTo(flow.editor, id);
}

beforeEach(() => {
    vi.useFakeTimers();
    statuses.length = 0;
    thumbnailComparison.differs = false;
    thumbnailComparison.stored = [];
    localStorage.clear();
});

afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
});

describe("change reports", () => {
    it.each([
        {
            name: "with the shell and a file: one write 1200 ms after the last change",
            shell: true,
            file: "/w/Trip.vistaloom",
            workspace: "/w",
            delay: 1200,
            commands: ["save_project_to_path"],
            status: ["已保存", "已保存到本地文件"],
        },
        {
            name: "browser preview: one local save 450 ms after the last change",
            shell: false,
            file: null,
            workspace: "",
            delay: 450,
            commands: [],
            status: ["已保存", "已自动保存"],
        },
        {
            name: "with a workspace and no file yet: the file is created 450 ms after the last change",
            shell: true,
            file: null,
            workspace: "/w",
            delay: 450,
            commands: ["create_workspace_project", "list_workspace_projects", "save_project_to_path"],
            status: ["已保存", "已保存到本地文件"],
        },
        {
            name: "without a workspace: the board waits for Ctrl+S, 450 ms after the last change",
            shell: true,
            file: null,
            workspace: "",
            delay: 450,
            commands: [],
            status: ["待保存", HINT],
        },
    ])("$name", async ({ shell: withShell, file, workspace, delay, commands, status }) => {
        const shell = withShell
            ? installFakeShell({
                  save_project_to_path: (args) => answerFor(String(args.path)),
                  create_workspace_project: () => answerFor("/w/未命名情绪板.vistaloom"),
                  list_workspace_projects: () => [],
              })
            : null;
        const flow = await loadFlow();
        flow.editor.projectFilePath = file;
        flow.editor.workspacePath = workspace;
        const saveActions = () => (shell ? shell.calls.length : 0) + flow.store.documentWrites.length;

        for (let change = 0; change < 10; change += 1) {
            if (change > 0) {
                await vi.advanceTimersByTimeAsync(100);
            }
            flow.markChanged();
            expect(statuses.at(-1)).toEqual(["保存中", "正在保存更改"]);
        }
        const lastChange = Date.now();
        await vi.advanceTimersByTimeAsync(delay - 1);
        expect(saveActions()).toBe(0);
        expect(flow.editor.dirty).toBe(true);

        await vi.advanceTimersByTimeAsync(1);
        await vi.advanceTimersByTimeAsync(5000);
        expect(shell?.commands() ?? []).toEqual(commands);
        expect(shell?.calls[0]?.at ?? lastChange + delay).toBe(lastChange + delay);
        expect(flow.store.documentWrites).toHaveLength(withShell ? 0 : 1);
        expect(statuses.at(-1)).toEqual(status);
        expect(flow.editor.dirty).toBe(status[0] === "待保存");
    });

    it.each([
        { name: "looks the same", differs: false, writes: [] },
        { name: "looks different", differs: true, writes: ["save_project_to_path"] },
    ])(
        "a picture that decodes writes nothing; leaving writes the thumbnail only when it $name",
        async ({ differs, writes }) => {
            const shell = installFakeShell({ save_project_to_path: (args) => answerFor(String(args.path)) });
            const flow = await loadFlow();
            thumbnailComparison.differs = differs;
            flow.editor.projectFilePath = "/w/Trip.vistaloom";
            flow.editor.fileThumbnail = "data:image/jpeg;base64,c3RvcmVk";
            flow.notePictureLoaded();
            await vi.advanceTimersByTimeAsync(5000);
            expect(shell.commands()).toEqual([]);
            expect(statuses).toEqual([]);
            expect(flow.editor.dirty).toBe(false);

            flow.saveBeforeLeaving();
            await vi.advanceTimersByTimeAsync(5000);
            expect(shell.commands()).toEqual(writes);
            expect(thumbnailComparison.stored).toEqual(["data:image/jpeg;base64,c3RvcmVk"]);
            // Leaving again with no picture decoded since compares nothing more.
            flow.saveBeforeLeaving();
            await vi.advanceTimersByTimeAsync(5000);
            expect(shell.commands()).toEqual(writes);
            expect(thumbnailComparison.stored).toHaveLength(1);
        },
    );
});

describe("view changes", () => {
    it.each([
        { name: "with a file", shell: true, status: ["已保存", "已保存到本地文件"] },
        { name: "in the browser preview", shell: false, status: ["已保存", "已自动保存"] },
    ])("save the view 2000 ms after the last one without showing 保存中 ($name)", async (row) => {
        const shell = row.shell
            ? installFakeShell({ save_project_to_path: (args) => answerFor(String(args.path)) })
            : null;
        const flow = await loadFlow();
        flow.editor.projectFilePath = row.shell ? "/w/Trip.vistaloom" : null;

        for (let pan = 1; pan <= 10; pan += 1) {
            flow.editor.viewport = { x: pan * 10, y: 0, zoom: 0.5 };
            flow.scheduleViewSave();
            await vi.advanceTimersByTimeAsync(300);
        }
        await vi.advanceTimersByTimeAsync(1699);
        expect(shell?.calls ?? flow.store.documentWrites).toHaveLength(0);
        expect(flow.editor.dirty).toBe(true);

        await vi.advanceTimersByTimeAsync(1);
        const written = shell ? savedSnapshots(shell) : (flow.store.documentWrites as BoardSnapshot[]);
        expect(written.map((snapshot) => snapshot.viewport)).toEqual([{ x: 100, y: 0, zoom: 0.5 }]);
        expect(statuses.map(([text]) => text)).not.toContain("保存中");
        expect(statuses.at(-1)).toEqual(row.status);
        expect(flow.editor.dirty).toBe(false);
    });
});

describe("the save queue", () => {
    it("sends saves one at a time, in request order, each with the board as it was when requested", async () => {
        const firstAnswer = deferred();
        let active = 0;
        let mostActive = 0;
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                active += 1;
                mostActive = Math.max(mostActive, active);
                if (shell.named("save_project_to_path").length === 1) {
                    await firstAnswer.promise;
                }
                active -= 1;
                return answerFor(String(args.path));
            },
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";

        const saves = ["第一版", "第二版", "第三版"].map((name) => {
            flow.editor.projectName = name;
            return flow.saveToProjectFile();
        });
        flow.editor.projectName = "之后的改动";
        await vi.advanceTimersByTimeAsync(10_000);
        expect(savedSnapshots(shell).map((snapshot) => snapshot.name)).toEqual(["第一版"]);

        firstAnswer.resolve(null);
        await Promise.all(saves);
        expect(savedSnapshots(shell).map((snapshot) => snapshot.name)).toEqual([
            "第一版",
            "第二版",
            "第三版",
        ]);
        expect(mostActive).toBe(1);
        expect(statuses.at(-1)).toEqual(["已保存", "已保存到本地文件"]);
        expect(flow.store.clears).toBe(3);
    });

    it.each([
        { failure: REFUSAL, word: "需授权", needsAuthorization: true },
        { failure: `磁盘已满：${"很长的系统错误文字".repeat(12)}`, word: "失败", needsAuthorization: false },
    ])("a failed write shows $word with the first 80 characters and the queue goes on", async (row) => {
        const shell = installFakeShell({
            save_project_to_path: (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    throw row.failure;
                }
                return answerFor(String(args.path));
            },
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.dirty = true;
        vi.spyOn(console, "error").mockImplementation(() => {});

        const failed = flow.saveToProjectFile();
        const next = flow.saveToProjectFile();
        await failed;
        expect(statuses.at(-1)).toEqual([
            row.word,
            `写入失败：${Array.from(row.failure).slice(0, 80).join("")}`,
        ]);
        expect(flow.editor.dirty).toBe(true);
        expect(flow.editor.workspaceNeedsAuthorization).toBe(row.needsAuthorization);

        await next;
        expect(shell.commands()).toEqual(["save_project_to_path", "save_project_to_path"]);
        expect(statuses.at(-1)?.[0]).toBe("已保存");
    });

    it("a picture added while a save is under way goes inline into the next save", async () => {
        const firstAnswer = deferred();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    await firstAnswer.promise;
                }
                return answerFor(String(args.path));
            },
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        addPicture(flow, "asset_a");

        const first = flow.saveToProjectFile();
        await vi.advanceTimersByTimeAsync(0);
        addPicture(flow, "asset_b");
        firstAnswer.resolve(null);
        await first;
        await flow.saveToProjectFile();

        const [before, after] = savedSnapshots(shell);
        expect(Object.keys(before?.assets ?? {})).toEqual(["asset_a"]);
        // The file already holds asset_a; asset_b has never been written and must travel with its content.
        expect(after?.assets.asset_a?.dataUrl).toBeUndefined();
        expect(after?.assets.asset_b?.dataUrl).toBe("data:image/png;base64,asset_b");
    });

    it("renaming the file waits for the saves before it, and later saves write the new file", async () => {
        const firstAnswer = deferred();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    await firstAnswer.promise;
                }
                return answerFor(String(args.path));
            },
            rename_project_file: (args) => answerFor(`/w/${String(args.newName)}.vistaloom`),
            list_workspace_projects: () => [],
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.workspacePath = "/w";
        flow.editor.projectName = "Trip";

        const save = flow.saveToProjectFile();
        const rename = flow.commitBoardName("东京");
        await vi.advanceTimersByTimeAsync(100);
        expect(shell.commands()).toEqual(["save_project_to_path"]);

        firstAnswer.resolve(null);
        await Promise.all([save, rename]);
        await vi.advanceTimersByTimeAsync(1200);
        expect(shell.calls.map((call) => [call.command, call.args.path ?? call.args.oldPath])).toEqual([
            ["save_project_to_path", "/w/Trip.vistaloom"],
            ["rename_project_file", "/w/Trip.vistaloom"],
            ["list_workspace_projects", "/w"],
            ["save_project_to_path", "/w/东京.vistaloom"],
        ]);
        expect(savedSnapshots(shell).at(-1)?.name).toBe("东京");
        expect(flow.editor.projectFilePath).toBe("/w/东京.vistaloom");
        expect(flow.editor.history).toHaveLength(1);
    });

    it("a board that is left keeps its pending save, written to its own file", async () => {
        const firstAnswer = deferred();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    await firstAnswer.promise;
                }
                return answerFor(String(args.path));
            },
        });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/旧板.vistaloom";
        flow.editor.projectName = "旧板";
        const slow = flow.saveToProjectFile();
        flow.editor.projectName = "旧板 改";
        flow.markChanged();

        await flow.prepareToReplaceBoard();
        flow.editor.projectFilePath = "/w/新板.vistaloom";
        flow.editor.projectName = "新板";
        flow.editor.dirty = false;
        firstAnswer.resolve(null);
        await slow;
        await vi.advanceTimersByTimeAsync(5000);

        expect(
            shell.calls.map((call) => [call.args.path, (call.args.snapshot as BoardSnapshot).name]),
        ).toEqual([
            ["/w/旧板.vistaloom", "旧板"],
            ["/w/旧板.vistaloom", "旧板 改"],
        ]);
        // The board now open was not touched by the left board's saves.
        expect(flow.editor.dirty).toBe(false);
    });
});

describe("creating the board's file in the workspace", () => {
    it("runs once for concurrent callers and inlines every picture", async () => {
        const answer = deferred();
        const shell = installFakeShell({
            create_workspace_project: () => answer.promise,
            list_workspace_projects: () => [],
        });
        const flow = await loadFlow();
        flow.editor.workspacePath = "/w";
        flow.editor.projectName = "灵感";
        addPicture(flow, "asset_a");
        flow.editor.persistedAssetIds = new Set(["asset_a"]);

        const both = Promise.all([flow.ensureWorkspaceProjectFile(), flow.ensureWorkspaceProjectFile()]);
        await vi.advanceTimersByTimeAsync(0);
        expect(statuses).toEqual([["创建中", "正在工作区创建文件..."]]);
        answer.resolve(answerFor("/w/灵感 2.vistaloom"));

        expect(await both).toEqual([true, true]);
        const [created] = shell.named("create_workspace_project");
        expect(created?.args).toMatchObject({ workspacePath: "/w", suggestedName: "灵感" });
        expect((created?.args.snapshot as BoardSnapshot).assets.asset_a?.dataUrl).toBeTruthy();
        expect(shell.commands()).toEqual(["create_workspace_project", "list_workspace_projects"]);
        expect(flow.editor.projectFilePath).toBe("/w/灵感 2.vistaloom");
        expect(flow.editor.projectName).toBe("灵感 2");
        expect(statuses.at(-1)).toEqual(["已保存", "已在工作区创建"]);
        expect(JSON.parse(localStorage.getItem("vistaloom.recent") ?? "[]")).toMatchObject([
            { path: "/w/灵感 2.vistaloom", name: "灵感 2" },
        ]);
    });

    it.each([
        {
            name: "a refusal",
            failure: REFUSAL,
            needsAuthorization: true,
            tooltip: `无法在工作区创建：${REFUSAL}`,
        },
        {
            name: "an empty answer",
            failure: null,
            needsAuthorization: false,
            tooltip: "工作区命令返回空结果",
        },
    ])("after $name the board keeps no file and the status says why", async (row) => {
        installFakeShell({
            create_workspace_project: () => {
                if (row.failure) {
                    throw row.failure;
                }
                return null;
            },
        });
        const flow = await loadFlow();
        flow.editor.workspacePath = "/w";
        vi.spyOn(console, "error").mockImplementation(() => {});

        await flow.autoSave();
        expect(flow.editor.projectFilePath).toBeNull();
        expect(flow.editor.workspaceNeedsAuthorization).toBe(row.needsAuthorization);
        expect(statuses.at(-1)).toEqual(["失败", row.tooltip]);
        expect(flow.editor.dirty).toBe(true);
    });
});

describe("the save dialog", () => {
    it.each([
        { name: "on a changed board leaves 待保存", dirty: true, status: ["待保存", HINT] },
        { name: "on a clean board shows 已保存", dirty: false, status: ["已保存", "已保存"] },
    ])("cancelled $name", async ({ dirty, status }) => {
        const shell = installFakeShell({ save_project_file: () => null });
        const flow = await loadFlow();
        flow.editor.projectName = "旅行";
        flow.editor.dirty = dirty;

        await flow.saveShortcut(false);
        expect(shell.named("save_project_file")[0]?.args.suggestedName).toBe("旅行.vistaloom");
        expect(statuses).toEqual([["保存中", "等待保存位置"], status]);
        expect(flow.editor.projectFilePath).toBeNull();
    });

    it("gives the board its file, and later changes go to that file", async () => {
        const shell = installFakeShell({
            save_project_file: () => answerFor("/home/mei/旅行.vistaloom"),
            save_project_to_path: (args) => answerFor(String(args.path)),
        });
        const flow = await loadFlow();
        flow.editor.dirty = true;

        await flow.saveShortcut(false);
        expect(flow.editor.projectFilePath).toBe("/home/mei/旅行.vistaloom");
        expect(flow.editor.projectName).toBe("旅行");
        expect(flow.editor.dirty).toBe(false);
        expect(statuses.at(-1)).toEqual(["已保存", "已保存到本地文件"]);

        flow.markChanged();
        await vi.advanceTimersByTimeAsync(1200);
        expect(shell.named("save_project_to_path").map((call) => call.args.path)).toEqual([
            "/home/mei/旅行.vistaloom",
        ]);
    });

    it("save-as that is cancelled keeps the board's file", async () => {
        const shell = installFakeShell({ save_project_file: () => null });
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.persistedAssetIds = new Set(["asset_a"]);
        addPicture(flow, "asset_a");

        await flow.saveShortcut(true);
        // The new file would hold nothing yet, so the dialog's snapshot carries every content.
        expect(savedSnapshots(shell, "save_project_file")[0]?.assets.asset_a?.dataUrl).toBeTruthy();
        expect(flow.editor.projectFilePath).toBe("/w/Trip.vistaloom");
        expect(flow.editor.persistedAssetIds).toEqual(new Set(["asset_a"]));
    });

    it("in the browser preview Ctrl+S saves locally and says files need the desktop version", async () => {
        const flow = await loadFlow();
        await flow.saveShortcut(false);
        expect(flow.store.documentWrites).toHaveLength(1);
        expect(statuses.at(-1)).toEqual(["未保存", "桌面版可保存到本地文件"]);
    });
});

describe("the board's file", () => {
    it("a failed rename is alerted and the board keeps its new name", async () => {
        installFakeShell({
            rename_project_file: () => {
                throw "已存在同名文件: 东京.vistaloom";
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.projectName = "Trip";
        await flow.commitBoardName("东京");
        expect(flow.alerts).toEqual(["重命名失败：已存在同名文件: 东京.vistaloom"]);
        expect([flow.editor.projectName, flow.editor.projectFilePath]).toEqual(["东京", "/w/Trip.vistaloom"]);
    });

    it("renaming to the same name does nothing; without a file only the name changes", async () => {
        const shell = installFakeShell();
        const flow = await loadFlow();
        flow.editor.projectName = "Trip";
        await flow.commitBoardName("Trip");
        expect([flow.editor.history.length, statuses.length]).toEqual([0, 0]);
        await flow.commitBoardName("东京");
        expect(flow.editor.projectName).toBe("东京");
        expect(shell.calls).toEqual([]);
    });

    it("a file that cannot be shown says so in one sentence, with the reason once, for 5 seconds", async () => {
        installFakeShell({
            reveal_in_file_manager: () => {
                throw "无法在文件管理器中显示: 没有文件管理器";
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        await flow.revealBoardFile();
        const toast = document.getElementById("appToast");
        expect(toast?.textContent).toBe("无法在文件管理器中显示：没有文件管理器");
        vi.advanceTimersByTime(4999);
        expect(toast?.classList.contains("is-visible")).toBe(true);
        vi.advanceTimersByTime(1);
        expect(toast?.classList.contains("is-visible")).toBe(false);
    });
});
