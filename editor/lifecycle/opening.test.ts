// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AssetRecord } from "../board/types";
import type * as ThumbnailModule from "../render/thumbnail";
import {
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

const REFUSAL = 'AUTH_REQUIRED: 需要先通过"打开项目"或"设置工作空间"重新授权这个文件';

async function loadOpening() {
    vi.resetModules();
    const opening = await import("./opening");
    const recent = await import("../home/recent");
    const { editor } = await import("../board/state");
    const store = await useMemoryStore();
    const alerts = recordAlerts();
    return { ...opening, ...recent, editor, store, alerts };
}

function board(name: string | undefined, workspacePath = "") {
    return {
        format: "com.vistaloom.board",
        ...(name === undefined ? {} : { name }),
        workspacePath,
        artboards: [{ id: "artboard_1", name: "封面", x: 0, y: 0, width: 1200, height: 675 }],
        nodes: [],
        assets: {},
    };
}

beforeEach(() => {
    statuses.length = 0;
    localStorage.clear();
    loadPageMarkup();
    vi.spyOn(console, "error").mockImplementation(() => {});
});

afterEach(() => {
    removeFakeShell();
});

describe("the open dialog", () => {
    it("imports a board from outside the workspace; the picked file is not the board's file", async () => {
        const shell = installFakeShell({
            open_project_file: () => ({
                path: "/elsewhere/Trip.vistaloom",
                name: "Trip",
                snapshot: board("Trip"),
            }),
            import_project_to_workspace: () => ({
                path: "/w/Trip 2.vistaloom",
                name: "Trip 2",
                snapshot: board("Trip"),
            }),
            list_workspace_projects: () => [],
        });
        const flow = await loadOpening();
        flow.editor.workspacePath = "/w/";
        await flow.openProjectDialog();

        expect(shell.calls.map((call) => [call.command, call.args])).toEqual([
            ["open_project_file", { byReference: true, startFolders: ["/w/"] }],
            [
                "import_project_to_workspace",
                { workspacePath: "/w/", sourcePath: "/elsewhere/Trip.vistaloom" },
            ],
            ["list_workspace_projects", { path: "/w/" }],
        ]);
        expect(flow.editor.projectFilePath).toBe("/w/Trip 2.vistaloom");
        expect(statuses).toEqual([
            ["打开中", "等待打开情绪板"],
            ["打开中", "正在打开情绪板"],
            ["已导入", "已导入"],
        ]);
        expect(flow.editor.view).toBe("canvas");
        expect(flow.recentList().map((entry) => [entry.path, entry.name])).toEqual([
            ["/w/Trip 2.vistaloom", "Trip 2"],
        ]);
        expect(flow.store.clears).toBe(1);
    });

    it.each([
        {
            name: "a board inside the workspace opens where it is",
            answer: () => ({ path: "/w/sub/Trip.vistaloom", name: "Trip", snapshot: board("Trip") }),
            file: "/w/sub/Trip.vistaloom",
            last: ["已打开", "已打开"],
            alerts: [],
        },
        {
            name: "a cancelled dialog keeps the board",
            answer: () => null,
            file: "/w/before.vistaloom",
            last: ["已保存", "已自动保存"],
            alerts: [],
        },
        {
            name: "a failure is shown and alerted",
            answer: () => {
                throw "项目文件超过 500 MB 上限";
            },
            file: "/w/before.vistaloom",
            last: ["失败", "打开失败"],
            alerts: ["打开失败: 项目文件超过 500 MB 上限"],
        },
    ])("$name", async ({ answer, file, last, alerts }) => {
        const shell = installFakeShell({ open_project_file: answer });
        const flow = await loadOpening();
        flow.editor.workspacePath = "/w";
        flow.editor.projectFilePath = "/w/before.vistaloom";
        await flow.openProjectDialog();
        expect(shell.commands()).toEqual(["open_project_file"]);
        expect(flow.editor.projectFilePath).toBe(file);
        expect(statuses.at(-1)).toEqual(last);
        expect(flow.alerts).toEqual(alerts);
    });

    it("in the browser preview only says that the desktop version opens files", async () => {
        const flow = await loadOpening();
        await flow.openProjectDialog();
        expect(flow.alerts).toEqual(["桌面版才能打开本地 .vistaloom 文件"]);
        expect(statuses).toEqual([]);
    });
});

describe("opening a board", () => {
    it.each([
        {
            name: "the snapshot's own",
            snapshotName: "快照里的名字",
            answerName: "文件名",
            expected: "快照里的名字",
        },
        { name: "the answer's", snapshotName: "", answerName: "文件名", expected: "文件名" },
        { name: "the file's", snapshotName: undefined, answerName: "", expected: "晚霞" },
    ])("takes $name name", async ({ snapshotName, answerName, expected }) => {
        installFakeShell({
            open_project_at_path: (args) => ({
                path: args.path,
                name: answerName,
                snapshot: board(snapshotName),
            }),
        });
        const flow = await loadOpening();
        expect(await flow.openProjectPath("/b/晚霞.vistaloom")).toBe(true);
        expect(flow.editor.projectName).toBe(expected);
        expect(flow.editor.dirty).toBe(false);
    });

    it.each([
        { name: "an empty path", path: "", shell: true },
        { name: "a path that is not a board", path: "/b/notes.txt", shell: true },
        { name: "no shell", path: "/b/a.vistaloom", shell: false },
    ])("by path answers false for $name and asks nothing", async ({ path, shell: withShell }) => {
        const shell = withShell ? installFakeShell() : null;
        const flow = await loadOpening();
        expect(await flow.openProjectPath(path)).toBe(false);
        expect(shell?.calls ?? []).toEqual([]);
        expect(statuses).toEqual([]);
    });

    const DRAWN = "data:image/jpeg;base64,drawn";
    it.each([
        {
            name: "the thumbnail its file carries",
            stored: "data:image/jpeg;base64,saved",
            listed: "data:image/jpeg;base64,saved",
        },
        { name: "a drawn one when the file has none", stored: null, listed: DRAWN },
        { name: "a drawn one for an empty thumbnail", stored: "", listed: DRAWN },
        { name: "a drawn one for a thumbnail that is no text", stored: 42, listed: DRAWN },
    ])("lists the opened board with $name", async ({ stored, listed }) => {
        installFakeShell({
            open_project_at_path: (args) => ({
                path: args.path,
                name: "a",
                snapshot: { ...board("a"), thumbnail: stored },
            }),
        });
        vi.doMock("../render/thumbnail", async (original) => ({
            ...(await original<typeof ThumbnailModule>()),
            boardThumbnail: () => DRAWN,
        }));
        const flow = await loadOpening();
        vi.doUnmock("../render/thumbnail");
        await flow.openRecentProject("/b/a.vistaloom");
        expect(flow.recentList().map((entry) => [entry.path, entry.thumbnail])).toEqual([
            ["/b/a.vistaloom", listed],
        ]);
    });
});

describe("opening a board while a text is typed", () => {
    it("ends the edit on the board it was typed on, so the board opened next has no text open", async () => {
        const text = { id: "text_1", type: "text", x: 0, y: 0, width: 420, height: 80, text: "旧的" };
        installFakeShell({
            open_project_at_path: (args) => ({
                path: args.path,
                name: "a",
                snapshot: { ...board("a"), nodes: [text] },
            }),
            save_project_to_path: (args) => ({ path: args.path, name: "a" }),
        });
        const flow = await loadOpening();
        const edit = await import("../text_shapes/text_edit");
        edit.installTextEditor();
        await flow.openProjectPath("/b/a.vistaloom");
        edit.startTextEdit("text_1");
        const field = edit.textEditorField()!;
        field.value = "新的";
        field.dispatchEvent(new InputEvent("input"));

        // The same file opened again from outside, while its text box is open.
        await flow.openProjectPath("/b/a.vistaloom");
        expect([flow.editor.editingTextId, field.hidden]).toEqual([null, true]);
        field.dispatchEvent(new FocusEvent("blur"));
        expect(flow.editor.history).toEqual([]);
    });
});

describe("the workspace a board names", () => {
    const FOLDER_REFUSAL = 'AUTH_REQUIRED: 需要先通过"设置工作空间"重新授权这个文件夹';
    it.each([
        {
            name: "is taken when none is set and the user chose it before (the shell grants it again)",
            current: "",
            grant: () => true,
            answer: null,
            taken: true,
        },
        {
            name: "is not taken when the folder is missing here",
            current: "",
            grant: () => false,
            answer: null,
            taken: false,
        },
        {
            name: "is not taken when the shell fails to check it",
            current: "",
            grant: () => {
                throw "文件夹授权状态不可用";
            },
            answer: null,
            taken: false,
        },
        {
            name: "is not taken when the user declines",
            current: "",
            grant: () => {
                throw FOLDER_REFUSAL;
            },
            answer: "confirmCancel",
            taken: false,
        },
        {
            name: "is chosen in the folder dialog when the user agrees",
            current: "",
            grant: () => {
                throw FOLDER_REFUSAL;
            },
            answer: "confirmOk",
            taken: true,
        },
        {
            name: "never replaces the workspace set here",
            current: "/mine",
            grant: () => true,
            answer: null,
            taken: false,
        },
    ])("$name", async ({ current, grant, answer, taken }) => {
        const shell = installFakeShell({
            open_project_at_path: (args) => ({ path: args.path, name: "a", snapshot: board("a", "/theirs") }),
            restore_workspace_folder: grant,
            select_workspace_folder: () => "/theirs",
        });
        const flow = await loadOpening();
        flow.editor.workspacePath = current;
        const opened = flow.openRecentProject("/b/a.vistaloom");
        const dialog = document.getElementById("confirmDialog")!;
        if (answer) {
            await vi.waitFor(() => expect(dialog.hidden).toBe(false));
            // The question names the folder.
            expect(document.getElementById("confirmMessage")!.textContent).toContain("“/theirs”");
            document.getElementById(answer)!.click();
        }
        await opened;

        expect(dialog.hidden).toBe(true);
        expect(flow.editor.projectFilePath).toBe("/b/a.vistaloom");
        expect(shell.named("restore_workspace_folder").map((call) => call.args)).toEqual(
            current ? [] : [{ path: "/theirs" }],
        );
        // Only the folder dialog grants a folder the shell does not remember; it offers the board's.
        expect(shell.named("select_workspace_folder").map((call) => call.args)).toEqual(
            answer === "confirmOk" ? [{ startFolders: ["/b"], path: "/theirs" }] : [],
        );
        const workspace = taken ? "/theirs" : current;
        expect(flow.editor.workspacePath).toBe(workspace);
        expect(localStorage.getItem("vistaloom.workspacePath")).toBe(taken ? "/theirs" : null);
        expect(flow.editor.view).toBe("canvas");
    });

    it("in the browser preview is taken by name only when none is set", async () => {
        const flow = await loadOpening();
        const answer = { path: "/b/a.vistaloom", snapshot: board("a", "/theirs") };
        flow.editor.workspacePath = "/mine";
        await flow.applyOpenedProject(answer, null, "已打开");
        expect(flow.editor.workspacePath).toBe("/mine");

        flow.editor.workspacePath = "";
        await flow.applyOpenedProject(answer, null, "已打开");
        expect(flow.editor.workspacePath).toBe("/theirs");
    });
});

describe("opening a recent card", () => {
    it.each([
        {
            name: "a missing file leaves the recent list",
            failure: "找不到文件: /b/a.vistaloom",
            kept: false,
            status: ["失败", "打开失败"],
        },
        { name: "a refusal keeps it", failure: REFUSAL, kept: true, status: ["需授权", "需要重新授权"] },
    ])("$name", async ({ failure, kept, status }) => {
        installFakeShell({
            open_project_at_path: () => {
                throw failure;
            },
        });
        const flow = await loadOpening();
        flow.addRecent("/b/a.vistaloom", "a", null);
        await flow.openRecentProject("/b/a.vistaloom");
        expect(flow.recentList().length).toBe(kept ? 1 : 0);
        expect(statuses.at(-1)).toEqual(status);
        expect(flow.alerts).toEqual([`打开失败: ${failure}`]);
        expect(flow.editor.view).toBe("home");
    });

    it("opens a card outside the workspace where it is, without importing it", async () => {
        const shell = installFakeShell({
            open_project_at_path: (args) => ({ path: args.path, name: "a", snapshot: board("a") }),
        });
        const flow = await loadOpening();
        flow.editor.workspacePath = "/w";
        await flow.openRecentProject("/b/a.vistaloom");
        expect(shell.commands()).toEqual(["open_project_at_path"]);
        expect(flow.editor.projectFilePath).toBe("/b/a.vistaloom");
    });
});

describe("a board opened by reference", () => {
    it("leaves picture contents with the shell, takes a file card's content at once, and fetches pictures only for a save under a new name", async () => {
        const BASE = "http://127.0.0.1:9/secret/board/token/asset/";
        vi.stubGlobal("fetch", (url: string) => {
            const id = decodeURIComponent(url.slice(BASE.length).split("?")[0] ?? "");
            const body = id === "asset_doc" ? "PDF" : "PNG";
            // A file card whose file the board does not hold: the shell has nothing to serve.
            const found = url.startsWith(BASE) && id !== "asset_elsewhere";
            return Promise.resolve(new Response(found ? body : "", { status: found ? 200 : 404 }));
        });
        const picture = { id: "asset_pic", kind: "image", name: "p.png", mimeType: "image/png" };
        const file = { id: "asset_doc", kind: "document", name: "d.pdf", mimeType: "application/pdf" };
        const elsewhere = { id: "asset_elsewhere", kind: "document", name: "e.pdf", sourcePath: "/e.pdf" };
        const shell = installFakeShell({
            open_project_at_path: () => ({
                path: "/w/a.vistaloom",
                name: "a",
                assetBase: BASE,
                snapshot: {
                    ...board("a", "/w/"),
                    nodes: [
                        { id: "n1", type: "image", x: 0, y: 0, width: 10, height: 10, assetId: "asset_pic" },
                        {
                            id: "n2",
                            type: "document",
                            x: 0,
                            y: 0,
                            width: 10,
                            height: 10,
                            assetId: "asset_doc",
                        },
                        {
                            id: "n3",
                            type: "document",
                            x: 0,
                            y: 0,
                            width: 10,
                            height: 10,
                            assetId: "asset_elsewhere",
                        },
                    ],
                    assets: { asset_pic: picture, asset_doc: file, asset_elsewhere: elsewhere },
                },
            }),
            save_project_to_path: () => null,
            save_project_file: () => ({ path: "/elsewhere/b.vistaloom", name: "b", snapshot: null }),
        });
        const flow = await loadOpening();
        await flow.openRecentProject("/w/a.vistaloom");
        expect(shell.named("open_project_at_path")[0]?.args).toEqual({
            path: "/w/a.vistaloom",
            byReference: true,
        });
        expect(flow.editor.assetBase).toBe(BASE);
        expect(flow.editor.assets.get("asset_doc")?.dataUrl).toBe("data:application/pdf;base64,UERG");
        expect(flow.editor.assets.get("asset_pic")?.dataUrl).toBeUndefined();
        // The card whose file the board does not hold opens without content, and nothing is alerted.
        expect(flow.editor.assets.get("asset_elsewhere")?.dataUrl).toBeUndefined();
        expect(flow.alerts).toEqual([]);

        const saving = await import("./saving");
        await saving.saveToProjectFile();
        const saved = shell.named("save_project_to_path")[0]?.args.snapshot as {
            assets: Record<string, AssetRecord>;
        };
        // The file holds the picture: it is neither fetched nor sent.
        expect(saved.assets.asset_pic?.dataUrl).toBeUndefined();

        await saving.saveProjectToFile();
        const copy = shell.named("save_project_file")[0]?.args.snapshot as {
            assets: Record<string, AssetRecord>;
        };
        expect(copy.assets.asset_pic?.dataUrl).toBe("data:image/png;base64,UE5H");
        expect(copy.assets.asset_doc?.dataUrl).toBe("data:application/pdf;base64,UERG");
        expect(copy.assets.asset_elsewhere).toEqual(elsewhere);
        vi.unstubAllGlobals();
    }, 10_000);
});
