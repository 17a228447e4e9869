// Connects the board model to the page's picture cache, thumbnail, redraws and local storage.
import { connectBoardServices, connectEditorHooks } from "../board/services";
import { editor } from "../board/state";
import { clearPictureCache, rebuildPictureCache } from "../render/pictures";
import { requestRedraw } from "../render/redraw";
import { boardThumbnail, dropThumbnailCache, waitForThumbnailPictures } from "./thumbnail";

/** Local-storage key of the remembered workspace folder. */
export const WORKSPACE_PATH_KEY = "vistaloom.workspacePath";

// Storage can be refused (private modes, a full quota); the workspace is then only held in memory.
function readWorkspacePath(): string {
    try {
        return localStorage.getItem(WORKSPACE_PATH_KEY) ?? "";
    } catch (error) {
        console.warn("reading the remembered workspace failed", error);
        return "";
    }
}

function writeWorkspacePath(path: string): void {
    try {
        localStorage.setItem(WORKSPACE_PATH_KEY, path);
    } catch (error) {
        console.warn("remembering the workspace failed", error);
    }
}

/**
 * Wires the board model to this page and takes the remembered workspace folder into the editor
 * state. Run once at boot, before a board is loaded.
 */
export function linkBoardToPage(): void {
    connectBoardServices({
        pictures: { rebuildPictureCache, clearPictureCache },
        thumbnail: { waitForThumbnailPictures, dropThumbnailCache, boardThumbnail },
        workspaceMemory: { read: readWorkspacePath, write: writeWorkspacePath },
    });
    connectEditorHooks({ requestRedraw });
    editor.workspacePath = readWorkspacePath();
}
