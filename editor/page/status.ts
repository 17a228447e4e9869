/** Shows a short state word in the top bar's status line; the tooltip carries the longer explanation. */
export function setStatus(text: string, tooltip: string = text): void {
    const pill = document.getElementById("saveState");
    if (!pill) {
        return;
    }
    pill.textContent = text;
    pill.title = tooltip;
}

/** Changes only the status line's tooltip, keeping its word. */
export function setStatusTooltip(tooltip: string): void {
    const pill = document.getElementById("saveState");
    if (pill) {
        pill.title = tooltip;
    }
}
