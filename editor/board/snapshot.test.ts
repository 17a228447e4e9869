import { beforeEach, describe, expect, it, vi } from "vitest";

import { historySnapshot, pushHistory } from "./history";
import { assetsWithContent, buildSnapshot, loadSnapshot, resetBoard } from "./snapshot";
import { createEditorState } from "./state";
import type { AssetRecord, BoardNode, EditorState } from "./types";

const THUMBNAIL = "data:image/jpeg;base64,AAAA";

/** A picture asset; `dataUrl` null leaves its content out. */
function picture(id: string, dataUrl: string | null = `data:image/png;base64,${id}`): AssetRecord {
    return {
        id,
        kind: "image",
        name: `${id}.png`,
        ...(dataUrl === null ? {} : { dataUrl }),
        mimeType: "image/png",
    };
}

function imageNode(id: string, assetId: string): BoardNode {
    return {
        id,
        type: "image",
        x: 0,
        y: 0,
        width: 10,
        height: 10,
        assetId,
        fit: "cover",
        parentArtboardId: null,
    };
}

let state: EditorState;

beforeEach(() => {
    state = createEditorState();
});

describe("writing a snapshot", () => {
    beforeEach(() => {
        state.projectName = "Trip";
        state.workspacePath = "/boards";
        state.viewport = { x: 1, y: 2, zoom: 0.5 };
        state.nodes = [
            imageNode("image_1", "asset_a"),
            imageNode("image_2", "asset_b"),
            imageNode("image_3", "asset_a"),
        ];
        state.assets = new Map([
            ["asset_a", picture("asset_a")],
            ["asset_b", picture("asset_b")],
            ["asset_unused", picture("asset_unused")],
        ]);
    });

    it("writes the keys in order, with the thumbnail it is given", () => {
        vi.setSystemTime(new Date(1_700_000_000_000));
        const snapshot = buildSnapshot(true, THUMBNAIL, state);
        vi.useRealTimers();
        expect(Object.keys(snapshot)).toEqual([
            "format",
            "extension",
            "version",
            "name",
            "updatedAt",
            "thumbnail",
            "workspacePath",
            "viewport",
            "artboards",
            "nodes",
            "assets",
        ]);
        expect(snapshot).toMatchObject({
            format: "com.vistaloom.board",
            extension: ".vistaloom",
            version: 2,
            name: "Trip",
            updatedAt: 1_700_000_000_000,
            thumbnail: "data:image/jpeg;base64,AAAA",
            workspacePath: "/boards",
            viewport: { x: 1, y: 2, zoom: 0.5 },
        });
    });

    it.each([
        {
            name: "for a board file, all contents inline",
            inline: true,
            persisted: [],
            withContent: ["asset_a", "asset_b"],
        },
        {
            name: "for a board file, only what the file lacks",
            inline: true,
            persisted: ["asset_a"],
            withContent: ["asset_b"],
        },
        { name: "for the local store, no contents", inline: false, persisted: [], withContent: [] },
    ])("writes only referenced assets, $name", ({ inline, persisted, withContent }) => {
        state.persistedAssetIds = new Set(persisted);
        const snapshot = buildSnapshot(inline, THUMBNAIL, state);
        expect(Object.keys(snapshot.assets)).toEqual(["asset_a", "asset_b"]);
        expect(Object.keys(snapshot.assets).filter((id) => "dataUrl" in snapshot.assets[id]!)).toEqual(
            withContent,
        );
        // The editor's own records keep their content.
        expect(state.assets.get("asset_a")?.dataUrl).toBe("data:image/png;base64,asset_a");
    });

    it("hands out copies, so a snapshot waiting to be saved does not change with the board", () => {
        const snapshot = buildSnapshot(true, THUMBNAIL, state);
        state.nodes[0]!.x = 500;
        state.viewport.zoom = 2;
        expect(snapshot.nodes[0]!.x).toBe(0);
        expect(snapshot.viewport.zoom).toBe(0.5);
    });

    it("skips referenced assets without a record or without an id, and keeps an id such as __proto__ a plain key", () => {
        state.nodes = [imageNode("a", "missing"), imageNode("b", "no_id"), imageNode("c", "__proto__")];
        state.assets = new Map([
            ["no_id", { ...picture("x"), id: "" }],
            ["__proto__", picture("__proto__")],
        ]);
        const snapshot = buildSnapshot(true, THUMBNAIL, state);
        expect(Object.keys(snapshot.assets)).toEqual(["__proto__"]);
        expect(Object.getPrototypeOf(snapshot.assets)).toBe(Object.prototype);
        const reread = JSON.parse(JSON.stringify(snapshot)) as { assets: Record<string, AssetRecord> };
        expect(Object.hasOwn(reread.assets, "__proto__")).toBe(true);
    });
});

describe("loading a snapshot", () => {
    it("merges assets: the snapshot's content first, then the kept record, then the bare record", () => {
        const snapshot = {
            name: "Board",
            nodes: [
                imageNode("1", "asset_full"),
                imageNode("2", "asset_stored"),
                imageNode("3", "asset_bare"),
                imageNode("4", "asset_nowhere"),
            ],
            assets: {
                asset_full: picture("asset_full", "data:image/png;base64,NEW"),
                asset_stored: picture("asset_stored", null),
                asset_bare: picture("asset_bare", null),
                asset_unused: picture("asset_unused"),
            },
        };
        // Only the used records with content are for the local store to keep.
        expect(assetsWithContent(snapshot).map((record) => record.id)).toEqual(["asset_full"]);
        loadSnapshot(
            snapshot,
            null,
            {
                asset_stored: picture("asset_stored", "data:image/png;base64,FROMSTORE"),
                asset_full: picture("asset_full", "data:image/png;base64,OLD"),
            },
            state,
        );
        expect([...state.assets.keys()]).toEqual(["asset_full", "asset_stored", "asset_bare"]);
        expect(state.assets.get("asset_full")?.dataUrl).toBe("data:image/png;base64,NEW");
        expect(state.assets.get("asset_stored")?.dataUrl).toBe("data:image/png;base64,FROMSTORE");
        expect(state.assets.get("asset_bare")?.dataUrl).toBeUndefined();
        expect([...state.persistedAssetIds]).toEqual(["asset_full", "asset_stored", "asset_bare"]);
    });

    it.each([
        {
            name: "the stored name",
            snapshot: { name: "Stored" },
            path: "/b/File.vistaloom",
            expected: "Stored",
        },
        {
            name: "the file name without the extension",
            snapshot: { name: "" },
            path: "/b/旅行.vistaloom",
            expected: "旅行",
        },
        {
            name: "a file name that has another extension",
            snapshot: {},
            path: "/b/board.json",
            expected: "board.json",
        },
        { name: "the default without name and path", snapshot: {}, path: null, expected: "未命名情绪板" },
    ])("names the board from $name", ({ snapshot, path, expected }) => {
        loadSnapshot(snapshot, path, {}, state);
        expect(state.projectName).toBe(expected);
        expect(state.projectFilePath).toBe(path);
    });

    it("takes the stored view as it is, and reads broken fields of it as the default view's", () => {
        loadSnapshot({ viewport: { x: -40, y: 12, zoom: 9 } }, null, {}, state);
        expect(state.viewport).toEqual({ x: -40, y: 12, zoom: 9 });
        loadSnapshot({ viewport: { x: "a", y: 12, zoom: 0 } }, null, {}, state);
        expect(state.viewport).toEqual({ x: 120, y: 12, zoom: 0.68 });
        loadSnapshot({}, null, {}, state);
        expect(state.viewport).toEqual({ x: 120, y: -80, zoom: 0.68 });
    });

    it.each([
        { current: "/current", named: "/theirs" },
        { current: "", named: "/theirs" },
    ])("leaves the workspace $current as it is when the board names $named", ({ current, named }) => {
        state.workspacePath = current;
        loadSnapshot({ workspacePath: named }, null, {}, state);
        expect(state.workspacePath).toBe(current);
    });

    it("clears the selection, the clipboard and the history", () => {
        state.selectedIds = new Set(["x"]);
        state.selectedArtboardId = "y";
        state.internalClipboard = { kind: "nodes", nodes: [] };
        pushHistory(undefined, state);
        loadSnapshot({ nodes: [] }, "/a.vistaloom", {}, state);
        expect([
            state.selectedIds.size,
            state.selectedArtboardId,
            state.internalClipboard,
            state.history,
        ]).toEqual([0, null, null, []]);
    });
});

describe("a new board", () => {
    it("empties the board, the view and the history, and leaves the page alone", () => {
        state.nodes = [imageNode("1", "a")];
        state.assets = new Map([["a", picture("a")]]);
        state.viewport = { x: 0, y: 0, zoom: 3 };
        state.projectFilePath = "/x.vistaloom";
        state.persistedAssetIds = new Set(["a"]);
        pushHistory(undefined, state);
        resetBoard(state);
        expect(state).toMatchObject({
            projectName: "未命名情绪板",
            nodes: [],
            artboards: [],
            viewport: { x: 120, y: -80, zoom: 0.68 },
            projectFilePath: null,
            history: [],
        });
        expect([state.assets.size, state.persistedAssetIds.size]).toEqual([0, 0]);
    });
});

describe("undo entries", () => {
    it("are deep copies of name, nodes, artboards, view and workspace, at most 40 kept", () => {
        state.nodes = [imageNode("1", "a")];
        const entry = historySnapshot(state);
        state.nodes[0]!.x = 99;
        expect(Object.keys(entry)).toEqual([
            "projectName",
            "nodes",
            "artboards",
            "viewport",
            "workspacePath",
        ]);
        expect(entry.nodes[0]!.x).toBe(0);
        for (let i = 0; i < 45; i += 1) {
            state.projectName = `step ${i}`;
            pushHistory(undefined, state);
        }
        expect(state.history).toHaveLength(40);
        expect(state.history[0]!.projectName).toBe("step 5");
        expect(state.history[39]!.projectName).toBe("step 44");
    });
});
