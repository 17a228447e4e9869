// What the board model needs from the rest of the page, behind small interfaces: the local
// browser store, the picture cache, the board thumbnail, the remembered workspace folder and the
// editor's panels. The page connects the real ones at boot; until then each default is what the
// page does when that part is absent (no local store, nothing to redraw, no thumbnail).
import type { AssetRecord, EditorState } from "./types";

/** The asset half of the local browser store; with the desktop shell it keeps nothing. */
export interface LocalAssetStore {
    writeLocalAsset(record: AssetRecord): Promise<void>;
    readLocalAssets(): Promise<Record<string, AssetRecord>>;
}

export interface PictureCacheControl {
    /** Empties the cache, then starts decoding every picture asset of the board. */
    rebuildPictureCache(state?: EditorState): void;
    clearPictureCache(): void;
}

export interface ThumbnailControl {
    waitForThumbnailPictures(timeout: number, state?: EditorState): Promise<void>;
    dropThumbnailCache(): void;
    /** A JPEG data URL of the board's thumbnail, or null when it could not be drawn. */
    boardThumbnail(state?: EditorState): string | null;
}

/** Where the workspace folder is remembered between runs. */
export interface WorkspaceMemory {
    read(): string;
    write(path: string): void;
}

/** The editor's controls around the canvas, refreshed after the board is replaced. */
export interface EditorHooks {
    /** Ends playback and recording of voice notes that no longer exist. */
    stopOrphanedVoice(): void;
    /** Ends any voice playback and recording. */
    stopAllVoice(): void;
    /** Closes the shape and text toolbars and the artboard preset menu. */
    closeFloatingControls(): void;
    refreshPanels(): void;
    requestRedraw(): void;
}

export interface BoardServices {
    localStore: LocalAssetStore;
    pictures: PictureCacheControl;
    thumbnail: ThumbnailControl;
    workspaceMemory: WorkspaceMemory;
    hooks: EditorHooks;
}

const nothing = (): void => {};

export const boardServices: BoardServices = {
    localStore: {
        writeLocalAsset: () => Promise.resolve(),
        readLocalAssets: () => Promise.resolve({}),
    },
    pictures: { rebuildPictureCache: nothing, clearPictureCache: nothing },
    thumbnail: {
        waitForThumbnailPictures: () => Promise.resolve(),
        dropThumbnailCache: nothing,
        boardThumbnail: () => null,
    },
    workspaceMemory: { read: () => "", write: nothing },
    hooks: {
        stopOrphanedVoice: nothing,
        stopAllVoice: nothing,
        closeFloatingControls: nothing,
        refreshPanels: nothing,
        requestRedraw: nothing,
    },
};

/** Connects parts of the page to the board model; each given group replaces the current one. */
export function connectBoardServices(services: Partial<BoardServices>): void {
    Object.assign(boardServices, services);
}

/** Connects some of the editor hooks, keeping the others. */
export function connectEditorHooks(hooks: Partial<EditorHooks>): void {
    Object.assign(boardServices.hooks, hooks);
}
