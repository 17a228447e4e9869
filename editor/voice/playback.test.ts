// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BoardNode } from "../board/types";

/** An audio element that plays when asked (or refuses, when `refuse` is set) and can be ended. */
class FakeAudio extends EventTarget {
    static made: FakeAudio[] = [];
    static refuse = false;
    paused = true;
    ended = false;
    currentTime = 0;
    constructor(public src: string) {
        super();
        FakeAudio.made.push(this);
    }
    play() {
        if (FakeAudio.refuse) {
            return Promise.reject(new DOMException("not allowed", "NotAllowedError"));
        }
        this.paused = false;
        this.dispatchEvent(new Event("play"));
        return Promise.resolve();
    }
    pause() {
        this.paused = true;
        this.dispatchEvent(new Event("pause"));
    }
    finish() {
        this.paused = true;
        this.ended = true;
        this.dispatchEvent(new Event("ended"));
    }
}

async function load() {
    vi.resetModules();
    vi.doMock("../render/redraw", () => ({ requestRedraw: () => {} }));
    const playback = await import("./playback");
    const { editor } = await import("../board/state");
    const note = (id: string): BoardNode => {
        const node: BoardNode = {
            id,
            type: "voice",
            x: 0,
            y: 0,
            width: 200,
            height: 44,
            audioDataUrl: `data:audio/wav;base64,${id}`,
            audioDuration: 2,
            parentArtboardId: null,
        };
        editor.nodes.push(node);
        return node;
    };
    return { ...playback, editor, note };
}

beforeEach(() => {
    FakeAudio.made = [];
    FakeAudio.refuse = false;
    vi.stubGlobal("Audio", FakeAudio);
});

afterEach(() => {
    vi.unstubAllGlobals();
});

describe("playing voice notes", () => {
    it("plays one note at a time, and a second press on the playing note pauses and resumes it", async () => {
        const flow = await load();
        const first = flow.note("voice_a");
        const second = flow.note("voice_b");
        flow.toggleVoice(first);
        const [a] = FakeAudio.made;
        expect([a?.src, a?.paused, flow.editor.voicePlayer?.nodeId]).toEqual([
            first.audioDataUrl,
            false,
            "voice_a",
        ]);
        flow.toggleVoice(first);
        expect(a?.paused).toBe(true);
        flow.toggleVoice(first);
        expect(a?.paused).toBe(false);
        expect(FakeAudio.made).toHaveLength(1);

        flow.toggleVoice(second);
        const b = FakeAudio.made[1];
        expect([a?.paused, b?.paused, flow.editor.voicePlayer?.nodeId]).toEqual([true, false, "voice_b"]);
        // The first one's end no longer clears the player that replaced it.
        a?.finish();
        expect(flow.editor.voicePlayer?.audio).toBe(b);
        b?.finish();
        expect(flow.editor.voicePlayer).toBeNull();
    });

    it("clears the player when playing is refused, and plays nothing for an empty note", async () => {
        const flow = await load();
        FakeAudio.refuse = true;
        flow.playVoice(flow.note("voice_a"));
        expect(flow.editor.voicePlayer?.nodeId).toBe("voice_a");
        await vi.waitFor(() => expect(flow.editor.voicePlayer).toBeNull());
        flow.playVoice({ ...flow.note("voice_b"), audioDataUrl: null });
        expect(FakeAudio.made).toHaveLength(1);
    });

    it("stops playing a note that left the board, and keeps playing one that stayed", async () => {
        const flow = await load();
        flow.toggleVoice(flow.note("voice_a"));
        flow.stopOrphanedVoice();
        expect(flow.editor.voicePlayer?.nodeId).toBe("voice_a");
        flow.editor.nodes = [];
        flow.stopOrphanedVoice();
        expect(flow.editor.voicePlayer).toBeNull();
        expect(FakeAudio.made[0]?.paused).toBe(true);
    });
});
