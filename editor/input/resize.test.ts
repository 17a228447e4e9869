import { describe, expect, it } from "vitest";

import { artboard, entry, node } from "./test_support";
import { begin, end, move } from "./resize";

describe("resizing one node", () => {
    it.each([
        {
            name: "grows freely, not rounded",
            start: {},
            drag: { x: 10.25, y: 5.5 },
            shift: false,
            size: [110.25, 65.5],
        },
        { name: "stops at 36 × 36", start: {}, drag: { x: -500, y: -500 }, shift: false, size: [36, 36] },
        // 100 × 60 keeps 5:3 with Shift; the wider drag decides, the result is whole units.
        {
            name: "Shift keeps the ratio by the wider drag",
            start: {},
            drag: { x: 50, y: 10 },
            shift: true,
            size: [150, 90],
        },
        {
            name: "Shift follows the taller drag",
            start: {},
            drag: { x: 10, y: 30 },
            shift: true,
            size: [150, 90],
        },
        // Equal drags go by the width: 130 wide, where the height would give 150.
        {
            name: "Shift with equal drags follows the width",
            start: {},
            drag: { x: 30, y: 30 },
            shift: true,
            size: [130, 78],
        },
        { name: "Shift stops at 36 wide", start: {}, drag: { x: -300, y: 0 }, shift: true, size: [36, 22] },
        {
            name: "a file card keeps its ratio without Shift",
            start: { type: "document", width: 164, height: 204 },
            drag: { x: 40, y: 0 },
            shift: false,
            size: [204, 254],
        },
        {
            name: "a file card stops at 96 wide",
            start: { type: "document", width: 164, height: 204 },
            drag: { x: -400, y: -100 },
            shift: false,
            size: [96, 119],
        },
    ])("$name", ({ start, drag, shift, size }) => {
        const target = node({ id: "n", x: 7, y: 9, ...start });
        const gesture = begin(target, { x: 0, y: 0 }, entry());
        move(gesture, drag, [target], shift);
        expect([target.width, target.height]).toEqual(size);
        expect([target.x, target.y]).toEqual([7, 9]);
    });

    it("reads the drag in the node's turned frame", () => {
        // A quarter turn: dragging down on the board lengthens the node's own width.
        const target = node({ id: "n", rotation: Math.PI / 2 });
        const gesture = begin(target, { x: 0, y: 0 }, entry());
        const next = move(gesture, { x: 0, y: 40 }, [target], false);
        expect(target.width).toBeCloseTo(140, 9);
        expect(target.height).toBeCloseTo(60, 9);
        expect(next.changed).toBe(true);
    });

    it("takes an undo entry only past half a unit, and reassigns the parent at the end", () => {
        const target = node({ id: "n" });
        const frame = artboard({ id: "a", x: 100, y: 0, width: 500, height: 500 });
        const small = move(begin(target, { x: 0, y: 0 }, entry()), { x: 0.4, y: -0.4 }, [target], false);
        expect(small.changed).toBe(false);
        expect(end(small, [target], [frame])).toEqual({
            history: null,
            reportChange: true,
            selectTool: false,
        });
        const big = move(small, { x: 150, y: 0 }, [target], false);
        // The centre moved from (50, 30) to (125, 30), onto the artboard.
        expect(end(big, [target], [frame]).history).toEqual(entry());
        expect(target.parentArtboardId).toBe("a");
    });
});
