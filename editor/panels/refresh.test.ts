// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";

import { createEditorState, editor } from "../board/state";
import { artboard, node } from "../input/test_support";
import { loadPageMarkup } from "../page/test_support";
import { refreshPanels } from "./refresh";
import { selectionSummary } from "./selection_summary";

beforeEach(() => {
    loadPageMarkup();
    Object.assign(editor, createEditorState(), { view: "canvas" });
});

describe("the selection summary", () => {
    const state = () => {
        const board = createEditorState();
        board.artboards = [artboard({ id: "artboard_1", name: "Moodboard 01" })];
        board.nodes = [
            node({ id: "image_1", type: "image", parentArtboardId: "artboard_1" }),
            node({ id: "text_1", type: "text" }),
            node({ id: "shape_1", parentArtboardId: "artboard_gone" }),
            node({ id: "shape_2", parentArtboardId: "artboard_1" }),
        ];
        return board;
    };

    it.each([
        {
            name: "two nodes, one in an artboard",
            nodes: ["image_1", "text_1"],
            text: "2 个对象 · image, text",
        },
        { name: "that one alone", nodes: ["image_1"], text: "1 个对象 · image · 所属 Moodboard 01" },
        { name: "one outside any artboard", nodes: ["text_1"], text: "1 个对象 · text" },
        { name: "one whose artboard is gone", nodes: ["shape_1"], text: "1 个对象 · shape" },
        { name: "a missing node and a real one", nodes: ["gone", "text_1"], text: "1 个对象 · text" },
        { name: "an artboard", artboard: "artboard_1", text: "画板区域 · Moodboard 01 · 2 个对象" },
        { name: "a missing artboard", artboard: "artboard_gone", text: "无选中对象" },
        { name: "nothing", text: "无选中对象" },
    ])("$name: $text", ({ nodes = [], artboard: selected = null, text }) => {
        const board = state();
        board.selectedIds = new Set(nodes);
        board.selectedArtboardId = selected;
        expect(selectionSummary(board)).toBe(text);
    });
});

describe("the panel refresh", () => {
    it("shows the zoom, the name with its tooltip, the artboard preset and the summary", () => {
        expect(document.getElementById("selectionInfo")?.textContent).toBe("点击画布开始整理参考图");
        editor.viewport = { x: 0, y: 0, zoom: 1.234 };
        editor.projectName = "春季参考";
        editor.artboardPreset = "4:3";
        editor.artboards = [artboard({ id: "a" }), artboard({ id: "b" })];
        refreshPanels();
        expect(document.getElementById("zoomLabel")?.textContent).toBe("123%");
        const name = document.getElementById("projectName")!;
        expect(name.textContent).toBe("春季参考");
        // The Linux build names Ctrl alone.
        expect(name.title).toBe("点击重命名 · Ctrl+S 保存为本地文件");
        expect(document.getElementById("artboardToolLabel")?.textContent).toBe("4:3");
        const active = [...document.querySelectorAll<HTMLElement>("[data-tool-preset].is-active")];
        expect(active.map((option) => option.dataset.toolPreset)).toEqual(["4:3"]);
        expect(document.getElementById("arrangeFab")?.hidden).toBe(false);
        expect(document.getElementById("selectionInfo")?.textContent).toBe("无选中对象");

        editor.projectFilePath = "/home/u/板/春季参考.vistaloom";
        editor.artboardPreset = "";
        refreshPanels();
        expect(name.title).toBe("/home/u/板/春季参考.vistaloom");
        expect(document.getElementById("artboardToolLabel")?.textContent).toBe("16:9");
    });
});
