import { describe, expect, it } from "vitest";

import { begin, end, move } from "./pan";

describe("panning", () => {
    it("keeps the pressed board point under the pointer, from the view at the press", () => {
        const view = { x: 10, y: 20, zoom: 2 };
        const gesture = begin({ x: 100, y: 100 }, view);
        view.x = 999;
        expect(move(gesture, { x: 140, y: 80 })).toEqual({ x: -10, y: 30, zoom: 2 });
        expect(end(gesture)).toEqual({ history: null, reportChange: true, selectTool: false });
    });
});
