import { describe, expect, it } from "vitest";

import { createEditorState } from "../board/state";
import type { BoardNode, VoicePlayer, VoiceRecording } from "../board/types";
import { changedNodes, recordScene, unchangedNodes } from "./scene_cache";

const size = { width: 800, height: 600, pixelRatio: 1 };

function node(id: string, type = "shape"): BoardNode {
    return { id, type, x: 0, y: 0, width: 200, height: 44, parentArtboardId: null };
}

describe("the painted board's record", () => {
    it("counts a voice card that records or plays as changed in every frame, and once more after it stops", () => {
        const state = createEditorState();
        state.nodes = [node("shape_a"), node("voice_b", "voice"), node("shape_c")];
        const stacked = [...state.nodes];
        const still = recordScene(state, size, stacked);
        expect(unchangedNodes(still, state, size, stacked)).toBe(3);
        expect(changedNodes(still, state, size, stacked)).toEqual([]);

        state.voiceRecording = { nodeId: "voice_b", levels: [] } as unknown as VoiceRecording;
        const recording = recordScene(state, size, stacked);
        // Nothing in the records changed, yet the card's clock and levels did.
        expect(unchangedNodes(recording, state, size, stacked)).toBe(1);
        expect(changedNodes(recording, state, size, stacked)?.map((n) => n.id)).toEqual([
            "voice_b",
            "voice_b",
        ]);

        state.voiceRecording = null;
        expect(unchangedNodes(recording, state, size, stacked)).toBe(1);
        expect(unchangedNodes(recordScene(state, size, stacked), state, size, stacked)).toBe(3);

        state.voicePlayer = { nodeId: "voice_b" } as VoicePlayer;
        expect(unchangedNodes(recordScene(state, size, stacked), state, size, stacked)).toBe(1);
    });
});
