import { describe, expect, it, vi } from "vitest";

const redraws = vi.hoisted(() => ({ count: 0 }));
vi.mock("../render/redraw", () => ({ requestRedraw: () => (redraws.count += 1) }));

import { createEditorState } from "../board/state";
import type { BoardNode, EditorState, VoicePlayer, VoiceRecording } from "../board/types";
import { paintExportVoiceCard, paintVoiceCard, screenBarCount, voiceCardTime } from "./card";

type Entry = [string, ...unknown[]];

/** A 2D context that logs every call and every style set, in order. */
function recorder(log: Entry[]): CanvasRenderingContext2D {
    return new Proxy(
        {},
        {
            get:
                (_object, key) =>
                (...args: unknown[]) => {
                    log.push([String(key), ...args]);
                },
            set: (_object, key, value) => {
                log.push([`${String(key)}=`, value]);
                return true;
            },
        },
    ) as unknown as CanvasRenderingContext2D;
}

function voice(fields: Partial<BoardNode> = {}): BoardNode {
    return {
        id: "voice_1",
        type: "voice",
        x: 10,
        y: 20,
        width: 200,
        height: 44,
        parentArtboardId: null,
        ...fields,
    };
}

const recordedFields = {
    audioDataUrl: "data:audio/wav;base64,AA==",
    audioDuration: 12.6,
    waveform: [0.08, 1],
};

function paint(painter: typeof paintVoiceCard, node: BoardNode, state: EditorState): Entry[] {
    const log: Entry[] = [];
    painter(recorder(log), node, state);
    return log;
}

const calls = (log: Entry[], name: string) => log.filter(([key]) => key === name);
const styles = (log: Entry[], key: string) => calls(log, `${key}=`).map(([, value]) => value);

describe("the screen voice card", () => {
    it("shows 24 idle bars and 02:00 on a new 200 × 44 note, with the dot on its button", () => {
        expect(screenBarCount(200, 44)).toBe(24);
        expect([screenBarCount(60, 44), screenBarCount(1000, 44)]).toEqual([4, 28]);
        redraws.count = 0;
        const log = paint(paintVoiceCard, voice(), createEditorState());
        expect(redraws.count).toBe(0);
        expect(styles(log, "fillStyle")).toEqual([
            "#FFFFFF",
            "rgba(11, 11, 11, 0.7)",
            "#FFFFFF",
            "rgba(11, 11, 11, 0.18)",
            "rgba(11, 11, 11, 0.4)",
        ]);
        expect(styles(log, "strokeStyle")).toEqual(["rgba(11, 11, 11, 0.32)"]);
        // The button's dot (radius 0.22 b, b = min(0.55 h, 24) = 24) and the 24 bars.
        expect(calls(log, "arc").map(([, , , radius]) => radius)).toEqual([12, 0.22 * 24]);
        const bars = calls(log, "fillRect");
        expect(bars).toHaveLength(24);
        // Bar 0: left = x + h + 6, width 98 / 24 − 1.5, level 0.12 in a band of 22.
        const [, left, top, width, height] = bars[0]!;
        expect(left).toBe(60);
        expect(width).toBeCloseTo(98 / 24 - 1.5, 10);
        expect(height).toBeCloseTo(22 * (0.25 + 0.7 * 0.12), 10);
        expect(top).toBeCloseTo(42 - (height as number) / 2, 10);
        expect(calls(log, "fillText")).toEqual([["fillText", "02:00", 200, 42]]);
        expect(styles(log, "font")).toHaveLength(1);
        expect(styles(log, "font")[0]).toMatch(/^600 11\.44\d*px Inter, system-ui, sans-serif$/);
    });

    it("shows a stop square, red bars and the time left while recording", () => {
        const state = createEditorState();
        state.voiceRecording = {
            nodeId: "voice_1",
            startedAt: Date.now() - 3500,
            levels: [1],
        } as VoiceRecording;
        redraws.count = 0;
        const log = paint(paintVoiceCard, voice(), state);
        // A recording card asks for the next frame, so its clock and levels move.
        expect(redraws.count).toBe(1);
        expect(styles(log, "strokeStyle")).toEqual(["rgba(255, 50, 50, 0.85)"]);
        expect(styles(log, "fillStyle")).toContain("rgba(255, 50, 50, 0.7)");
        const [, , , side] = calls(log, "fillRect")[0]!;
        expect(side).toBeCloseTo(0.34 * 24, 10);
        expect(calls(log, "fillText")[0]?.[1]).toBe("01:56");
        expect(styles(log, "fillStyle").at(-1)).toBe("#FF322E");
    });

    it("shows a play triangle and the length when recorded, pause bars and the time left while playing", () => {
        const state = createEditorState();
        const still = paint(paintVoiceCard, voice(recordedFields), state);
        expect(styles(still, "fillStyle")[0]).toBe("#CFFF2E");
        expect(calls(still, "lineTo")).toHaveLength(4 + 2); // the card's four sides, then the triangle
        expect(calls(still, "fillText")[0]?.[1]).toBe("00:12");

        state.voicePlayer = {
            nodeId: "voice_1",
            audio: { paused: false, ended: false, currentTime: 5.2 },
        } as unknown as VoicePlayer;
        const playing = paint(paintVoiceCard, voice(recordedFields), state);
        const pauseBars = calls(playing, "fillRect").slice(0, 2);
        expect(pauseBars.map(([, , , width, height]) => [width, height])).toEqual([
            [Math.max(2, 0.12 * 24), 0.44 * 24],
            [Math.max(2, 0.12 * 24), 0.44 * 24],
        ]);
        expect(voiceCardTime(voice(recordedFields), state)).toBe("00:07");
        expect(calls(playing, "fillText")[0]?.[1]).toBe("00:07");
    });
});

describe("the export voice card", () => {
    it("draws the disc with its triangle and 18 bars, and no time", () => {
        const log = paint(paintExportVoiceCard, voice(recordedFields), createEditorState());
        expect(styles(log, "fillStyle")).toEqual(["#CFFF2E", "#0B0B0B", "#CFFF2E", "rgba(11, 11, 11, 0.62)"]);
        expect(styles(log, "lineWidth")).toEqual([1]);
        expect(calls(log, "arc")[0]?.slice(1, 4)).toEqual([32, 42, 0.3 * 44]);
        const bars = calls(log, "fillRect");
        expect(bars).toHaveLength(18);
        expect(bars[0]?.[1]).toBeCloseTo(10 + 0.95 * 44, 10);
        expect(calls(log, "fillText")).toEqual([]);
        expect(styles(paint(paintExportVoiceCard, voice(), createEditorState()), "fillStyle")[0]).toBe(
            "#FFFFFF",
        );
    });
});
