import { describe, expect, it } from "vitest";

import { createArtboard } from "../board/factory";
import { ARTBOARD_PRESETS } from "../board/presets";
import type { Artboard } from "../board/types";
import { arrangeColumns, gridOrigins, newArtboardOrigin, reorderedIds } from "./layout";

function frame(id: string, order: number, x: number, y: number, width = 1200, height = 675): Artboard {
    return { ...createArtboard({ x, y }, order, "16:9"), id, width, height };
}

describe("where a new artboard goes", () => {
    const portrait = ARTBOARD_PRESETS["9:16"];

    it("sits 120 units right of the artboard last in display order, top-aligned with it", () => {
        // Stored order differs from display order: the last in display order is "b" (order 1).
        const artboards = [frame("b", 1, 2000, 300, 1000, 750), frame("a", 0, 5000, -900)];
        expect(newArtboardOrigin(artboards, portrait, { x: 0, y: 0 })).toEqual({ x: 3120, y: 300 });
    });

    it("is centred on the board point under the window's centre on a board without artboards", () => {
        expect(newArtboardOrigin([], portrait, { x: 500, y: 400 })).toEqual({ x: 162.5, y: -200 });
    });
});

describe("reordering by dropping a card on another", () => {
    const ids = ["A", "B", "C", "D"];
    it.each([
        { dragged: "A", target: "C", order: ["B", "C", "A", "D"] },
        { dragged: "D", target: "B", order: ["A", "D", "B", "C"] },
        { dragged: "C", target: "A", order: ["C", "A", "B", "D"] },
        { dragged: "A", target: "D", order: ["B", "C", "D", "A"] },
    ])("$dragged on $target gives $order", ({ dragged, target, order }) => {
        expect(reorderedIds(ids, dragged, target)).toEqual(order);
    });

    it.each([
        { dragged: "A", target: "A" },
        { dragged: "", target: "B" },
        { dragged: "A", target: "" },
        { dragged: "gone", target: "B" },
        { dragged: "A", target: "gone" },
    ])("moves nothing for $dragged on $target", ({ dragged, target }) => {
        expect(reorderedIds(ids, dragged, target)).toBeNull();
    });
});

describe("the arrange grid", () => {
    it.each([
        [0, 1],
        [1, 1],
        [2, 2],
        [4, 2],
        [5, 3],
        [9, 3],
        [10, 4],
    ])("%i artboards take %i columns", (count, columns) => {
        expect(arrangeColumns(count)).toBe(columns);
    });

    it("lays five artboards in three columns from the smallest x and y, in cells of the largest size", () => {
        const artboards = [
            frame("a", 0, 300, 900),
            frame("b", 1, -200, 50, 675, 1200),
            frame("c", 2, 4000, 4000, 1000, 750),
            frame("d", 3, 10, 10),
            frame("e", 4, 0, -100),
        ];
        // Cells 1200 + 120 wide and 1200 + 110 tall, starting at (-200, -100).
        expect(gridOrigins(artboards, 3)).toEqual([
            { x: -200, y: -100 },
            { x: 1120, y: -100 },
            { x: 2440, y: -100 },
            { x: -200, y: 1210 },
            { x: 1120, y: 1210 },
        ]);
    });

    it("treats fewer than one column as one", () => {
        expect(gridOrigins([frame("a", 0, 0, 0), frame("b", 1, 50, 50)], 0)).toEqual([
            { x: 0, y: 0 },
            { x: 0, y: 785 },
        ]);
    });
});
