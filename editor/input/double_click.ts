// What a double-click on the canvas opens: a text box in the text editor, a file card's file.
import type { BoardNode, Point } from "../board/types";
import { hitNode } from "./hit_test";

export type DoubleClickAction =
    { kind: "editText"; node: BoardNode } | { kind: "openFileCard"; node: BoardNode };

/** The action for a double-click at board point `w`; nothing for any other node or empty board. */
export function doubleClickAction(w: Point, nodes: readonly BoardNode[]): DoubleClickAction | null {
    const node = hitNode(w, nodes);
    if (node?.type === "text") {
        return { kind: "editText", node };
    }
    if (node?.type === "document") {
        return { kind: "openFileCard", node };
    }
    return null;
}
