// @vitest-environment happy-dom
// Saves overtaken by edits, dialogs and deletions: the paths on which a board could lose a change
// or a picture's content.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type * as ThumbnailModule from "../render/thumbnail";
import type { BoardSnapshot } from "../board/types";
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
    },
    setStatusTooltip: () => {},
}));

async function loadFlow() {
    vi.resetModules();
    // Lets a test hold a snapshot while it waits for its pictures, as a slow decode does.
    const pictureWaits: Array<Promise<void>> = [];
    vi.doMock("../render/thumbnail", async (original) => ({
        ...(await original<typeof ThumbnailModule>()),
        waitForThumbnailPictures: () => pictureWaits.shift() ?? Promise.resolve(),
    }));
    const lifecycle = await import("./saving");
    const home = await import("../home/home");
    const workspace = await import("../home/workspace");
    const { editor } = await import("../board/state");
    const store = await useMemoryStore();
    const alerts = recordAlerts();
    return { ...lifecycle, ...home, ...workspace, editor, store, alerts, pictureWaits };
}

type Flow = Awaited<ReturnType<typeof loadFlow>>;

function sent(shell: ReturnType<typeof installFakeShell>, command = "save_project_to_path"): BoardSnapshot[] {
    return shell.named(command).map((call) => call.args.snapshot as BoardSnapshot);
}

/** Takes a picture's node off the board (its asset record stays, as after a delete or a cut). */
function removeNode(flow: Flow, assetId: string) {
    const index = flow.editor.nodes.findIndex((node) => node.assetId === assetId);
    const [node] = flow.editor.nodes.splice(index, 1);
    return () => {
        if (node) {
            flow.editor.nodes.push(node);
        }
    };
}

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

describe("which contents a write leaves out", () => {
    it("a picture removed, saved slowly and brought back reaches every later file with its content", async () => {
        const firstWrite = deferred();
        const files = new Map<string, Set<string>>();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    await firstWrite.promise;
                }
                // What the file holds afterwards: the contents sent, plus those taken over.
                const snapshot = args.snapshot as BoardSnapshot;
                const before = files.get(String(args.path)) ?? new Set();
                const after = new Set<string>();
                for (const [id, record] of Object.entries(snapshot.assets)) {
                    if (record.dataUrl || before.has(id)) {
                        after.add(id);
                    }
                }
                files.set(String(args.path), after);
                return fileAnswer(String(args.path));
            },
        });
        const flow = await loadFlow();
        const path = "/w/Trip.vistaloom";
        addPictureTo(flow.editor, "asset_a");
        flow.editor.projectFilePath = path;
        flow.editor.persistedAssetIds = new Set(["asset_a"]);
        files.set(path, new Set(["asset_a"]));

        const putBack = removeNode(flow, "asset_a");
        const first = flow.saveToProjectFile();
        await vi.advanceTimersByTimeAsync(0);
        putBack();
        const second = flow.saveToProjectFile();
        await vi.advanceTimersByTimeAsync(0);
        firstWrite.resolve(null);
        await Promise.all([first, second]);
        await flow.saveToProjectFile();

        const [withoutPicture, restored, later] = sent(shell);
        expect(Object.keys(withoutPicture?.assets ?? {})).toEqual([]);
        expect(restored?.assets.asset_a?.dataUrl).toBe("data:image/png;base64,asset_a");
        // Now the file holds it again, so it may be left out.
        expect(later?.assets.asset_a?.dataUrl).toBeUndefined();
        expect(files.get(path)).toEqual(new Set(["asset_a"]));
    });

    it("a failed write makes the next one send every content again", async () => {
        const shell = installFakeShell({
            save_project_to_path: (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    throw "写入中断";
                }
                return fileAnswer(String(args.path));
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.persistedAssetIds = new Set(["asset_a"]);

        await flow.saveToProjectFile();
        await flow.saveToProjectFile();
        const [failed, retried] = sent(shell);
        expect(failed?.assets.asset_a?.dataUrl).toBeUndefined();
        expect(retried?.assets.asset_a?.dataUrl).toBe("data:image/png;base64,asset_a");
    });

    it("save-as whose snapshot waits while a write ends does not bring back a stale record", async () => {
        const firstWrite = deferred();
        const slowPictures = deferred<void>();
        const shell = installFakeShell({
            save_project_to_path: async (args) => {
                if (shell.named("save_project_to_path").length === 1) {
                    await firstWrite.promise;
                }
                return fileAnswer(String(args.path));
            },
            save_project_file: () => null,
        });
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.editor.persistedAssetIds = new Set(["asset_a"]);

        const putBack = removeNode(flow, "asset_a");
        const write = flow.saveToProjectFile();
        await vi.advanceTimersByTimeAsync(0);
        flow.pictureWaits.push(slowPictures.promise);
        const saveAs = flow.saveShortcut(true);
        await vi.advanceTimersByTimeAsync(0);
        firstWrite.resolve(null);
        await write;
        slowPictures.resolve();
        await saveAs;
        putBack();
        await flow.saveToProjectFile();

        // The file no longer holds the picture: the write after the undo must carry it.
        expect(sent(shell).at(-1)?.assets.asset_a?.dataUrl).toBe("data:image/png;base64,asset_a");
    });
});

describe("the browser preview's writes", () => {
    it("an older save that waited for its pictures never overwrites a newer one", async () => {
        const slowPictures = deferred<void>();
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        addPictureTo(flow.editor, "asset_b");

        flow.pictureWaits.push(slowPictures.promise);
        const older = flow.autoSave();
        removeNode(flow, "asset_b");
        const newer = flow.autoSave();
        await vi.advanceTimersByTimeAsync(0);
        slowPictures.resolve();
        await Promise.all([older, newer]);

        const stored = flow.store.document as BoardSnapshot;
        expect(stored.nodes.map((node) => node.assetId)).toEqual(["asset_a"]);
    });

    it.each([
        { name: "a change report", run: (flow: Flow) => flow.autoSave() },
        { name: "Ctrl+S", run: (flow: Flow) => flow.saveShortcut(false) },
    ])("a store that refuses the write ends in 失败 after $name", async ({ run }) => {
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadFlow();
        flow.store.writeLocalDocument = () => Promise.reject(new Error("QuotaExceededError"));
        flow.editor.dirty = true;
        await run(flow).catch(() => {});
        expect(statuses.at(-1)).toEqual(["失败", "本地保存失败：QuotaExceededError"]);
        expect(flow.editor.dirty).toBe(true);
    });
});

describe("a board without a file", () => {
    it("is written into a workspace chosen while it waits for Ctrl+S", async () => {
        const shell = installFakeShell({
            select_workspace_folder: () => "/home/mei/情绪板",
            create_workspace_project: () => fileAnswer("/home/mei/情绪板/未命名情绪板.vistaloom"),
            save_project_to_path: (args) => fileAnswer(String(args.path)),
            list_workspace_projects: () => [],
        });
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        flow.markChanged();
        await vi.advanceTimersByTimeAsync(450);
        expect(statuses.at(-1)?.[0]).toBe("待保存");

        await flow.chooseWorkspace();
        const [created] = sent(shell, "create_workspace_project");
        expect(created?.assets.asset_a?.dataUrl).toBe("data:image/png;base64,asset_a");
        expect(flow.editor.projectFilePath).toBe("/home/mei/情绪板/未命名情绪板.vistaloom");
        expect(flow.editor.dirty).toBe(false);
    });

    it("is created in the workspace before a template replaces it", async () => {
        const shell = installFakeShell({
            create_workspace_project: (args) =>
                fileAnswer(`/w/${String((args.snapshot as BoardSnapshot).nodes.length)}.vistaloom`),
            save_project_to_path: (args) => fileAnswer(String(args.path)),
            list_workspace_projects: () => [],
        });
        const flow = await loadFlow();
        flow.editor.workspacePath = "/w";
        addPictureTo(flow.editor, "asset_a");
        flow.editor.dirty = true;

        await flow.newBoardFromTemplate("blank");
        const created = sent(shell, "create_workspace_project");
        // First the board that was open (one picture), then the new blank one.
        expect(created.map((snapshot) => snapshot.nodes.length)).toEqual([1, 0]);
        expect(flow.editor.nodes).toEqual([]);
    });

    it.each([
        { choice: "confirmAlt", replaced: true, dialogs: 0 },
        { choice: "confirmCancel", replaced: false, dialogs: 0 },
        { choice: "confirmOk", replaced: true, dialogs: 1 },
    ])("without a workspace asks before a template replaces it ($choice)", async (row) => {
        const shell = installFakeShell({ save_project_file: () => fileAnswer("/home/mei/旅行.vistaloom") });
        const flow = await loadFlow();
        addPictureTo(flow.editor, "asset_a");
        flow.editor.dirty = true;

        const replacing = flow.newBoardFromTemplate("blank");
        await vi.advanceTimersByTimeAsync(0);
        expect(document.getElementById("confirmTitle")?.textContent).toBe("关闭前保存这张情绪板？");
        document.getElementById(row.choice)?.click();
        await replacing;

        expect(shell.named("save_project_file")).toHaveLength(row.dialogs);
        expect(flow.editor.nodes.length).toBe(row.replaced ? 0 : 1);
    });
});

describe("deleting the open board's file", () => {
    it("waits for the write in flight, and no later save brings the file back", async () => {
        const write = deferred();
        const order: string[] = [];
        const shell = installFakeShell({
            save_project_to_path: async () => {
                order.push("write starts");
                await write.promise;
                order.push("write ends");
                return fileAnswer("/w/Trip.vistaloom");
            },
            delete_project_file: () => {
                order.push("delete");
                return null;
            },
            create_workspace_project: () => fileAnswer("/w/Trip 2.vistaloom"),
            list_workspace_projects: () => [],
        });
        const flow = await loadFlow();
        flow.editor.workspacePath = "/w";
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        const inFlight = flow.saveToProjectFile();
        await vi.advanceTimersByTimeAsync(0);
        flow.markChanged();

        const deleting = flow.deleteBoard({ path: "/w/Trip.vistaloom", name: "Trip" });
        await vi.advanceTimersByTimeAsync(0);
        document.getElementById("confirmOk")?.click();
        await vi.advanceTimersByTimeAsync(0);
        write.resolve(null);
        await Promise.all([inFlight, deleting]);
        await vi.advanceTimersByTimeAsync(10_000);
        flow.saveBeforeLeaving();
        await vi.advanceTimersByTimeAsync(10_000);

        expect(order).toEqual(["write starts", "write ends", "delete"]);
        expect(shell.commands().filter((command) => command !== "list_workspace_projects")).toEqual([
            "save_project_to_path",
            "delete_project_file",
        ]);
        expect(flow.editor.projectFilePath).toBeNull();
    });

    it("a refused deletion gives the board its file back", async () => {
        const shell = installFakeShell({
            delete_project_file: () => {
                throw "无法删除: 权限不足";
            },
            save_project_to_path: (args) => fileAnswer(String(args.path)),
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadFlow();
        flow.editor.projectFilePath = "/w/Trip.vistaloom";
        flow.markChanged();

        const deleting = flow.deleteBoard({ path: "/w/Trip.vistaloom", name: "Trip" });
        await vi.advanceTimersByTimeAsync(0);
        document.getElementById("confirmOk")?.click();
        await deleting;
        expect(flow.editor.projectFilePath).toBe("/w/Trip.vistaloom");
        expect(flow.editor.dirty).toBe(true);
        flow.markChanged();
        await vi.advanceTimersByTimeAsync(1200);
        expect(shell.commands()).toEqual(["delete_project_file", "save_project_to_path"]);
    });
});
