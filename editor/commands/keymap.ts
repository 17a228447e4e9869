// The editor's key map: which key runs which action, in the order the rules are tried. Shortcuts are
// never taken from a field the user types into.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import { type ActionId, runAction } from "./actions";

export interface KeyRule {
    /** The view the rule works in. */
    view: EditorState["view"];
    matches(event: KeyboardEvent): boolean;
    action: ActionId | ((event: KeyboardEvent) => ActionId);
    /** A rule that ends the handling once it matched; the other matching rules all act. */
    exclusive: boolean;
}

/** Cmd or Ctrl (either works on every platform) with the letter or character `key`, without Alt. */
function withCommand(key: string): (event: KeyboardEvent) => boolean {
    // Ctrl+Alt is AltGr on many layouts, where it types characters such as the backslash.
    return (event) => (event.ctrlKey || event.metaKey) && !event.altKey && event.key.toLowerCase() === key;
}

export const KEY_MAP: readonly KeyRule[] = [
    { view: "home", matches: withCommand("o"), action: "openBoard", exclusive: true },
    {
        view: "canvas",
        matches: (event) =>
            withCommand("\\")(event) ||
            ((event.ctrlKey || event.metaKey) && !event.altKey && event.code === "Backslash"),
        action: "goHome",
        exclusive: true,
    },
    {
        view: "canvas",
        matches: withCommand("s"),
        action: (event) => (event.shiftKey ? "saveBoardAs" : "saveBoard"),
        exclusive: true,
    },
    { view: "canvas", matches: withCommand("o"), action: "openBoard", exclusive: true },
    // The rest all act when they match; letters by the character the key gives.
    { view: "canvas", matches: (event) => event.code === "Space", action: "holdToPan", exclusive: false },
    { view: "canvas", matches: (event) => event.key === "!", action: "fitAll", exclusive: false },
    {
        view: "canvas",
        matches: (event) => event.key.toLowerCase() === "s",
        action: "chooseShapeTool",
        exclusive: false,
    },
    // Any modifiers: Cmd+V pastes and then hands back the select tool.
    {
        view: "canvas",
        matches: (event) => event.key.toLowerCase() === "v",
        action: "chooseSelectTool",
        exclusive: false,
    },
];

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
 * The window's key handler: runs the actions of the matching rules, in the key map's order, with
 * the default action prevented. Answers true when a rule matched.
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
        event.preventDefault();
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
