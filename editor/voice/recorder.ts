// Recording a voice note from the microphone: the shell's capture on the desktop or the page's own
// audio graph in a browser, live levels, the two-minute limit, and storing the sound as a WAV data URL
// in the note.
import { applyChange } from "../commands/change";
import { editor, findNode } from "../board/state";
import type {
    BoardNode,
    EditorState,
    PageVoiceCapture,
    ShellVoiceCapture,
    VoiceRecording,
} from "../board/types";
import { bridge } from "../page/bridge";
import { showToast } from "../page/toast";
import { requestRedraw } from "../render/redraw";
import {
    blockLevel,
    CAPTURE_BLOCK,
    formatClock,
    MAX_RECORDING_SECONDS,
    pushLevel,
    WAVEFORM_VALUES,
    waveformOf,
} from "./levels";
import {
    errorText,
    reportMicrophoneFailure,
    requestMicrophone,
    shellMicrophoneFailure,
    VOICE_FAILURE_TOAST_MS,
} from "./microphone";
import {
    dropShellCapture,
    finishShellCapture,
    listenForSamples,
    lostSoundText,
    newShellCapture,
    recordedWindow,
    startShellCapture,
} from "./shell_capture";
import { joinChunks, wavDataUrl } from "./wav";

export { CAPTURE_BLOCK };
/** The rate assumed for a recording whose context reported none. */
const FALLBACK_RATE = 44_100;
const LIMIT_TOAST_MS = 4000;

export type StopReason = "manual" | "limit";

type AudioContextClass = new (options?: AudioContextOptions) => AudioContext;

function audioContextClass(): AudioContextClass | undefined {
    const scope = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
    return scope.AudioContext ?? scope.webkitAudioContext;
}

// The note whose microphone request is out, or whose recording the shell is still handing over: a
// second press meanwhile must not open a second capture.
let pendingNodeId: string | null = null;

/** True while the microphone is being asked for on behalf of a note. */
export function recordingPending(): boolean {
    return pendingNodeId !== null;
}

/**
 * An audio context at the microphone's own rate where the platform tells it, so the recording keeps the
 * samples the microphone gave instead of resampled ones; at the platform's default rate otherwise.
 */
function openAudioContext(Context: AudioContextClass, stream: MediaStream): AudioContext {
    const rate = stream.getAudioTracks?.()[0]?.getSettings?.().sampleRate;
    if (typeof rate === "number" && rate > 0) {
        try {
            return new Context({ sampleRate: rate });
        } catch (error) {
            console.warn("audio context at the microphone's rate", rate, error);
        }
    }
    return new Context();
}

function stopTracks(stream: MediaStream): void {
    for (const track of stream.getTracks()) {
        track.stop();
    }
}

/** True where the desktop shell records (see shell_capture.ts). */
function shellRecords(): boolean {
    return bridge.available && bridge.capabilities?.voiceCapture === true;
}

/** Starts recording into an empty voice note; at most one recording runs at a time. */
export async function startRecording(node: BoardNode, state: EditorState = editor): Promise<void> {
    if (state.voiceRecording || pendingNodeId !== null) {
        return;
    }
    if (shellRecords()) {
        await startShellRecording(node, state);
        return;
    }
    const Context = audioContextClass();
    if (!Context) {
        showToast("当前环境不支持音频采样。", VOICE_FAILURE_TOAST_MS);
        return;
    }
    pendingNodeId = node.id;
    let result: Awaited<ReturnType<typeof requestMicrophone>>;
    try {
        result = await requestMicrophone();
    } finally {
        pendingNodeId = null;
    }
    if (!result.ok) {
        await reportMicrophoneFailure(result);
        return;
    }
    const { stream } = result;
    // The board may have moved on while the permission was asked for: the note deleted, another
    // board loaded. Then the stream is given back unused.
    if (state.voiceRecording || findNode(node.id, state) !== node) {
        stopTracks(stream);
        return;
    }
    let audioContext: AudioContext | null = null;
    let record: VoiceRecording;
    try {
        audioContext = openAudioContext(Context, stream);
        audioContext.resume().catch((error: unknown) => console.warn("audio context resume", error));
        const source = audioContext.createMediaStreamSource(stream);
        const processor = audioContext.createScriptProcessor(CAPTURE_BLOCK, 1, 1);
        const silentGain = audioContext.createGain();
        silentGain.gain.value = 0;
        source.connect(processor);
        processor.connect(silentGain);
        silentGain.connect(audioContext.destination);
        const capture: PageVoiceCapture = {
            kind: "page",
            audioContext,
            source,
            processor,
            silentGain,
            stream,
        };
        record = newRecord(node, capture, audioContext.sampleRate || FALLBACK_RATE);
        const maximum = Math.floor(record.sampleRate * MAX_RECORDING_SECONDS);
        let held = 0;
        processor.onaudioprocess = (event: AudioProcessingEvent) => {
            if (state.voiceRecording !== record) {
                return;
            }
            const block = new Float32Array(event.inputBuffer.getChannelData(0));
            // Blocks past the limit (the timer fires a little late) would be cut off anyway.
            if (held < maximum) {
                record.chunks.push(block);
                held += block.length;
            }
            pushLevel(record.levels, blockLevel(block));
            requestRedraw();
        };
    } catch (error) {
        stopTracks(stream);
        audioContext?.close().catch((closeError: unknown) => console.warn("audio context close", closeError));
        showToast(`无法开始录音：${errorText(error)}`, VOICE_FAILURE_TOAST_MS);
        return;
    }
    beginRecording(record, state);
}

function newRecord(node: BoardNode, capture: VoiceRecording["capture"], sampleRate: number): VoiceRecording {
    return {
        nodeId: node.id,
        startedAt: Date.now(),
        maxSeconds: MAX_RECORDING_SECONDS,
        autoStopTimer: null,
        capture,
        chunks: [],
        levels: [],
        sampleRate,
    };
}

/** Makes `record` the recording under way (the card turns red) with its two-minute timer. */
function beginRecording(record: VoiceRecording, state: EditorState): void {
    record.startedAt = Date.now();
    record.autoStopTimer = setTimeout(() => {
        if (state.voiceRecording?.nodeId === record.nodeId) {
            stopRecording("limit", state);
        }
    }, MAX_RECORDING_SECONDS * 1000);
    state.voiceRecording = record;
    requestRedraw();
}

/**
 * The desktop's recording: the shell answers once its first samples arrived, and only then does the
 * card turn red, so the note starts with sound rather than with the capture's start-up.
 */
async function startShellRecording(node: BoardNode, state: EditorState): Promise<void> {
    pendingNodeId = node.id;
    const capture = newShellCapture();
    const record = newRecord(node, capture, FALLBACK_RATE);
    let started: Awaited<ReturnType<typeof startShellCapture>>;
    try {
        await listenForSamples(record, capture, requestRedraw);
        started = await startShellCapture();
    } catch (error) {
        capture.stopListening();
        showToast(`无法开始录音：${errorText(error)}`, VOICE_FAILURE_TOAST_MS);
        return;
    } finally {
        pendingNodeId = null;
    }
    if (!("rate" in started)) {
        capture.stopListening();
        await reportMicrophoneFailure(shellMicrophoneFailure(started.reason, started.detail));
        return;
    }
    if (state.voiceRecording || findNode(node.id, state) !== node) {
        capture.stopListening();
        dropShellCapture();
        return;
    }
    record.sampleRate = started.rate;
    capture.firstSampleAt = started.startedAt;
    beginRecording(record, state);
}

function quietly(what: string, step: () => void): void {
    try {
        step();
    } catch (error) {
        console.warn(what, error);
    }
}

function closePageCapture(capture: PageVoiceCapture): void {
    (capture.processor as ScriptProcessorNode).onaudioprocess = null;
    quietly("disconnect capture", () => capture.processor.disconnect());
    quietly("disconnect source", () => capture.source.disconnect());
    quietly("disconnect gain", () => capture.silentGain.disconnect());
    stopTracks(capture.stream);
    quietly("close audio context", () => {
        capture.audioContext.close().catch((error: unknown) => console.warn("close audio context", error));
    });
}

/**
 * Ends the recording under way and stores what it captured in its note (one undo step), unless the
 * note is gone or nothing was captured. The shell's recording is stored once the shell handed over its
 * last samples; with `now` (the board is being left) it keeps what has arrived at once.
 */
export function stopRecording(
    reason: StopReason = "manual",
    state: EditorState = editor,
    { now = false }: { now?: boolean } = {},
): void {
    const record = state.voiceRecording;
    if (!record) {
        return;
    }
    state.voiceRecording = null;
    if (record.autoStopTimer !== null) {
        clearTimeout(record.autoStopTimer);
    }
    const capture = record.capture;
    if (capture.kind === "page") {
        closePageCapture(capture);
        storeRecording(record, reason, state, 0);
        return;
    }
    capture.stoppedAt = Date.now();
    capture.stopListening();
    if (now || !findNode(record.nodeId, state)) {
        dropShellCapture();
        storeRecording(record, reason, state, capture.lostFrames);
        return;
    }
    pendingNodeId = record.nodeId;
    requestRedraw();
    void finishShellRecording(record, capture, reason, state);
}

async function finishShellRecording(
    record: VoiceRecording,
    capture: ShellVoiceCapture,
    reason: StopReason,
    state: EditorState,
): Promise<void> {
    try {
        await finishShellCapture(record, capture);
    } finally {
        pendingNodeId = null;
    }
    storeRecording(record, reason, state, capture.lostFrames);
}

function storeRecording(
    record: VoiceRecording,
    reason: StopReason,
    state: EditorState,
    lostFrames: number,
): void {
    const rate = record.sampleRate || FALLBACK_RATE;
    const maximum = Math.floor(rate * MAX_RECORDING_SECONDS);
    let samples: Float32Array;
    if (record.capture.kind === "shell") {
        const received = joinChunks(record.chunks, Number.MAX_SAFE_INTEGER);
        const [start, end] = recordedWindow(record, record.capture, received.length);
        samples = received.subarray(start, Math.min(end, start + maximum));
    } else {
        samples = joinChunks(record.chunks, maximum);
    }
    // The blocks are copied: let them go before the WAV is made.
    record.chunks = [];
    const duration =
        samples.length > 0
            ? Math.min(MAX_RECORDING_SECONDS, samples.length / rate)
            : (Date.now() - record.startedAt) / 1000;
    const node = findNode(record.nodeId, state);
    const stored = node !== undefined && samples.length > 0;
    if (stored) {
        applyChange(() => {
            node.audioDataUrl = wavDataUrl(samples, rate);
            node.audioDuration = duration;
            node.waveform = waveformOf(samples, WAVEFORM_VALUES);
            return true;
        }, state);
    }
    // A recording that lost sound says so instead of passing for a whole one.
    const lost = stored ? lostSoundText(lostFrames, rate) : null;
    if (reason === "limit") {
        const limit = `已到 ${formatClock(MAX_RECORDING_SECONDS)}，录音已自动停止`;
        showToast(lost ? `${limit}。${lost}` : limit, lost ? VOICE_FAILURE_TOAST_MS : LIMIT_TOAST_MS);
    } else if (lost) {
        showToast(lost, VOICE_FAILURE_TOAST_MS);
    }
    requestRedraw();
}
