// When the file actions bar is offered: only for a file card selected alone.
import type { BoardNode } from "../board/types";
import type { Dragging } from "./gestures";

/** The file card to offer the bar for: the selection when it is exactly one file card. */
export function fileCardToOffer(selected: readonly BoardNode[]): BoardNode | null {
    const only = selected.length === 1 ? selected[0] : undefined;
    return only?.type === "document" ? only : null;
}

export type FileActionsChange = { kind: "show"; node: BoardNode } | { kind: "hide" } | { kind: "keep" };

/**
 * The bar after a release. A move leaves it as its press set it, so dragging a card does not make
 * the bar flicker; every other release shows it for a lone file card and hides it otherwise.
 */
export function fileActionsAfterRelease(
    released: Dragging["type"] | null,
    selected: readonly BoardNode[],
): FileActionsChange {
    if (released === "move") {
        return { kind: "keep" };
    }
    const card = fileCardToOffer(selected);
    return card ? { kind: "show", node: card } : { kind: "hide" };
}
