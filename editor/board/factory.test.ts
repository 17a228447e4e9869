import { describe, expect, it } from "vitest";

import {
    artboardName,
    createArtboard,
    createFileCard,
    createImageNode,
    createShapeNode,
    createTextNode,
    createVoiceNode,
} from "./factory";
import { createEditorState } from "./state";

const COMMON = ["id", "type", "x", "y", "width", "height", "rotation", "opacity", "zIndex", "locked"];

describe("new records", () => {
    const { textStyle, shapeStyle } = createEditorState();

    it.each([
        {
            name: "text box",
            make: () => createTextNode({ x: 5, y: 6 }, textStyle, 3),
            prefix: "text",
            keys: [
                ...COMMON,
                "text",
                "fontSize",
                "fontFamily",
                "fontWeight",
                "color",
                "align",
                "parentArtboardId",
            ],
            box: [5, 6, 420, 80],
        },
        {
            name: "shape",
            make: () => createShapeNode({ x: 0, y: 0, width: 240, height: 160 }, shapeStyle, 3),
            prefix: "shape",
            keys: [
                "id",
                "type",
                "shape",
                ...COMMON.slice(2),
                "fill",
                "stroke",
                "strokeWidth",
                "parentArtboardId",
            ],
            box: [0, 0, 240, 160],
        },
        {
            name: "picture",
            make: () => createImageNode("asset_1", { x: 1, y: 2, width: 30, height: 40 }, 3),
            prefix: "image",
            keys: [...COMMON, "assetId", "fit", "parentArtboardId"],
            box: [1, 2, 30, 40],
        },
        {
            name: "file card",
            make: () => createFileCard("asset_1", { x: 1, y: 2 }, 3),
            prefix: "doc",
            keys: [...COMMON, "assetId", "parentArtboardId"],
            box: [1, 2, 164, 204],
        },
        {
            name: "voice note, centred on the point",
            make: () => createVoiceNode({ x: 100, y: 100 }, 3),
            prefix: "voice",
            keys: [...COMMON, "audioDataUrl", "audioDuration", "parentArtboardId"],
            box: [0, 78, 200, 44],
        },
    ])("a $name has its fields in order", ({ make, prefix, keys, box }) => {
        const node = make();
        expect(Object.keys(node)).toEqual(keys);
        expect(node.id.startsWith(`${prefix}_`)).toBe(true);
        expect([node.x, node.y, node.width, node.height]).toEqual(box);
        expect([node.rotation, node.opacity, node.zIndex, node.locked, node.parentArtboardId]).toEqual([
            0,
            1,
            3,
            false,
            null,
        ]);
    });

    it("gives lines and segment arrows no fill and every shape the editor's outline", () => {
        for (const shape of ["line", "arrow", "star"] as const) {
            const node = createShapeNode({ x: 0, y: 0, width: 1, height: 1 }, { ...shapeStyle, shape }, 1);
            expect([node.shape, node.fill, node.stroke, node.strokeWidth]).toEqual([
                shape,
                shape === "star" ? "#ffffff" : "none",
                "#94A3B8",
                1.25,
            ]);
        }
    });

    it("names artboards by their number with two digits", () => {
        expect([artboardName(1), artboardName(12), artboardName(123)]).toEqual([
            "Moodboard 01",
            "Moodboard 12",
            "Moodboard 123",
        ]);
        const artboard = createArtboard({ x: 10, y: 20 }, 2, "9:16");
        expect(artboard).toMatchObject({
            name: "Moodboard 03",
            order: 2,
            width: 675,
            height: 1200,
            preset: "9:16",
        });
        expect(createArtboard({ x: 0, y: 0 }, 0, "custom")).toMatchObject({
            width: 1200,
            height: 675,
            preset: "custom",
        });
    });
});
