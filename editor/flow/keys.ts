// The keyboard shortcuts of the project flow: open, save, save as, and back to the home view.
import { editor } from "../board/state";
import { leaveBoard } from "./board_file";
import { saveShortcut } from "./lifecycle";
import { openProjectDialog } from "./opening";

/** True for a key press aimed at a field the user types into; shortcuts leave those alone. */
export function isTypingTarget(target: EventTarget | null): boolean {
    if (!(target instanceof HTMLElement)) {
        return false;
    }
    return (
        target instanceof HTMLInputElement ||
        target instanceof HTMLTextAreaElement ||
        target instanceof HTMLSelectElement ||
        target.getAttribute("contenteditable") === "true" ||
        target.isContentEditable
    );
}

/**
 * Handles the flow's shortcuts; answers true when the key press was one of them (its default is
 * then prevented). Ctrl on Linux and Windows, Cmd on macOS: either modifier works.
 */
export function handleFlowShortcut(event: KeyboardEvent): boolean {
    if (isTypingTarget(event.target) || !(event.ctrlKey || event.metaKey) || event.altKey) {
        return false;
    }
    const key = event.key.toLowerCase();
    if (editor.view === "home") {
        if (key === "o") {
            event.preventDefault();
            void openProjectDialog();
            return true;
        }
        return false;
    }
    if (key === "\\" || event.code === "Backslash") {
        event.preventDefault();
        leaveBoard();
        return true;
    }
    if (key === "s") {
        event.preventDefault();
        void saveShortcut(event.shiftKey);
        return true;
    }
    if (key === "o") {
        event.preventDefault();
        void openProjectDialog();
        return true;
    }
    return false;
}
