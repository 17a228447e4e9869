// How loud a recording is: live levels while it records, the stored waveform afterwards, and the bars
// a card draws from either.
import { editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";

/** Samples per captured block, and per live level. */
export const CAPTURE_BLOCK = 4096;
/** The longest recording, in seconds. */
export const MAX_RECORDING_SECONDS = 120;
/** Values a stored waveform holds. */
export const WAVEFORM_VALUES = 56;
/** The live levels kept while recording. */
export const LIVE_LEVELS_KEPT = 120;
/** The lowest bar a card draws from a recording's levels. */
export const BAR_FLOOR = 0.12;
/** The lowest value of a normalised waveform: a silent stretch still shows a sliver. */
export const WAVEFORM_FLOOR = 0.08;

/**
 * The level of samples `start` … `end` (exclusive) of `samples`, read every `step`th sample:
 * min(1, max(1.8 × peak, 5 × rms)).
 */
export function levelOf(samples: ArrayLike<number>, start: number, end: number, step: number): number {
    let peak = 0;
    let squares = 0;
    for (let i = start; i < end; i += step) {
        const value = samples[i]!;
        const size = Math.abs(value);
        if (size > peak) {
            peak = size;
        }
        squares += value * value;
    }
    const rms = Math.sqrt(squares / Math.max(1, Math.ceil((end - start) / step)));
    return Math.min(1, Math.max(1.8 * peak, 5 * rms));
}

/** The live level of one captured block, from every 8th sample. */
export function blockLevel(block: ArrayLike<number>): number {
    return levelOf(block, 0, block.length, 8);
}

/** Appends `level` to the live levels, dropping the oldest beyond the last 120. */
export function pushLevel(levels: number[], level: number): void {
    levels.push(level);
    if (levels.length > LIVE_LEVELS_KEPT) {
        levels.splice(0, levels.length - LIVE_LEVELS_KEPT);
    }
}

/** Scales `values` so that the largest is 1, none below 0.08 (a near-silent recording stays flat). */
export function normalizeLevels(values: readonly number[]): number[] {
    const largest = Math.max(0.01, ...values);
    return values.map((value) => Math.max(WAVEFORM_FLOOR, Math.min(1, value / largest)));
}

/**
 * The stored waveform of a recording: `count` buckets, each the level of every 16th of its samples,
 * normalised. Buckets past the end of a very short recording are the floor.
 */
export function waveformOf(samples: ArrayLike<number>, count: number): number[] {
    const total = samples.length;
    if (total === 0) {
        return [];
    }
    const bucket = Math.max(1, Math.floor(total / count));
    const values: number[] = [];
    for (let i = 0; i < count; i += 1) {
        const start = i * bucket;
        const end = Math.min(total, start + bucket);
        values.push(start < end ? levelOf(samples, start, end, 16) : 0);
    }
    return normalizeLevels(values);
}

/**
 * `count` bars from `levels`: the last `count` levels spread over the bars, each at least `floor` and
 * at most 1; `count` copies of `floor` when there are none.
 */
export function resampleLevels(levels: readonly number[], count: number, floor: number): number[] {
    if (levels.length === 0) {
        return new Array<number>(count).fill(floor);
    }
    const kept = levels.slice(-count);
    const bars: number[] = [];
    for (let s = 0; s < count; s += 1) {
        const index = Math.floor((s / Math.max(1, count - 1)) * Math.max(0, kept.length - 1));
        const level = kept[index];
        bars.push(
            typeof level === "number" && Number.isFinite(level) ? Math.max(floor, Math.min(1, level)) : floor,
        );
    }
    return bars;
}

/**
 * The bar heights (0 … 1) a voice card draws: the live levels while it records, its stored waveform
 * once recorded, else a gentle idle pattern.
 */
export function voiceBars(node: BoardNode, count: number, state: EditorState = editor): number[] {
    if (state.voiceRecording?.nodeId === node.id) {
        return resampleLevels(state.voiceRecording.levels, count, BAR_FLOOR);
    }
    if (Array.isArray(node.waveform)) {
        return resampleLevels(node.waveform, count, BAR_FLOOR);
    }
    return Array.from({ length: count }, (_, s) => 0.12 + (s % 5) * 0.035);
}

/** Whole seconds as "mm:ss" (negative counts as 0): formatClock(120) is "02:00". */
export function formatClock(seconds: number): string {
    const whole = Number.isFinite(seconds) ? Math.max(0, Math.floor(seconds)) : 0;
    const minutes = Math.floor(whole / 60);
    const rest = whole % 60;
    return `${String(minutes).padStart(2, "0")}:${String(rest).padStart(2, "0")}`;
}
