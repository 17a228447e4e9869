// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AssetRecord } from "../board/types";
import {
    deferred,
    installFakeShell,
    loadPageMarkup,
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

async function loadBoot() {
    vi.resetModules();
    const boot = await import("./boot");
    const keys = await import("../commands/keymap");
    const { editor } = await import("../board/state");
    const store = await useMemoryStore();
    return { ...boot, ...keys, editor, store };
}

const picture = (id: string, content = true): AssetRecord => ({
    id,
    kind: "image",
    name: `${id}.png`,
    ...(content ? { dataUrl: `data:image/png;base64,${id}` } : {}),
});

const imageOf = (assetId: string) => ({
    id: `image_${assetId}`,
    type: "image",
    x: 0,
    y: 0,
    width: 9,
    height: 9,
    assetId,
});

beforeEach(() => {
    statuses.length = 0;
    localStorage.clear();
    loadPageMarkup();
});

afterEach(() => {
    removeFakeShell();
});

describe("restoring the browser preview's board", () => {
    it("merges the stored assets with the document's, stored ones first, and keeps only those in use", async () => {
        const flow = await loadBoot();
        const stored = { asset_kept: picture("asset_kept"), asset_unused: picture("asset_unused") };
        await flow.restoreLocalBoard(
            {
                name: "旅行",
                viewport: { x: 5, y: 6, zoom: 1.5 },
                artboards: [],
                nodes: [imageOf("asset_kept"), imageOf("asset_only_in_document")],
                assets: {
                    asset_kept: picture("asset_kept", false),
                    asset_only_in_document: picture("asset_only_in_document"),
                    asset_dropped: picture("asset_dropped"),
                },
            },
            stored,
        );
        expect([...flow.editor.assets.entries()].map(([id, record]) => [id, record.dataUrl])).toEqual([
            ["asset_kept", "data:image/png;base64,asset_kept"],
            ["asset_only_in_document", "data:image/png;base64,asset_only_in_document"],
        ]);
        // The content that only the document carried is stored now, and the board counts as changed.
        expect(Object.keys(flow.store.assets)).toEqual(["asset_only_in_document"]);
        expect(statuses).toEqual([["保存中", "正在保存更改"]]);
        expect([flow.editor.projectName, flow.editor.viewport, flow.editor.projectFilePath]).toEqual([
            "旅行",
            { x: 5, y: 6, zoom: 1.5 },
            null,
        ]);
    });

    it.each([
        {
            name: "a board in today's form is not changed",
            document: { artboards: [{ id: "a", x: 0, y: 0, width: 10, height: 10 }], nodes: [] },
            changed: false,
        },
        {
            name: "artboards read from among the nodes make it changed",
            document: { nodes: [{ id: "a", type: "artboard", x: 0, y: 0, width: 10, height: 10 }] },
            changed: true,
        },
    ])("$name", async ({ document, changed }) => {
        const flow = await loadBoot();
        await flow.restoreLocalBoard(document, {});
        expect(statuses.length > 0).toBe(changed);
    });

    it("keeps a file card's asset record that the document holds without content", async () => {
        const flow = await loadBoot();
        const brief = {
            id: "asset_doc",
            kind: "document",
            name: "brief.pdf",
            fileSize: 2048,
            mimeType: "application/pdf",
        };
        const card = {
            id: "doc_1",
            type: "document",
            x: 0,
            y: 0,
            width: 164,
            height: 204,
            assetId: "asset_doc",
        };
        await flow.restoreLocalBoard({ artboards: [], nodes: [card], assets: { asset_doc: brief } }, {});
        expect(flow.editor.assets.get("asset_doc")).toEqual(brief);
        // Nothing to move to the assets store, so the board is not changed by reading it.
        expect(flow.store.assets).toEqual({});
        expect(statuses).toEqual([]);
    });

    it("without a stored document the editor keeps the stored asset records", async () => {
        const flow = await loadBoot();
        await flow.restoreLocalBoard(undefined, { asset_a: picture("asset_a") });
        expect([...flow.editor.assets.keys()]).toEqual(["asset_a"]);
        expect(flow.editor.projectName).toBe("未命名情绪板");
    });

    const frame = { id: "ab", type: "artboard", name: "Moodboard 01", x: 0, y: 0, width: 1200, height: 675 };
    const hint = { id: "t", type: "text", text: "把参考图拖进来", x: 40, y: 40, width: 420, height: 80 };
    it.each([
        { name: "frame and hint among the nodes", nodes: [frame, hint], starter: true },
        { name: "the hint node and the frame in the list", nodes: [hint], artboards: [frame], starter: true },
        { name: "another text", nodes: [frame, { ...hint, text: "我的字" }], starter: false },
        { name: "a third node", nodes: [frame, hint, imageOf("a")], starter: false },
        { name: "another frame name", nodes: [{ ...frame, name: "封面" }, hint], starter: false },
    ])("the old starter board: $name → $starter", async ({ nodes, artboards, starter }) => {
        const flow = await loadBoot();
        expect(flow.isOldStarterBoard([...nodes, ...(artboards ?? [])])).toBe(starter);
    });
});

describe("the boot in the browser preview", () => {
    it("draws the home view even when a recent entry is malformed", async () => {
        localStorage.setItem(
            "vistaloom.recent",
            JSON.stringify([{ path: "/a/旅行.vistaloom", name: 7, lastOpenedAt: "昨天", thumbnail: 42 }]),
        );
        const flow = await loadBoot();
        await flow.bootEditor();
        expect(document.documentElement.dataset.boot).toBe("ready");
        expect(document.querySelector(".recent-card-name")?.textContent).toBe("旅行");
    });

    it("ends in the home view with the stored board, or in 失败 when the store cannot be read", async () => {
        const flow = await loadBoot();
        flow.store.document = { name: "上次的板", artboards: [], nodes: [] };
        await flow.bootEditor();
        expect([document.documentElement.dataset.boot, flow.editor.view, flow.editor.projectName]).toEqual([
            "ready",
            "home",
            "上次的板",
        ]);

        const broken = await loadBoot();
        broken.store.readLocalDocument = () => Promise.reject(new Error("IndexedDB is not available"));
        vi.spyOn(console, "error").mockImplementation(() => {});
        await broken.bootEditor();
        expect(document.documentElement.dataset.boot).toBe("failed");
        expect(statuses.at(-1)).toEqual(["失败", "加载失败"]);
    });
});

describe("the key map", () => {
    function key(init: KeyboardEventInit, target: EventTarget = document.body): KeyboardEvent {
        const event = new KeyboardEvent("keydown", { bubbles: true, cancelable: true, ...init });
        Object.defineProperty(event, "target", { value: target });
        return event;
    }

    it.each([
        { name: "Ctrl+S on the board", view: "canvas", init: { key: "s", ctrlKey: true }, handled: true },
        {
            name: "Cmd+Shift+S on the board",
            view: "canvas",
            init: { key: "S", metaKey: true, shiftKey: true },
            handled: true,
        },
        { name: "Ctrl+\\ on the board", view: "canvas", init: { key: "\\", ctrlKey: true }, handled: true },
        { name: "Ctrl+S at home", view: "home", init: { key: "s", ctrlKey: true }, handled: false },
        { name: "Ctrl+O at home", view: "home", init: { key: "o", ctrlKey: true }, handled: true },
        // S alone chooses the shape tool instead of saving, and leaves the key to the page.
        { name: "S alone", view: "canvas", init: { key: "s" }, handled: true, prevented: false },
        { name: "D alone", view: "canvas", init: { key: "d" }, handled: false },
        {
            name: "AltGr (Ctrl+Alt) typing a backslash",
            view: "canvas",
            init: { key: "\\", ctrlKey: true, altKey: true },
            handled: false,
        },
    ] as Array<{
        name: string;
        view: string;
        init: KeyboardEventInit;
        handled: boolean;
        prevented?: boolean;
    }>)("$name: handled $handled", async ({ view, init, handled, prevented }) => {
        const flow = await loadBoot();
        vi.stubGlobal("alert", () => {});
        flow.editor.view = view as "home" | "canvas";
        const event = key(init);
        expect(flow.onKeyDown(event)).toBe(handled);
        expect(event.defaultPrevented).toBe(prevented ?? handled);
    });

    it("leaves typing in a field alone", async () => {
        const flow = await loadBoot();
        flow.editor.view = "canvas";
        for (const field of [document.createElement("input"), document.createElement("textarea")]) {
            expect(flow.onKeyDown(key({ key: "s", ctrlKey: true }, field))).toBe(false);
        }
        const editable = document.createElement("div");
        editable.setAttribute("contenteditable", "true");
        expect(flow.onKeyDown(key({ key: "s", ctrlKey: true }, editable))).toBe(false);
    });
});

describe("a board opened at launch", () => {
    const launched = { name: "带着启动的板", artboards: [], nodes: [] };

    it.each([
        { name: "before the workspace is granted again stays on screen", openFirst: true },
        { name: "after the boot replaces the home view", openFirst: false },
    ])("$name", async ({ openFirst }) => {
        const grant = deferred<boolean>();
        const opened = deferred<unknown>();
        installFakeShell({
            desktop_capabilities: () => ({ project_format: "com.vistaloom.board" }),
            take_pending_open_paths: () => ["/w/launch.vistaloom"],
            restore_workspace_folder: () => grant.promise,
            open_project_at_path: () => opened.promise,
            list_workspace_projects: () => [],
        });
        const flow = await loadBoot();
        localStorage.setItem("vistaloom.workspacePath", "/w");
        const views: string[] = [];
        const root = document.getElementById("app")!;
        new MutationObserver(() => views.push(root.dataset.view ?? "")).observe(root, {
            attributeFilter: ["data-view"],
        });
        const booted = flow.bootEditor();
        const answer = { path: "/w/launch.vistaloom", name: "launch", snapshot: launched };
        if (openFirst) {
            opened.resolve(answer);
            await vi.waitFor(() => expect(flow.editor.projectFilePath).toBe("/w/launch.vistaloom"));
            grant.resolve(true);
            await booted;
        } else {
            grant.resolve(true);
            await booted;
            opened.resolve(answer);
            await vi.waitFor(() => expect(flow.editor.projectFilePath).toBe("/w/launch.vistaloom"));
        }
        await vi.waitFor(() => expect(views.at(-1)).toBe("canvas"));
        expect([flow.editor.view, flow.editor.projectName]).toEqual(["canvas", "带着启动的板"]);
        expect(views).toEqual(openFirst ? ["canvas"] : ["home", "canvas"]);
        expect(document.documentElement.dataset.boot).toBe("ready");
    });
});

describe("the boot with the shell", () => {
    it.each([
        { name: "granted again", answer: () => true, needsAuthorization: false },
        { name: "refused", answer: () => false, needsAuthorization: true },
        {
            name: "failing",
            answer: () => {
                throw "文件夹授权状态不可用";
            },
            needsAuthorization: true,
        },
    ])("asks for the remembered workspace first: $name", async ({ answer, needsAuthorization }) => {
        localStorage.setItem("vistaloom.workspacePath", "/w");
        const shell = installFakeShell({
            desktop_capabilities: () => ({ project_format: "com.vistaloom.board" }),
            take_pending_open_paths: () => [],
            restore_workspace_folder: answer,
            // As the shell does: listing a folder that was not granted again is refused.
            list_workspace_projects: () => {
                if (!needsAuthorization) {
                    return [];
                }
                throw 'AUTH_REQUIRED: 需要先通过"设置工作空间"重新授权这个文件夹';
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await loadBoot();
        flow.store.document = { name: "浏览器里的板", nodes: [] };
        await flow.bootEditor();

        await vi.waitFor(() => expect(shell.named("list_workspace_projects")).toHaveLength(1));
        expect(shell.commands().slice(0, 2)).toEqual(["desktop_capabilities", "restore_workspace_folder"]);
        expect(shell.named("restore_workspace_folder").map((call) => call.args)).toEqual([{ path: "/w" }]);
        await vi.waitFor(() =>
            expect(
                document.getElementById("homeWorkspacePath")?.textContent?.startsWith("工作区需要重新授权"),
            ).toBe(needsAuthorization),
        );
        expect(flow.editor.workspaceNeedsAuthorization).toBe(needsAuthorization);
        // A board the browser preview kept is emptied away, never loaded.
        expect(flow.store.clears).toBe(1);
        expect(flow.editor.projectName).toBe("未命名情绪板");
        expect(document.documentElement.dataset.boot).toBe("ready");
    });
});
