// The artboard thumbnails of the side panel: an artboard's own nodes painted straight at the
// thumbnail's size (never painted large and scaled down), on a transparent canvas over the card's
// background, and a signature per artboard so that only thumbnails whose content changed are painted
// again.
import { compareStacking } from "../board/order";
import { editor } from "../board/state";
import type { Artboard, BoardNode, EditorState } from "../board/types";
import { isPictureReady } from "./pictures";
import { paintExportNode } from "./rasterize";

/** The nodes of each artboard, in stacking order, gathered in one pass over the board. */
export function membersByArtboard(state: EditorState = editor): Map<string, BoardNode[]> {
    const members = new Map<string, BoardNode[]>();
    for (const node of state.nodes) {
        const parent = node.parentArtboardId;
        if (parent === null || parent === undefined || node.type === "artboard") {
            continue;
        }
        const list = members.get(parent);
        if (list) {
            list.push(node);
        } else {
            members.set(parent, [node]);
        }
    }
    for (const list of members.values()) {
        list.sort(compareStacking);
    }
    return members;
}

// Voice recordings and waveforms are large and do not change how a thumbnail looks beyond what the
// duration says. A replacer function would make every node's text several times slower to build.
function nodeSignature(node: BoardNode, pictureReady: (id: string | undefined) => boolean): string {
    let look: object = node;
    if (node.audioDataUrl !== undefined || node.waveform !== undefined) {
        const rest: Partial<BoardNode> = { ...node };
        delete rest.audioDataUrl;
        delete rest.waveform;
        look = rest;
    }
    const picture = node.type === "image" ? (pictureReady(node.assetId) ? "ready" : "pending") : "";
    return `${JSON.stringify(look)}${picture}`;
}

/**
 * What an artboard's thumbnail depends on: its size and its members' records (their look, place and
 * stacking) with whether their pictures can be drawn yet.
 */
export function artboardThumbnailSignature(
    artboard: Artboard,
    members: readonly BoardNode[],
    pictureReady: (id: string | undefined) => boolean = isPictureReady,
): string {
    const parts = [`${artboard.x},${artboard.y},${artboard.width},${artboard.height}`];
    for (const node of members) {
        parts.push(nodeSignature(node, pictureReady));
    }
    return parts.join("\n");
}

/**
 * Paints the artboard's `members` on `canvas`, whose backing size is the thumbnail's size in device
 * pixels; parts beyond the frame are cut off by the canvas edge.
 */
export function paintArtboardThumbnail(
    canvas: HTMLCanvasElement,
    artboard: Artboard,
    members: readonly BoardNode[],
    state: EditorState = editor,
): void {
    const context = canvas.getContext("2d");
    if (!context || artboard.width <= 0 || artboard.height <= 0) {
        return;
    }
    context.setTransform(1, 0, 0, 1, 0, 0);
    context.clearRect(0, 0, canvas.width, canvas.height);
    const scale = canvas.width / artboard.width;
    context.setTransform(scale, 0, 0, canvas.height / artboard.height, 0, 0);
    for (const node of members) {
        paintExportNode(context, node, artboard.x, artboard.y, state);
    }
    context.setTransform(1, 0, 0, 1, 0, 0);
}
