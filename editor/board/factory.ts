// New records with their fields in the order of creation, so written snapshots read the same way
// whichever tool made a node. Callers place them, assign their parent artboard and append them.
import { makeId } from "./ids";
import { artboardPresetSize, DEFAULT_ARTBOARD_FILL, SHAPE_KINDS, UNKNOWN_SHAPE_SIZE } from "./presets";
import type { Artboard, BoardNode, Box, Point, ShapeStyle, TextStyle } from "./types";

function common(prefix: string, type: string, box: Box, zIndex: number, shape?: string) {
    return {
        id: makeId(prefix),
        type,
        ...(shape === undefined ? {} : { shape }),
        x: box.x,
        y: box.y,
        width: box.width,
        height: box.height,
        rotation: 0,
        opacity: 1,
        zIndex,
        locked: false,
    };
}

/** A text box 420 × 80 with its top-left at `at`, in the current text style. */
export function createTextNode(at: Point, style: TextStyle, zIndex: number): BoardNode {
    return {
        ...common("text", "text", { x: at.x, y: at.y, width: 420, height: 80 }, zIndex),
        text: "",
        fontSize: style.fontSize,
        fontFamily: style.fontFamily,
        fontWeight: 400,
        color: style.color,
        align: "left",
        parentArtboardId: null,
    };
}

/** The size a shape kind is placed at by a click. */
export function shapeClickSize(kind: string): { width: number; height: number } {
    return SHAPE_KINDS.find((info) => info.kind === kind) ?? UNKNOWN_SHAPE_SIZE;
}

/** A shape of `style.shape` over `box`, with the kind's own fill and the style's outline. */
export function createShapeNode(box: Box, style: ShapeStyle, zIndex: number): BoardNode {
    const fill = SHAPE_KINDS.find((info) => info.kind === style.shape)?.fill ?? style.fill;
    return {
        ...common("shape", "shape", box, zIndex, style.shape),
        fill,
        stroke: style.stroke,
        strokeWidth: style.strokeWidth,
        parentArtboardId: null,
    };
}

/** A picture node showing the asset stretched over `box`. */
export function createImageNode(assetId: string, box: Box, zIndex: number): BoardNode {
    return {
        ...common("image", "image", box, zIndex),
        assetId,
        fit: "cover",
        parentArtboardId: null,
    };
}

/** A file card 164 × 204 with its top-left at `at`; imports use the prefix "doc". */
export function createFileCard(assetId: string, at: Point, zIndex: number, prefix = "doc"): BoardNode {
    return {
        ...common(prefix, "document", { x: at.x, y: at.y, width: 164, height: 204 }, zIndex),
        assetId,
        parentArtboardId: null,
    };
}

/** An empty voice note 200 × 44 centred on `centre`. */
export function createVoiceNode(centre: Point, zIndex: number): BoardNode {
    return {
        ...common("voice", "voice", { x: centre.x - 100, y: centre.y - 22, width: 200, height: 44 }, zIndex),
        audioDataUrl: null,
        audioDuration: 0,
        parentArtboardId: null,
    };
}

/** Artboard names count from 1 with two digits: "Moodboard 01". */
export function artboardName(number: number): string {
    return `Moodboard ${String(number).padStart(2, "0")}`;
}

/** A new artboard of the preset's size with its top-left at `at`, numbered `order` + 1. */
export function createArtboard(at: Point, order: number, preset: string): Artboard {
    const size = artboardPresetSize(preset);
    return {
        id: makeId("artboard"),
        type: "artboard",
        name: artboardName(order + 1),
        order,
        x: at.x,
        y: at.y,
        width: size.width,
        height: size.height,
        background: DEFAULT_ARTBOARD_FILL,
        backgroundPreset: "blank",
        preset,
        locked: false,
    };
}
