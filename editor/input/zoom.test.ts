import { describe, expect, it } from "vitest";

import { screenToWorld } from "../render/viewport";
import { fitAll, fitRect, wheelViewport, zoomAt, zoomIn, zoomOut } from "./zoom";

const wide = { width: 1280, height: 800 };

describe("zoomAt", () => {
    it.each([
        { name: "within range", z: 2, zoom: 2 },
        { name: "above 5", z: 9, zoom: 5 },
        { name: "below 0.08", z: 0.01, zoom: 0.08 },
    ])("$name keeps the board point under the anchor", ({ z, zoom }) => {
        const view = { x: 120, y: -80, zoom: 0.68 };
        const anchor = { x: 300, y: 200 };
        const next = zoomAt(view, z, anchor);
        expect(next.zoom).toBe(zoom);
        const before = screenToWorld(anchor, view);
        const after = screenToWorld(anchor, next);
        expect(after.x).toBeCloseTo(before.x, 9);
        expect(after.y).toBeCloseTo(before.y, 9);
    });
});

describe("the zoom buttons", () => {
    it.each([
        { name: "in from 1", zoom: 1, button: zoomIn, result: 1.18 },
        { name: "in from 4.5 stops at 5", zoom: 4.5, button: zoomIn, result: 5 },
        { name: "out from 1.18", zoom: 1.18, button: zoomOut, result: 1 },
        { name: "out from 0.09 stops at 0.08", zoom: 0.09, button: zoomOut, result: 0.08 },
    ])("$name", ({ zoom, button, result }) => {
        const next = button({ x: 0, y: 0, zoom }, wide);
        expect(next.zoom).toBeCloseTo(result, 12);
        // Anchored at the window's centre.
        const centre = { x: 640, y: 400 };
        expect(screenToWorld(centre, next).x).toBeCloseTo(640 / zoom, 9);
    });
});

describe("the wheel", () => {
    const view = { x: 10, y: 10, zoom: 2 };

    it("zooms by e^(−0.12) for deltaY 100 with Ctrl, about the pointer", () => {
        const next = wheelViewport(view, { deltaX: 0, deltaY: 100, zoomKey: true }, { x: 50, y: 60 });
        expect(next.zoom).toBeCloseTo(2 * Math.exp(-0.12), 12);
        expect(next.zoom / 2).toBeCloseTo(0.887, 3);
        expect(screenToWorld({ x: 50, y: 60 }, next).x).toBeCloseTo(35, 9);
    });

    it("pans by the deltas in screen pixels without Ctrl", () => {
        expect(wheelViewport(view, { deltaX: 40, deltaY: -100, zoomKey: false }, { x: 0, y: 0 })).toEqual({
            x: 30,
            y: -40,
            zoom: 2,
        });
    });
});

describe("fitRect", () => {
    it.each([
        // Wide window: inset 70; zoom = min((1280 − 310) / 970, (800 − 240) / 280) = min(1, 2).
        {
            name: "a wide window leaves room for the tool rail",
            size: wide,
            zoom: 1,
            origin: { x: 190, y: 120 },
        },
        // 760 is not wider than 760: no inset; min((760 − 240) / 970, 560 / 280).
        {
            name: "a 760-pixel window has no inset",
            size: { width: 760, height: 800 },
            zoom: 520 / 970,
            origin: { x: 120, y: 120 },
        },
    ])("$name", ({ size, zoom, origin }) => {
        const box = { x: 50, y: 60, width: 970, height: 280 };
        const view = fitRect(box, size);
        expect(view.zoom).toBeCloseTo(zoom, 12);
        // The box's top-left lands at the inset corner, not in the centre.
        expect((box.x - view.x) * view.zoom).toBeCloseTo(origin.x, 9);
        expect((box.y - view.y) * view.zoom).toBeCloseTo(origin.y, 9);
    });

    it.each([
        { name: "a tiny box", box: { x: 0, y: 0, width: 1, height: 1 }, zoom: 5 },
        { name: "a huge box", box: { x: 0, y: 0, width: 1e6, height: 1e6 }, zoom: 0.08 },
    ])("keeps the zoom in range for $name", ({ box, zoom }) => {
        expect(fitRect(box, wide).zoom).toBe(zoom);
    });
});

describe("fitAll", () => {
    it("fits the unrotated boxes of artboards and nodes together, and nothing on an empty board", () => {
        const items = [
            { x: 100, y: 100, width: 500, height: 100 },
            { x: -100, y: 50, width: 100, height: 100, rotation: 1 },
        ];
        expect(fitAll(items, wide)).toEqual(fitRect({ x: -100, y: 50, width: 700, height: 150 }, wide));
        expect(fitAll([], wide)).toBeNull();
    });
});
