// The page's own clipboard for nodes and artboards. It lives in the editor only; the system
// clipboard's pictures arrive through the window's paste event and the import instead.
import { makeId } from "../board/ids";
import { copyNode } from "../board/history";
import { compareStacking, nextZIndex } from "../board/order";
import { assignParentArtboard } from "../board/parents";
import { editor, findArtboard } from "../board/state";
import type { Artboard, BoardNode, EditorState } from "../board/types";
import { applyChange } from "./change";

/** How far pasted nodes land right of and below the copied ones. */
export const PASTE_OFFSET = 34;
/** How far a duplicated artboard lands right of and below the copied one. */
export const DUPLICATE_OFFSET = 72;

// Copies keep the stacking of the originals: the clipboard lists them bottom first, and pasting
// stacks them in that order.
function copiesInStackingOrder(nodes: readonly BoardNode[]): BoardNode[] {
    return [...nodes].sort(compareStacking).map(copyNode);
}

/**
 * Copies the selected artboard with its member nodes, or else the selected nodes. With nothing
 * selected the clipboard is emptied. The copies are taken now: later edits of the originals do not
 * reach them.
 */
export function copySelection(state: EditorState = editor): void {
    const artboard = findArtboard(state.selectedArtboardId, state);
    if (artboard) {
        state.internalClipboard = {
            kind: "artboard",
            artboard: { ...artboard },
            nodes: copiesInStackingOrder(state.nodes.filter((node) => node.parentArtboardId === artboard.id)),
        };
        return;
    }
    const nodes = state.nodes.filter((node) => state.selectedIds.has(node.id));
    state.internalClipboard = nodes.length ? { kind: "nodes", nodes: copiesInStackingOrder(nodes) } : null;
}

/** A copy of a clipboard node with its own id, moved by `offset` and stacked at `zIndex`. */
function placedCopy(node: BoardNode, offset: number, zIndex: number): BoardNode {
    return {
        ...copyNode(node),
        id: makeId(String(node.type)),
        x: node.x + offset,
        y: node.y + offset,
        zIndex,
    };
}

/**
 * Pastes the clipboard: nodes land 34 units right of and below the copied ones, on top of the
 * stack, in the artboards under their centres, and become the selection; an artboard is duplicated.
 * The clipboard stays as it is, so each paste lands on the same spot, above the one before.
 */
export function pasteClipboard(state: EditorState = editor): void {
    const clipboard = state.internalClipboard;
    if (!clipboard) {
        return;
    }
    if (clipboard.kind === "artboard") {
        duplicateArtboard(state);
        return;
    }
    applyChange(() => {
        const base = nextZIndex(state.nodes);
        const pasted = clipboard.nodes.map((node, index) => placedCopy(node, PASTE_OFFSET, base + index));
        for (const node of pasted) {
            assignParentArtboard(node, state.artboards);
        }
        state.nodes.push(...pasted);
        state.selectedIds = new Set(pasted.map((node) => node.id));
        state.selectedArtboardId = null;
        return pasted.length > 0;
    }, state);
}

/**
 * Adds a copy of the clipboard's artboard, named "<name> 副本", 72 units right of and below it, last
 * in the display order, with copies of its member nodes on top of the stack; selects it.
 */
export function duplicateArtboard(state: EditorState = editor): void {
    const clipboard = state.internalClipboard;
    if (clipboard?.kind !== "artboard") {
        return;
    }
    applyChange(() => {
        const source = clipboard.artboard;
        const artboard: Artboard = {
            ...source,
            id: makeId("artboard"),
            name: `${source.name || "Moodboard"} 副本`,
            order: state.artboards.length,
            x: source.x + DUPLICATE_OFFSET,
            y: source.y + DUPLICATE_OFFSET,
        };
        const base = nextZIndex(state.nodes);
        const members = clipboard.nodes.map((node, index) => ({
            ...placedCopy(node, DUPLICATE_OFFSET, base + index),
            parentArtboardId: artboard.id,
        }));
        state.artboards.push(artboard);
        state.nodes.push(...members);
        state.selectedIds = new Set();
        state.selectedArtboardId = artboard.id;
        return true;
    }, state);
}
