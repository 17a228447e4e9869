import { describe, expect, it } from "vitest";

import { createEditorState } from "../board/state";
import type { BoardNode, VoiceRecording } from "../board/types";
import {
    blockLevel,
    formatClock,
    normalizeLevels,
    pushLevel,
    resampleLevels,
    voiceBars,
    waveformOf,
} from "./levels";

function voice(fields: Partial<BoardNode> = {}): BoardNode {
    return {
        id: "voice_1",
        type: "voice",
        x: 0,
        y: 0,
        width: 200,
        height: 44,
        parentArtboardId: null,
        ...fields,
    };
}

describe("levels", () => {
    it("meters a block from every 8th sample: the louder of 1.8 × peak and 5 × rms, at most 1", () => {
        const block = new Float32Array(4096);
        // Only sample 8 is read among these three.
        block[7] = 0.9;
        block[8] = -0.125;
        block[9] = 0.9;
        // One loud sample: the peak decides.
        expect(blockLevel(block)).toBeCloseTo(1.8 * 0.125, 12);
        // A steady hum: the rms decides.
        expect(blockLevel(new Float32Array(4096).fill(0.125))).toBeCloseTo(5 * 0.125, 12);
        // 4095 samples still count as ⌈4095 / 8⌉ = 512 read samples.
        expect(blockLevel(new Float32Array(4095).fill(0.0625))).toBeCloseTo(5 * 0.0625, 12);
        expect(blockLevel(new Float32Array(4096).fill(-0.7))).toBe(1);
        expect(blockLevel(new Float32Array(0))).toBe(0);
    });

    it("keeps the last 120 live levels", () => {
        const levels: number[] = [];
        for (let i = 0; i < 130; i += 1) {
            pushLevel(levels, i);
        }
        expect(levels).toHaveLength(120);
        expect([levels[0], levels[119]]).toEqual([10, 129]);
    });

    it("stores 56 waveform values whose largest is 1, and all 0.08 for silence", () => {
        const rate = 48_000;
        const samples = Float32Array.from(
            { length: 3 * rate },
            (_, i) => (0.05 + (0.4 * i) / (3 * rate)) * Math.sin((2 * Math.PI * 440 * i) / rate),
        );
        const waveform = waveformOf(samples, 56);
        expect(waveform).toHaveLength(56);
        expect(Math.max(...waveform)).toBe(1);
        expect(Math.min(...waveform)).toBeGreaterThanOrEqual(0.08);
        // A tone that swells draws rising bars.
        expect(waveform[5]!).toBeLessThan(waveform[40]!);
        expect(waveformOf(new Float32Array(3 * rate), 56)).toEqual(new Array(56).fill(0.08));
        expect(waveformOf([], 56)).toEqual([]);
    });

    it("fills the buckets past the end of a very short recording with the floor", () => {
        const waveform = waveformOf(Float32Array.of(0.5, -0.5, 0.25), 56);
        expect(waveform).toHaveLength(56);
        expect(waveform.slice(0, 3)).toEqual([1, 1, 1]);
        expect(new Set(waveform.slice(3))).toEqual(new Set([0.08]));
    });

    it("normalises against at least 0.01, keeping values between 0.08 and 1", () => {
        expect(normalizeLevels([0.5, 0.25, 0.01])).toEqual([1, 0.5, 0.08]);
        expect(normalizeLevels([0.005, 0])).toEqual([0.5, 0.08]);
    });

    it.each([
        { levels: [], count: 3, floor: 0.12, expected: [0.12, 0.12, 0.12] },
        { levels: [0.5], count: 3, floor: 0.12, expected: [0.5, 0.5, 0.5] },
        { levels: [0.1, 0.2, 0.3, 0.4, 0.9], count: 3, floor: 0.12, expected: [0.3, 0.4, 0.9] },
        { levels: [0.2, 0.6], count: 4, floor: 0.12, expected: [0.2, 0.2, 0.2, 0.6] },
        { levels: [2, -1, Number.NaN], count: 3, floor: 0.12, expected: [1, 0.12, 0.12] },
        { levels: [0.3, 0.7], count: 1, floor: 0, expected: [0.7] },
    ])("resamples $levels into $count bars", ({ levels, count, floor, expected }) => {
        expect(resampleLevels(levels, count, floor)).toEqual(expected);
    });

    it("draws the idle pattern on a new note, the waveform on a recorded one, live levels while recording", () => {
        const state = createEditorState();
        const idle = voiceBars(voice(), 24, state);
        expect(idle).toHaveLength(24);
        expect(idle.slice(0, 6).map((value) => Number(value.toFixed(3)))).toEqual([
            0.12, 0.155, 0.19, 0.225, 0.26, 0.12,
        ]);
        expect(voiceBars(voice({ waveform: [0.08, 1] }), 3, state)).toEqual([0.12, 0.12, 1]);
        state.voiceRecording = { nodeId: "voice_1", levels: [0.5, 0.9] } as VoiceRecording;
        expect(voiceBars(voice({ waveform: [1, 1] }), 2, state)).toEqual([0.5, 0.9]);
        expect(voiceBars(voice({ id: "other" }), 2, state)).toEqual([0.12, 0.155]);
    });

    it.each([
        [120, "02:00"],
        [0, "00:00"],
        [-5, "00:00"],
        [59.99, "00:59"],
        [61, "01:01"],
        [3.4, "00:03"],
        [6000, "100:00"],
        [Number.NaN, "00:00"],
    ])("shows %s seconds as %s", (seconds, text) => {
        expect(formatClock(seconds)).toBe(text);
    });
});
