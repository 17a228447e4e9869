// The canvas's pointer cursor: one rule for presses and key changes, one for hovering. Each answers
// the CSS cursor; the first rule that applies wins.
import type { Artboard, EditorTool, Point } from "../board/types";
import type { Dragging } from "./gestures";
import {
    hitArtboardLabel,
    hitNode,
    hitRadiusHandle,
    hitResizeHandle,
    hitRotationHandle,
    type Selection,
} from "./hit_test";

export interface CursorState {
    tool: EditorTool;
    dragging: Dragging | null;
    spaceDown: boolean;
}

/** The cursor set at a press, a pan's start, a release and a space bar change. */
export function cursorFor(state: CursorState, pressed: boolean): string {
    const { dragging, spaceDown, tool } = state;
    const type = dragging?.type;
    if (type === "pan" || type === "moveArtboard" || type === "rotate" || (spaceDown && pressed)) {
        return "grabbing";
    }
    if (dragging?.type === "move" && dragging.startNodes.some((node) => node.type === "voice")) {
        return "pointer";
    }
    if (spaceDown) {
        return "grab";
    }
    return toolCursor(tool) ?? "default";
}

function toolCursor(tool: EditorTool): string | null {
    if (tool === "text") {
        return "text";
    }
    if (tool === "shape" || tool === "voice") {
        return "crosshair";
    }
    return null;
}

/** What the hover rule looks at: the tool, the selection's handles and what lies under the pointer. */
export interface HoverState extends Selection {
    tool: EditorTool;
    artboards: readonly Artboard[];
}

/** The cursor while hovering with no gesture under way: screen point `p`, board point `w`. */
export function hoverCursorFor(state: HoverState, p: Point, w: Point): string {
    const byTool = toolCursor(state.tool);
    if (byTool) {
        return byTool;
    }
    if (hitRotationHandle(p, state)) {
        return "grab";
    }
    if (hitResizeHandle(p, state)) {
        return "nwse-resize";
    }
    if (hitRadiusHandle(p, state)) {
        return "ew-resize";
    }
    const node = hitNode(w, state.nodes);
    if (node?.type === "voice") {
        return "pointer";
    }
    if (hitArtboardLabel(w, state.artboards, state.viewport.zoom)) {
        return "grab";
    }
    return node ? "move" : "default";
}
