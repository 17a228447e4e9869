// Voice notes recorded by the desktop shell. WebKitGTK starves the page's thread under load, and samples
// taken on it came out mostly as silence; the shell captures on a thread of its own and sends what it
// took as events (16-bit PCM in base64, about ten a second), and the rest with the answer to the stop.
// The page keeps the samples as they come, so a recording cut short by leaving the board still has them.
import type { ShellVoiceCapture, VoiceRecording } from "../board/types";
import { bridge, type Unlisten } from "../page/bridge";
import { CAPTURE_BLOCK, levelOf, pushLevel } from "./levels";

/** The shell's event with a running capture's new samples. */
export const VOICE_PROGRESS_EVENT = "voice_capture_progress";

/** Samples from frame `at` on, and the frames the source lost so far. */
export interface CapturedSamples {
    at: number;
    lostFrames: number;
    pcm: string;
}

/** The answer to `start_voice_capture`: the rate, or why the capture did not start. */
export type ShellCaptureStart = { rate: number; startedAt: number } | { reason: string; detail: string };

/** The answer to `stop_voice_capture`: the remaining samples and the totals. */
export interface ShellCaptureTake extends CapturedSamples {
    rate: number;
    frames: number;
}

/** The stop's `from` that asks for no samples: for a recording that keeps nothing. */
const NOTHING_MORE = Number.MAX_SAFE_INTEGER;

/** Base64 of 16-bit little-endian samples, as floats (a sample divided by 32768). */
export function pcmSamples(base64: string): Float32Array {
    const bytes = atob(base64);
    const samples = new Float32Array(bytes.length >> 1);
    for (let i = 0; i < samples.length; i += 1) {
        const value = bytes.charCodeAt(2 * i) | (bytes.charCodeAt(2 * i + 1) << 8);
        samples[i] = (value >= 0x8000 ? value - 0x10000 : value) / 32768;
    }
    return samples;
}

export function newShellCapture(): ShellVoiceCapture {
    return {
        kind: "shell",
        stopListening: () => {},
        received: 0,
        lostFrames: 0,
        unmeasured: new Float32Array(0),
        firstSampleAt: 0,
        stoppedAt: null,
    };
}

/**
 * Takes samples the shell sent into the recording, and a live level for every whole block of 4096.
 * Samples that were taken already are skipped; samples after a gap wait for the stop's answer, which
 * sends everything from the first one missing.
 */
export function receiveSamples(
    record: VoiceRecording,
    capture: ShellVoiceCapture,
    sent: CapturedSamples,
): void {
    capture.lostFrames = Math.max(capture.lostFrames, sent.lostFrames);
    let samples = pcmSamples(sent.pcm);
    if (sent.at > capture.received || sent.at + samples.length <= capture.received) {
        return;
    }
    samples = samples.subarray(capture.received - sent.at);
    record.chunks.push(samples);
    capture.received += samples.length;
    const measured = new Float32Array(capture.unmeasured.length + samples.length);
    measured.set(capture.unmeasured);
    measured.set(samples, capture.unmeasured.length);
    let start = 0;
    for (; start + CAPTURE_BLOCK <= measured.length; start += CAPTURE_BLOCK) {
        pushLevel(record.levels, levelOf(measured, start, start + CAPTURE_BLOCK, 8));
    }
    capture.unmeasured = measured.slice(start);
}

/** Listens for the capture's samples until `capture.stopListening()`; `received` follows each one. */
export async function listenForSamples(
    record: VoiceRecording,
    capture: ShellVoiceCapture,
    received: () => void,
): Promise<void> {
    let listening = true;
    const unlisten: Unlisten | null = await bridge.listen(VOICE_PROGRESS_EVENT, (event) => {
        if (listening) {
            receiveSamples(record, capture, event.payload as CapturedSamples);
            received();
        }
    });
    capture.stopListening = () => {
        listening = false;
        unlisten?.();
    };
}

/** Asks the shell to start capturing; answers once the first samples arrived. */
export async function startShellCapture(): Promise<ShellCaptureStart> {
    const answer = await bridge.invoke<ShellCaptureStart>("start_voice_capture");
    return answer ?? { reason: "error", detail: "没有回答" };
}

/** Ends the capture and takes the samples the events have not brought; false when the shell failed. */
export async function finishShellCapture(
    record: VoiceRecording,
    capture: ShellVoiceCapture,
): Promise<boolean> {
    try {
        const take = await bridge.invoke<ShellCaptureTake>("stop_voice_capture", {
            from: capture.received,
            until: capture.stoppedAt,
        });
        if (take) {
            receiveSamples(record, capture, take);
            capture.lostFrames = take.lostFrames;
        }
        return true;
    } catch (error) {
        console.warn("stop_voice_capture", error);
        return false;
    }
}

/** Ends the capture, keeping nothing more than the page holds. */
export function dropShellCapture(): void {
    bridge
        .invoke("stop_voice_capture", { from: NOTHING_MORE })
        .catch((error: unknown) => console.warn("stop_voice_capture", error));
}

/**
 * The samples (of `count` received) that make the note: from the moment the card turned red to the
 * moment the recording was stopped, by the clock both the shell and the page read. The capture starts
 * before the card turns red and ends after the press that stops it; the sound around is not the note's.
 */
export function recordedWindow(
    record: VoiceRecording,
    capture: ShellVoiceCapture,
    count: number,
): [start: number, end: number] {
    const frames = (milliseconds: number) =>
        Math.max(0, Math.round((milliseconds / 1000) * record.sampleRate));
    const start = Math.min(count, frames(record.startedAt - capture.firstSampleAt));
    const stoppedAt = capture.stoppedAt ?? record.startedAt;
    return [start, Math.min(count, start + frames(stoppedAt - record.startedAt))];
}

/** What the user is told about sound the source lost: "录音有 N 秒丢失", N in tenths, at least 0.1. */
export function lostSoundText(lostFrames: number, rate: number): string | null {
    if (!(lostFrames > 0) || !(rate > 0)) {
        return null;
    }
    const seconds = Math.max(0.1, Math.round((lostFrames / rate) * 10) / 10);
    return `录音有 ${seconds.toFixed(1)} 秒丢失`;
}
