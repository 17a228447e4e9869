// Painting a board away from the screen: one artboard into a bitmap for export, or any node into
// any context for the board thumbnail. No selection marks and no loading labels; outlines are
// sized in board units.
import { compareStacking } from "../board/order";
import { editor } from "../board/state";
import type { Artboard, BoardNode, Box, EditorState } from "../board/types";
import { drawArtboardBackground } from "./artboard";
import { paintBoardNode, type NodeLook } from "./node_painter";
import { holdFullPicture, pictureToDraw } from "./pictures";
import { EXPORT_FILE_CARD_LOOK } from "./export_file_card";
import { paintExportVoiceCard } from "../voice/card";

/**
 * The look of pictures painted away from the screen: outlines in board units, darker default
 * outlines, pictures at the best level decoded so far (an export first waits for the full
 * resolution with `fullPicture`), and no editing aids (no loading label, no placeholder text).
 */
export const EXPORT_NODE_LOOK: NodeLook = {
    outlineScale: 1,
    defaultStroke: "#111827",
    defaultStrokeWidth: 2,
    pictureOf: pictureToDraw,
    loadingLabel: false,
    textPlaceholder: false,
    skipEditedText: false,
    fileCard: EXPORT_FILE_CARD_LOOK,
    voiceCard: paintExportVoiceCard,
};

/**
 * Paints one node into `context`, shifted so that the board point (left, top) lands on the
 * context's origin. The context is left as it was.
 */
export function paintExportNode(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    left: number,
    top: number,
    state: EditorState = editor,
): void {
    context.save();
    context.translate(-left, -top);
    paintBoardNode(context, node, state, EXPORT_NODE_LOOK, null);
    context.restore();
}

/** The nodes that belong to an artboard, in stacking order. */
export function artboardMembers(artboard: Artboard, state: EditorState = editor): BoardNode[] {
    return state.nodes
        .filter((node) => node.parentArtboardId === artboard.id && node.type !== "artboard")
        .sort(compareStacking);
}

/**
 * A new canvas of the artboard's size times `scale` (whole pixels) with the artboard and its own
 * nodes painted on it; parts of nodes beyond the frame are cut off by the canvas edge.
 */
export function rasterizeArtboard(
    artboard: Artboard,
    scale = 2,
    state: EditorState = editor,
): HTMLCanvasElement {
    const { canvas, context } = artboardCanvas(artboard, scale);
    for (const node of artboardMembers(artboard, state)) {
        paintExportNode(context, node, artboard.x, artboard.y, state);
    }
    return canvas;
}

/**
 * The artboard painted as `rasterizeArtboard` paints it, but every picture from its full-resolution
 * decode: for exports, whose pixels must be the originals' however the screen shows them. The board
 * is taken as it is at the call. Pictures are decoded one after another, each held only while it is
 * painted, so an artboard of many large pictures never needs more than one full decode beyond the
 * screen's budget. Pictures are painted in bands of rows, a task each, so that a large bitmap never
 * holds the page's thread for long.
 */
export async function rasterizeArtboardFull(
    artboard: Artboard,
    scale = 2,
    state: EditorState = editor,
): Promise<HTMLCanvasElement> {
    const frame = { ...artboard };
    const members = artboardMembers(artboard, state).map((node) => ({ ...node }));
    const { canvas, context } = artboardCanvas(frame, scale);
    await paintNodesFull(canvas, context, members, frame.x, frame.y, state);
    return canvas;
}

/**
 * Paints `nodes` (in the order given) into `context`, whose transform maps board units to pixels, with
 * the board point (left, top) on its origin; pictures from their full-resolution decodes, one at a
 * time, a band of rows a task.
 */
async function paintNodesFull(
    canvas: HTMLCanvasElement,
    context: CanvasRenderingContext2D,
    nodes: readonly BoardNode[],
    left: number,
    top: number,
    state: EditorState,
): Promise<void> {
    for (const node of nodes) {
        if (node.type !== "image" || node.assetId === undefined) {
            paintExportNode(context, node, left, top, state);
            continue;
        }
        const held = await holdFullPicture(node.assetId);
        try {
            const look: NodeLook = {
                ...EXPORT_NODE_LOOK,
                pictureOf: (id, pixels) => (id === node.assetId && held.picture) || pictureToDraw(id, pixels),
            };
            // A picture scaled onto a 4800 × 2700 bitmap held WebKitGTK's page thread for up to half a
            // second in one drawImage; painted a band of rows at a time, clipped, each band is one
            // task and every pixel still comes from the one same drawing.
            const rows = Math.max(1, Math.floor(PICTURE_BAND_PIXELS / Math.max(1, canvas.width)));
            for (let band = 0; band < canvas.height; band += rows) {
                if (band > 0) {
                    await nextTask();
                }
                context.save();
                const boardUnits = context.getTransform();
                context.setTransform(1, 0, 0, 1, 0, 0);
                context.beginPath();
                context.rect(0, band, canvas.width, rows);
                context.clip();
                context.setTransform(boardUnits);
                context.translate(-left, -top);
                paintBoardNode(context, node, state, look, null);
                context.restore();
            }
        } finally {
            held.release();
        }
    }
}

/**
 * A new canvas holding `nodes` painted as an export paints them (pictures at full resolution), stacked
 * as on the board, transparent around them: the board box `box` at `scale` pixels a unit.
 */
export async function rasterizeNodesFull(
    nodes: readonly BoardNode[],
    box: Box,
    scale: number,
    state: EditorState = editor,
): Promise<HTMLCanvasElement> {
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(1, Math.ceil(box.width * scale));
    canvas.height = Math.max(1, Math.ceil(box.height * scale));
    const context = canvas.getContext("2d");
    if (!context) {
        throw new Error(`cannot paint a picture of ${canvas.width} × ${canvas.height} pixels`);
    }
    context.scale(scale, scale);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    const stacked = [...nodes].sort(compareStacking).map((node) => ({ ...node }));
    await paintNodesFull(canvas, context, stacked, box.x, box.y, state);
    return canvas;
}

/** How many bitmap pixels of a picture are painted in one task of an export. */
const PICTURE_BAND_PIXELS = 1_500_000;

function nextTask(): Promise<void> {
    return new Promise((resolve) => setTimeout(resolve, 0));
}

/** A canvas for the artboard at `scale`, its background painted, its context scaled to board units. */
function artboardCanvas(
    artboard: Artboard,
    scale: number,
): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
    const canvas = document.createElement("canvas");
    canvas.width = Math.max(0, Math.trunc(artboard.width * scale)) || 0;
    canvas.height = Math.max(0, Math.trunc(artboard.height * scale)) || 0;
    const context = canvas.getContext("2d");
    if (!context) {
        throw new Error(`cannot paint an artboard of ${canvas.width} × ${canvas.height} pixels`);
    }
    context.scale(scale, scale);
    context.imageSmoothingEnabled = true;
    context.imageSmoothingQuality = "high";
    drawArtboardBackground(context, artboard, 0, 0);
    return { canvas, context };
}
