export type View = "home" | "canvas";

/** Switches the page between the home view and the board canvas; the styles key off the root's `view`. */
export function showView(view: View): void {
    const root = document.getElementById("app");
    if (root) {
        root.dataset.view = view;
    }
}
