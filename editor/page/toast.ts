const TOAST_ID = "appToast";

let hideTimer: ReturnType<typeof setTimeout> | null = null;

/**
 * Shows a short message at the bottom of the window for `duration` milliseconds. There is one
 * toast: a new message replaces the text of the visible one and restarts its time.
 */
export function showToast(text: string, duration = 3000): void {
    let toast = document.getElementById(TOAST_ID);
    if (!toast) {
        toast = document.createElement("div");
        toast.id = TOAST_ID;
        toast.className = "app-toast";
        toast.setAttribute("role", "status");
        toast.setAttribute("aria-live", "polite");
        document.body.append(toast);
    }
    toast.textContent = text;
    toast.classList.add("is-visible");
    if (hideTimer !== null) {
        clearTimeout(hideTimer);
    }
    const shown = toast;
    hideTimer = setTimeout(() => {
        hideTimer = null;
        // The element stays; the styles fade it out.
        shown.classList.remove("is-visible");
    }, duration);
}
