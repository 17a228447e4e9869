import { describe, expect, it } from "vitest";

import {
    hitArtboardLabel,
    hitNode,
    hitRadiusHandle,
    hitResizeHandle,
    hitRotationHandle,
    pointInNode,
    pointInPlayButton,
} from "./hit_test";
import { artboard, node, unitView } from "./test_support";

describe("pointInNode", () => {
    // 100 × 60 at the origin, centre (50, 30); a quarter turn spans x 20…80 and y −20…80.
    it.each([
        { name: "a corner, edges included", rotation: 0, point: { x: 100, y: 60 }, inside: true },
        { name: "just past the right edge", rotation: 0, point: { x: 100.01, y: 30 }, inside: false },
        {
            name: "above the box, inside it turned",
            rotation: Math.PI / 2,
            point: { x: 50, y: -15 },
            inside: true,
        },
        {
            name: "in the box, outside it turned",
            rotation: Math.PI / 2,
            point: { x: 90, y: 30 },
            inside: false,
        },
    ])("$name", ({ rotation, point, inside }) => {
        expect(pointInNode(point, node({ id: "a", rotation }))).toBe(inside);
    });
});

describe("hitNode", () => {
    it("takes the top of the stack: higher zIndex, then the larger id", () => {
        const nodes = [
            node({ id: "shape_b", zIndex: 2 }),
            node({ id: "shape_c", zIndex: 1 }),
            node({ id: "shape_a", zIndex: 2 }),
        ];
        expect(hitNode({ x: 10, y: 10 }, nodes)?.id).toBe("shape_b");
    });

    it("finds locked nodes and voice notes, but never artboard records", () => {
        const locked = node({ id: "locked", locked: true, zIndex: 1 });
        const voice = node({ id: "voice", type: "voice", x: 200, width: 200, height: 44 });
        const old = node({ id: "old", type: "artboard", zIndex: 9 });
        expect(hitNode({ x: 5, y: 5 }, [locked, old])?.id).toBe("locked");
        expect(hitNode({ x: 390, y: 40 }, [locked, voice, old])?.id).toBe("voice");
        expect(hitNode({ x: 150, y: 5 }, [locked, voice, old])).toBeNull();
    });
});

describe("hitArtboardLabel", () => {
    // At zoom 2 the strip runs from 16 to 2 units above the frame's top edge.
    const frames = [artboard({ id: "a", x: 0, y: 100, width: 300 })];

    it.each([
        { point: { x: 0, y: 84 }, hit: "a" },
        { point: { x: 300, y: 98 }, hit: "a" },
        { point: { x: 150, y: 83.9 }, hit: null },
        { point: { x: 150, y: 98.1 }, hit: null },
        { point: { x: 300.1, y: 90 }, hit: null },
    ])("at ($point.x, $point.y) finds $hit", ({ point, hit }) => {
        expect(hitArtboardLabel(point, frames, 2)?.id ?? null).toBe(hit);
    });

    it("prefers the artboard stored last and skips locked ones", () => {
        const under = artboard({ id: "under" });
        const over = artboard({ id: "over" });
        const point = { x: 10, y: -10 };
        expect(hitArtboardLabel(point, [under, over], 1)?.id).toBe("over");
        expect(hitArtboardLabel(point, [under, { ...over, locked: true }], 1)?.id).toBe("under");
    });
});

describe("hitResizeHandle", () => {
    const a = node({ id: "a", x: 0, y: 0, width: 100, height: 60 });
    const b = node({ id: "b", x: 200, y: 100, width: 50, height: 50 });
    const view = { x: 0, y: 0, zoom: 2 };

    it("catches the group handle within 14 pixels of the bounds' corner on screen", () => {
        const selection = { nodes: [a, b], selectedIds: new Set(["a", "b"]), viewport: view };
        // The bounds end at (250, 150): screen (500, 300).
        expect(hitResizeHandle({ x: 514, y: 286 }, selection)).toEqual({
            kind: "group",
            bounds: { x: 0, y: 0, width: 250, height: 150 },
        });
        expect(hitResizeHandle({ x: 515, y: 300 }, selection)).toBeNull();
    });

    it("falls back to each node's own handle when the group handle misses", () => {
        const selection = { nodes: [a, b], selectedIds: new Set(["a", "b"]), viewport: view };
        expect(hitResizeHandle({ x: 212, y: 108 }, selection)).toEqual({ kind: "node", node: a });
        expect(hitResizeHandle({ x: 213, y: 120 }, selection)).toBeNull();
    });

    it("finds a turned node's handle at its turned corner", () => {
        const turned = node({ id: "t", rotation: Math.PI / 2 });
        const selection = { nodes: [turned], selectedIds: new Set(["t"]), viewport: unitView };
        // A quarter turn carries the bottom-right corner to (20, 80).
        expect(hitResizeHandle({ x: 20, y: 80 }, selection)?.kind).toBe("node");
        expect(hitResizeHandle({ x: 100, y: 60 }, selection)).toBeNull();
    });

    it("gives voice notes no resize handle, and leaves the group's to the other nodes", () => {
        const voice = node({ id: "v", type: "voice", width: 200, height: 44 });
        const alone = { nodes: [voice], selectedIds: new Set(["v"]), viewport: unitView };
        expect(hitResizeHandle({ x: 200, y: 44 }, alone)).toBeNull();
        // With a voice note and one other node the bounds are the other node's alone.
        const pair = { nodes: [voice, b], selectedIds: new Set(["v", "b"]), viewport: unitView };
        expect(hitResizeHandle({ x: 250, y: 150 }, pair)?.kind).toBe("group");
    });
});

describe("handles of one selected node", () => {
    const round = node({ id: "r", shape: "roundRect", cornerRadius: 20 });

    it("catch the radius handle within 10 pixels, for a rounded rectangle alone", () => {
        // The handle sits at (20, 0) on the top edge; zoom 2 doubles it on screen.
        const selection = { nodes: [round], selectedIds: new Set(["r"]), viewport: { x: 0, y: 0, zoom: 2 } };
        expect(hitRadiusHandle({ x: 50, y: -10 }, selection)).toBe(round);
        expect(hitRadiusHandle({ x: 51, y: 0 }, selection)).toBeNull();
        const rect = { ...selection, nodes: [{ ...round, shape: "rect" }] };
        expect(hitRadiusHandle({ x: 40, y: 0 }, rect)).toBeNull();
        const two = { ...selection, nodes: [round, node({ id: "o" })], selectedIds: new Set(["r", "o"]) };
        expect(hitRadiusHandle({ x: 40, y: 0 }, two)).toBeNull();
    });

    it("catch the rotation handle within 10 pixels, for anything but a voice note", () => {
        const handle = { x: 100 + 16 / Math.SQRT2, y: -16 / Math.SQRT2 };
        const selection = { nodes: [round], selectedIds: new Set(["r"]), viewport: unitView };
        expect(hitRotationHandle({ x: handle.x + 10, y: handle.y - 10 }, selection)).toBe(round);
        expect(hitRotationHandle({ x: handle.x + 10.1, y: handle.y }, selection)).toBeNull();
        const voice = { ...round, type: "voice" };
        expect(hitRotationHandle(handle, { ...selection, nodes: [voice] })).toBeNull();
    });
});

describe("pointInPlayButton", () => {
    const voice = node({ id: "v", type: "voice", x: 0, y: 0, width: 200, height: 44, rotation: Math.PI });

    it.each([
        { point: { x: 22, y: 22 }, inside: true },
        { point: { x: 44, y: 22 }, inside: true },
        { point: { x: 44.1, y: 22 }, inside: false },
        { point: { x: 2, y: 2 }, inside: false },
    ])("at ($point.x, $point.y) is $inside, whatever the rotation", ({ point, inside }) => {
        expect(pointInPlayButton(point, voice)).toBe(inside);
    });
});
