// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import type { BoardNode } from "../board/types";
import { installFakeShell, loadPageMarkup, removeFakeShell } from "../page/test_support";

/** A microphone stream whose one track records whether it was stopped. */
function fakeStream(sampleRate?: number) {
    const track = { stopped: false, stop: () => (track.stopped = true), getSettings: () => ({ sampleRate }) };
    return {
        track,
        stream: { getTracks: () => [track], getAudioTracks: () => [track] } as unknown as MediaStream,
    };
}

/** The audio graph as the recorder builds it; `deliver` hands the capture node one block. */
class FakeAudioContext {
    static made: FakeAudioContext[] = [];
    static failOn: string | null = null;
    sampleRate = 48_000;
    destination = { name: "destination" };
    closed = false;
    connections: string[] = [];
    processor: { onaudioprocess: ((event: unknown) => void) | null; size: number } | null = null;
    constructor(options?: { sampleRate?: number }) {
        if (options?.sampleRate !== undefined) {
            if (options.sampleRate > 96_000) {
                throw new DOMException("rate out of range", "NotSupportedError");
            }
            this.sampleRate = options.sampleRate;
        }
        FakeAudioContext.made.push(this);
    }
    resume() {
        return Promise.resolve();
    }
    close() {
        this.closed = true;
        return Promise.resolve();
    }
    private node(name: string) {
        if (FakeAudioContext.failOn === name) {
            throw new DOMException("no capture node here", "NotSupportedError");
        }
        return {
            name,
            connect: (target: { name: string }) => this.connections.push(`${name}→${target.name}`),
            disconnect: () => this.connections.push(`${name}×`),
        };
    }
    createMediaStreamSource() {
        return this.node("source");
    }
    createScriptProcessor(size: number, inputs: number, outputs: number) {
        const processor = Object.assign(this.node("processor"), {
            onaudioprocess: null,
            size,
            inputs,
            outputs,
        });
        this.processor = processor;
        return processor;
    }
    createGain() {
        return Object.assign(this.node("gain"), { gain: { value: 1 } });
    }
    deliver(block: Float32Array) {
        this.processor?.onaudioprocess?.({ inputBuffer: { getChannelData: () => block } });
    }
}

function tone(count: number, rate = 48_000): Float32Array {
    return Float32Array.from({ length: count }, (_, i) => 0.5 * Math.sin((2 * Math.PI * 440 * i) / rate));
}

async function load({ getUserMedia }: { getUserMedia?: () => Promise<MediaStream> } = {}) {
    vi.resetModules();
    let redraws = 0;
    let changes = 0;
    vi.doMock("../panels/refresh", () => ({ refreshPanels: () => {} }));
    // The project flow's side of a change: counted here, saved elsewhere.
    vi.doMock("../lifecycle/saving", () => ({ markChanged: () => (changes += 1) }));
    vi.doMock("../render/redraw", () => ({ requestRedraw: () => (redraws += 1) }));
    const asked = vi.fn(getUserMedia ?? (() => Promise.resolve(fakeStream().stream)));
    Object.defineProperty(navigator, "mediaDevices", { value: { getUserMedia: asked }, configurable: true });
    const recorder = await import("./recorder");
    const playback = await import("./playback");
    const { editor } = await import("../board/state");
    const { createVoiceNode } = await import("../board/factory");
    const note = (id: string, fields: Partial<BoardNode> = {}): BoardNode => {
        const node = { ...createVoiceNode({ x: 0, y: 0 }, 1), id, ...fields };
        editor.nodes.push(node);
        return node;
    };
    return { ...recorder, ...playback, editor, note, asked, redraws: () => redraws, changes: () => changes };
}

const toast = () => document.getElementById("appToast")?.textContent ?? "";

beforeEach(() => {
    loadPageMarkup();
    FakeAudioContext.made = [];
    FakeAudioContext.failOn = null;
    vi.stubGlobal("AudioContext", FakeAudioContext);
});

afterEach(() => {
    vi.useRealTimers();
    removeFakeShell();
});

describe("recording a voice note", () => {
    it("stores 3 s at 48 kHz as a WAV with its duration and a 56-value waveform, in one undo step", async () => {
        const flow = await load();
        const note = flow.note("voice_a");
        flow.toggleVoice(note);
        await vi.waitFor(() => expect(flow.editor.voiceRecording?.nodeId).toBe("voice_a"));
        const context = FakeAudioContext.made[0]!;
        expect(context.processor?.size).toBe(4096);
        expect(context.connections).toEqual(["source→processor", "processor→gain", "gain→destination"]);
        const samples = tone(3 * 48_000);
        for (let at = 0; at < samples.length; at += 4096) {
            context.deliver(samples.subarray(at, Math.min(samples.length, at + 4096)));
        }
        expect(flow.editor.voiceRecording?.levels.length).toBe(36);
        const redrawsBefore = flow.redraws();
        context.deliver(new Float32Array(0));
        expect(flow.redraws()).toBe(redrawsBefore + 1);

        flow.toggleVoice(note);
        expect(flow.editor.voiceRecording).toBeNull();
        expect(context.closed).toBe(true);
        expect(context.connections.slice(3)).toEqual(["processor×", "source×", "gain×"]);
        const bytes = Buffer.from(note.audioDataUrl!.replace("data:audio/wav;base64,", ""), "base64");
        expect(bytes.readUInt32LE(24)).toBe(48_000);
        expect(bytes.readUInt32LE(40)).toBe(2 * 144_000);
        expect(note.audioDuration).toBe(3);
        expect(note.waveform).toHaveLength(56);
        expect(Math.max(...note.waveform!)).toBe(1);
        expect(flow.editor.history).toHaveLength(1);
        expect(flow.editor.history[0]?.nodes[0]?.audioDataUrl).toBeNull();
        expect(flow.changes()).toBe(1);
        // A recorded note plays from then on instead of recording again.
        expect(flow.asked).toHaveBeenCalledTimes(1);
    });

    it.each([
        { microphone: 44_100, stored: 44_100 },
        { microphone: undefined, stored: 48_000 },
        { microphone: 192_000, stored: 48_000 },
    ])(
        "records at the microphone's rate $microphone when the platform takes it",
        async ({ microphone, stored }) => {
            const flow = await load({ getUserMedia: () => Promise.resolve(fakeStream(microphone).stream) });
            const note = flow.note("voice_a");
            await flow.startRecording(note);
            FakeAudioContext.made[0]!.deliver(tone(4096));
            flow.stopRecording();
            const bytes = Buffer.from(note.audioDataUrl!.replace("data:audio/wav;base64,", ""), "base64");
            expect(bytes.readUInt32LE(24)).toBe(stored);
            expect(note.audioDuration).toBe(4096 / stored);
        },
    );

    it("stops by itself at 120 s, keeping ⌊R × 120⌋ samples, with the 02:00 toast", async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "Date"] });
        const flow = await load();
        const note = flow.note("voice_a");
        await flow.startRecording(note);
        expect(flow.editor.voiceRecording).not.toBeNull();
        const context = FakeAudioContext.made[0]!;
        const block = new Float32Array(4096).fill(0.25);
        // A little more than two minutes of blocks arrive before the timer fires.
        for (let i = 0; i < Math.ceil((48_000 * 121) / 4096); i += 1) {
            context.deliver(block);
        }
        vi.advanceTimersByTime(119_999);
        expect(flow.editor.voiceRecording).not.toBeNull();
        vi.advanceTimersByTime(1);
        expect(flow.editor.voiceRecording).toBeNull();
        const bytes = Buffer.from(note.audioDataUrl!.replace("data:audio/wav;base64,", ""), "base64");
        expect(bytes.readUInt32LE(40)).toBe(2 * 48_000 * 120);
        expect(note.audioDuration).toBe(120);
        expect(toast()).toBe("已到 02:00，录音已自动停止");
    });

    it("only stops the recording when another note's button is pressed", async () => {
        const flow = await load();
        const recording = flow.note("voice_a");
        const other = flow.note("voice_b");
        flow.toggleVoice(recording);
        await vi.waitFor(() => expect(flow.editor.voiceRecording).not.toBeNull());
        FakeAudioContext.made[0]!.deliver(tone(4096));
        flow.toggleVoice(other);
        expect(flow.editor.voiceRecording).toBeNull();
        expect(recording.audioDataUrl).toMatch(/^data:audio\/wav;base64,/);
        expect(other.audioDataUrl).toBeNull();
        await Promise.resolve();
        expect(flow.asked).toHaveBeenCalledTimes(1);
        expect(FakeAudioContext.made).toHaveLength(1);
    });

    it("stores nothing when the recording note is deleted, and gives the microphone back", async () => {
        const { track, stream } = fakeStream();
        const flow = await load({ getUserMedia: () => Promise.resolve(stream) });
        const note = flow.note("voice_a");
        flow.toggleVoice(note);
        await vi.waitFor(() => expect(flow.editor.voiceRecording).not.toBeNull());
        FakeAudioContext.made[0]!.deliver(tone(4096));
        const { deleteSelection } = await import("../commands/delete");
        flow.editor.selectedIds = new Set(["voice_a"]);
        deleteSelection();
        expect(flow.editor.voiceRecording).toBeNull();
        expect(track.stopped).toBe(true);
        expect(note.audioDataUrl).toBeNull();
        // The deletion is the one change: the recording added no step of its own.
        expect(flow.editor.history.map((entry) => entry.nodes.map((node) => node.audioDataUrl))).toEqual([
            [null],
        ]);
        expect(flow.changes()).toBe(1);
    });

    it("keeps what was recorded in its note when the board is left for the home view, and saves it", async () => {
        const { track, stream } = fakeStream();
        const flow = await load({ getUserMedia: () => Promise.resolve(stream) });
        // The changes reported when leaving saves.
        const saves: number[] = [];
        vi.doMock("../lifecycle/saving", () => ({ saveBeforeLeaving: () => saves.push(flow.changes()) }));
        vi.doMock("../home/home_view", () => ({ showView: () => {} }));
        const { leaveBoard } = await import("../lifecycle/board_file");
        const note = flow.note("voice_a");
        flow.toggleVoice(note);
        await vi.waitFor(() => expect(flow.editor.voiceRecording).not.toBeNull());
        FakeAudioContext.made[0]!.deliver(tone(4096));
        leaveBoard();
        expect(flow.editor.voiceRecording).toBeNull();
        expect(track.stopped).toBe(true);
        expect(note.audioDataUrl).toMatch(/^data:audio\/wav;base64,/);
        // The note was stored, and reported, before the save that leaving makes.
        expect(saves).toEqual([1]);
    });

    it("leaves the note empty and takes no undo entry when nothing was captured", async () => {
        const flow = await load();
        const note = flow.note("voice_a");
        flow.toggleVoice(note);
        await vi.waitFor(() => expect(flow.editor.voiceRecording).not.toBeNull());
        flow.stopRecording();
        expect([note.audioDataUrl, flow.editor.history.length, flow.changes()]).toEqual([null, 0, 0]);
    });

    it("opens one stream for presses made while the permission is being asked for", async () => {
        let grant!: (stream: MediaStream) => void;
        const { track, stream } = fakeStream();
        const flow = await load({ getUserMedia: () => new Promise((resolve) => (grant = resolve)) });
        const note = flow.note("voice_a");
        flow.toggleVoice(note);
        flow.toggleVoice(note);
        flow.toggleVoice(flow.note("voice_b"));
        expect(flow.asked).toHaveBeenCalledTimes(1);
        grant(stream);
        await vi.waitFor(() => expect(flow.editor.voiceRecording?.nodeId).toBe("voice_a"));
        expect(FakeAudioContext.made).toHaveLength(1);
        expect(track.stopped).toBe(false);
    });

    it("gives the stream back when the note was deleted while the permission was asked for", async () => {
        let grant!: (stream: MediaStream) => void;
        const { track, stream } = fakeStream();
        const flow = await load({ getUserMedia: () => new Promise((resolve) => (grant = resolve)) });
        flow.toggleVoice(flow.note("voice_a"));
        flow.editor.nodes = [];
        grant(stream);
        await vi.waitFor(() => expect(track.stopped).toBe(true));
        expect(flow.editor.voiceRecording).toBeNull();
        expect(FakeAudioContext.made).toHaveLength(0);
    });

    it("stops the stream and says why when the audio graph cannot be built", async () => {
        FakeAudioContext.failOn = "processor";
        const { track, stream } = fakeStream();
        const flow = await load({ getUserMedia: () => Promise.resolve(stream) });
        flow.toggleVoice(flow.note("voice_a"));
        await vi.waitFor(() => expect(track.stopped).toBe(true));
        expect(flow.editor.voiceRecording).toBeNull();
        expect(toast()).toBe("无法开始录音：no capture node here");
    });

    it("says the page cannot sample audio without an audio context, and asks for no microphone", async () => {
        vi.stubGlobal("AudioContext", undefined);
        const flow = await load();
        await flow.startRecording(flow.note("voice_a"));
        expect(toast()).toBe("当前环境不支持音频采样。");
        expect(flow.asked).not.toHaveBeenCalled();
    });
});

describe("microphone failures", () => {
    it.each([
        ["NotAllowedError", "denied", "VistaLoom 没有麦克风权限。请在桌面设置里允许 VistaLoom 使用麦克风。"],
        [
            "PermissionDeniedError",
            "denied",
            "VistaLoom 没有麦克风权限。请在桌面设置里允许 VistaLoom 使用麦克风。",
        ],
        ["SecurityError", "denied", "VistaLoom 没有麦克风权限。请在桌面设置里允许 VistaLoom 使用麦克风。"],
        ["NotFoundError", "no-device", "没有找到可用的麦克风。"],
        ["DevicesNotFoundError", "no-device", "没有找到可用的麦克风。"],
        ["OverconstrainedError", "no-device", "没有找到可用的麦克风。"],
        ["NotReadableError", "busy", "麦克风正在被其他应用占用。"],
        ["TrackStartError", "busy", "麦克风正在被其他应用占用。"],
        ["AbortError", "error", "无法访问麦克风：设备中断"],
    ])("%s is %s: %s", async (name, reason, message) => {
        const { requestMicrophone } = await import("./microphone");
        const error = new DOMException(name === "AbortError" ? "设备中断" : "", name);
        const result = await requestMicrophone({
            getUserMedia: () => Promise.reject(error),
        } as unknown as MediaDevices);
        expect(result).toEqual({ ok: false, reason, message, error });
    });

    it("names a failure without a message by its text, and a page without capture as unsupported", async () => {
        const { requestMicrophone } = await import("./microphone");
        const refused = await requestMicrophone({
            getUserMedia: () => Promise.reject("设备忙"),
        } as unknown as MediaDevices);
        expect(refused).toMatchObject({ ok: false, reason: "error", message: "无法访问麦克风：设备忙" });
        expect(await requestMicrophone({} as MediaDevices)).toMatchObject({
            ok: false,
            reason: "unsupported",
            message: "当前环境不支持录音 API。",
        });
    });

    it("offers the settings on the desktop after a refusal; cancelling shows nothing more", async () => {
        const shell = installFakeShell();
        const { reportMicrophoneFailure } = await import("./microphone");
        const answered = reportMicrophoneFailure({ reason: "denied", message: "无权限" });
        expect(document.getElementById("confirmDialog")?.hidden).toBe(false);
        expect(document.getElementById("confirmTitle")?.textContent).toBe("需要麦克风权限");
        expect(document.getElementById("confirmMessage")?.textContent).toBe(
            "录音便签需要麦克风权限。如果曾经拒绝过权限，不会再次弹出授权框，需要在桌面设置里打开。",
        );
        expect(document.getElementById("confirmOk")?.textContent).toBe("打开设置");
        document.getElementById("confirmCancel")?.click();
        await answered;
        expect(shell.commands()).toEqual([]);
        expect(toast()).toBe("");
    });

    it("opens the settings through the shell when confirmed, and says where to go when that fails", async () => {
        const shell = installFakeShell({
            open_microphone_privacy_settings: () => {
                throw new Error("这个桌面没有可以打开的隐私设置");
            },
        });
        const { reportMicrophoneFailure } = await import("./microphone");
        const answered = reportMicrophoneFailure({ reason: "denied", message: "无权限" });
        document.getElementById("confirmOk")?.click();
        await answered;
        expect(shell.commands()).toEqual(["open_microphone_privacy_settings"]);
        expect(toast()).toBe('无法自动打开桌面设置，请手动到"隐私 > 麦克风"开启 VistaLoom。');
    });

    it("shows the message in a toast in the browser preview and for every other reason", async () => {
        const { reportMicrophoneFailure } = await import("./microphone");
        await reportMicrophoneFailure({ reason: "denied", message: "VistaLoom 没有麦克风权限。" });
        expect(toast()).toBe("VistaLoom 没有麦克风权限。");
        installFakeShell();
        await reportMicrophoneFailure({ reason: "no-device", message: "没有找到可用的麦克风。" });
        expect(toast()).toBe("没有找到可用的麦克风。");
        await reportMicrophoneFailure({ reason: "error" });
        expect(toast()).toBe("录音不可用");
        expect(document.getElementById("confirmDialog")?.hidden).toBe(true);
    });
});
