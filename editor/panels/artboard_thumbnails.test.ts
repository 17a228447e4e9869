// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from "vitest";

import pageMarkup from "../index.html?raw";
import type { EditorState } from "../board/types";
import { artboard, node } from "../input/test_support";
import type * as Thumbnails from "./artboard_thumbnails";
import type * as SidePanel from "./side_panel";

// Fresh modules for each test: the panel keeps its cards, and their paintings, from one refresh to
// the next.
let editor: EditorState;
let paintStaleThumbnails: typeof Thumbnails.paintStaleThumbnails;
let renderArtboardList: typeof SidePanel.renderArtboardList;
let toggleSidePanel: typeof SidePanel.toggleSidePanel;

beforeEach(async () => {
    vi.useFakeTimers();
    vi.resetModules();
    const state = await import("../board/state");
    ({ paintStaleThumbnails } = await import("./artboard_thumbnails"));
    ({ renderArtboardList, toggleSidePanel } = await import("./side_panel"));
    editor = state.editor;
    const { createEditorState } = state;
    document.body.innerHTML = new DOMParser().parseFromString(pageMarkup, "text/html").body.innerHTML;
    Object.assign(editor, createEditorState(), {
        view: "canvas",
        artboards: ["a", "b", "c"].map((id, order) => artboard({ id, order, x: order * 1400 })),
        nodes: [
            node({ id: "in-a", x: 100, y: 100, parentArtboardId: "a" }),
            node({ id: "text-b", type: "text", text: "参考", x: 1500, y: 100, parentArtboardId: "b" }),
            node({ id: "loose", x: 9000, y: 9000 }),
        ],
    });
    toggleSidePanel(true);
});

const paintAll = () => paintStaleThumbnails(editor);

describe("painting the panel's thumbnails", () => {
    it("paints each once, then only the one whose artboard changed", () => {
        expect(paintAll()).toBe(3);
        expect(document.querySelectorAll("#artboardList .artboard-thumb > canvas.thumb-paint")).toHaveLength(
            3,
        );
        expect(paintAll()).toBe(0);

        editor.nodes[0]!.x += 5;
        expect(paintAll()).toBe(1);
        editor.nodes[1]!.text = "参考图";
        expect(paintAll()).toBe(1);
        // A node outside every artboard and the selection change no thumbnail.
        editor.nodes[2]!.x += 5;
        editor.selectedArtboardId = "c";
        renderArtboardList();
        expect(paintAll()).toBe(0);
        // Resizing changes the thumbnail's shape.
        editor.artboards[2]!.height = 1200;
        expect(paintAll()).toBe(1);
    });

    it("waits while a gesture is under way or the panel is closed", () => {
        expect(paintAll()).toBe(3);
        editor.nodes[0]!.x += 5;
        editor.marquee = { start: { x: 0, y: 0 }, end: { x: 1, y: 1 } };
        expect(paintAll()).toBe(0);
        editor.marquee = null;
        toggleSidePanel(false);
        expect(paintAll()).toBe(0);
        toggleSidePanel(true);
        expect(paintAll()).toBe(1);
    });

    it("goes on from where it stopped when the idle time runs out", () => {
        const spent = { timeRemaining: () => 0 };
        // With no time left each pass still checks one card, so painting always moves on.
        expect(paintStaleThumbnails(editor, spent)).toBe(1);
        expect(paintStaleThumbnails(editor, spent)).toBe(1);
        expect(paintStaleThumbnails(editor, spent)).toBe(1);
        expect(paintAll()).toBe(0);
    });
});
