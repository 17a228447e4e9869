// The board's name, folder and file controls in the canvas view's top bar.
import { UNTITLED_BOARD } from "../board/presets";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { bridge } from "./bridge";
import { platformText } from "./platform_words";

const NAME_TOOLTIP = "点击重命名 · Cmd/Ctrl+S 保存为本地文件";
const SHORT_FOLDER_LIMIT = 34;

/** The folder part of a path: the text before its last "/" or backslash; "" without one (or at the start). */
export function folderOf(path: string): string {
    const cut = Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\"));
    return cut > 0 ? path.slice(0, cut) : "";
}

/**
 * A folder short enough for the top bar: the home folder becomes "~"; a longer result keeps its
 * last two parts ("~/…/a/b" reads as "~/a/b", anything else as ".../a/b").
 */
export function shortenFolder(folder: string, homeDir?: string | null): string {
    let text = folder;
    const home = homeDir?.replace(/[/\\]+$/, "");
    if (home && (text === home || text.startsWith(`${home}/`) || text.startsWith(`${home}\\`))) {
        text = `~${text.slice(home.length)}`;
    }
    if (text.length <= SHORT_FOLDER_LIMIT) {
        return text;
    }
    const parts = text.split(/[/\\]/).filter((part) => part !== "");
    if (parts.length <= 2) {
        return `...${text.slice(-31)}`;
    }
    return `${parts[0] === "~" ? "~" : "..."}/${parts.slice(-2).join("/")}`;
}

/** The window's title at home, and the end of a board's. */
export const APP_TITLE = "VistaLoom";

/**
 * The window's title: "{board} — VistaLoom" on a board, with a leading "*" while changes wait to be
 * written (as desktop editors mark an unsaved document); "VistaLoom" at home.
 */
export function windowTitle(state: EditorState = editor): string {
    if (state.view !== "canvas") {
        return APP_TITLE;
    }
    return `${state.dirty ? "*" : ""}${state.projectName || UNTITLED_BOARD} — ${APP_TITLE}`;
}

/** Puts `windowTitle` in the document's title, which the desktop shell shows as the window's. */
export function refreshWindowTitle(state: EditorState = editor): void {
    if (typeof document !== "undefined") {
        document.title = windowTitle(state);
    }
}

/**
 * Brings the board name button, the folder hint and the reveal button in line with the board: its
 * name, its file (or the workspace it will be created in) and whether the file can be shown.
 */
export function refreshBoardTitle(): void {
    refreshWindowTitle();
    const name = document.getElementById("projectName");
    if (name && !editor.editingProjectName) {
        name.textContent = editor.projectName;
        name.title = editor.projectFilePath || platformText(NAME_TOOLTIP);
    }
    const hint = document.getElementById("projectPathHint");
    if (hint) {
        const folder = (editor.projectFilePath && folderOf(editor.projectFilePath)) || editor.workspacePath;
        hint.hidden = !folder;
        hint.textContent = folder ? `${shortenFolder(folder, bridge.capabilities?.home_dir)}/` : "";
        hint.title = folder;
    }
    const reveal = document.getElementById("revealInFinder");
    if (reveal) {
        reveal.hidden = !(bridge.available && editor.projectFilePath);
    }
}
