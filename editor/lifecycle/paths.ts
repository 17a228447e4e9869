import { BOARD_EXTENSION } from "../board/presets";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { folderOf } from "../page/topbar";

export { boardNameFromPath } from "../board/snapshot";

/** The status tooltip of a board that waits for its first save because no workspace is set. */
export const NO_WORKSPACE_HINT = "亲你还没设置工作区域，请你自己 Ctrl+S 保存";

/** True for a path that names a board file, whatever the case of its extension. */
export function isBoardFilePath(path: string | null | undefined): boolean {
    return typeof path === "string" && path.toLowerCase().endsWith(BOARD_EXTENSION);
}

function withoutTrailingSlashes(path: string): string {
    return path.replace(/\/+$/, "");
}

/**
 * Where the shell's dialogs should open, best first: the board's folder, then the workspace. The
 * shell takes the first that exists, else the user's pictures folder, else home.
 */
export function dialogStartFolders(state: EditorState = editor): string[] {
    const folders = [state.projectFilePath ? folderOf(state.projectFilePath) : "", state.workspacePath];
    return folders.filter((folder) => folder !== "");
}

/** True when a workspace is set and `path` is that folder or lies inside it. */
export function isInsideWorkspace(path: string, workspacePath: string): boolean {
    if (!workspacePath) {
        return false;
    }
    const folder = withoutTrailingSlashes(workspacePath);
    const candidate = withoutTrailingSlashes(path);
    return candidate === folder || candidate.startsWith(`${folder}/`);
}

/** The first 80 characters of a failure's text, for a status tooltip. */
export function failureText(error: unknown, limit = 80): string {
    // By characters, so a character outside the basic plane is never cut in half.
    return Array.from(errorText(error)).slice(0, limit).join("");
}

/** A failure as text: an Error's message, the shell's plain string, or anything else as a string. */
export function errorText(error: unknown): string {
    if (error instanceof Error) {
        return error.message;
    }
    const message = (error as { message?: unknown } | null)?.message;
    if (typeof message === "string") {
        return message;
    }
    return String(error);
}
