import { describe, expect, it } from "vitest";

import type { BoardNode } from "../board/types";
import { node } from "../input/test_support";
import { arrangeLayout, selectedPictures, type ArrangeLayout } from "./arrange";

const picture = (id: string, x: number, y: number, width: number, height: number): BoardNode =>
    node({ id, type: "image", x, y, width, height });

function layout(pictures: BoardNode[], kind: ArrangeLayout) {
    return Object.fromEntries(arrangeLayout(pictures, kind));
}

describe("arranging pictures", () => {
    it("horizontal: by x, 24 apart, top-aligned at the upper one's top, sizes kept", () => {
        const pictures = [picture("b", 700, 40, 300, 300), picture("a", 100, 100, 400, 300)];
        expect(layout(pictures, "horizontal")).toEqual({
            a: { x: 100, y: 40, width: 400, height: 300 },
            b: { x: 524, y: 40, width: 300, height: 300 },
        });
    });

    it("vertical: by y, 24 apart, left-aligned, positions rounded", () => {
        const pictures = [picture("a", 10.4, 500, 100, 50.5), picture("b", 30, 0.6, 80, 40)];
        expect(layout(pictures, "vertical")).toEqual({
            b: { x: 10, y: 1, width: 80, height: 40 },
            a: { x: 10, y: 65, width: 100, height: 50.5 },
        });
    });

    it("grid: ⌈√n⌉ columns in the given order, each row as high as its tallest picture", () => {
        const pictures = [
            picture("a", 0, 0, 100, 50),
            picture("b", 500, 0, 200, 120),
            picture("c", 0, 400, 80, 80),
            picture("d", 300, 400, 60, 60),
            picture("e", 600, 400, 10, 10),
        ];
        const boxes = layout(pictures, "grid");
        expect(Object.values(boxes).map((box) => [box.x, box.y])).toEqual([
            [0, 0],
            [124, 0],
            [348, 0],
            [0, 144],
            [84, 144],
        ]);
    });

    it("canvas: four squares in 600 × 300 make two rows of two, 288 × 288, the second row 312 lower", () => {
        const pictures = [
            picture("a", 0, 0, 100, 100),
            picture("b", 500, 0, 100, 100),
            picture("c", 0, 200, 100, 100),
            picture("d", 500, 200, 100, 100),
        ];
        expect(layout(pictures, "canvas")).toEqual({
            a: { x: 0, y: 0, width: 288, height: 288 },
            b: { x: 312, y: 0, width: 288, height: 288 },
            c: { x: 0, y: 312, width: 288, height: 288 },
            d: { x: 312, y: 312, width: 288, height: 288 },
        });
    });

    it("canvas: a last row that would grow past 1.4 × the target height keeps the target height", () => {
        // A = 600, H = max(100, 160) = 160, one row of two: filling the width would make it 288 high.
        const boxes = layout([picture("a", 0, 0, 100, 100), picture("b", 500, 0, 100, 100)], "canvas");
        expect(boxes).toEqual({
            a: { x: 0, y: 0, width: 160, height: 160 },
            b: { x: 184, y: 0, width: 160, height: 160 },
        });
    });

    it("canvas: a row closes when the next picture would overshoot 1.08 × the width", () => {
        // Ratios 4, 4, 4, 1 in 1200 × 200: h = 200, so each wide picture fills a row of its own.
        const pictures = [
            picture("a", 0, 0, 400, 100),
            picture("b", 400, 0, 400, 100),
            picture("c", 800, 0, 400, 100),
            picture("d", 0, 100, 100, 100),
        ];
        const boxes = layout(pictures, "canvas");
        expect([boxes.a, boxes.b]).toEqual([
            { x: 0, y: 0, width: 1200, height: 300 },
            { x: 0, y: 324, width: 1200, height: 300 },
        ]);
        // The last row: (1200 − 24) / 5 = 235.2 ≤ 1.4 × 200 fills the width.
        expect([boxes.c, boxes.d]).toEqual([
            { x: 0, y: 648, width: 941, height: 235 },
            { x: 965, y: 648, width: 235, height: 235 },
        ]);
    });

    it("canvas: pictures without width or height keep sizes of at least 20 and finite positions", () => {
        const boxes = layout([picture("a", 0, 0, 0, 0), picture("b", 10, 0, 0, 50)], "canvas");
        for (const box of Object.values(boxes)) {
            expect(Object.values(box).every(Number.isFinite)).toBe(true);
            expect(box.width).toBeGreaterThanOrEqual(20);
        }
    });

    it("needs two pictures; only selected pictures count, in the order of y then x", () => {
        expect(layout([picture("a", 0, 0, 10, 10)], "grid")).toEqual({});
        const nodes = [
            picture("low", 0, 50, 10, 10),
            node({ id: "shape", x: 0, y: 0 }),
            picture("right", 90, 0, 10, 10),
            picture("left", 10, 0, 10, 10),
            picture("unselected", 0, 0, 10, 10),
        ];
        const chosen = selectedPictures(nodes, new Set(["low", "shape", "right", "left"]));
        expect(chosen.map((each) => each.id)).toEqual(["left", "right", "low"]);
    });
});
