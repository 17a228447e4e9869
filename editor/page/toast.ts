const TOAST_ID = "appToast";

let hideTimer: ReturnType<typeof setTimeout> | null = null;

/** A button in the toast: its label and what a click does. The toast goes once it is clicked. */
export interface ToastAction {
    label: string;
    run: () => void;
}

function hideToast(toast: HTMLElement): void {
    if (hideTimer !== null) {
        clearTimeout(hideTimer);
        hideTimer = null;
    }
    // The element stays; the styles fade it out.
    toast.classList.remove("is-visible");
}

/**
 * Shows a short message at the bottom of the window for `duration` milliseconds, with a button
 * when `action` is given. There is one toast: a new message replaces the text (and button) of the
 * visible one and restarts its time.
 */
export function showToast(text: string, duration = 3000, action?: ToastAction): void {
    let toast = document.getElementById(TOAST_ID);
    if (!toast) {
        toast = document.createElement("div");
        toast.id = TOAST_ID;
        toast.className = "app-toast";
        toast.setAttribute("role", "status");
        toast.setAttribute("aria-live", "polite");
        document.body.append(toast);
    }
    const shown = toast;
    shown.textContent = text;
    if (action) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "toast-action";
        button.textContent = action.label;
        button.addEventListener("click", () => {
            hideToast(shown);
            action.run();
        });
        shown.append(button);
    }
    shown.classList.add("is-visible");
    if (hideTimer !== null) {
        clearTimeout(hideTimer);
    }
    hideTimer = setTimeout(() => {
        hideTimer = null;
        shown.classList.remove("is-visible");
    }, duration);
}
