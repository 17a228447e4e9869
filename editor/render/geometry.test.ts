import { describe, expect, it } from "vitest";

import type { BoardNode, Viewport } from "../board/types";
import {
    effectiveCornerRadius,
    overlaps,
    radiusHandlePoint,
    rotatedCorners,
    rotationHandlePoint,
    visibleRegion,
} from "./geometry";
import { screenToWorld, worldToScreen } from "./viewport";

const unit: Viewport = { x: 0, y: 0, zoom: 1 };

function box(fields: Partial<BoardNode>): BoardNode {
    return { id: "n", type: "shape", x: 0, y: 0, width: 100, height: 60, parentArtboardId: null, ...fields };
}

function close(point: { x: number; y: number }) {
    return { x: Math.round(point.x * 1e6) / 1e6 + 0, y: Math.round(point.y * 1e6) / 1e6 + 0 };
}

describe("coordinate mapping", () => {
    it("maps board points to screen points and back", () => {
        const view = { x: 120, y: -80, zoom: 0.68 };
        expect(worldToScreen({ x: 220, y: 20 }, view)).toEqual({ x: 68, y: 68 });
        const back = screenToWorld(worldToScreen({ x: 33.5, y: -7 }, view), view);
        expect(close(back)).toEqual({ x: 33.5, y: -7 });
    });
});

describe("a node turned by a quarter", () => {
    // A 100 × 60 box at (0, 0), centre (50, 30), turned clockwise on screen.
    const turned = box({ rotation: Math.PI / 2 });

    it("has its corners turned about the centre", () => {
        expect(rotatedCorners(turned).map(close)).toEqual([
            { x: 80, y: -20 },
            { x: 80, y: 80 },
            { x: 20, y: 80 },
            { x: 20, y: -20 },
        ]);
    });

    it("has its rotation handle 16 pixels beyond the turned top-right corner", () => {
        // Along ((cos + sin)/√2, (sin − cos)/√2) = (1/√2, 1/√2) at a quarter turn.
        const point = rotationHandlePoint(turned, { x: -10, y: -10, zoom: 2 });
        const corner = { x: (80 + 10) * 2, y: (80 + 10) * 2 };
        expect(close(point)).toEqual(close({ x: corner.x + 16 / Math.SQRT2, y: corner.y + 16 / Math.SQRT2 }));
        expect(Math.hypot(point.x - corner.x, point.y - corner.y)).toBeCloseTo(16, 9);
    });

    it("has an unturned node's rotation handle up and to the right", () => {
        const point = rotationHandlePoint(box({}), unit);
        expect(close(point)).toEqual(close({ x: 100 + 16 / Math.SQRT2, y: -16 / Math.SQRT2 }));
    });
});

describe("rounded rectangles", () => {
    it.each([
        {
            name: "radius far beyond the box",
            fields: { width: 100, height: 60, cornerRadius: 500 },
            radius: 30,
        },
        { name: "missing radius", fields: {}, radius: 18 },
        { name: "negative radius", fields: { cornerRadius: -5 }, radius: 0 },
        { name: "tiny box", fields: { width: 10, height: 4 }, radius: 2 },
    ])("$name gives radius $radius", ({ fields, radius }) => {
        expect(effectiveCornerRadius(box(fields))).toBe(radius);
    });

    it("puts the radius handle on the top edge, the radius in from the left end, turned with the node", () => {
        const node = box({ x: 10, y: 20, width: 100, height: 60, cornerRadius: 500 });
        expect(radiusHandlePoint(node, unit)).toEqual({ x: 40, y: 20 });
        const turned = box({ x: 0, y: 0, width: 100, height: 60, cornerRadius: 500, rotation: Math.PI });
        expect(close(radiusHandlePoint(turned, unit))).toEqual({ x: 70, y: 60 });
    });
});

describe("culling", () => {
    // A 1000 × 800 canvas at zoom 2: the region reaches 600 screen pixels past every edge.
    const view = { x: 0, y: 0, zoom: 2 };
    const region = visibleRegion(view, 1000, 800);

    it.each([
        {
            name: "a box ending 500 pixels left of the canvas",
            box: { x: -300, y: 0, width: 50, height: 50 },
            drawn: true,
        },
        {
            name: "a box ending 700 pixels left of the canvas",
            box: { x: -400, y: 0, width: 50, height: 50 },
            drawn: false,
        },
        {
            name: "a box touching the region's edge only",
            box: { x: -350, y: 0, width: 50, height: 50 },
            drawn: false,
        },
        {
            name: "a box starting 500 pixels below the canvas",
            box: { x: 0, y: 650, width: 10, height: 10 },
            drawn: true,
        },
        {
            name: "a box without coordinates",
            box: { x: Number.NaN, y: 0, width: 10, height: 10 },
            drawn: false,
        },
    ])("$name: drawn $drawn", ({ box: candidate, drawn }) => {
        expect(overlaps(candidate, region)).toBe(drawn);
    });
});
