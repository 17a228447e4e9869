// Closing the window. The shell holds every close request (the close button, Ctrl+Q, SIGTERM, the
// end of the session) until the page answers `prepareClose`: the page writes what is still waiting,
// lets the save in flight finish, and only then lets the window go. A board that would be lost is
// asked about first; a failed last save keeps the window open the first time.
import { editor } from "../board/state";
import { bridge } from "../page/bridge";
import { confirmAction } from "../page/confirm";
import { askToSaveUnfiledBoard, boardWaitsForSaveDialog, flushSaves } from "./saving";
import { commitTextEdit } from "../text_shapes/text_edit";
import { setStatus } from "../page/status";

export type CloseAnswer = "close" | "stay";

declare global {
    interface Window {
        /** Called by the shell before the window closes; `interactive` is false for signals and logout. */
        vistaloomPrepareClose?: (interactive: unknown) => Promise<CloseAnswer>;
    }
}

// A close the user asked for may wait on a question; a close that must happen (a signal) settles it.
let interactiveClose: Promise<CloseAnswer> | null = null;
let forcedClose: Promise<CloseAnswer> | null = null;
// Closes refused because the last save failed; the next one asks whether to discard the changes.
let refusedAfterFailure = 0;

/** Dismisses the question the page shows, as Escape would. */
function dismissOpenQuestion(): void {
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true, cancelable: true }));
}

/**
 * Gets the board saved before the window closes, and answers whether it may close. `interactive`
 * requests (the close button, Ctrl+Q) may ask the user; the others (SIGTERM, logout) save what can
 * be saved and always answer "close".
 */
export function prepareClose(interactive: boolean): Promise<CloseAnswer> {
    if (!interactive) {
        if (!forcedClose) {
            forcedClose = finishForClose(false);
            if (interactiveClose) {
                dismissOpenQuestion();
            }
        }
        return forcedClose;
    }
    if (forcedClose) {
        return forcedClose;
    }
    interactiveClose ??= finishForClose(true).finally(() => {
        interactiveClose = null;
    });
    return interactiveClose;
}

async function finishForClose(interactive: boolean): Promise<CloseAnswer> {
    commitTextEdit();
    if (editor.dirty) {
        setStatus("保存中", "正在保存更改");
    }
    await flushSaves();
    if (!editor.dirty || !bridge.available) {
        return "close";
    }
    if (!interactive) {
        console.warn("closing with changes that could not be saved");
        return "close";
    }
    const answer = boardWaitsForSaveDialog() ? await askAboutUnfiledBoard() : await askAfterFailedSave();
    // A signal that arrived while the question was open decides for it.
    return forcedClose ? forcedClose : answer;
}

async function askAboutUnfiledBoard(): Promise<CloseAnswer> {
    if (forcedClose) {
        return "close";
    }
    return (await askToSaveUnfiledBoard()) ? "close" : "stay";
}

async function askAfterFailedSave(): Promise<CloseAnswer> {
    // The first time the window stays, with the failure in the status line: the user can try again.
    if (refusedAfterFailure === 0) {
        refusedAfterFailure += 1;
        return "stay";
    }
    const reason = document.getElementById("saveState")?.title ?? "";
    const discard = await confirmAction({
        title: "仍要关闭吗？",
        message: `最后的更改没能保存${reason ? `（${reason}）` : ""}，关闭后这些更改会丢失。`,
        confirmText: "关闭",
        danger: true,
    });
    return discard ? "close" : "stay";
}

/** Lets the shell ask the page before the window closes. */
export function installCloseHandler(): void {
    window.vistaloomPrepareClose = (interactive) => prepareClose(interactive !== false);
}
