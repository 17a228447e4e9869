// Copying nodes also hands other programs (chat, documents, image editors) a picture of them: a PNG of
// the selected nodes at 2×, transparent around them, put on the desktop clipboard by the shell. The
// board's own copy of the nodes stays in the page and is what Ctrl+V pastes on the board.
import { editor } from "../board/state";
import type { BoardNode, Box, EditorState } from "../board/types";
import { bridge } from "../page/bridge";
import { dataUrlOfBlob } from "../page/data_url";
import { unionBox } from "../render/geometry";
import { paintBounds } from "../render/paint_bounds";
import { rasterizeNodesFull } from "../render/rasterize";
import { loadedFontsVersion } from "../render/scene_cache";
import { MAX_CANVAS_SIDE } from "./limits";

/** Pixels a unit of the copied picture, where it fits the pixel budget below. */
export const COPY_PICTURE_SCALE = 2;
/**
 * The most pixels a copied picture has: 64 MB of RGBA to paint and encode on the page's thread, and
 * more than any chat program or document takes. A larger selection is copied at a smaller scale.
 */
export const COPY_PICTURE_PIXELS = 16_777_216;

/** The board box the nodes' paint stays inside, null when none has a finite box. */
export function selectionPaintBox(
    nodes: readonly BoardNode[],
    context: CanvasRenderingContext2D,
): Box | null {
    const fonts = loadedFontsVersion();
    let box: Box | null = null;
    for (const node of nodes) {
        // Zoom 1: the export look sizes outlines in board units.
        const reach = paintBounds(context, node, 1, fonts);
        if (reach) {
            box = box ? unionBox(box, reach) : reach;
        }
    }
    return box;
}

/** The scale the box is copied at: 2 where it fits the pixel budget and the canvas's longest side. */
export function copyPictureScale(box: Box): number {
    const area = Math.max(1, box.width * box.height);
    const longest = Math.max(1, box.width, box.height);
    return Math.min(COPY_PICTURE_SCALE, Math.sqrt(COPY_PICTURE_PIXELS / area), MAX_CANVAS_SIDE / longest);
}

function pngOf(canvas: HTMLCanvasElement): Promise<Blob> {
    return new Promise((resolve, reject) => {
        canvas.toBlob(
            (blob) => (blob ? resolve(blob) : reject(new Error("the picture could not be encoded"))),
            "image/png",
        );
    });
}

/**
 * Puts a PNG of the selected nodes on the desktop clipboard (desktop window only). Nothing happens
 * with no node selected, or without the shell.
 */
export async function copySelectionPicture(state: EditorState = editor): Promise<void> {
    if (!bridge.available) {
        return;
    }
    const nodes = state.nodes.filter((node) => state.selectedIds.has(node.id));
    if (nodes.length === 0) {
        return;
    }
    const measure = document.createElement("canvas").getContext("2d");
    const box = measure ? selectionPaintBox(nodes, measure) : null;
    if (!box) {
        return;
    }
    const canvas = await rasterizeNodesFull(nodes, box, copyPictureScale(box), state);
    const dataUrl = await dataUrlOfBlob(await pngOf(canvas));
    await bridge.invoke("write_clipboard_picture", { dataUrl });
}
