// The shape toolbar `shapeInspector` over the one selected shape: the fill and outline chips choose
// which colour the colour row edits (`activeShapeStyleRole`), the row sets it. Lines and segment
// arrows have no fill: only their outline is offered.
import { DEFAULT_TEXT_COLOR, isOpenShape } from "../board/presets";
import { editor } from "../board/state";
import type { EditorState, ShapeStyleRole } from "../board/types";
import { applyChange } from "../commands/change";
import { placeToolbar } from "../panels/placement";
import { markCurrentSwatch, pickerColor, singleSelected } from "./text_toolbar";

/** The fill dot of a shape without fill, and the outline dot of one without outline. */
const NO_FILL_SHOWN = "#ffffff";
const NO_STROKE_SHOWN = DEFAULT_TEXT_COLOR;

const byId = (id: string): HTMLElement | null => document.getElementById(id);

function isNone(color: string | undefined): boolean {
    return color === undefined || color === "" || color === "none";
}

export function hideShapeToolbar(): void {
    byId("shapeInspector")?.classList.remove("is-open", "has-colors");
}

function placeAgainNextFrame(state: EditorState): void {
    requestAnimationFrame(() => {
        const toolbar = byId("shapeInspector");
        const node = singleSelected("shape", state);
        if (toolbar && node && toolbar.classList.contains("is-open")) {
            placeToolbar(toolbar, node, state.viewport);
        }
    });
}

/** Shows the toolbar over the one selected shape with its colours, else hides it. */
export function refreshShapeToolbar(state: EditorState = editor): void {
    const toolbar = byId("shapeInspector");
    const node = singleSelected("shape", state);
    if (!toolbar || !node || state.view !== "canvas") {
        hideShapeToolbar();
        return;
    }
    const open = isOpenShape(node.shape);
    if (open) {
        state.activeShapeStyleRole = "stroke";
    }
    toolbar.classList.add("is-open");
    placeToolbar(toolbar, node, state.viewport);
    const shown: Record<ShapeStyleRole, string> = {
        fill: isNone(node.fill) ? NO_FILL_SHOWN : node.fill!,
        stroke: isNone(node.stroke) ? NO_STROKE_SHOWN : node.stroke!,
    };
    for (const role of ["fill", "stroke"] as const) {
        const dot = byId(role === "fill" ? "fillPreview" : "strokePreview");
        dot?.style.setProperty("--swatch", shown[role]);
        dot?.classList.toggle("is-none", isNone(node[role]));
    }
    const role = state.activeShapeStyleRole;
    const picker = byId("customStroke");
    const hex = pickerColor(shown[role]);
    if (picker instanceof HTMLInputElement && hex) {
        picker.value = hex;
    }
    for (const chip of toolbar.querySelectorAll<HTMLElement>("[data-shape-style]")) {
        chip.classList.toggle("is-active", chip.dataset.shapeStyle === role);
        chip.classList.toggle("is-hidden", chip.dataset.shapeStyle === "fill" && open);
    }
    const current = isNone(node[role]) ? "none" : node[role]!;
    markCurrentSwatch(byId("shapeColorRow") ?? toolbar, current);
}

/**
 * Sets the fill or the outline colour of the one selected shape as one undoable change; nothing
 * without one shape selected.
 */
export function setShapeStyle(key: ShapeStyleRole, value: string, state: EditorState = editor): void {
    const node = singleSelected("shape", state);
    if (!node) {
        return;
    }
    applyChange(() => {
        node[key] = value;
        return true;
    }, state);
}

/**
 * A press on the fill or outline chip: it becomes the colour being edited; pressing the chip being
 * edited while its row is open closes the row, any other press opens it. The fill chip of a line or
 * segment arrow does nothing.
 */
export function pressStyleChip(role: ShapeStyleRole, state: EditorState = editor): void {
    const toolbar = byId("shapeInspector");
    const node = singleSelected("shape", state);
    if (!toolbar || !node || (role === "fill" && isOpenShape(node.shape))) {
        return;
    }
    const closing = state.activeShapeStyleRole === role && toolbar.classList.contains("has-colors");
    state.activeShapeStyleRole = role;
    toolbar.classList.toggle("has-colors", !closing);
    refreshShapeToolbar(state);
    placeAgainNextFrame(state);
}

function closeColorRow(state: EditorState): void {
    byId("shapeInspector")?.classList.remove("has-colors");
    placeAgainNextFrame(state);
}

/** Wires the chips, the colour row's swatches and its colour picker. */
export function installShapeToolbar(state: EditorState = editor): void {
    const toolbar = byId("shapeInspector");
    if (!toolbar) {
        return;
    }
    toolbar.addEventListener("click", (event) => {
        const target = (event.target as Element | null)?.closest<HTMLElement>("button");
        const chip = target?.dataset.shapeStyle;
        if (chip === "fill" || chip === "stroke") {
            pressStyleChip(chip, state);
        } else if (target?.matches("#shapeColorRow .swatch") && target.dataset.color) {
            setShapeStyle(state.activeShapeStyleRole, target.dataset.color, state);
            closeColorRow(state);
        }
    });
    const picker = byId("customStroke");
    picker?.addEventListener("input", () => {
        setShapeStyle(state.activeShapeStyleRole, (picker as HTMLInputElement).value, state);
    });
    picker?.addEventListener("change", () => {
        setShapeStyle(state.activeShapeStyleRole, (picker as HTMLInputElement).value, state);
        closeColorRow(state);
    });
}
