// Recording a voice note from the microphone: the capture graph, live levels, the two-minute limit,
// and storing the sound as a WAV data URL in the note.
import { applyChange } from "../commands/change";
import { editor, findNode } from "../board/state";
import type { BoardNode, EditorState, VoiceRecording } from "../board/types";
import { showToast } from "../page/toast";
import { requestRedraw } from "../render/redraw";
import {
    blockLevel,
    formatClock,
    MAX_RECORDING_SECONDS,
    pushLevel,
    WAVEFORM_VALUES,
    waveformOf,
} from "./levels";
import { errorText, reportMicrophoneFailure, requestMicrophone, VOICE_FAILURE_TOAST_MS } from "./microphone";
import { joinChunks, wavDataUrl } from "./wav";

/** Samples per captured block. */
export const CAPTURE_BLOCK = 4096;
/** The rate assumed for a recording whose context reported none. */
const FALLBACK_RATE = 44_100;
const LIMIT_TOAST_MS = 4000;

export type StopReason = "manual" | "limit";

type AudioContextClass = new (options?: AudioContextOptions) => AudioContext;

function audioContextClass(): AudioContextClass | undefined {
    const scope = globalThis as { AudioContext?: AudioContextClass; webkitAudioContext?: AudioContextClass };
    return scope.AudioContext ?? scope.webkitAudioContext;
}

// The note whose microphone request is out: a second press while the permission is being asked for
// must not open a second stream.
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

/** Starts recording into an empty voice note; at most one recording runs at a time. */
export async function startRecording(node: BoardNode, state: EditorState = editor): Promise<void> {
    if (state.voiceRecording || pendingNodeId !== null) {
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
        record = {
            nodeId: node.id,
            startedAt: Date.now(),
            maxSeconds: MAX_RECORDING_SECONDS,
            autoStopTimer: null,
            audioContext,
            source,
            processor,
            silentGain,
            stream,
            chunks: [],
            levels: [],
            sampleRate: audioContext.sampleRate || FALLBACK_RATE,
        };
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
    record.autoStopTimer = setTimeout(() => {
        if (state.voiceRecording?.nodeId === record.nodeId) {
            stopRecording("limit", state);
        }
    }, MAX_RECORDING_SECONDS * 1000);
    state.voiceRecording = record;
    requestRedraw();
}

function quietly(what: string, step: () => void): void {
    try {
        step();
    } catch (error) {
        console.warn(what, error);
    }
}

/**
 * Ends the recording under way and stores what it captured in its note (one undo step), unless the
 * note is gone or nothing was captured.
 */
export function stopRecording(reason: StopReason = "manual", state: EditorState = editor): void {
    const record = state.voiceRecording;
    if (!record) {
        return;
    }
    state.voiceRecording = null;
    if (record.autoStopTimer !== null) {
        clearTimeout(record.autoStopTimer);
    }
    (record.processor as ScriptProcessorNode).onaudioprocess = null;
    quietly("disconnect capture", () => record.processor.disconnect());
    quietly("disconnect source", () => record.source.disconnect());
    quietly("disconnect gain", () => record.silentGain.disconnect());
    stopTracks(record.stream);
    quietly("close audio context", () => {
        record.audioContext.close().catch((error: unknown) => console.warn("close audio context", error));
    });

    const rate = record.sampleRate || FALLBACK_RATE;
    const samples = joinChunks(record.chunks, Math.floor(rate * MAX_RECORDING_SECONDS));
    // The blocks are copied: let them go before the WAV is made.
    record.chunks = [];
    const duration =
        samples.length > 0
            ? Math.min(MAX_RECORDING_SECONDS, samples.length / rate)
            : (Date.now() - record.startedAt) / 1000;
    const node = findNode(record.nodeId, state);
    if (node && samples.length > 0) {
        applyChange(() => {
            node.audioDataUrl = wavDataUrl(samples, rate);
            node.audioDuration = duration;
            node.waveform = waveformOf(samples, WAVEFORM_VALUES);
            return true;
        }, state);
    }
    if (reason === "limit") {
        showToast(`已到 ${formatClock(MAX_RECORDING_SECONDS)}，录音已自动停止`, LIMIT_TOAST_MS);
    }
    requestRedraw();
}
