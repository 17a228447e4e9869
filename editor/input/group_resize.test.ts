import { describe, expect, it } from "vitest";

import { begin, end, groupScale, move } from "./group_resize";
import { artboard, entry, node } from "./test_support";

describe("groupScale", () => {
    const bounds = { x: 0, y: 0, width: 200, height: 100 };

    it.each([
        { name: "across further: the horizontal ratio", d: { x: 100, y: 10 }, scale: 1.5 },
        { name: "down further: the vertical ratio", d: { x: 20, y: 50 }, scale: 1.5 },
        { name: "equal distances: the vertical ratio", d: { x: 100, y: 100 }, scale: 2 },
        { name: "shrunk beyond nothing: 0.1", d: { x: -400, y: 0 }, scale: 0.1 },
        { name: "no drag: 1", d: { x: 0, y: 0 }, scale: 1 },
    ])("$name", ({ d, scale }) => {
        expect(groupScale(bounds, d)).toBeCloseTo(scale, 12);
    });

    it("divides by at least 1 for flat bounds", () => {
        expect(groupScale({ x: 0, y: 0, width: 0.5, height: 10 }, { x: 2, y: 0 })).toBe(2.5);
    });
});

describe("a group resize", () => {
    function pair() {
        const a = node({ id: "a", x: 0, y: 0, width: 100, height: 50 });
        const b = node({ id: "b", x: 100, y: 50, width: 100, height: 50 });
        const gesture = begin({ x: 200, y: 100 }, { x: 0, y: 0, width: 200, height: 100 }, [a, b], entry());
        return { a, b, gesture };
    }

    it("scales every box about the bounds' corner by the ratio of the longer drag", () => {
        const { a, b, gesture } = pair();
        // Down by 50 and across by 10: the vertical ratio 1.5 wins.
        move(gesture, { x: 210, y: 150 }, { nodes: [a, b], artboards: [] });
        expect(a).toMatchObject({ x: 0, y: 0, width: 150, height: 75 });
        expect(b).toMatchObject({ x: 150, y: 75, width: 150, height: 75 });
    });

    it("stops at scale 0.1 and keeps each node at least 20 × 20", () => {
        const { a, b, gesture } = pair();
        move(gesture, { x: -1000, y: 100 }, { nodes: [a, b], artboards: [] });
        expect(a).toMatchObject({ x: 0, y: 0, width: 20, height: 20 });
        expect(b).toMatchObject({ x: 10, y: 5, width: 20, height: 20 });
    });

    it("rounds sizes to whole units but not positions", () => {
        const { a, b, gesture } = pair();
        move(gesture, { x: 200, y: 101 }, { nodes: [a, b], artboards: [] });
        // Scale 1.01: 100 → 101, 50 → 50.5 → 51; b's corner goes to (101, 50.5).
        expect(b).toMatchObject({ x: 101, y: 50.5, width: 101, height: 51 });
    });

    it("reassigns parents at every move and takes the entry only past half a unit", () => {
        const { a, b, gesture } = pair();
        const frame = artboard({ id: "f", x: 200, y: 100, width: 400, height: 400 });
        const small = move(gesture, { x: 200.3, y: 100.5 }, { nodes: [a, b], artboards: [frame] });
        expect(small.changed).toBe(false);
        const grown = move(small, { x: 400, y: 300 }, { nodes: [a, b], artboards: [frame] });
        // Scale 3: b's centre lands at (450, 225), inside the frame; a's at (150, 75), outside.
        expect([a.parentArtboardId, b.parentArtboardId]).toEqual([null, "f"]);
        expect(end(grown, [a, b], [frame]).history).toEqual(entry());
    });

    it("carries voice notes along with the rest", () => {
        const voice = node({ id: "v", type: "voice", x: 50, y: 50, width: 200, height: 44 });
        const gesture = begin({ x: 100, y: 100 }, { x: 0, y: 0, width: 100, height: 100 }, [voice], entry());
        move(gesture, { x: 200, y: 100 }, { nodes: [voice], artboards: [] });
        expect(voice).toMatchObject({ x: 100, y: 100, width: 400, height: 88 });
    });
});
