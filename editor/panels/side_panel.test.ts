// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from "vitest";

import pageMarkup from "../index.html?raw";
import { createEditorState, editor } from "../board/state";
import type { Artboard, BoardNode } from "../board/types";
import { artboard, node } from "../input/test_support";
import { renameArtboard, renderArtboardList, toggleSidePanel, updateArrangeButton } from "./side_panel";
import { thumbBlocks } from "./thumb_blocks";

function board(artboards: Artboard[], nodes: BoardNode[] = []): void {
    Object.assign(editor, createEditorState(), { view: "canvas", artboards, nodes });
}

function cards(): HTMLElement[] {
    return [...document.querySelectorAll<HTMLElement>("#artboardList .artboard-card")];
}

beforeEach(() => {
    document.body.innerHTML = new DOMParser().parseFromString(pageMarkup, "text/html").body.innerHTML;
});

describe("the card list", () => {
    it("shows the empty hint exactly when there are no artboards", () => {
        board([]);
        renderArtboardList();
        expect(document.getElementById("artboardEmpty")!.hidden).toBe(false);
        expect(cards()).toHaveLength(0);
        board([artboard({ id: "a" })]);
        renderArtboardList();
        expect(document.getElementById("artboardEmpty")!.hidden).toBe(true);
    });

    it("lists cards in display order with number, name, member count, lock and state classes", () => {
        board(
            [
                artboard({ id: "late", order: 9, name: "", locked: true }),
                artboard({ id: "first", order: 0, name: "封面", backgroundPreset: "technicalDark" }),
            ],
            [node({ id: "n1", parentArtboardId: "first" }), node({ id: "n2", parentArtboardId: "first" })],
        );
        editor.selectedArtboardId = "first";
        renderArtboardList();
        const [first, late] = cards();
        expect(cards().map((card) => card.dataset.artboardId)).toEqual(["first", "late"]);
        expect(first!.querySelector(".artboard-index")!.textContent).toBe("01");
        expect(late!.querySelector(".artboard-index")!.textContent).toBe("10");
        expect(late!.querySelector(".artboard-name")!.textContent).toBe("未命名画板");
        expect(first!.querySelector(".artboard-name")!.getAttribute("title")).toBe("双击修改画板名称");
        expect(first!.querySelector(".artboard-count")!.textContent).toBe("2 个对象");
        expect(first!.classList.contains("is-active")).toBe(true);
        expect(late!.classList.contains("is-locked")).toBe(true);
        expect(first!.draggable).toBe(true);

        const thumb = first!.querySelector<HTMLElement>(".artboard-thumb")!;
        expect(thumb.dataset.backgroundPreset).toBe("technicalDark");
        expect(thumb.style.aspectRatio.replaceAll(" ", "")).toBe("1200/675");
        const buttons = [...first!.querySelectorAll<HTMLElement>(".artboard-bg-button")];
        expect(buttons.map((button) => [button.dataset.bgPreset, button.title])).toEqual([
            ["blank", "空白"],
            ["technicalLight", "浅色工程"],
            ["technicalDark", "深色工程"],
        ]);
        expect(buttons.filter((button) => button.classList.contains("is-active")).length).toBe(1);
        expect(buttons[2]!.classList.contains("is-active")).toBe(true);
        expect(first!.querySelector(".artboard-bg-presets")!.getAttribute("aria-label")).toBe("画板背景");
    });

    it.each([
        { locked: false, label: "锁定画板" },
        { locked: true, label: "解锁画板" },
    ])("names the lock button $label when locked is $locked", ({ locked, label }) => {
        board([artboard({ id: "a", locked })]);
        renderArtboardList();
        const lock = cards()[0]!.querySelector(".artboard-lock")!;
        expect(lock.getAttribute("title")).toBe(label);
        expect(lock.getAttribute("aria-label")).toBe(label);
        expect(lock.classList.contains("is-locked")).toBe(locked);
    });

    it("keeps each card between refreshes and follows a reorder, a rename and a removal", () => {
        board([
            artboard({ id: "a", order: 0 }),
            artboard({ id: "b", order: 1 }),
            artboard({ id: "c", order: 2 }),
        ]);
        renderArtboardList();
        const before = new Map(cards().map((card) => [card.dataset.artboardId, card]));
        editor.artboards[2]!.order = 0;
        editor.artboards[0]!.order = 1;
        editor.artboards[1]!.order = 2;
        editor.artboards[1]!.name = "改名";
        renderArtboardList();
        expect(cards().map((card) => card.dataset.artboardId)).toEqual(["c", "a", "b"]);
        expect(cards().every((card) => before.get(card.dataset.artboardId) === card)).toBe(true);
        expect(cards()[2]!.querySelector(".artboard-name")!.textContent).toBe("改名");
        expect(cards().map((card) => card.querySelector(".artboard-index")!.textContent)).toEqual([
            "01",
            "02",
            "03",
        ]);
        editor.artboards.splice(0, 1);
        renderArtboardList();
        expect(cards().map((card) => card.dataset.artboardId)).toEqual(["c", "b"]);
    });
});

describe("renaming on a card", () => {
    it("can rename another artboard after the one being renamed went away mid-rename", () => {
        board([artboard({ id: "a", order: 0 }), artboard({ id: "b", order: 1, name: "B" })]);
        renderArtboardList();
        const nameOf = (id: string) =>
            document.querySelector<HTMLElement>(`.artboard-card[data-artboard-id="${id}"] .artboard-name`)!;
        renameArtboard("a", nameOf("a"));
        expect(document.querySelectorAll(".inline-rename")).toHaveLength(1);
        // Undone, say: the artboard and its card are gone with the field still open.
        editor.artboards.splice(0, 1);
        renderArtboardList();
        renameArtboard("b", nameOf("b"));
        const field = document.querySelector<HTMLInputElement>(".inline-rename");
        expect(field?.value).toBe("B");
    });
});

describe("thumbnail blocks", () => {
    const frame = artboard({ id: "a", x: 100, y: 100, width: 1000, height: 500 });

    it("draws at most 18 members, by zIndex with ties in stored order", () => {
        const members = Array.from({ length: 25 }, (_, i) =>
            node({ id: `n${i}`, type: i % 2 ? "image" : "text", zIndex: 25 - i, parentArtboardId: "a" }),
        );
        members.push(node({ id: "tie", type: "voice", zIndex: 1 }));
        const blocks = thumbBlocks(frame, members);
        expect(blocks).toHaveLength(18);
        // zIndex 1 twice: n24 (stored first) before "tie".
        expect(blocks.slice(0, 3).map((block) => block.type)).toEqual(["text", "voice", "image"]);
    });

    it.each([
        {
            what: "a node three times wider than its artboard is 100 % wide",
            member: node({ id: "w", x: 0, y: 350, width: 3000, height: 50 }),
            style: { left: "0%", top: "50%", width: "100%", height: "10%" },
        },
        {
            what: "a tiny node far right and below is kept inside, at least 1.5 % in size",
            member: node({ id: "t", x: 5000, y: 5000, width: 1, height: 1 }),
            style: { left: "100%", top: "100%", width: "1.5%", height: "1.5%" },
        },
    ])("$what", ({ member, style }) => {
        expect(thumbBlocks(frame, [member])[0]!.style).toMatchObject(style);
    });

    it.each([
        {
            shape: { shape: "ellipse", fill: "#78B0F0", stroke: "#94A3B8" },
            style: { backgroundColor: "#78B0F0", borderColor: "#94A3B8", borderRadius: "50%" },
        },
        {
            shape: { shape: "rect", fill: "none", stroke: "none" },
            style: { backgroundColor: "transparent", borderColor: "rgba(11, 11, 14, 0.12)" },
        },
    ])("fills a $shape.shape with its own colours", ({ shape, style }) => {
        const block = thumbBlocks(frame, [node({ id: "s", type: "shape", ...shape })])[0]!;
        expect(block.style).toMatchObject(style);
        if (shape.shape !== "ellipse") {
            expect(block.style.borderRadius).toBeUndefined();
        }
    });
});

describe("the panel toggle and the arrange button", () => {
    it("toggles the panel, its toggle and the page's room for it", () => {
        toggleSidePanel();
        expect(document.getElementById("sidePanel")!.classList.contains("is-open")).toBe(true);
        expect(document.getElementById("sidePanelToggle")!.classList.contains("is-open")).toBe(true);
        expect(document.body.classList.contains("side-panel-open")).toBe(true);
        toggleSidePanel();
        expect(document.body.classList.contains("side-panel-open")).toBe(false);
        toggleSidePanel(false);
        expect(document.getElementById("sidePanel")!.classList.contains("is-open")).toBe(false);
    });

    it.each([
        { count: 0, hidden: true },
        { count: 1, hidden: true },
        { count: 2, hidden: false },
    ])("hides the arrange button with $count artboards: $hidden", ({ count, hidden }) => {
        board(Array.from({ length: count }, (_, i) => artboard({ id: `a${i}`, order: i })));
        updateArrangeButton();
        expect(document.getElementById("arrangeFab")!.hidden).toBe(hidden);
    });
});
