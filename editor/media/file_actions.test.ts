// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { AssetRecord, BoardNode } from "../board/types";
import { installFakeShell, loadPageMarkup, removeFakeShell } from "../page/test_support";

async function load() {
    vi.resetModules();
    const actions = await import("./file_actions");
    const { editor } = await import("../board/state");
    return { ...actions, editor };
}

const LIMIT = 32 * 1024 * 1024;
const card: BoardNode = {
    id: "document_a",
    type: "document",
    x: 100,
    y: 100,
    width: 164,
    height: 204,
    assetId: "asset_a",
    parentArtboardId: null,
};
const toast = () => document.getElementById("appToast")?.textContent ?? null;

beforeEach(() => {
    vi.useFakeTimers();
    loadPageMarkup();
    document.getElementById("appToast")?.remove();
});

afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
    vi.restoreAllMocks();
});

describe("the file actions bar", () => {
    it.each([
        {
            name: "a local file",
            asset: { id: "a", sourcePath: "/home/mei/a.pdf", fileSize: LIMIT * 4 },
            can: true,
        },
        {
            name: "inline content at the limit",
            asset: { id: "a", dataUrl: "data:,x", fileSize: LIMIT },
            can: true,
        },
        {
            name: "inline content over the limit",
            asset: { id: "a", dataUrl: "data:,x", fileSize: LIMIT + 1 },
            can: false,
        },
        { name: "neither", asset: { id: "a", name: "a.pdf" }, can: false },
    ])("is offered for $name: $can", async ({ asset, can }) => {
        const flow = await load();
        flow.editor.nodes = [card];
        flow.editor.assets = new Map([["asset_a", asset]]);
        flow.editor.selectedIds = new Set([card.id]);
        expect(flow.canActOnAsset(asset as AssetRecord)).toBe(can);
        flow.showFileActions(card);
        expect(document.getElementById("fileActions")?.hidden).toBe(!can);
    });

    it("sits below its card, and goes when the card is no longer selected", async () => {
        const flow = await load();
        flow.editor.nodes = [card];
        flow.editor.assets = new Map([["asset_a", { id: "asset_a", sourcePath: "/a.pdf" }]]);
        flow.editor.selectedIds = new Set([card.id]);
        flow.editor.viewport = { x: 0, y: 0, zoom: 1 };
        flow.showFileActions(card);
        const bar = document.getElementById("fileActions");
        expect([bar?.style.top, bar?.style.visibility]).toEqual([`${100 + 204 + 10}px`, "visible"]);
        flow.editor.selectedIds = new Set();
        flow.placeFileActions();
        expect(bar?.hidden).toBe(true);
    });
});

describe("opening and saving a card's file", () => {
    const local: AssetRecord = { id: "a", name: "报告.pdf", sourcePath: "/home/mei/报告.pdf" };

    it.each([
        { run: "openAsset" as const, text: "浏览器预览不能打开本地路径，请用桌面版。" },
        { run: "saveAssetCopy" as const, text: "浏览器预览不能复制本地路径，请用桌面版。" },
    ])("$run in the browser preview says it needs the desktop version", async ({ run, text }) => {
        const flow = await load();
        await flow[run](local);
        expect(toast()).toBe(text);
    });

    it.each([
        { answer: "/home/mei/副本.pdf", toast: "已存到本地" },
        { answer: null, toast: null },
    ])("a copy answered $answer shows $toast", async ({ answer, toast: expected }) => {
        const shell = installFakeShell({ copy_asset_file: () => answer });
        const flow = await load();
        await flow.saveAssetCopy(local);
        expect(shell.named("copy_asset_file")[0]?.args).toEqual({
            path: "/home/mei/报告.pdf",
            suggestedName: "报告.pdf",
            // No board file and no workspace: the shell picks the pictures folder or home.
            startFolders: [],
        });
        expect(toast()).toBe(expected);
    });

    it("inline content opens through a temporary file, and a failure is a toast", async () => {
        const shell = installFakeShell({
            open_asset_externally: () => {
                throw "无法打开文件: 没有关联的应用";
            },
        });
        vi.spyOn(console, "error").mockImplementation(() => {});
        const flow = await load();
        await flow.openAsset({ id: "a", dataUrl: "data:application/pdf;base64,JVBE", fileSize: 3 });
        expect(shell.named("open_asset_externally")[0]?.args).toEqual({
            name: "VistaLoom File",
            dataUrl: "data:application/pdf;base64,JVBE",
        });
        expect(toast()).toBe("打开失败: 无法打开文件: 没有关联的应用");
    });
});
