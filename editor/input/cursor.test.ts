import { describe, expect, it } from "vitest";

import type { EditorTool } from "../board/types";
import { cursorFor, hoverCursorFor } from "./cursor";
import type { Dragging } from "./gestures";
import * as moveGesture from "./move";
import * as moveArtboard from "./move_artboard";
import * as pan from "./pan";
import * as rotate from "./rotate";
import { artboard, entry, node, unitView } from "./test_support";

const panning = pan.begin({ x: 0, y: 0 }, unitView);
const rotating = rotate.begin(node({ id: "a" }), { x: 0, y: 0 }, entry());
const movingArtboard = moveArtboard.begin(artboard({ id: "f" }), [], { x: 0, y: 0 }, { x: 0, y: 0 }, entry());
const voice = node({ id: "v", type: "voice", x: 300, y: 0, width: 200, height: 44 });
const movingVoice = moveGesture.begin({ x: 0, y: 0 }, [node({ id: "a" }), voice], entry());
const movingShape = moveGesture.begin({ x: 0, y: 0 }, [node({ id: "a" })], entry());

describe("cursorFor", () => {
    it.each<{
        name: string;
        dragging: Dragging | null;
        space: boolean;
        pressed: boolean;
        tool: EditorTool;
        cursor: string;
    }>([
        { name: "a pan", dragging: panning, space: false, pressed: true, tool: "select", cursor: "grabbing" },
        {
            name: "a rotation",
            dragging: rotating,
            space: false,
            pressed: true,
            tool: "select",
            cursor: "grabbing",
        },
        {
            name: "an artboard move",
            dragging: movingArtboard,
            space: false,
            pressed: false,
            tool: "select",
            cursor: "grabbing",
        },
        {
            name: "space held and pressed",
            dragging: null,
            space: true,
            pressed: true,
            tool: "text",
            cursor: "grabbing",
        },
        {
            name: "a move holding a voice note",
            dragging: movingVoice,
            space: false,
            pressed: true,
            tool: "select",
            cursor: "pointer",
        },
        {
            name: "a move without one",
            dragging: movingShape,
            space: false,
            pressed: true,
            tool: "select",
            cursor: "default",
        },
        {
            name: "space held, not pressed",
            dragging: null,
            space: true,
            pressed: false,
            tool: "shape",
            cursor: "grab",
        },
        { name: "the text tool", dragging: null, space: false, pressed: true, tool: "text", cursor: "text" },
        {
            name: "the voice tool",
            dragging: null,
            space: false,
            pressed: false,
            tool: "voice",
            cursor: "crosshair",
        },
        {
            name: "the select tool at rest",
            dragging: null,
            space: false,
            pressed: false,
            tool: "select",
            cursor: "default",
        },
    ])("$name: $cursor", ({ dragging, space, pressed, tool, cursor }) => {
        expect(cursorFor({ dragging, spaceDown: space, tool }, pressed)).toBe(cursor);
    });
});

describe("hoverCursorFor", () => {
    // One selected rounded rectangle, 100 × 60 at the origin, near a voice note and an artboard.
    const round = node({ id: "r", shape: "roundRect", cornerRadius: 20, zIndex: 1 });
    const frame = artboard({ id: "f", x: 0, y: 200, width: 400, height: 300 });
    const state = {
        tool: "select" as EditorTool,
        nodes: [round, voice],
        selectedIds: new Set(["r"]),
        viewport: unitView,
        artboards: [frame],
    };

    it.each([
        { name: "rotation handle", p: { x: 111, y: -11 }, cursor: "grab" },
        { name: "resize handle", p: { x: 100, y: 60 }, cursor: "nwse-resize" },
        { name: "radius handle", p: { x: 20, y: 0 }, cursor: "ew-resize" },
        { name: "voice note, away from its button", p: { x: 450, y: 20 }, cursor: "pointer" },
        { name: "artboard label", p: { x: 10, y: 190 }, cursor: "grab" },
        { name: "another node", p: { x: 50, y: 30 }, cursor: "move" },
        { name: "empty board", p: { x: 50, y: 150 }, cursor: "default" },
    ])("over the $name: $cursor", ({ p, cursor }) => {
        expect(hoverCursorFor(state, p, p)).toBe(cursor);
    });

    it("answers by the tool before anything under the pointer", () => {
        expect(hoverCursorFor({ ...state, tool: "shape" }, { x: 100, y: 60 }, { x: 100, y: 60 })).toBe(
            "crosshair",
        );
        expect(hoverCursorFor({ ...state, tool: "text" }, { x: 50, y: 30 }, { x: 50, y: 30 })).toBe("text");
    });
});
