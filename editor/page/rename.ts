/**
 * Replaces `element` by a text field holding `value`, for renaming in place. Enter or leaving the
 * field commits, Escape cancels. On a commit with a non-blank value `onCommit` gets the trimmed
 * value; `onEnd` runs last in every case. The element's own text is the caller's to change.
 */
export function startInlineRename(
    element: HTMLElement,
    value: string,
    onCommit: (value: string) => void,
    onEnd?: () => void,
): HTMLInputElement {
    const input = document.createElement("input");
    input.type = "text";
    input.className = "inline-rename";
    input.value = value;
    input.spellcheck = false;
    input.style.width = `${Math.max(120, element.getBoundingClientRect().width)}px`;

    let finished = false;
    const finish = (commit: boolean): void => {
        if (finished) {
            return;
        }
        finished = true;
        // Replacing the field fires its blur; `finished` keeps that from finishing twice.
        if (input.isConnected) {
            input.replaceWith(element);
        }
        const trimmed = input.value.trim();
        if (commit && trimmed !== "") {
            onCommit(trimmed);
        }
        onEnd?.();
    };

    input.addEventListener("keydown", (event) => {
        // Typing in the field must not reach the editor's shortcuts.
        event.stopPropagation();
        if (event.key === "Enter" && !event.isComposing) {
            event.preventDefault();
            finish(true);
        } else if (event.key === "Escape") {
            event.preventDefault();
            finish(false);
        }
    });
    input.addEventListener("keyup", (event) => event.stopPropagation());
    for (const type of ["pointerdown", "mousedown", "click", "dblclick"]) {
        input.addEventListener(type, (event) => event.stopPropagation());
    }
    input.addEventListener("blur", () => finish(true));

    element.replaceWith(input);
    input.focus();
    input.select();
    return input;
}
