import { describe, expect, it } from "vitest";

import type { EditorTool } from "../board/types";
import { pressAction, type PressInput } from "./press";
import { artboard, node, unitView } from "./test_support";

// A selected rounded rectangle at the origin, a locked node, a voice note and an artboard below.
const round = node({ id: "r", shape: "roundRect", cornerRadius: 20, zIndex: 1 });
const locked = node({ id: "l", locked: true, x: 200, y: 0 });
const voice = node({ id: "v", type: "voice", x: 400, y: 0, width: 200, height: 44 });
const frame = artboard({ id: "f", x: 0, y: 200, width: 400, height: 300 });

function press(p: { x: number; y: number }, fields: Partial<PressInput> = {}): string {
    const input: PressInput = {
        tool: "select",
        nodes: [round, locked, voice],
        selectedIds: new Set(["r"]),
        viewport: unitView,
        artboards: [frame],
        p,
        w: p,
        secondaryButton: false,
        spaceDown: false,
        commandKey: false,
        ...fields,
    };
    return pressAction(input).kind;
}

describe("pressAction", () => {
    it.each<{ tool: EditorTool; kind: string }>([
        { tool: "text", kind: "createText" },
        { tool: "voice", kind: "createVoice" },
        { tool: "shape", kind: "createShape" },
    ])("with the $tool tool creates first, even on a handle", ({ tool, kind }) => {
        expect(press({ x: 100, y: 60 }, { tool })).toBe(kind);
    });

    it.each([
        { name: "a voice note's play button", p: { x: 420, y: 22 }, kind: "playButton" },
        { name: "the rest of a voice note", p: { x: 500, y: 22 }, kind: "moveNode" },
        { name: "the rotation handle", p: { x: 111, y: -11 }, kind: "rotate" },
        { name: "the corner-radius handle", p: { x: 20, y: 0 }, kind: "cornerRadius" },
        { name: "the resize handle", p: { x: 100, y: 60 }, kind: "resize" },
        { name: "a locked node", p: { x: 250, y: 30 }, kind: "lockedNode" },
        { name: "an unlocked node", p: { x: 50, y: 30 }, kind: "moveNode" },
        { name: "an artboard label", p: { x: 10, y: 190 }, kind: "moveArtboard" },
        { name: "empty board", p: { x: 10, y: 150 }, kind: "marquee" },
    ])("on $name begins $kind", ({ p, kind }) => {
        expect(press(p)).toBe(kind);
    });

    it("pans with the middle or right button or the space bar, after the handles", () => {
        expect(press({ x: 50, y: 30 }, { secondaryButton: true })).toBe("pan");
        expect(press({ x: 250, y: 30 }, { spaceDown: true })).toBe("pan");
        expect(press({ x: 100, y: 60 }, { spaceDown: true })).toBe("resize");
    });

    it("starts a selection rectangle from an artboard label with Cmd or Ctrl", () => {
        expect(press({ x: 10, y: 190 }, { commandKey: true })).toBe("marquee");
    });

    it("gives the group handle to a multiple selection", () => {
        const selectedIds = new Set(["r", "l"]);
        expect(press({ x: 300, y: 60 }, { selectedIds })).toBe("groupResize");
        // No single-node handles for a group: the rotation handle's spot is empty board.
        expect(press({ x: 111, y: -11 }, { selectedIds })).toBe("marquee");
    });
});
