// Connects the markup's controls to the project flow.
import { editor } from "../board/state";
import { leaveBoard, renameBoard, revealBoardFile } from "./board_file";
import { newBoardFromTemplate } from "./home";
import { handleFlowShortcut } from "./keys";
import { saveBeforeLeaving } from "./lifecycle";
import { chooseWorkspace } from "./workspace";

function logged(what: string): (error: unknown) => void {
    return (error) => console.error(what, error);
}

/** Wires the home view's templates and folder button, the top bar's board controls and the keys. */
export function installFlowControls(): void {
    for (const button of document.querySelectorAll<HTMLElement>(".template-card[data-template]")) {
        button.addEventListener("click", () => {
            newBoardFromTemplate(button.dataset.template ?? "blank").catch(logged("new board"));
        });
    }
    document.getElementById("homeChooseWorkspace")?.addEventListener("click", () => {
        chooseWorkspace().catch(logged("chooseWorkspace"));
    });
    document.getElementById("goHome")?.addEventListener("click", () => leaveBoard());
    document.getElementById("projectName")?.addEventListener("click", () => renameBoard());
    document.getElementById("revealInFinder")?.addEventListener("click", () => {
        void revealBoardFile();
    });
    window.addEventListener("keydown", (event) => {
        handleFlowShortcut(event);
    });
    // The page may go away with a change still waiting for its save: start that save now.
    window.addEventListener("beforeunload", () => {
        if (editor.dirty) {
            saveBeforeLeaving();
        }
    });
}
