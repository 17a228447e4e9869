// The open board's name and file: renaming (the board and its file), showing the file in the file
// manager, and leaving the board for the home view.
import { applyChange } from "../commands/change";
import { editor } from "../board/state";
import { bridge } from "../page/bridge";
import { showView } from "../home/home_view";
import {
    currentBoardGeneration,
    enqueueFileWork,
    moveBoardFile,
    type ProjectFileResult,
    boardFilePath,
    saveBeforeLeaving,
} from "./saving";
import { refreshPanels } from "../panels/refresh";
import { commitTextEdit } from "../text_shapes/text_edit";
import { stopAllVoice } from "../voice/playback";
import { alertUser } from "../page/confirm";
import { errorText } from "./paths";
import { renameRecent } from "../home/recent";
import { startInlineRename } from "../page/rename";
import { revealInFileManager } from "./reveal";
import { refreshWorkspaceList } from "../home/workspace_list";

/** A click on the board name: renames the board in place, and its file with it. */
export function renameBoard(): void {
    const button = document.getElementById("projectName");
    if (editor.editingProjectName || !button) {
        return;
    }
    editor.editingProjectName = true;
    startInlineRename(
        button,
        editor.projectName,
        (name) => {
            commitBoardName(name).catch((error: unknown) =>
                console.error("renaming the board failed", error),
            );
        },
        () => {
            editor.editingProjectName = false;
            refreshPanels();
        },
    );
}

/**
 * Gives the board a new name and, when it has a file, renames the file to match. The rename waits
 * for the saves queued before it, so none of them writes the old file name again after the move.
 */
export async function commitBoardName(name: string): Promise<void> {
    if (name === editor.projectName) {
        return;
    }
    applyChange(() => {
        editor.projectName = name;
        return true;
    });
    if (!editor.projectFilePath || !bridge.available) {
        return;
    }
    const generation = currentBoardGeneration();
    let moved: { from: string; answer: ProjectFileResult | null } | null;
    try {
        moved = await enqueueFileWork(async () => {
            const from = boardFilePath(generation);
            if (!from) {
                return null;
            }
            const answer = await bridge.invoke<ProjectFileResult>("rename_project_file", {
                oldPath: from,
                newName: name,
            });
            if (answer?.path) {
                moveBoardFile(generation, answer.path);
            }
            return { from, answer };
        });
    } catch (error) {
        console.error("rename_project_file", error);
        alertUser(`重命名失败：${errorText(error)}`);
        return;
    }
    const newPath = moved?.answer?.path;
    if (!moved || !newPath) {
        return;
    }
    renameRecent(moved.from, newPath, name);
    refreshPanels();
    refreshWorkspaceList().catch((error: unknown) => console.error("refreshWorkspaceList", error));
}

/** The top bar's reveal button: shows the board's file in the file manager. */
export async function revealBoardFile(): Promise<void> {
    if (editor.projectFilePath) {
        await revealInFileManager(editor.projectFilePath);
    }
}

/**
 * The home button and Ctrl+\: ends the text edit and the voice note under way (a recording is kept
 * in its note), saves a dirty board at once and shows the home view.
 */
export function leaveBoard(): void {
    commitTextEdit();
    stopAllVoice();
    saveBeforeLeaving();
    showView("home");
}
