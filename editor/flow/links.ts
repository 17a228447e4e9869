// What the project flow needs from parts of the page it does not own: the local browser store,
// the window's alert, the text editor, the view fitting and the artboards panel. The page connects
// the real ones at start; each default is what the page does while that part is absent.
import type { AssetRecord, Box } from "../board/types";
import { editor } from "../board/state";
import { localStore } from "../store";

export interface FlowStore {
    readLocalDocument(): Promise<unknown>;
    writeLocalDocument(snapshot: unknown): Promise<void>;
    readLocalAssets(): Promise<Record<string, AssetRecord>>;
    writeLocalAsset(record: AssetRecord): Promise<void>;
    clearLocalStore(): Promise<void>;
}

export interface FlowLinks {
    store: FlowStore;
    alert(text: string): void;
    /** Commits the text box being edited, if any. */
    commitTextEdit(): void;
    /** Fits the view to a box of the board. */
    fitRect(box: Box): void;
    closeSidePanel(): void;
    /** Shows the arrange button with two or more artboards. */
    updateArrangeButton(): void;
}

export const flowLinks: FlowLinks = {
    store: localStore,
    alert: (text) => window.alert(text),
    commitTextEdit: () => {},
    fitRect: () => {},
    closeSidePanel: () => {
        document.body.classList.remove("side-panel-open");
        document.getElementById("sidePanel")?.classList.remove("is-open");
        document.getElementById("sidePanelToggle")?.classList.remove("is-open");
    },
    updateArrangeButton: () => {
        const button = document.getElementById("arrangeFab");
        if (button) {
            button.hidden = editor.artboards.length < 2;
        }
    },
};

/** Connects some of the links, keeping the others. */
export function connectFlowLinks(links: Partial<FlowLinks>): void {
    Object.assign(flowLinks, links);
}
