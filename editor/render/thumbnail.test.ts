import { describe, expect, it } from "vitest";

import { createArtboard } from "../board/factory";
import { createEditorState } from "../board/state";
import type { Artboard, BoardNode, EditorState } from "../board/types";
import { pixelsDiffer, thumbnailContent, thumbnailSignature, thumbnailsDiffer } from "./thumbnail";

function node(id: string, fields: Partial<BoardNode>): BoardNode {
    return { id, type: "shape", x: 0, y: 0, width: 10, height: 10, parentArtboardId: null, ...fields };
}

function artboard(id: string, order: number, x = 0): Artboard {
    return { ...createArtboard({ x, y: 0 }, order, "16:9"), id };
}

function board(artboards: Artboard[], nodes: BoardNode[]): EditorState {
    const state = createEditorState();
    state.artboards = artboards;
    state.nodes = nodes;
    return state;
}

describe("thumbnail content", () => {
    it("is the first artboard in display order that holds counting nodes, with them in stacking order", () => {
        const state = board(
            [artboard("second", 1), artboard("empty", 0, 2000), artboard("first", 0, 5000)],
            [
                node("shape_b", { parentArtboardId: "first", zIndex: 2 }),
                node("blank", { type: "text", text: "  \n ", parentArtboardId: "empty" }),
                node("shape_a", { parentArtboardId: "first", zIndex: 1 }),
                node("text_x", { type: "text", text: "hi", parentArtboardId: "second" }),
            ],
        );
        const content = thumbnailContent(state);
        expect(content.kind).toBe("artboard");
        expect(content.kind === "artboard" && [content.artboard.id, content.nodes.map((n) => n.id)]).toEqual([
            "first",
            ["shape_a", "shape_b"],
        ]);
    });

    it("shows loose nodes rather than an empty artboard", () => {
        const state = board(
            [artboard("only", 0)],
            [node("image_1", { type: "image", x: 5000, zIndex: 3 }), node("shape_1", { x: 4000 })],
        );
        const content = thumbnailContent(state);
        expect(content.kind === "loose" && content.nodes.map((n) => n.id)).toEqual(["shape_1", "image_1"]);
    });

    it.each([
        {
            name: "only blank text: the first artboard, empty",
            nodes: [node("t", { type: "text", text: "   " })],
            artboards: [artboard("b", 1), artboard("a", 0)],
            expected: "artboard a",
        },
        {
            name: "unknown kinds do not count",
            nodes: [node("odd", { type: "sticker" })],
            artboards: [],
            expected: "nothing",
        },
        {
            name: "voice notes and file cards count",
            nodes: [node("v", { type: "voice" }), node("d", { type: "document" })],
            artboards: [],
            expected: "loose",
        },
    ])("$name", ({ nodes, artboards, expected }) => {
        const content = thumbnailContent(board(artboards, nodes));
        const seen = content.kind === "artboard" ? `artboard ${content.artboard.id}` : content.kind;
        expect(seen).toBe(expected);
    });
});

describe("thumbnail signature", () => {
    const ready = new Set<string>();
    const isReady = (id: string | undefined) => id !== undefined && ready.has(id);

    function sample(): EditorState {
        const state = board(
            [{ ...artboard("artboard_1", 0, 10.4), background: "#fff", preset: "4:3" }],
            [
                node("text_1", {
                    type: "text",
                    text: "Hi:there",
                    x: 1.2,
                    y: 2.5,
                    width: 99.5,
                    height: 20,
                    zIndex: 2,
                    parentArtboardId: "artboard_1",
                }),
                node("image_1", {
                    type: "image",
                    assetId: "asset_1",
                    x: -0.4,
                    y: -2.5,
                    width: 10,
                    height: 10,
                }),
            ],
        );
        state.assets.set("asset_1", { id: "asset_1", kind: "image", name: "p.png", fileSize: 123 });
        return state;
    }

    it("writes artboards, then the nodes by z order, each field in its place", () => {
        ready.clear();
        expect(thumbnailSignature(sample(), isReady)).toBe(
            "artboard_1:0:10:0:1200:675:#fff:blank:4:3" +
                "::" +
                "image_1:image::0:-2:10:10:0:::::asset_1:p.png:123:pending" +
                "|text_1:text:artboard_1:1:3:100:20:2:Hi:there::::::0:pending",
        );
    });

    it.each([
        {
            name: "moving a node by less than half a unit",
            change: (s: EditorState) => void (s.nodes[0]!.x += 0.2),
            same: true,
        },
        {
            name: "moving a node by a unit",
            change: (s: EditorState) => void (s.nodes[0]!.x += 1),
            same: false,
        },
        { name: "a picture becoming ready", change: () => void ready.add("asset_1"), same: false },
        { name: "editing a text", change: (s: EditorState) => void (s.nodes[0]!.text = "Hi"), same: false },
        {
            name: "another background preset",
            change: (s: EditorState) => void (s.artboards[0]!.backgroundPreset = "technicalDark"),
            same: false,
        },
        {
            name: "renaming the picture file",
            change: (s: EditorState) => void (s.assets.get("asset_1")!.name = "q.png"),
            same: false,
        },
        {
            name: "selecting a node",
            change: (s: EditorState) => void s.selectedIds.add("text_1"),
            same: true,
        },
    ])("$name keeps it the same: $same", ({ change, same }) => {
        ready.clear();
        const state = sample();
        const before = thumbnailSignature(state, isReady);
        change(state);
        expect(thumbnailSignature(state, isReady) === before).toBe(same);
    });
});

describe("comparing a thumbnail with the file's", () => {
    const grey = (value: number, length = 8): Uint8ClampedArray => new Uint8ClampedArray(length).fill(value);

    it.each([
        { name: "the same pixels", a: grey(120), b: grey(120), differ: false },
        { name: "JPEG noise within the tolerance", a: grey(120), b: grey(144), differ: false },
        {
            name: "one channel of one cell beyond it",
            a: grey(120),
            b: grey(120).fill(145, 5, 6),
            differ: true,
        },
        { name: "an empty box where a picture now shows", a: grey(235), b: grey(60), differ: true },
        { name: "grids of different sizes", a: grey(120), b: grey(120, 12), differ: true },
    ])("$name", ({ a, b, differ }) => {
        expect(pixelsDiffer(a, b)).toBe(differ);
    });

    it("writes nothing for no new thumbnail or the same one, and a thumbnail where the file has none", async () => {
        expect(await thumbnailsDiffer("data:image/jpeg;base64,AAAA", null)).toBe(false);
        expect(await thumbnailsDiffer("data:image/jpeg;base64,AAAA", "data:image/jpeg;base64,AAAA")).toBe(
            false,
        );
        expect(await thumbnailsDiffer(null, "data:image/jpeg;base64,AAAA")).toBe(true);
    });
});
