// The tool in hand and the one-shot voice tool's note. The text, shape and voice tools each make one
// node and hand back to the select tool.
import { createShapeNode, createVoiceNode } from "../board/factory";
import { nextZIndex } from "../board/order";
import { assignParentArtboard } from "../board/parents";
import { editor } from "../board/state";
import type { BoardNode, EditorState, EditorTool, Point } from "../board/types";
import { commitTextEdit } from "../text_shapes/text_edit";
import { selectNode } from "./selection";

/**
 * Chooses `tool` and marks the rail buttons of that tool active, the others not. Any tool but the
 * text tool first commits an open text edit.
 */
export function setTool(tool: EditorTool, state: EditorState = editor): void {
    if (tool !== "text") {
        commitTextEdit(state);
    }
    state.tool = tool;
    if (typeof document === "undefined") {
        return;
    }
    for (const button of document.querySelectorAll<HTMLElement>("[data-tool]")) {
        button.classList.toggle("is-active", button.dataset.tool === tool);
    }
}

/**
 * Adds a 1 × 1 shape of the current kind with its top-left at board point `w`, on top of the stack,
 * and selects it alone; the shape gesture then draws its box and gives it its artboard.
 */
export function createShapeAt(w: Point, state: EditorState = editor): BoardNode {
    const shape = createShapeNode(
        { x: w.x, y: w.y, width: 1, height: 1 },
        state.shapeStyle,
        nextZIndex(state.nodes),
    );
    state.nodes.push(shape);
    selectNode(shape.id, state);
    return shape;
}

/** Adds an empty voice note centred on board point `w`, on top of the stack and in the artboard under it. */
export function addVoiceNote(w: Point, state: EditorState = editor): BoardNode {
    const note = createVoiceNode(w, nextZIndex(state.nodes));
    assignParentArtboard(note, state.artboards);
    state.nodes.push(note);
    return note;
}
