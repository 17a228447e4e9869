import { describe, expect, it } from "vitest";

import { createEditorState } from "../board/state";
import { addVoiceNote } from "./tools";
import { artboard, node } from "./test_support";

describe("addVoiceNote", () => {
    it("centres a 200 × 44 note on the point, above every node, in the artboard that holds its centre", () => {
        const state = createEditorState();
        state.artboards = [artboard({ id: "a1", x: 0, y: 0, width: 400, height: 300 })];
        state.nodes = [node({ id: "n1", zIndex: 7 }), node({ id: "n2", zIndex: 3 })];
        const note = addVoiceNote({ x: 390, y: 290 }, state);
        expect(note).toMatchObject({
            type: "voice",
            x: 290,
            y: 268,
            width: 200,
            height: 44,
            zIndex: 8,
            audioDataUrl: null,
            parentArtboardId: "a1",
        });
        expect(state.nodes.at(-1)).toBe(note);

        // Its centre outside every frame leaves it on the open board.
        expect(addVoiceNote({ x: 401, y: 100 }, state)).toMatchObject({ zIndex: 9, parentArtboardId: null });
    });
});
