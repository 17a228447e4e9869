import { boxCentre } from "./geometry";
import { editor } from "./state";
import type { Artboard, BoardNode, Box } from "./types";

/**
 * The artboard whose frame (edges included) holds the centre of the node's unrotated box, or null.
 * Where frames overlap, the artboard added last wins, whatever the display order.
 */
export function parentArtboardAt(
    node: Box,
    artboards: readonly Artboard[] = editor.artboards,
): Artboard | null {
    const centre = boxCentre(node);
    for (let i = artboards.length - 1; i >= 0; i -= 1) {
        const frame = artboards[i]!;
        if (
            centre.x >= frame.x &&
            centre.x <= frame.x + frame.width &&
            centre.y >= frame.y &&
            centre.y <= frame.y + frame.height
        ) {
            return frame;
        }
    }
    return null;
}

/** Writes the artboard that holds the node's centre into `parentArtboardId` and answers it. */
export function assignParentArtboard(
    node: BoardNode,
    artboards: readonly Artboard[] = editor.artboards,
): Artboard | null {
    const parent = parentArtboardAt(node, artboards);
    node.parentArtboardId = parent ? parent.id : null;
    return parent;
}

/** Assigns each node (all of the board's by default) to the artboard under its centre. */
export function reassignParents(
    nodes: readonly BoardNode[] = editor.nodes,
    artboards: readonly Artboard[] = editor.artboards,
): void {
    for (const node of nodes) {
        assignParentArtboard(node, artboards);
    }
}
