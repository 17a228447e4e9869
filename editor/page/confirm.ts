// An option given as undefined takes its default, as a missing one does.
export interface ConfirmOptions {
    title?: string | undefined;
    message?: string | undefined;
    confirmText?: string | undefined;
    danger?: boolean | undefined;
}

export interface ChoiceOptions extends ConfirmOptions {
    /** The text of a third answer beside Cancel and OK ("不保存"); no third button when absent. */
    alternativeText?: string | undefined;
    cancelText?: string | undefined;
}

/** What the user chose in the dialog. */
export type Choice = "confirm" | "alternative" | "cancel";

// One dialog serves every question. A question asked while another is open waits its turn, so
// each is shown with its own texts and answered by its own choice.
const waiting: Array<() => void> = [];
let asking = false;

function askNext(): void {
    const next = waiting.shift();
    if (next) {
        next();
    } else {
        asking = false;
    }
}

/**
 * Asks the user to choose in the page's dialog: "confirm" (OK or Enter), "alternative" (the third
 * button, shown only with `alternativeText`) or "cancel" (Cancel, a press on the backdrop, Escape).
 * Questions asked while the dialog is open are shown one after another.
 *
 * @example
 * const choice = await chooseAction({ title: "关闭前保存这张情绪板？", confirmText: "保存", alternativeText: "不保存" });
 */
export function chooseAction(options: ChoiceOptions = {}): Promise<Choice> {
    return new Promise((resolve) => {
        const show = (): void => {
            const settle = (choice: Choice): void => {
                resolve(choice);
                askNext();
            };
            try {
                showChoice(options, settle);
            } catch (error) {
                // A dialog that cannot be shown must not hold up the questions behind it.
                console.error("showing the dialog failed", error);
                settle("cancel");
            }
        };
        if (asking) {
            waiting.push(show);
        } else {
            asking = true;
            show();
        }
    });
}

/**
 * Asks the user to confirm an operation in the page's confirmation dialog; resolves true when
 * confirmed (OK or Enter), false when cancelled (Cancel, a press on the backdrop, Escape).
 */
export async function confirmAction(options: ConfirmOptions = {}): Promise<boolean> {
    const { title, message, confirmText, danger } = options;
    return (await chooseAction({ title, message, confirmText, danger })) === "confirm";
}

/** Tells the user something that needs no answer, such as a failed save, in the window's alert box. */
export function alertUser(text: string): void {
    window.alert(text);
}

function showChoice(
    {
        title = "确认操作",
        message = "",
        confirmText = "确定",
        alternativeText = "",
        cancelText = "取消",
        danger = false,
    }: ChoiceOptions,
    answer: (choice: Choice) => void,
): void {
    const dialog = document.getElementById("confirmDialog");
    const form = document.getElementById("confirmForm");
    const titleElement = document.getElementById("confirmTitle");
    const messageElement = document.getElementById("confirmMessage");
    const cancel = document.getElementById("confirmCancel");
    const ok = document.getElementById("confirmOk");
    const alternative = document.getElementById("confirmAlt");
    if (!dialog || !form || !titleElement || !messageElement || !cancel || !ok) {
        // The browser's own box has two buttons only; the alternative cannot be offered there.
        answer(window.confirm(message || title) ? "confirm" : "cancel");
        return;
    }

    titleElement.textContent = title;
    messageElement.textContent = message;
    ok.textContent = confirmText;
    ok.classList.toggle("is-danger", danger);
    cancel.textContent = cancelText;
    if (alternative) {
        alternative.textContent = alternativeText;
        alternative.hidden = !alternativeText;
    }
    dialog.hidden = false;
    cancel.focus();

    const finish = (choice: Choice): void => {
        dialog.hidden = true;
        form.removeEventListener("submit", onSubmit);
        cancel.removeEventListener("click", onCancel);
        alternative?.removeEventListener("click", onAlternative);
        dialog.removeEventListener("pointerdown", onBackdrop);
        window.removeEventListener("keydown", onKey, true);
        answer(choice);
    };
    const onSubmit = (event: Event): void => {
        event.preventDefault();
        finish("confirm");
    };
    const onCancel = (): void => finish("cancel");
    const onAlternative = (): void => finish("alternative");
    const onBackdrop = (event: Event): void => {
        // Only a press on the dimmed backdrop itself; presses inside the card keep it open.
        if (event.target === dialog) {
            finish("cancel");
        }
    };
    const onKey = (event: KeyboardEvent): void => {
        if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            finish("cancel");
        } else if (event.key === "Enter" && !(event.target instanceof HTMLButtonElement)) {
            // Enter confirms, except on a focused button, which Enter presses as usual: the
            // focus starts on Cancel, so a stray Enter never confirms a deletion.
            event.preventDefault();
            event.stopPropagation();
            finish("confirm");
        }
    };
    form.addEventListener("submit", onSubmit);
    cancel.addEventListener("click", onCancel);
    alternative?.addEventListener("click", onAlternative);
    dialog.addEventListener("pointerdown", onBackdrop);
    // Captured, so Escape closes the dialog before any other key handler of the page sees it.
    window.addEventListener("keydown", onKey, true);
}
