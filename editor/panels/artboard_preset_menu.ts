// The preset menu of one artboard, opened by a long press on its label: it resizes that artboard to
// one of the four presets, keeping its top-left corner.
import { ARTBOARD_PRESETS, type ArtboardPresetKey } from "../board/presets";
import { editor } from "../board/state";
import type { EditorState, Point } from "../board/types";
import { applyChange } from "../commands/change";

const MENU_ID = "artboardPresetMenu";
/** The menu stays clear of the tool rail on the left and the top bar. */
const MIN_LEFT = 72;
const MIN_TOP = 52;

function menu(): HTMLElement | null {
    return document.getElementById(MENU_ID);
}

/** Opens the menu for the artboard `id` at the window point `at`. */
export function openArtboardPresetMenu(id: string, at: Point): void {
    const element = menu();
    if (!element) {
        return;
    }
    element.dataset.artboardId = id;
    element.style.left = `${Math.max(MIN_LEFT, at.x)}px`;
    element.style.top = `${Math.max(MIN_TOP, at.y)}px`;
    element.classList.add("is-open");
}

export function closeArtboardPresetMenu(): void {
    const element = menu();
    if (element) {
        element.classList.remove("is-open");
        element.dataset.artboardId = "";
    }
}

function isPresetKey(key: string): key is ArtboardPresetKey {
    return Object.hasOwn(ARTBOARD_PRESETS, key);
}

/**
 * Gives the artboard a preset's size as one undoable change. The top-left corner stays, member nodes
 * stay where they are and keep their artboard. Nothing for a missing artboard or an unknown key.
 */
export function resizeArtboardToPreset(id: string, key: string, state: EditorState = editor): void {
    const artboard = state.artboards.find((candidate) => candidate.id === id);
    if (!artboard || !isPresetKey(key)) {
        return;
    }
    applyChange(() => {
        const size = ARTBOARD_PRESETS[key];
        artboard.width = size.width;
        artboard.height = size.height;
        artboard.preset = key;
        return true;
    }, state);
}

/** Wires the preset buttons, and closes the menu on any press in the window outside it. */
export function installArtboardPresetMenu(): void {
    const element = menu();
    if (!element) {
        return;
    }
    element.addEventListener("click", (event) => {
        const button = (event.target as Element | null)?.closest<HTMLElement>("[data-preset]");
        if (!button) {
            return;
        }
        resizeArtboardToPreset(element.dataset.artboardId ?? "", button.dataset.preset ?? "");
        closeArtboardPresetMenu();
    });
    window.addEventListener("pointerdown", (event) => {
        if (!element.contains(event.target as Node | null)) {
            closeArtboardPresetMenu();
        }
    });
}
