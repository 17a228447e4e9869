import { describe, expect, it } from "vitest";

import { begin, end, move } from "./marquee";
import { node } from "./test_support";

describe("the selection rectangle", () => {
    const view = { x: 100, y: 100, zoom: 2 };
    const nodes = [
        node({ id: "voice", type: "voice", x: 150, y: 150, width: 200, height: 44 }),
        node({ id: "locked", locked: true, x: 100, y: 300, width: 50, height: 50 }),
        // Turned by a quarter its outline spans x 430…470, but its unrotated box reaches x 400.
        node({ id: "turned", x: 400, y: 150, width: 100, height: 40, rotation: Math.PI / 2 }),
        node({ id: "touching", x: 80, y: 100, width: 20, height: 20 }),
    ];

    it("starts empty without Shift and keeps the selection with it", () => {
        expect([...begin({ x: 5, y: 5 }, new Set(["a"]), false).selectedIds]).toEqual([]);
        expect([...begin({ x: 5, y: 5 }, new Set(["a"]), true).selectedIds]).toEqual(["a"]);
    });

    it("selects voice notes, locked nodes and turned nodes by their unrotated boxes, in stored order", () => {
        const started = begin({ x: 0, y: 0 }, new Set(), false).marquee;
        // Dragged to screen (620, 420): board (410, 310).
        const step = move(started, { x: 620, y: 420 }, nodes, view);
        expect([...step.selectedIds]).toEqual(["voice", "locked", "turned"]);
        expect(step.marquee).toEqual({ start: { x: 0, y: 0 }, end: { x: 620, y: 420 } });
    });

    it("works dragged up and to the left, and leaves out boxes that only touch", () => {
        const started = begin({ x: 620, y: 420 }, new Set(), false).marquee;
        const step = move(started, { x: 0, y: 0 }, nodes, view);
        expect(step.selectedIds.has("touching")).toBe(false);
        expect(step.selectedIds.size).toBe(3);
    });

    it("is reported at the release without an undo entry", () => {
        const started = begin({ x: 0, y: 0 }, new Set(), false).marquee;
        expect(end(started)).toEqual({ history: null, reportChange: true, selectTool: false });
    });
});
