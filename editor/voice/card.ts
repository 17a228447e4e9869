// How a voice note looks: the live card on the screen canvas and the still card in exports and
// thumbnails. Both paint in board units inside the node's transform.
import { editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";
import { UI_FONT_FAMILY } from "../board/presets";
import { roundRectPath } from "../render/paths";
import { requestRedraw } from "../render/redraw";
import { formatClock, MAX_RECORDING_SECONDS, voiceBars } from "./levels";

const RECORD_RED = "#FF322E";
const INK = "#0B0B0B";
const RECORDED_FILL = "#CFFF2E";
const WHITE = "#FFFFFF";
const EXPORT_BARS = 18;

/** Whether the note plays now: its player exists and is neither paused nor at its end. */
function isPlaying(node: BoardNode, state: EditorState): boolean {
    const player = state.voicePlayer;
    return player?.nodeId === node.id && !player.audio.paused && !player.audio.ended;
}

/** The time a card shows: what is left to record, what is left to play, or the length. */
export function voiceCardTime(node: BoardNode, state: EditorState = editor, now = Date.now()): string {
    const recording = state.voiceRecording;
    if (recording?.nodeId === node.id) {
        return formatClock(Math.max(0, MAX_RECORDING_SECONDS - (now - recording.startedAt) / 1000));
    }
    if (node.audioDataUrl) {
        const duration = Number(node.audioDuration) || 0;
        const player = state.voicePlayer;
        const played = player?.nodeId === node.id ? player.audio.currentTime || 0 : 0;
        return formatClock(Math.max(0, duration - played));
    }
    return formatClock(MAX_RECORDING_SECONDS);
}

/** The number of bars a screen card of width `w` and height `h` draws (24 on a new 200 × 44 note). */
export function screenBarCount(w: number, h: number): number {
    const span = w - h - 6 - 12 - 40;
    return Math.max(4, Math.min(28, Math.floor(span / 4)));
}

/** Paints a voice note's card on the screen; while it records or plays it asks for the next frame. */
export function paintVoiceCard(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState = editor,
): void {
    const { x, y, width: w, height: h } = node;
    const recording = state.voiceRecording?.nodeId === node.id;
    const recorded = Boolean(node.audioDataUrl);
    const playing = recorded && isPlaying(node, state);

    context.beginPath();
    roundRectPath(context, x, y, w, h, Math.min(h / 2, 14));
    context.fillStyle = recording ? WHITE : recorded ? RECORDED_FILL : WHITE;
    context.fill();
    context.strokeStyle = recording
        ? "rgba(255, 50, 50, 0.85)"
        : recorded
          ? "rgba(11, 11, 11, 0.55)"
          : "rgba(11, 11, 11, 0.32)";
    context.lineWidth = 1.25;
    context.stroke();

    const b = Math.min(0.55 * h, 24);
    const cx = x + h / 2;
    const cy = y + h / 2;
    context.beginPath();
    context.arc(cx, cy, b / 2, 0, Math.PI * 2);
    context.fillStyle = recording ? RECORD_RED : recorded ? INK : "rgba(11, 11, 11, 0.7)";
    context.fill();
    context.fillStyle = WHITE;
    if (recording) {
        const side = 0.34 * b;
        context.fillRect(cx - side / 2, cy - side / 2, side, side);
    } else if (recorded && playing) {
        const barWidth = Math.max(2, 0.12 * b);
        const barHeight = 0.44 * b;
        const gap = 0.16 * b;
        context.fillRect(cx - gap / 2 - barWidth, cy - barHeight / 2, barWidth, barHeight);
        context.fillRect(cx + gap / 2, cy - barHeight / 2, barWidth, barHeight);
    } else if (recorded) {
        const s = 0.36 * b;
        context.beginPath();
        context.moveTo(cx - 0.4 * s, cy - 0.5 * s);
        context.lineTo(cx + 0.55 * s, cy);
        context.lineTo(cx - 0.4 * s, cy + 0.5 * s);
        context.closePath();
        context.fill();
    } else {
        context.beginPath();
        context.arc(cx, cy, 0.22 * b, 0, Math.PI * 2);
        context.fill();
    }

    const left = x + h + 6;
    const span = w - h - 6 - 12 - 40;
    const band = 0.5 * h;
    const count = screenBarCount(w, h);
    const levels = voiceBars(node, count, state);
    context.fillStyle = recording
        ? "rgba(255, 50, 50, 0.7)"
        : recorded
          ? "rgba(11, 11, 11, 0.65)"
          : "rgba(11, 11, 11, 0.18)";
    const barWidth = Math.max(1.5, span / count - 1.5);
    for (let s = 0; s < count; s += 1) {
        const barHeight = Math.max(2, band * (0.25 + 0.7 * (levels[s] ?? 0.18)));
        context.fillRect(left + (s * span) / count, cy - barHeight / 2, barWidth, barHeight);
    }

    if (recording || playing) {
        requestRedraw();
    }

    context.textAlign = "right";
    context.textBaseline = "middle";
    context.font = `600 ${Math.max(10, 0.26 * h)}px ${UI_FONT_FAMILY}`;
    context.fillStyle = recording ? RECORD_RED : recorded ? INK : "rgba(11, 11, 11, 0.4)";
    context.fillText(voiceCardTime(node, state), x + w - 10, cy);
}

/** Paints a voice note's still card for exports and thumbnails: no time, 18 bars. */
export function paintExportVoiceCard(
    context: CanvasRenderingContext2D,
    node: BoardNode,
    state: EditorState = editor,
): void {
    const { x, y, width: w, height: h } = node;
    const fill = node.audioDataUrl ? RECORDED_FILL : WHITE;
    context.beginPath();
    roundRectPath(context, x, y, w, h, Math.min(h / 2, 14));
    context.fillStyle = fill;
    context.fill();
    context.strokeStyle = "rgba(11, 11, 11, 0.5)";
    context.lineWidth = 1;
    context.stroke();

    const cx = x + h / 2;
    const cy = y + h / 2;
    const disc = 0.6 * h;
    context.beginPath();
    context.arc(cx, cy, disc / 2, 0, Math.PI * 2);
    context.fillStyle = INK;
    context.fill();
    const s = 0.28 * disc;
    context.beginPath();
    context.moveTo(cx - 0.38 * s, cy - s);
    context.lineTo(cx - 0.38 * s, cy + s);
    context.lineTo(cx + s, cy);
    context.closePath();
    context.fillStyle = fill;
    context.fill();

    const levels = voiceBars(node, EXPORT_BARS, state);
    const left = x + 0.95 * h;
    const span = Math.max(12, w - 1.48 * h);
    const band = 0.42 * h;
    const barWidth = Math.max(1.5, span / EXPORT_BARS - 1.5);
    context.fillStyle = "rgba(11, 11, 11, 0.62)";
    for (let f = 0; f < EXPORT_BARS; f += 1) {
        const barHeight = Math.max(2, band * (0.25 + 0.7 * (levels[f] ?? 0.18)));
        context.fillRect(left + (f * span) / EXPORT_BARS, cy - barHeight / 2, barWidth, barHeight);
    }
}
