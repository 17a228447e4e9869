// Connects the board model to the page's picture cache, thumbnail, redraws and local storage.
import { connectBoardServices, connectEditorHooks } from "../board/services";
import { editor } from "../board/state";
import { clearPictureCache, rebuildPictureCache } from "../render/pictures";
import { readSetting, WORKSPACE_PATH_KEY, writeSetting } from "../flow/settings";
import { requestRedraw } from "../render/redraw";
import { boardThumbnail, dropThumbnailCache, waitForThumbnailPictures } from "./thumbnail";

function readWorkspacePath(): string {
    return readSetting(WORKSPACE_PATH_KEY) ?? "";
}

function writeWorkspacePath(path: string): void {
    writeSetting(WORKSPACE_PATH_KEY, path);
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
