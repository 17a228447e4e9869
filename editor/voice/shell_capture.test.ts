// @vitest-environment happy-dom
// Recording through the desktop shell: samples arriving as events and with the stop, the note cut to
// the time the card was red, lost sound told to the user, the shell's refusals, and leaving the board.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BoardNode, ShellVoiceCapture, VoiceRecording } from "../board/types";
import type { ShellEvent } from "../page/bridge";
import { loadPageMarkup, removeFakeShell } from "../page/test_support";

const RATE = 48_000;
const WAIT = { timeout: 10_000 };

/** Base64 of the 16-bit samples `from` … `to` - 1 of a ramp whose sample i is i % 30000. */
function ramp(from: number, to: number): string {
    const bytes = Buffer.alloc((to - from) * 2);
    for (let i = from; i < to; i += 1) bytes.writeInt16LE(i % 30_000, (i - from) * 2);
    return bytes.toString("base64");
}

function wavSamples(url: string): Int16Array {
    const bytes = Buffer.from(url.replace("data:audio/wav;base64,", ""), "base64");
    expect(bytes.readUInt32LE(24)).toBe(RATE);
    return new Int16Array(bytes.buffer.slice(bytes.byteOffset + 44, bytes.byteOffset + bytes.length));
}

interface FakeShell {
    calls: Array<{ command: string; args: Record<string, unknown> }>;
    send: (payload: unknown) => void;
    answers: Record<string, (args: Record<string, unknown>) => unknown>;
}

/** A desktop shell that records: it answers the voice commands as told and sends events on demand. */
function installRecordingShell(answers: FakeShell["answers"]): FakeShell {
    const handlers: Array<(event: ShellEvent) => void> = [];
    const shell: FakeShell = {
        calls: [],
        answers,
        send: (payload) =>
            handlers.forEach((handler) => handler({ event: "voice_capture_progress", payload })),
    };
    (globalThis as { __VISTALOOM__?: unknown }).__VISTALOOM__ = {
        invoke: (command: string, args: Record<string, unknown> = {}) => {
            shell.calls.push({ command, args });
            return new Promise((resolve) => resolve(answers[command]?.(args) ?? null));
        },
        listen: (event: string, handler: (event: ShellEvent) => void) => {
            if (event === "voice_capture_progress") handlers.push(handler);
            return Promise.resolve(() => handlers.splice(handlers.indexOf(handler), 1));
        },
    };
    return shell;
}

async function load(answers: FakeShell["answers"]) {
    vi.resetModules();
    vi.doMock("../panels/refresh", () => ({ refreshPanels: () => {} }));
    vi.doMock("../lifecycle/saving", () => ({ markChanged: () => {} }));
    vi.doMock("../render/redraw", () => ({ requestRedraw: () => {} }));
    const shell = installRecordingShell(answers);
    const { bridge } = await import("../page/bridge");
    bridge.capabilities = { voiceCapture: true };
    const recorder = await import("./recorder");
    const playback = await import("./playback");
    const { editor } = await import("../board/state");
    const { createVoiceNode } = await import("../board/factory");
    const note = (id: string): BoardNode => {
        const node = { ...createVoiceNode({ x: 0, y: 0 }, 1), id };
        editor.nodes.push(node);
        return node;
    };
    return { ...recorder, ...playback, editor, note, shell };
}

const toast = () => document.getElementById("appToast")?.textContent ?? "";

let now = 0;
beforeEach(() => {
    loadPageMarkup();
    now = 1_000_000;
    vi.spyOn(Date, "now").mockImplementation(() => now);
});

afterEach(() => {
    vi.restoreAllMocks();
    removeFakeShell();
});

// A busy machine runs these slowly: the samples of a few seconds are made and checked one by one.
describe("recording through the shell", { timeout: 30_000 }, () => {
    it("keeps the samples from the card turning red to the stop, taking the last ones with the stop", async () => {
        // The first samples arrived 250 ms before the card turned red.
        const flow = await load({
            start_voice_capture: () => ({ rate: RATE, startedAt: now - 250 }),
            stop_voice_capture: (args) => ({
                rate: RATE,
                frames: 3 * RATE,
                lostFrames: 0,
                at: args.from,
                pcm: ramp(Number(args.from), 3 * RATE),
            }),
        });
        const note = flow.note("voice_a");
        flow.toggleVoice(note);
        await vi.waitFor(() => expect(flow.editor.voiceRecording?.nodeId).toBe("voice_a"), WAIT);
        // Events bring the first 1.5 s; a repeated and an early piece change nothing.
        flow.shell.send({ at: 0, lostFrames: 0, pcm: ramp(0, RATE) });
        flow.shell.send({ at: 0, lostFrames: 0, pcm: ramp(0, RATE / 2) });
        flow.shell.send({ at: RATE, lostFrames: 0, pcm: ramp(RATE, (3 * RATE) / 2) });
        flow.shell.send({ at: 2 * RATE, lostFrames: 0, pcm: ramp(2 * RATE, 3 * RATE) });
        expect(flow.editor.voiceRecording?.levels).toHaveLength(Math.floor((1.5 * RATE) / 4096));
        now += 2000;
        flow.toggleVoice(note);
        expect(flow.editor.voiceRecording).toBeNull();
        // A press while the shell hands over the rest starts nothing.
        flow.toggleVoice(note);
        await vi.waitFor(() => expect(note.audioDataUrl).toMatch(/^data:audio\/wav;base64,/), WAIT);
        expect(flow.shell.calls.map((call) => call.command)).toEqual([
            "start_voice_capture",
            "stop_voice_capture",
        ]);
        expect(flow.shell.calls[1]?.args).toEqual({ from: 1.5 * RATE, until: now });
        const samples = wavSamples(note.audioDataUrl!);
        expect(samples.length).toBe(2 * RATE);
        expect(note.audioDuration).toBe(2);
        // The note starts with the sample taken when the card turned red, and runs on without a gap (a
        // positive sample comes back one lower: floats are scaled by 32768 in and 32767 out).
        const first = 0.25 * RATE;
        const expected = (i: number) => Math.max(0, ((first + i) % 30_000) - 1);
        expect(samples[0]).toBe(expected(0));
        expect(samples.findIndex((value, i) => value !== expected(i))).toBe(-1);
        expect(toast()).toBe("");
    });

    it.each([
        { lostFrames: 4_800, reason: "manual", text: "录音有 0.1 秒丢失" },
        { lostFrames: 100, reason: "manual", text: "录音有 0.1 秒丢失" },
        { lostFrames: 3.46 * RATE, reason: "manual", text: "录音有 3.5 秒丢失" },
        { lostFrames: 2 * RATE, reason: "limit", text: "已到 02:00，录音已自动停止。录音有 2.0 秒丢失" },
    ] as const)("says that $lostFrames samples were lost ($reason)", async ({ lostFrames, reason, text }) => {
        const flow = await load({
            start_voice_capture: () => ({ rate: RATE, startedAt: now }),
            stop_voice_capture: () => ({ rate: RATE, frames: RATE, lostFrames, at: 0, pcm: ramp(0, RATE) }),
        });
        const note = flow.note("voice_a");
        await flow.startRecording(note);
        now += 1000;
        flow.stopRecording(reason);
        await vi.waitFor(() => expect(note.audioDataUrl).not.toBeNull(), WAIT);
        expect(toast()).toBe(text);
    });

    it.each([
        ["no-device", "No such entity", "没有找到可用的麦克风。"],
        ["busy", "Device busy", "麦克风正在被其他应用占用。"],
        ["error", "声音来源没有送来声音", "无法访问麦克风：声音来源没有送来声音"],
    ])("a capture refused as %s (%s) says %s", async (reason, detail, text) => {
        const flow = await load({ start_voice_capture: () => ({ reason, detail }) });
        await flow.startRecording(flow.note("voice_a"));
        expect(flow.editor.voiceRecording).toBeNull();
        expect(toast()).toBe(text);
    });

    it("a refused capture offers the desktop's settings", async () => {
        const flow = await load({ start_voice_capture: () => ({ reason: "denied", detail: "refused" }) });
        void flow.startRecording(flow.note("voice_a"));
        await vi.waitFor(() => expect(document.getElementById("confirmDialog")?.hidden).toBe(false), WAIT);
        expect(document.getElementById("confirmTitle")?.textContent).toBe("需要麦克风权限");
    });

    it("stores what arrived at once when the board is left, and stops a capture whose note went meanwhile", async () => {
        const flow = await load({
            start_voice_capture: () => ({ rate: RATE, startedAt: now }),
            stop_voice_capture: () => ({ rate: RATE, frames: 0, lostFrames: 0, at: 0, pcm: "" }),
        });
        const note = flow.note("voice_a");
        await flow.startRecording(note);
        flow.shell.send({ at: 0, lostFrames: 0, pcm: ramp(0, RATE) });
        now += 800;
        flow.stopAllVoice();
        expect(wavSamples(note.audioDataUrl!).length).toBe(0.8 * RATE);
        expect(flow.shell.calls[1]).toEqual({
            command: "stop_voice_capture",
            args: { from: Number.MAX_SAFE_INTEGER },
        });

        const gone = flow.note("voice_b");
        const starting = flow.startRecording(gone);
        flow.editor.nodes = flow.editor.nodes.filter((node) => node !== gone);
        await starting;
        expect(flow.editor.voiceRecording).toBeNull();
        expect(flow.shell.calls.map((call) => call.command).slice(2)).toEqual([
            "start_voice_capture",
            "stop_voice_capture",
        ]);
    });
});

describe("receiveSamples", () => {
    it("takes each sample once and in order, whatever order the pieces come in", async () => {
        const { receiveSamples, newShellCapture } = await import("./shell_capture");
        const capture: ShellVoiceCapture = newShellCapture();
        const record = { chunks: [], levels: [], sampleRate: RATE, capture } as unknown as VoiceRecording;
        for (const [from, to] of [
            [0, 100],
            [200, 300], // after a gap: waits for the stop, which sends from 100 on
            [50, 150], // overlaps: only 100 … 149 are new
            [0, 150], // nothing new
        ] as const) {
            receiveSamples(record, capture, { at: from, lostFrames: 0, pcm: ramp(from, to) });
        }
        expect(capture.received).toBe(150);
        const joined = record.chunks.flatMap((chunk) =>
            Array.from(chunk, (value) => Math.round(value * 32768)),
        );
        expect(joined).toEqual(Array.from({ length: 150 }, (_, i) => i));
    });
});
