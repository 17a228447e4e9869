export interface ConfirmOptions {
    title?: string;
    message?: string;
    confirmText?: string;
    danger?: boolean;
}

/**
 * Asks the user to confirm an operation in the page's confirmation dialog; resolves true when
 * confirmed (OK or Enter), false when cancelled (Cancel, a press on the backdrop, Escape).
 */
export function confirmAction({
    title = "确认操作",
    message = "",
    confirmText = "确定",
    danger = false,
}: ConfirmOptions = {}): Promise<boolean> {
    const dialog = document.getElementById("confirmDialog");
    const form = document.getElementById("confirmForm");
    const titleElement = document.getElementById("confirmTitle");
    const messageElement = document.getElementById("confirmMessage");
    const cancel = document.getElementById("confirmCancel");
    const ok = document.getElementById("confirmOk");
    if (!dialog || !form || !titleElement || !messageElement || !cancel || !ok) {
        return Promise.resolve(window.confirm(message || title));
    }

    titleElement.textContent = title;
    messageElement.textContent = message;
    ok.textContent = confirmText;
    ok.classList.toggle("is-danger", danger);
    dialog.hidden = false;
    cancel.focus();

    return new Promise((resolve) => {
        const finish = (answer: boolean): void => {
            dialog.hidden = true;
            form.removeEventListener("submit", onSubmit);
            cancel.removeEventListener("click", onCancel);
            dialog.removeEventListener("pointerdown", onBackdrop);
            window.removeEventListener("keydown", onKey, true);
            resolve(answer);
        };
        const onSubmit = (event: Event): void => {
            event.preventDefault();
            finish(true);
        };
        const onCancel = (): void => finish(false);
        const onBackdrop = (event: Event): void => {
            // Only a press on the dimmed backdrop itself; presses inside the card keep it open.
            if (event.target === dialog) {
                finish(false);
            }
        };
        const onKey = (event: KeyboardEvent): void => {
            if (event.key === "Escape") {
                event.preventDefault();
                event.stopPropagation();
                finish(false);
            } else if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement)) {
                // Enter confirms, except on a focused button, which Enter presses as usual: the
                // focus starts on Cancel, so a stray Enter never confirms a deletion.
                event.preventDefault();
                event.stopPropagation();
                finish(true);
            }
        };
        form.addEventListener("submit", onSubmit);
        cancel.addEventListener("click", onCancel);
        dialog.addEventListener("pointerdown", onBackdrop);
        // Captured, so Escape closes the dialog before any other key handler of the page sees it.
        window.addEventListener("keydown", onKey, true);
    });
}
