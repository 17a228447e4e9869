import { describe, expect, it } from "vitest";

import { arrangeToolbarAnchor, palettePosition, toolbarPosition } from "./placement";

const window = { width: 1280, height: 820 };
const view = { x: 0, y: 0, zoom: 1 };
const bar = { width: 300, height: 44 };

describe("placing a toolbar over a node", () => {
    it.each([
        {
            name: "above the box, centred",
            box: { x: 400, y: 300, width: 200, height: 100 },
            at: { x: 350, y: 244 },
        },
        {
            name: "below when there is no room above",
            box: { x: 400, y: 80, width: 200, height: 100 },
            at: { x: 350, y: 192 },
        },
        {
            name: "kept off the window's bottom",
            box: { x: 400, y: 40, width: 200, height: 900 },
            at: { x: 350, y: 764 },
        },
        {
            name: "kept off the left edge",
            box: { x: -500, y: 300, width: 200, height: 100 },
            at: { x: 12, y: 244 },
        },
        {
            name: "kept off the right edge",
            box: { x: 1200, y: 300, width: 200, height: 100 },
            at: { x: 968, y: 244 },
        },
    ])("$name", ({ box, at }) => {
        expect(toolbarPosition(box, bar, view, window)).toEqual(at);
    });

    it("works in screen pixels at the view's zoom and origin", () => {
        const at = toolbarPosition(
            { x: 300, y: 300, width: 200, height: 100 },
            bar,
            { x: 100, y: 100, zoom: 2 },
            window,
        );
        expect(at).toEqual({ x: 450, y: 344 });
    });
});

describe("placing a palette beside its button", () => {
    const size = { width: 230, height: 210 };
    it.each([
        {
            name: "right of the button, level with it",
            anchor: { left: 20, top: 300, right: 60, bottom: 340 },
            at: { x: 70, y: 300 },
        },
        {
            name: "left of it near the right edge",
            anchor: { left: 1100, top: 300, right: 1140, bottom: 340 },
            at: { x: 860, y: 300 },
        },
        {
            name: "lifted off the bottom edge",
            anchor: { left: 20, top: 700, right: 60, bottom: 740 },
            at: { x: 70, y: 598 },
        },
        {
            name: "never above 12",
            anchor: { left: 20, top: -40, right: 60, bottom: 0 },
            at: { x: 70, y: 12 },
        },
    ])("$name", ({ anchor, at }) => {
        expect(palettePosition(anchor, size, window)).toEqual(at);
    });
});

describe("the arrange toolbar's anchor", () => {
    it("is 14 pixels over the pictures' top middle, clear of the sides and the top bar", () => {
        expect(arrangeToolbarAnchor({ x: 100, y: 200, width: 400, height: 100 }, view, window)).toEqual({
            x: 300,
            y: 186,
        });
        expect(arrangeToolbarAnchor({ x: -400, y: 0, width: 100, height: 100 }, view, window)).toEqual({
            x: 120,
            y: 78,
        });
        expect(arrangeToolbarAnchor({ x: 1300, y: 0, width: 100, height: 100 }, view, window)).toEqual({
            x: 1160,
            y: 78,
        });
    });
});
