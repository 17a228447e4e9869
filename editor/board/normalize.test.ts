import { describe, expect, it } from "vitest";

import { normalizeArtboard, normalizeBoard } from "./normalize";

describe("normalizing an artboard", () => {
    it("fills every missing field and drops unknown ones", () => {
        const artboard = normalizeArtboard({ x: 5, y: 6, width: 70, height: 80, extra: true }, 3);
        expect(artboard).toEqual({
            id: expect.stringMatching(/^artboard_[0-9a-z]+_[0-9a-z]*$/) as unknown,
            type: "artboard",
            name: "未命名画板",
            order: 3,
            x: 5,
            y: 6,
            width: 70,
            height: 80,
            background: "#fffdf8",
            backgroundPreset: "blank",
            preset: "custom",
            locked: false,
        });
        expect(Object.keys(artboard)).toEqual([
            "id",
            "type",
            "name",
            "order",
            "x",
            "y",
            "width",
            "height",
            "background",
            "backgroundPreset",
            "preset",
            "locked",
        ]);
    });

    it.each([
        {
            name: "a technical preset keeps a stored background",
            stored: { backgroundPreset: "technicalDark", background: "#ff0000" },
            preset: "technicalDark",
            background: "#ff0000",
        },
        {
            name: "a technical preset without background takes the preset's fill",
            stored: { backgroundPreset: "technicalLight" },
            preset: "technicalLight",
            background: "#FDFBF3",
        },
        {
            name: "an unknown preset reads as blank and keeps the background",
            stored: { backgroundPreset: "neon", background: "#123456" },
            preset: "blank",
            background: "#123456",
        },
    ])("$name", ({ stored, preset, background }) => {
        const artboard = normalizeArtboard(stored, 0);
        expect([artboard.backgroundPreset, artboard.background]).toEqual([preset, background]);
    });

    it.each([
        { order: 4, expected: 4 },
        { order: Number.NaN, expected: 1 },
        { order: "2", expected: 1 },
        { order: null, expected: 1 },
    ])("order $order at index 1 reads as $expected", ({ order, expected }) => {
        expect(normalizeArtboard({ order }, 1).order).toBe(expected);
    });

    it("reads any truthy lock as locked and keeps id, name and preset", () => {
        const artboard = normalizeArtboard({ id: "artboard_x", name: "Cover", preset: "4:3", locked: 1 }, 0);
        expect([artboard.id, artboard.name, artboard.preset, artboard.locked]).toEqual([
            "artboard_x",
            "Cover",
            "4:3",
            true,
        ]);
    });
});

describe("normalizing a board", () => {
    it("takes artboards out of an old board's nodes, numbered by their position among them", () => {
        const { artboards, nodes } = normalizeBoard({
            nodes: [
                { id: "text_1", type: "text", x: 10, y: 10, width: 40, height: 20 },
                { id: "artboard_a", type: "artboard", name: "First", x: 0, y: 0, width: 100, height: 100 },
                { id: "artboard_b", type: "artboard", name: "Second", x: 500, y: 0, width: 100, height: 100 },
                { id: "shape_1", type: "shape", x: 520, y: 20, width: 40, height: 40, parentArtboardId: "" },
            ],
        });
        expect(artboards.map((a) => [a.id, a.name, a.order, a.preset])).toEqual([
            ["artboard_a", "First", 0, "custom"],
            ["artboard_b", "Second", 1, "custom"],
        ]);
        expect(nodes.map((n) => [n.id, n.parentArtboardId])).toEqual([
            ["text_1", "artboard_a"],
            ["shape_1", "artboard_b"],
        ]);
    });

    it("keeps only the artboards list when artboards also sit in nodes", () => {
        const { artboards, nodes } = normalizeBoard({
            artboards: [{ id: "artboard_new", x: 0, y: 0, width: 10, height: 10 }],
            nodes: [
                { id: "artboard_old", type: "artboard", x: 0, y: 0, width: 10, height: 10 },
                { id: "n", type: "image" },
            ],
        });
        expect(artboards.map((a) => a.id)).toEqual(["artboard_new"]);
        expect(nodes.map((n) => n.id)).toEqual(["n"]);
    });

    it("keeps a parent that exists even when the centre left it, and reassigns a missing one", () => {
        const { nodes } = normalizeBoard({
            artboards: [
                { id: "A", x: 0, y: 0, width: 100, height: 100 },
                { id: "B", x: 200, y: 0, width: 100, height: 100 },
            ],
            nodes: [
                { id: "kept", type: "shape", x: 900, y: 900, width: 10, height: 10, parentArtboardId: "A" },
                // Its centre (100, 50) lies exactly on A's right edge.
                { id: "edge", type: "shape", x: 90, y: 40, width: 20, height: 20, parentArtboardId: "gone" },
                { id: "loose", type: "shape", x: 150, y: 40, width: 10, height: 10 },
            ],
        });
        expect(nodes.map((n) => [n.id, n.parentArtboardId])).toEqual([
            ["kept", "A"],
            ["edge", "A"],
            ["loose", null],
        ]);
    });

    it("reads anything as a board: missing lists, non-record entries, unknown kinds", () => {
        expect(normalizeBoard(null)).toEqual({ artboards: [], nodes: [] });
        expect(normalizeBoard({ artboards: [], nodes: "x" })).toEqual({ artboards: [], nodes: [] });
        const { nodes } = normalizeBoard({ nodes: [null, 3, { id: "odd", type: "sticker", x: 1 }] });
        expect(nodes).toEqual([{ id: "odd", type: "sticker", x: 1, parentArtboardId: null }]);
    });
});
