// Playing voice notes, one at a time, and ending sound whose note has left the board.
import { editor, findNode } from "../board/state";
import type { BoardNode, EditorState, VoicePlayer } from "../board/types";
import { requestRedraw } from "../render/redraw";
import { startRecording, stopRecording } from "./recorder";

/** Plays a recorded note, or pauses and resumes it when it is the one playing; other notes stop. */
export function playVoice(node: BoardNode, state: EditorState = editor): void {
    if (!node.audioDataUrl) {
        return;
    }
    const current = state.voicePlayer;
    if (current?.nodeId === node.id) {
        if (current.audio.paused) {
            current.audio.play().catch((error: unknown) => console.warn("voice play", error));
        } else {
            current.audio.pause();
        }
        requestRedraw();
        return;
    }
    pausePlayer(current);
    const audio = new Audio(node.audioDataUrl);
    const player: VoicePlayer = { nodeId: node.id, audio };
    state.voicePlayer = player;
    for (const name of ["play", "pause", "timeupdate"]) {
        audio.addEventListener(name, () => requestRedraw());
    }
    audio.addEventListener(
        "ended",
        () => {
            if (state.voicePlayer === player) {
                state.voicePlayer = null;
            }
            requestRedraw();
        },
        { once: true },
    );
    audio.play().catch((error: unknown) => {
        console.warn("voice play", error);
        if (state.voicePlayer === player) {
            state.voicePlayer = null;
        }
        requestRedraw();
    });
}

function pausePlayer(player: VoicePlayer | null): void {
    try {
        player?.audio.pause();
    } catch {
        // An element that cannot pause makes no sound worth stopping.
    }
}

/**
 * The play-button press of a voice note: stops its recording; stops another note's recording (and
 * does nothing more); plays a recorded note; or starts recording into an empty one. A recorded note
 * is never recorded again.
 */
export function toggleVoice(node: BoardNode, state: EditorState = editor): void {
    if (node.type !== "voice") {
        return;
    }
    if (state.voiceRecording) {
        stopRecording("manual", state);
    } else if (node.audioDataUrl) {
        playVoice(node, state);
    } else {
        void startRecording(node, state);
    }
}

/** Ends playback and recording whose note is no longer on the board; a gone note keeps nothing. */
export function stopOrphanedVoice(state: EditorState = editor): void {
    const player = state.voicePlayer;
    if (player && !findNode(player.nodeId, state)) {
        pausePlayer(player);
        state.voicePlayer = null;
    }
    const recording = state.voiceRecording;
    if (recording && !findNode(recording.nodeId, state)) {
        stopRecording("manual", state);
    }
}

/** Ends all playback and recording: the board was emptied. */
export function stopAllVoice(state: EditorState = editor): void {
    pausePlayer(state.voicePlayer);
    state.voicePlayer = null;
    // What has been recorded is stored before the board goes.
    stopRecording("manual", state, { now: true });
}
