import { describe, expect, it } from "vitest";

import { begin, end, move, resizeFromDrag } from "./create_shape";
import { artboard, entry, node } from "./test_support";

describe("resizeFromDrag", () => {
    const start = { x: 100, y: 100 };

    it.each([
        { name: "down and right", to: { x: 160, y: 130 }, ratio: null, box: [100, 100, 60, 30] },
        { name: "up and left", to: { x: 40, y: 70 }, ratio: null, box: [40, 70, 60, 30] },
        { name: "no movement: 1 × 1", to: { x: 100, y: 100 }, ratio: null, box: [100, 100, 1, 1] },
        { name: "square by the larger distance", to: { x: 160, y: 130 }, ratio: 1, box: [100, 100, 60, 60] },
        { name: "square, taller drag up-left", to: { x: 90, y: 20 }, ratio: 1, box: [20, 20, 80, 80] },
        {
            name: "ratio 2 keeps width twice height",
            to: { x: 110, y: 140 },
            ratio: 2,
            box: [100, 100, 80, 40],
        },
        {
            name: "a zero distance counts as positive",
            to: { x: 100, y: 50 },
            ratio: 1,
            box: [100, 50, 50, 50],
        },
    ])("$name", ({ to, ratio, box }) => {
        const { x, y, width, height } = resizeFromDrag(start, to, ratio);
        expect([x, y, width, height]).toEqual(box);
    });
});

describe("drawing a shape", () => {
    function pressAt(shape: string, at = { x: 10, y: 20 }) {
        const made = node({ id: "s", shape, x: at.x, y: at.y, width: 1, height: 1 });
        return { made, gesture: begin("s", at, entry()) };
    }

    it("places the kind's own box with its top-left at the click", () => {
        const { made, gesture } = pressAt("ellipse");
        const still = move(gesture, { x: 10.3, y: 20.2 }, [made], false);
        const effects = end(still, { nodes: [made], artboards: [] }, [made]);
        expect(made).toMatchObject({ x: 10, y: 20, width: 180, height: 180 });
        // A new shape is a change even from a click, and it ends the shape tool.
        expect(effects).toEqual({ history: entry(), reportChange: true, selectTool: true });
    });

    it("draws a square of the larger distance with Shift", () => {
        const { made, gesture } = pressAt("rect");
        end(move(gesture, { x: 110, y: 70 }, [made], true), { nodes: [made], artboards: [] }, [made]);
        expect(made).toMatchObject({ x: 10, y: 20, width: 100, height: 100 });
    });

    it.each([
        { shape: "rect", size: [36, 36] },
        { shape: "line", size: [36, 24] },
        { shape: "arrow", size: [36, 24] },
        { shape: "solidArrow", size: [36, 36] },
    ])("a small drag of a $shape ends at least $size", ({ shape, size }) => {
        const { made, gesture } = pressAt(shape);
        end(move(gesture, { x: 15, y: 22 }, [made], false), { nodes: [made], artboards: [] }, [made]);
        expect([made.width, made.height]).toEqual(size);
    });

    it("assigns the new shape to the artboard under its centre", () => {
        const { made, gesture } = pressAt("rect", { x: 500, y: 500 });
        const frame = artboard({ id: "f", x: 0, y: 0, width: 600, height: 600 });
        end(move(gesture, { x: 560, y: 540 }, [made], false), { nodes: [made], artboards: [frame] }, [made]);
        expect(made.parentArtboardId).toBe("f");
    });
});
