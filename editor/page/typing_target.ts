// Fields the user types into: keys and pastes aimed at them are theirs, never the board's.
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
