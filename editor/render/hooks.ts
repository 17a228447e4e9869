// Calls from the painters and the picture cache into parts of the page that are built elsewhere.
// Each starts as what the page does while that part is absent.
import type { BoardNode } from "../board/types";

export type NodePainter = (context: CanvasRenderingContext2D, node: BoardNode) => void;

export interface RenderHooks {
    /** Places the file card's open/save bar again; runs before every redraw request. */
    placeFileActions(): void;
    /** A picture of the cache finished loading: a board with a file is saved again shortly after. */
    notePictureLoaded(): void;
    /**
     * The voice-note painters, inside the node's transform: on screen and off screen. Voice notes
     * are not painted until the voice-note module provides them.
     */
    paintVoiceCard: NodePainter | null;
    paintExportVoiceCard: NodePainter | null;
}

export const renderHooks: RenderHooks = {
    placeFileActions: () => {},
    notePictureLoaded: () => {},
    paintVoiceCard: null,
    paintExportVoiceCard: null,
};

/** Connects some of the hooks, keeping the others. */
export function connectRenderHooks(hooks: Partial<RenderHooks>): void {
    Object.assign(renderHooks, hooks);
}
