// The one voice note that sounds or records at a time. Loading or emptying the board stops it when
// its note is gone; recording and playing start it.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";

interface ActiveVoice {
    nodeId: string;
    stop(): void;
}

let active: ActiveVoice | null = null;

/** Makes `voice` the one that sounds, stopping any other first. */
export function startVoice(voice: ActiveVoice): void {
    stopAllVoice();
    active = voice;
}

/** Ends playback and recording. */
export function stopAllVoice(): void {
    const current = active;
    active = null;
    current?.stop();
}

/** Ends playback and recording of a voice note that is no longer on the board. */
export function stopOrphanedVoice(state: EditorState = editor): void {
    if (active && !state.nodes.some((node) => node.id === active?.nodeId)) {
        stopAllVoice();
    }
}
