// The editor's key map: which key runs which action, in the order the rules are tried. Shortcuts are
// never taken from a field the user types into.
//
// At home only opening a board has a key. On the board the view-wide commands (home, undo, redo,
// save, open, export) are tried first and the first that matches ends the handling; after them every
// rule of the table that matches acts, so one key press may run several actions (Ctrl+V pastes and
// then hands back the select tool). Ctrl+A selects all, as in every canvas tool; A alone adds an
// artboard.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { bridge } from "../page/bridge";
import { isTypingTarget } from "../page/typing_target";
import { type ActionId, runAction } from "./actions";

export interface KeyRule {
    /** The view the rule works in. */
    view: EditorState["view"];
    matches(event: KeyboardEvent): boolean;
    action: ActionId | ((event: KeyboardEvent) => ActionId);
    /** A rule that ends the handling once it matched (its default action is always prevented). */
    exclusive: boolean;
    /**
     * Whether the browser's own action is prevented. In a browser Ctrl+V must keep it: the window's
     * paste event, which brings the system clipboard's pictures, only comes when the key's default
     * runs. The desktop window's shell reads the clipboard itself, and a paste event as well would
     * paste twice.
     */
    preventsDefault: boolean | (() => boolean);
}

/** Cmd or Ctrl (either works on every platform) with the letter or character `key`, without Alt. */
function withCommand(key: string): (event: KeyboardEvent) => boolean {
    // Ctrl+Alt is AltGr on many layouts, where it types characters such as the backslash.
    return (event) => (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === key;
}

/** The letter `key` in either case, whatever modifiers are held. */
function letter(key: string): (event: KeyboardEvent) => boolean {
    return (event) => event.key.toLowerCase() === key;
}

/** The letter `key` in either case, without Cmd or Ctrl. */
function plainLetter(key: string): (event: KeyboardEvent) => boolean {
    return (event) => !event.ctrlKey && !event.metaKey && event.key.toLowerCase() === key;
}

function viewCommand(
    view: EditorState["view"],
    matches: KeyRule["matches"],
    action: KeyRule["action"],
): KeyRule {
    return { view, matches, action, exclusive: true, preventsDefault: true };
}

function tableRule(
    matches: KeyRule["matches"],
    action: ActionId,
    preventsDefault: KeyRule["preventsDefault"] = false,
): KeyRule {
    return { view: "canvas", matches, action, exclusive: false, preventsDefault };
}

export const KEY_MAP: readonly KeyRule[] = [
    viewCommand("home", withCommand("o"), "openBoard"),
    viewCommand(
        "canvas",
        (event) =>
            withCommand("\\")(event) ||
            ((event.ctrlKey || event.metaKey) && !event.altKey && event.code === "Backslash"),
        "goHome",
    ),
    // With Shift too: Ctrl+Shift+Z undoes, and redoing has its own key.
    viewCommand("canvas", withCommand("z"), "undo"),
    viewCommand("canvas", withCommand("y"), "redo"),
    viewCommand("canvas", withCommand("s"), (event) => (event.shiftKey ? "saveBoardAs" : "saveBoard")),
    viewCommand("canvas", withCommand("o"), "openBoard"),
    viewCommand("canvas", withCommand("e"), "openExportDialog"),
    // The table: every rule that matches acts.
    tableRule((event) => event.code === "Space", "holdToPan", true),
    tableRule((event) => event.key === "Delete" || event.key === "Backspace", "deleteSelection", true),
    tableRule(withCommand("c"), "copySelection"),
    tableRule(withCommand("v"), "pasteClipboard"),
    tableRule(withCommand("v"), "pasteSystemClipboard", () => bridge.available),
    // Without its default the page's text is not selected as well.
    tableRule(withCommand("a"), "selectAll", true),
    tableRule((event) => event.key === "!", "fitAll"),
    tableRule(letter("t"), "chooseTextTool"),
    tableRule(plainLetter("a"), "addArtboard"),
    tableRule(letter("s"), "chooseShapeTool"),
    tableRule(letter("v"), "chooseSelectTool"),
    // The panel toggle's tooltip names B ("画板列表 (B)"): the key keeps that promise.
    tableRule(letter("b"), "toggleSidePanel"),
];

/**
 * The window's key handler: runs the actions of the matching rules in the key map's order.
 * Answers true when a rule matched.
 */
export function onKeyDown(event: KeyboardEvent, state: EditorState = editor): boolean {
    if (isTypingTarget(event.target)) {
        return false;
    }
    let handled = false;
    for (const rule of KEY_MAP) {
        if (rule.view !== state.view || !rule.matches(event)) {
            continue;
        }
        if (typeof rule.preventsDefault === "function" ? rule.preventsDefault() : rule.preventsDefault) {
            event.preventDefault();
        }
        runAction(typeof rule.action === "function" ? rule.action(event) : rule.action);
        handled = true;
        if (rule.exclusive) {
            break;
        }
    }
    return handled;
}

/** The window's key-release handler: letting go of Space ends the pan mode. */
export function onKeyUp(event: KeyboardEvent, state: EditorState = editor): void {
    if (event.code === "Space" && state.spaceDown) {
        runAction("releasePan");
    }
}
