// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";

import type * as Saving from "../lifecycle/saving";

import { createEditorState, editor } from "../board/state";
import type { BoardNode, EditorState } from "../board/types";
import { node } from "../input/test_support";
import { refreshPanels } from "../panels/refresh";
import { loadPageMarkup } from "../page/test_support";
import { arrangePictures, installArrangeToolbar } from "./arrange_toolbar";
import { fillPalettes, installShapePalette, openShapePalette } from "./palette";
import { installShapeToolbar, pressStyleChip } from "./shape_toolbar";
import { installTextToolbar, setTextStyle } from "./text_toolbar";

vi.mock("../lifecycle/saving", async (original) => ({
    ...(await original<typeof Saving>()),
    markChanged: vi.fn(),
}));

let state: EditorState;

beforeEach(() => {
    loadPageMarkup();
    fillPalettes();
    // The change protocol refreshes the page's own editor record: the tests work on it.
    state = Object.assign(editor, createEditorState());
    state.view = "canvas";
    state.viewport = { x: 0, y: 0, zoom: 1 };
    installTextToolbar(state);
    installShapeToolbar(state);
    installArrangeToolbar(state);
});

const $ = <T extends HTMLElement = HTMLElement>(selector: string) => document.querySelector<T>(selector)!;

function select(...nodes: BoardNode[]): void {
    state.nodes.push(...nodes);
    state.selectedIds = new Set(nodes.map((each) => each.id));
    refreshPanels(state);
}

const textBox = (fields: Partial<BoardNode> = {}) =>
    node({ id: "text_1", type: "text", x: 300, y: 300, width: 420, height: 80, text: "字", ...fields });
const shapeOf = (kind: string, fields: Partial<BoardNode> = {}) =>
    node({
        id: `shape_${kind}`,
        type: "shape",
        shape: kind,
        x: 300,
        y: 300,
        fill: "#ffffff",
        stroke: "#94A3B8",
        ...fields,
    });

describe("the text toolbar", () => {
    it("opens over exactly one text box and shows its style; a size the list lacks is appended", () => {
        select(textBox({ fontSize: 40, fontWeight: 700, align: "center", color: "#f09090" }));
        const toolbar = $("#textInspector");
        expect(toolbar.classList.contains("is-open")).toBe(true);
        const sizes = $<HTMLSelectElement>("#textSizeSelect");
        expect([sizes.value, sizes.options[sizes.options.length - 1]?.textContent]).toEqual(["40", "40"]);
        expect($("[data-text-weight]").classList.contains("is-active")).toBe(true);
        expect($("[data-text-italic]").classList.contains("is-active")).toBe(false);
        expect($('[data-text-align="center"]').classList.contains("is-active")).toBe(true);
        expect($(".mini-palette .is-current").dataset.color).toBe("#F09090");
        expect($<HTMLInputElement>("#customTextColor").value).toBe("#f09090");
        // The size stays in the list: selecting it again adds no second entry.
        refreshPanels(state);
        expect([...sizes.options].filter((option) => option.value === "40")).toHaveLength(1);

        state.nodes.push(shapeOf("rect"));
        state.selectedIds.add("shape_rect");
        refreshPanels(state);
        expect(toolbar.classList.contains("is-open")).toBe(false);
    });

    it("bold, size and colour change the node with an undo entry each; size and colour also the next box's style", () => {
        select(textBox());
        $("[data-text-weight]").click();
        const sizes = $<HTMLSelectElement>("#textSizeSelect");
        sizes.value = "64";
        sizes.dispatchEvent(new Event("change"));
        $("#textColorTrigger").click();
        expect($("#textInspector").classList.contains("has-colors")).toBe(true);
        $('.mini-palette [data-color="#78B0F0"]').click();
        expect($("#textInspector").classList.contains("has-colors")).toBe(false);
        expect(state.nodes[0]).toMatchObject({
            fontWeight: 700,
            fontSize: 64,
            color: "#78B0F0",
            width: 420,
            height: 80,
        });
        expect(state.textStyle).toMatchObject({ fontSize: 64, color: "#78B0F0" });
        expect(state.history).toHaveLength(3);
        $("[data-text-weight]").click();
        expect(state.nodes[0]?.fontWeight).toBe(400);
    });

    it("does nothing without one text box selected", () => {
        select(textBox(), shapeOf("rect"));
        setTextStyle("fontSize", 12, state);
        expect([state.nodes[0]?.fontSize, state.history.length, state.textStyle.fontSize]).toEqual([
            undefined,
            0,
            32,
        ]);
    });
});

describe("the shape toolbar", () => {
    it("a line edits its outline: the fill chip is hidden and pressing it does nothing", () => {
        select(shapeOf("line", { fill: "none" }));
        expect(state.activeShapeStyleRole).toBe("stroke");
        const fill = $('[data-shape-style="fill"]');
        expect(fill.classList.contains("is-hidden")).toBe(true);
        expect($('[data-shape-style="stroke"]').classList.contains("is-active")).toBe(true);
        pressStyleChip("fill", state);
        expect([state.activeShapeStyleRole, $("#shapeInspector").classList.contains("has-colors")]).toEqual([
            "stroke",
            false,
        ]);
    });

    it("pressing the active chip with its row open closes the row, pressing it again opens it", () => {
        select(shapeOf("rect"));
        const toolbar = $("#shapeInspector");
        const open = () => toolbar.classList.contains("has-colors");
        $('[data-shape-style="fill"]').click();
        expect(open()).toBe(true);
        $('[data-shape-style="fill"]').click();
        expect(open()).toBe(false);
        $('[data-shape-style="fill"]').click();
        expect(open()).toBe(true);
        // The other chip switches the role and keeps the row open.
        $('[data-shape-style="stroke"]').click();
        expect([open(), state.activeShapeStyleRole]).toEqual([true, "stroke"]);
    });

    it("sets the active colour from the row and shows none as a struck-through dot", () => {
        select(shapeOf("rect"));
        pressStyleChip("fill", state);
        $('#shapeColorRow [data-color="none"]').click();
        expect(state.nodes[0]?.fill).toBe("none");
        expect($("#shapeInspector").classList.contains("has-colors")).toBe(false);
        expect($("#fillPreview").classList.contains("is-none")).toBe(true);
        expect($("#fillPreview").style.getPropertyValue("--swatch")).toBe("#ffffff");
        pressStyleChip("stroke", state);
        $('#shapeColorRow [data-color="#F0C078"]').click();
        expect(state.nodes[0]).toMatchObject({ fill: "none", stroke: "#F0C078" });
        expect(state.history).toHaveLength(2);
        pressStyleChip("stroke", state);
        expect($("#shapeColorRow .is-current").dataset.color).toBe("#F0C078");
        expect($<HTMLInputElement>("#customStroke").value).toBe("#f0c078");
    });
});

describe("the picture arrange toolbar", () => {
    const picture = (id: string, x: number) =>
        node({ id, type: "image", x, y: 100, width: 200, height: 100 });

    it("is hidden for one picture and a shape, shown for two pictures and a shape, and leaves the shape alone", () => {
        const toolbar = $("#selectionToolbar");
        select(picture("p1", 0), shapeOf("rect"));
        expect(toolbar.classList.contains("is-open")).toBe(false);

        state.nodes.push(picture("p2", 600));
        state.selectedIds.add("p2");
        refreshPanels(state);
        expect(toolbar.classList.contains("is-open")).toBe(true);

        $('[data-selection-layout="vertical"]').click();
        expect(state.nodes.map((each) => [each.id, each.x, each.y])).toEqual([
            ["p1", 0, 100],
            ["shape_rect", 300, 300],
            ["p2", 0, 224],
        ]);
        expect(state.history).toHaveLength(1);

        // Not while a text is being edited.
        state.editingTextId = "elsewhere";
        refreshPanels(state);
        expect(toolbar.classList.contains("is-open")).toBe(false);
    });

    it("gives the arranged pictures the artboards under their new centres", () => {
        state.artboards = [
            {
                id: "board",
                type: "artboard",
                name: "A",
                order: 0,
                x: 0,
                y: 0,
                width: 500,
                height: 500,
                background: "#fff",
                backgroundPreset: "blank",
                preset: "16:9",
                locked: false,
            },
        ];
        select(picture("p1", 0), picture("p2", 2000));
        arrangePictures("horizontal", state);
        expect(state.nodes.map((each) => each.parentArtboardId)).toEqual(["board", "board"]);
    });
});

describe("the colour pickers", () => {
    it("set the colour at each change with an undo entry each, and close their row when confirmed", () => {
        select(shapeOf("rect"));
        pressStyleChip("stroke", state);
        const picker = $<HTMLInputElement>("#customStroke");
        for (const value of ["#123456", "#abcdef"]) {
            picker.value = value;
            picker.dispatchEvent(new Event("input"));
        }
        expect([state.nodes[0]?.stroke, state.history.length]).toEqual(["#abcdef", 2]);
        expect($("#shapeInspector").classList.contains("has-colors")).toBe(true);
        picker.dispatchEvent(new Event("change"));
        expect($("#shapeInspector").classList.contains("has-colors")).toBe(false);

        state.nodes = [];
        select(textBox());
        $("#textColorTrigger").click();
        const text = $<HTMLInputElement>("#customTextColor");
        text.value = "#336699";
        text.dispatchEvent(new Event("change"));
        expect([state.nodes[0]?.color, state.textStyle.color]).toEqual(["#336699", "#336699"]);
        expect($("#textInspector").classList.contains("has-colors")).toBe(false);
    });
});

describe("the shape palette", () => {
    it("a kind chooses the next shape and the shape tool; a press outside closes it, the tool buttons do not", () => {
        installShapePalette(state);
        const palette = $("#shapePalette");
        const press = (target: Element) =>
            target.dispatchEvent(new PointerEvent("pointerdown", { bubbles: true }));
        openShapePalette(state);
        press($("#shapeTool"));
        press($("#textTool"));
        expect(palette.classList.contains("is-open")).toBe(true);
        $('#shapePalette [data-shape="diamond"]').click();
        expect([state.shapeStyle.shape, state.tool, palette.classList.contains("is-open")]).toEqual([
            "diamond",
            "shape",
            false,
        ]);
        openShapePalette(state);
        expect($('#shapePalette [data-shape="diamond"]').classList.contains("is-active")).toBe(true);
        press($("#zoomIn"));
        expect(palette.classList.contains("is-open")).toBe(false);
    });
});
