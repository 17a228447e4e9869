// What a pointer press on the canvas starts, decided in a fixed order: the tool first, then a voice
// note's play button, the handles, a pan, a node, an artboard label, and else a selection rectangle.
import type { Artboard, BoardNode, Box, EditorTool, Point } from "../board/types";
import {
    hitArtboardLabel,
    hitNode,
    hitRadiusHandle,
    hitResizeHandle,
    hitRotationHandle,
    pointInPlayButton,
    type Selection,
} from "./hit_test";

export interface PressInput extends Selection {
    tool: EditorTool;
    artboards: readonly Artboard[];
    /** Screen point and board point of the press. */
    p: Point;
    w: Point;
    /** The middle or right button. */
    secondaryButton: boolean;
    spaceDown: boolean;
    /** Cmd or Ctrl held. */
    commandKey: boolean;
}

/** The action a press takes; the editor carries it out. */
export type PressAction =
    | { kind: "createText" }
    | { kind: "createVoice" }
    | { kind: "createShape" }
    | { kind: "playButton"; node: BoardNode }
    | { kind: "rotate"; node: BoardNode }
    | { kind: "cornerRadius"; node: BoardNode }
    | { kind: "groupResize"; bounds: Box }
    | { kind: "resize"; node: BoardNode }
    | { kind: "pan" }
    | { kind: "lockedNode"; node: BoardNode }
    | { kind: "moveNode"; node: BoardNode }
    | { kind: "moveArtboard"; artboard: Artboard }
    | { kind: "marquee" };

/** The first press step that applies. */
export function pressAction(input: PressInput): PressAction {
    switch (input.tool) {
        case "text":
            return { kind: "createText" };
        case "voice":
            return { kind: "createVoice" };
        case "shape":
            return { kind: "createShape" };
        case "select":
            return selectPressAction(input);
    }
}

function selectPressAction(input: PressInput): PressAction {
    const { p, w } = input;
    const top = hitNode(w, input.nodes);
    if (top?.type === "voice" && pointInPlayButton(w, top)) {
        return { kind: "playButton", node: top };
    }
    const rotating = hitRotationHandle(p, input);
    if (rotating) {
        return { kind: "rotate", node: rotating };
    }
    const rounding = hitRadiusHandle(p, input);
    if (rounding) {
        return { kind: "cornerRadius", node: rounding };
    }
    const resizing = hitResizeHandle(p, input);
    if (resizing) {
        return resizing.kind === "group"
            ? { kind: "groupResize", bounds: resizing.bounds }
            : { kind: "resize", node: resizing.node };
    }
    if (input.secondaryButton || input.spaceDown) {
        return { kind: "pan" };
    }
    if (top) {
        return top.locked ? { kind: "lockedNode", node: top } : { kind: "moveNode", node: top };
    }
    const artboard = input.commandKey ? null : hitArtboardLabel(w, input.artboards, input.viewport.zoom);
    return artboard ? { kind: "moveArtboard", artboard } : { kind: "marquee" };
}
