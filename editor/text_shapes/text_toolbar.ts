// The text toolbar `textInspector` over the one selected text box: font, size, bold, italic,
// underline, alignment and colour. Font, size and colour also become the style of the next text box.
import { DEFAULT_TEXT_COLOR } from "../board/presets";
import { editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";
import { applyChange } from "../commands/change";
import { placeToolbar } from "../panels/placement";

export type TextStyleKey =
    "fontFamily" | "fontSize" | "color" | "fontWeight" | "fontStyle" | "underline" | "align";

/** The fields that the next text box takes from the last change. */
const REMEMBERED: readonly TextStyleKey[] = ["fontFamily", "fontSize", "color"];
/** The size list shows this for a box without a size. */
const DEFAULT_LISTED_SIZE = 32;

const byId = (id: string): HTMLElement | null => document.getElementById(id);

/** The one selected node when exactly one is selected and it is of `type`. */
export function singleSelected(type: string, state: EditorState = editor): BoardNode | undefined {
    if (state.selectedIds.size !== 1) {
        return undefined;
    }
    const [id] = state.selectedIds;
    const node = state.nodes.find((candidate) => candidate.id === id);
    return node?.type === type ? node : undefined;
}

/** `color` as the colour input takes it (#rrggbb), or null when it is no hex colour. */
export function pickerColor(color: string | undefined): string | null {
    if (typeof color !== "string") {
        return null;
    }
    const short = /^#([0-9a-f])([0-9a-f])([0-9a-f])$/i.exec(color);
    if (short) {
        return `#${short[1]}${short[1]}${short[2]}${short[2]}${short[3]}${short[3]}`.toLowerCase();
    }
    return /^#[0-9a-f]{6}$/i.test(color) ? color.toLowerCase() : null;
}

/** Marks the swatches of `root` whose colour is `color` (letter case aside) as current. */
export function markCurrentSwatch(root: ParentNode, color: string): void {
    const wanted = color.toLowerCase();
    for (const swatch of root.querySelectorAll<HTMLElement>("button.swatch[data-color]")) {
        swatch.classList.toggle("is-current", (swatch.dataset.color ?? "").toLowerCase() === wanted);
    }
}

/** Selects `size` in the size list, adding an entry for a size it does not offer. */
function showSize(select: HTMLSelectElement, size: number): void {
    const value = String(size);
    if (![...select.options].some((option) => option.value === value)) {
        const option = document.createElement("option");
        option.value = value;
        option.textContent = value;
        select.add(option);
    }
    select.value = value;
}

export function hideTextToolbar(): void {
    byId("textInspector")?.classList.remove("is-open", "has-colors");
}

/** Shows the toolbar over the one selected text box (also while it is edited), else hides it. */
export function refreshTextToolbar(state: EditorState = editor): void {
    const toolbar = byId("textInspector");
    const node = singleSelected("text", state);
    if (!toolbar || !node || state.view !== "canvas") {
        hideTextToolbar();
        return;
    }
    toolbar.classList.add("is-open");
    placeToolbar(toolbar, node, state.viewport);
    const font = byId("textFontSelect");
    if (font instanceof HTMLSelectElement) {
        font.value = node.fontFamily || state.textStyle.fontFamily;
    }
    const size = byId("textSizeSelect");
    if (size instanceof HTMLSelectElement) {
        const fontSize = node.fontSize;
        showSize(
            size,
            typeof fontSize === "number" && Number.isFinite(fontSize) ? fontSize : DEFAULT_LISTED_SIZE,
        );
    }
    const picker = byId("customTextColor");
    const hex = typeof node.color === "string" && node.color.startsWith("#") ? pickerColor(node.color) : null;
    if (picker instanceof HTMLInputElement && hex) {
        picker.value = hex;
    }
    byId("textColorPreview")?.style.setProperty(
        "--swatch",
        node.color || state.textStyle.color || DEFAULT_TEXT_COLOR,
    );
    markCurrentSwatch(toolbar.querySelector(".mini-palette") ?? toolbar, node.color || DEFAULT_TEXT_COLOR);
    const weight = typeof node.fontWeight === "number" ? node.fontWeight : 400;
    const toggles: [string, boolean][] = [
        ["[data-text-weight]", weight >= 700],
        ["[data-text-italic]", node.fontStyle === "italic"],
        ["[data-text-underline]", node.underline === true],
    ];
    for (const [selector, active] of toggles) {
        toolbar.querySelector(selector)?.classList.toggle("is-active", active);
    }
    const align = node.align || "left";
    for (const button of toolbar.querySelectorAll<HTMLElement>("[data-text-align]")) {
        button.classList.toggle("is-active", button.dataset.textAlign === align);
    }
}

/**
 * Sets one style field of the one selected text box as one undoable change; font, size and colour
 * are also kept for the next text box. The box keeps its size. Nothing without one text box selected.
 */
export function setTextStyle(
    key: TextStyleKey,
    value: string | number | boolean,
    state: EditorState = editor,
): void {
    const node = singleSelected("text", state);
    if (!node) {
        return;
    }
    applyChange(() => {
        (node as unknown as Record<string, unknown>)[key] = value;
        if ((REMEMBERED as readonly string[]).includes(key)) {
            (state.textStyle as unknown as Record<string, unknown>)[key] = value;
        }
        return true;
    }, state);
}

/** The size chosen in the list, or 32 when the entry is no whole number. */
export function chosenSize(value: string): number {
    const size = Number(value);
    return value.trim() !== "" && Number.isInteger(size) && size > 0 ? size : DEFAULT_LISTED_SIZE;
}

function closeColorStrip(): void {
    byId("textInspector")?.classList.remove("has-colors");
}

/** Wires the toolbar's controls. */
export function installTextToolbar(state: EditorState = editor): void {
    const toolbar = byId("textInspector");
    if (!toolbar) {
        return;
    }
    toolbar.addEventListener("click", (event) => {
        const target = (event.target as Element | null)?.closest<HTMLElement>("button");
        if (!target) {
            return;
        }
        const node = singleSelected("text", state);
        if (target.matches(".mini-palette .swatch")) {
            setTextStyle("color", target.dataset.color ?? DEFAULT_TEXT_COLOR, state);
            closeColorStrip();
        } else if (target.id === "textColorTrigger") {
            toolbar.classList.toggle("has-colors");
            // The strip changed the toolbar's size: place it again once it is laid out.
            requestAnimationFrame(() => {
                const current = singleSelected("text", state);
                if (current && toolbar.classList.contains("is-open")) {
                    placeToolbar(toolbar, current, state.viewport);
                }
            });
        } else if (!node) {
            return;
        } else if (target.dataset.textWeight !== undefined) {
            setTextStyle("fontWeight", (node.fontWeight ?? 400) >= 700 ? 400 : 700, state);
        } else if (target.dataset.textItalic !== undefined) {
            setTextStyle("fontStyle", node.fontStyle === "italic" ? "normal" : "italic", state);
        } else if (target.dataset.textUnderline !== undefined) {
            setTextStyle("underline", node.underline !== true, state);
        } else if (target.dataset.textAlign) {
            setTextStyle("align", target.dataset.textAlign, state);
        }
    });
    byId("textFontSelect")?.addEventListener("change", (event) => {
        setTextStyle("fontFamily", (event.target as HTMLSelectElement).value, state);
    });
    byId("textSizeSelect")?.addEventListener("change", (event) => {
        setTextStyle("fontSize", chosenSize((event.target as HTMLSelectElement).value), state);
    });
    const picker = byId("customTextColor");
    picker?.addEventListener("input", () => {
        setTextStyle("color", (picker as HTMLInputElement).value, state);
    });
    picker?.addEventListener("change", () => {
        setTextStyle("color", (picker as HTMLInputElement).value, state);
        closeColorStrip();
    });
}
