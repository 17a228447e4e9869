import { describe, expect, it } from "vitest";

import { createArtboard } from "./factory";
import { artboardFill, boundsOf } from "./geometry";
import { makeId } from "./ids";
import { compareStacking, nextZIndex, sortedArtboards, stackingOrder } from "./order";
import { assignParentArtboard, parentArtboardAt, reassignParents } from "./parents";
import type { Artboard, BoardNode } from "./types";

function node(id: string, fields: Partial<BoardNode> = {}): BoardNode {
    return { id, type: "shape", x: 0, y: 0, width: 10, height: 10, parentArtboardId: null, ...fields };
}

function frame(id: string, x: number, y: number, width: number, height: number, order = 0): Artboard {
    return { ...createArtboard({ x, y }, order, "16:9"), id, width, height };
}

describe("ids", () => {
    it("join the prefix, the base-36 time and six base-36 digits of the random fraction", () => {
        const id = makeId("text", 1_700_000_000_000, 0.123456789);
        expect(id).toBe(`text_${(1_700_000_000_000).toString(36)}_${(0.123456789).toString(36).slice(2, 8)}`);
        expect(id).toMatch(/^text_[0-9a-z]+_[0-9a-z]{6}$/);
    });

    it("take fewer random digits when the fraction is short", () => {
        expect(makeId("asset", 35, 0.5)).toBe("asset_z_i");
        expect(makeId("doc", 0, 0)).toBe("doc_0_");
    });

    it("differ between calls in the same millisecond", () => {
        const ids = new Set(Array.from({ length: 1000 }, () => makeId("shape", 42)));
        expect(ids.size).toBe(1000);
    });
});

describe("z order", () => {
    it.each([
        { name: "empty board", zs: [], next: 1 },
        { name: "3, 3 and 7", zs: [3, 3, 7], next: 8 },
        { name: "missing counts as 0", zs: [undefined, undefined], next: 1 },
        { name: "negative only", zs: [-4, -2], next: 1 },
    ])("nextZIndex of $name is $next", ({ zs, next }) => {
        const nodes = zs.map((z, i) => node(`n${i}`, z === undefined ? {} : { zIndex: z }));
        expect(nextZIndex(nodes)).toBe(next);
    });

    it("stacks by zIndex, then by id as strings, without reordering the stored array", () => {
        const stored = [
            node("shape_b", { zIndex: 2 }),
            node("shape_a", { zIndex: 2 }),
            node("text_z"),
            node("image_c", { zIndex: -1 }),
            node("shape_10", { zIndex: 2 }),
        ];
        const ids = stored.map((n) => n.id);
        expect(stackingOrder(stored).map((n) => n.id)).toEqual([
            "image_c",
            "text_z",
            "shape_10",
            "shape_a",
            "shape_b",
        ]);
        expect(stored.map((n) => n.id)).toEqual(ids);
    });

    it("orders made ids of one import by their time part, as the locale-aware comparison does", () => {
        const a = node(makeId("image", 1_700_000_000_000, 0.9), { zIndex: 5 });
        const b = node(makeId("image", 1_700_000_000_001, 0.1), { zIndex: 5 });
        expect(compareStacking(a, b)).toBeLessThan(0);
        expect(Math.sign(a.id.localeCompare(b.id))).toBe(Math.sign(compareStacking(a, b)));
    });
});

describe("display order of artboards", () => {
    it("sorts by order, then x, then y, and leaves the stored array alone", () => {
        const stored = [
            frame("late", 0, 0, 10, 10, 2),
            frame("right", 500, 0, 10, 10, 1),
            frame("low", 0, 300, 10, 10, 1),
            frame("high", 0, 100, 10, 10, 1),
            { ...frame("none", 900, 0, 10, 10), order: undefined as unknown as number },
        ];
        expect(sortedArtboards(stored).map((a) => a.id)).toEqual(["none", "high", "low", "right", "late"]);
        expect(stored[0]!.id).toBe("late");
    });
});

describe("parent assignment", () => {
    const a = frame("A", 0, 0, 100, 100, 1);
    const b = frame("B", 50, 50, 100, 100, 0);

    it.each([
        { name: "centre inside A only", box: { x: 10, y: 10 }, parent: "A" },
        {
            name: "centre in both: the artboard added last wins, not the first in display order",
            box: { x: 70, y: 70 },
            parent: "B",
        },
        { name: "centre exactly on A's left edge", box: { x: -5, y: 20 }, parent: "A" },
        { name: "centre exactly on B's bottom-right corner", box: { x: 145, y: 145 }, parent: "B" },
        { name: "centre just outside every frame", box: { x: 145.01, y: 20 }, parent: null },
    ])("$name", ({ box, parent }) => {
        const n = node("n", box);
        expect(assignParentArtboard(n, [a, b])?.id ?? null).toBe(parent);
        expect(n.parentArtboardId).toBe(parent);
    });

    it("uses the unrotated box's centre and counts locked artboards", () => {
        const locked = { ...a, locked: true };
        const turned = node("n", { x: 80, y: 40, width: 30, height: 20, rotation: Math.PI / 2 });
        expect(parentArtboardAt(turned, [locked])?.id).toBe("A");
    });

    it("reassigns every given node", () => {
        const inside = node("in", { x: 20, y: 20, parentArtboardId: "gone" });
        const outside = node("out", { x: 400, y: 400, parentArtboardId: "A" });
        reassignParents([inside, outside], [a]);
        expect([inside.parentArtboardId, outside.parentArtboardId]).toEqual(["A", null]);
    });
});

describe("bounds and fills", () => {
    it("bounds the unrotated boxes and skips boxes without coordinates", () => {
        expect(boundsOf([])).toBeNull();
        expect(
            boundsOf([
                node("a", { x: -10, y: 5, width: 20, height: 10 }),
                node("b", { x: 30, y: -20, width: 5, height: 5, rotation: 1 }),
                { ...node("c"), x: undefined as unknown as number },
            ]),
        ).toEqual({ x: -10, y: -20, right: 35, bottom: 15 });
    });

    it.each([
        { preset: "technicalDark", background: "#ff0000", fill: "#141614" },
        { preset: "technicalLight", background: "#ff0000", fill: "#FDFBF3" },
        { preset: "blank", background: "#ff0000", fill: "#ff0000" },
        { preset: "blank", background: "", fill: "#fffdf8" },
    ] as const)("$preset with background $background shows $fill", ({ preset, background, fill }) => {
        expect(artboardFill({ backgroundPreset: preset, background })).toBe(fill);
    });
});
