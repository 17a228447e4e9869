// The artboard button on the tool rail: a click adds an artboard of the current preset, a long press
// opens the menu that chooses the preset for the next ones. The button never selects a tool.
import { ARTBOARD_PRESETS } from "../board/presets";
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { runAction } from "../commands/actions";
import { refreshPanels } from "../panels/refresh";

/** How long a press on the button must last to open the preset menu instead of adding an artboard. */
export const TOOL_LONG_PRESS_MS = 420;
const MENU_GAP = 10;

function button(): HTMLElement | null {
    return document.getElementById("artboardTool");
}

function menu(): HTMLElement | null {
    return document.getElementById("artboardToolPresetMenu");
}

/** Opens the preset menu just right of the button, vertically centred on it. */
export function openToolPresetMenu(): void {
    const anchor = button();
    const element = menu();
    if (!anchor || !element) {
        return;
    }
    element.classList.add("is-open");
    const box = anchor.getBoundingClientRect();
    element.style.left = `${box.right + MENU_GAP}px`;
    element.style.top = `${box.top + box.height / 2 - element.offsetHeight / 2}px`;
}

export function closeToolPresetMenu(): void {
    menu()?.classList.remove("is-open");
}

function cancelTimer(state: EditorState): void {
    if (state.artboardToolTimer !== null) {
        clearTimeout(state.artboardToolTimer);
        state.artboardToolTimer = null;
    }
}

/** Wires the button's press, release and click, the menu's choices, and closing on a press elsewhere. */
export function installArtboardTool(state: EditorState = editor): void {
    const anchor = button();
    const element = menu();
    if (!anchor || !element) {
        return;
    }
    anchor.addEventListener("pointerdown", (event) => {
        if (event.button !== 0) {
            return;
        }
        cancelTimer(state);
        state.artboardToolLongPressed = false;
        state.artboardToolTimer = setTimeout(() => {
            state.artboardToolTimer = null;
            state.artboardToolLongPressed = true;
            openToolPresetMenu();
            refreshPanels(state);
        }, TOOL_LONG_PRESS_MS);
    });
    for (const type of ["pointerup", "pointercancel", "pointerleave"]) {
        anchor.addEventListener(type, () => cancelTimer(state));
    }
    anchor.addEventListener("click", () => {
        if (state.artboardToolLongPressed) {
            state.artboardToolLongPressed = false;
            return;
        }
        runAction("addArtboard");
    });
    element.addEventListener("click", (event) => {
        const option = (event.target as Element | null)?.closest<HTMLElement>("[data-tool-preset]");
        const key = option?.dataset.toolPreset;
        if (!key || !Object.hasOwn(ARTBOARD_PRESETS, key)) {
            return;
        }
        state.artboardPreset = key;
        closeToolPresetMenu();
        refreshPanels(state);
    });
    // In the capture phase: the canvas keeps its presses to itself, and a canvas press closes the
    // menu too.
    window.addEventListener(
        "pointerdown",
        (event) => {
            const target = event.target as Node | null;
            if (!element.contains(target) && !anchor.contains(target)) {
                closeToolPresetMenu();
            }
        },
        true,
    );
}
