import { editor } from "./state";
import type { Artboard, BoardNode } from "./types";

/** A stored number, or 0 when it is missing or not a finite number. */
function numberOr0(value: unknown): number {
    return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

// Ids are lower-case letters, digits and underscores with time parts of equal length, so plain
// code-unit order matches the locale-aware order and is much cheaper in a frame's sort.
function compareIds(a: string, b: string): number {
    return a < b ? -1 : a > b ? 1 : 0;
}

/** Stacking order: smaller `zIndex` first (missing counts as 0), equal values by id. */
export function compareStacking(a: BoardNode, b: BoardNode): number {
    return numberOr0(a.zIndex) - numberOr0(b.zIndex) || compareIds(String(a.id), String(b.id));
}

/** A new array of the nodes in stacking order, bottom first. */
export function stackingOrder(nodes: readonly BoardNode[]): BoardNode[] {
    return [...nodes].sort(compareStacking);
}

/** One more than the largest `zIndex` of the nodes (an empty board gives 1). */
export function nextZIndex(nodes: readonly BoardNode[] = editor.nodes): number {
    let top = 0;
    for (const node of nodes) {
        top = Math.max(top, numberOr0(node.zIndex));
    }
    return top + 1;
}

/** Display order of artboards: `order`, then `x`, then `y`, all ascending. */
export function compareDisplayOrder(a: Artboard, b: Artboard): number {
    return (
        numberOr0(a.order) - numberOr0(b.order) ||
        numberOr0(a.x) - numberOr0(b.x) ||
        numberOr0(a.y) - numberOr0(b.y)
    );
}

/** A new array of the artboards in display order; the stored array keeps its order. */
export function sortedArtboards(artboards: readonly Artboard[] = editor.artboards): Artboard[] {
    return [...artboards].sort(compareDisplayOrder);
}

/** Painting order of artboards on the canvas: `order`, then id. */
export function comparePaintOrder(a: Artboard, b: Artboard): number {
    return numberOr0(a.order) - numberOr0(b.order) || compareIds(String(a.id), String(b.id));
}

/** The number shown for an artboard: its `order` + 1. */
export function artboardNumber(artboard: Artboard): number {
    return numberOr0(artboard.order) + 1;
}
