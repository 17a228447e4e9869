// Connects the markup's controls and the window's keys to the editor's actions and the project flow.
import { editor } from "../board/state";
import { BUTTON_ACTIONS, runAction } from "./actions";
import { onKeyDown, onKeyUp } from "./keymap";
import { installHomeCards, newBoardFromTemplate } from "../home/home";
import { logFailure } from "../page/log";
import { saveBeforeLeaving } from "../lifecycle/saving";
import { chooseWorkspace } from "../home/workspace";

/** Wires the home view's templates and folder button, the buttons that run actions, and the keys. */
export function installFlowControls(): void {
    for (const button of document.querySelectorAll<HTMLElement>(".template-card[data-template]")) {
        button.addEventListener("click", () => {
            newBoardFromTemplate(button.dataset.template ?? "blank").catch(logFailure("new board"));
        });
    }
    document.getElementById("homeChooseWorkspace")?.addEventListener("click", () => {
        chooseWorkspace().catch(logFailure("chooseWorkspace"));
    });
    installHomeCards();
    for (const [id, action] of Object.entries(BUTTON_ACTIONS)) {
        document.getElementById(id)?.addEventListener("click", () => runAction(action));
    }
    window.addEventListener("keydown", (event) => {
        onKeyDown(event);
    });
    window.addEventListener("keyup", (event) => onKeyUp(event));
    // The page may go away with a change still waiting for its save: start that save now.
    window.addEventListener("beforeunload", () => {
        if (editor.dirty) {
            saveBeforeLeaving();
        }
    });
}
