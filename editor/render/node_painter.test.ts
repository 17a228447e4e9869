import { describe, expect, it } from "vitest";

import { createEditorState } from "../board/state";
import type { BoardNode } from "../board/types";
import { EXPORT_NODE_LOOK } from "./rasterize";
import { paintBoardNode, screenNodeLook, type NodeLook } from "./node_painter";

type Entry = [string, ...unknown[]];

/** A 2D context that keeps every style set and every call made on it, in order. */
function recorder(log: Entry[]): CanvasRenderingContext2D {
    const target = {
        measureText: (text: string) => ({ width: Array.from(text).length * 8 }),
        getTransform: () => ({ a: 1, b: 0, c: 0, d: 1 }),
    };
    return new Proxy(target, {
        get: (object, key) =>
            key in object
                ? object[key as keyof typeof object]
                : (...args: unknown[]) => {
                      log.push([String(key), ...args]);
                  },
        set: (_object, key, value) => {
            log.push([`${String(key)}=`, value]);
            return true;
        },
    }) as unknown as CanvasRenderingContext2D;
}

function node(fields: Partial<BoardNode>): BoardNode {
    return {
        id: "n",
        type: "shape",
        x: 10,
        y: 20,
        width: 100,
        height: 60,
        parentArtboardId: null,
        ...fields,
    };
}

function paint(look: NodeLook, fields: Partial<BoardNode>, editingTextId: string | null = null): Entry[] {
    const state = createEditorState();
    state.editingTextId = editingTextId;
    const log: Entry[] = [];
    paintBoardNode(recorder(log), node(fields), state, look, null);
    return log;
}

const styles = (log: Entry[], key: string) => log.filter(([name]) => name === `${key}=`).map(([, v]) => v);
const texts = (log: Entry[]) => log.filter(([name]) => name === "fillText").map(([, text]) => text);

const screen = screenNodeLook(4);

describe("the node painter's looks on screen and off screen", () => {
    it.each([
        { name: "no outline set", fields: {}, onScreen: ["#94A3B8", 1.25 / 4], offScreen: ["#111827", 2] },
        {
            name: "an outline of 1.25",
            fields: { stroke: "#ff0000", strokeWidth: 1.25 },
            onScreen: ["#ff0000", 1.25 / 4],
            offScreen: ["#ff0000", 1.25],
        },
        {
            name: "a zero width",
            fields: { strokeWidth: 0 },
            onScreen: ["#94A3B8", 1.25 / 4],
            offScreen: ["#111827", 2],
        },
    ])("a shape with $name is outlined in screen pixels on screen and board units off screen", (c) => {
        for (const [look, expected] of [
            [screen, c.onScreen],
            [EXPORT_NODE_LOOK, c.offScreen],
        ] as const) {
            const log = paint(look, c.fields);
            expect([styles(log, "strokeStyle")[0], styles(log, "lineWidth")[0]]).toEqual(expected);
        }
    });

    it("labels a picture still on its way only on screen, a zoom-steady 14 pixels in from its corner", () => {
        const onScreen = paint(screen, { type: "image", assetId: "not_cached" });
        expect(styles(onScreen, "fillStyle")).toEqual(["#ebe6dc", "#687076"]);
        expect(onScreen.find(([name]) => name === "fillText")).toEqual([
            "fillText",
            "加载中",
            10 + 14 / 4,
            20 + 28 / 4,
        ]);
        const offScreen = paint(EXPORT_NODE_LOOK, { type: "image", assetId: "not_cached" });
        expect(styles(offScreen, "fillStyle")).toEqual(["#ebe6dc"]);
        expect(texts(offScreen)).toEqual([]);
    });

    it.each([
        {
            name: "an empty text box",
            fields: { type: "text", text: "" },
            editing: null,
            onScreen: ["输入文字"],
            offScreen: [],
        },
        {
            name: "the text being edited",
            fields: { type: "text", text: "hi" },
            editing: "n",
            onScreen: [],
            offScreen: ["hi"],
        },
    ] as const)(
        "$name: screen $onScreen, off screen $offScreen",
        ({ fields, editing, onScreen, offScreen }) => {
            expect(texts(paint(screen, fields, editing))).toEqual(onScreen);
            expect(texts(paint(EXPORT_NODE_LOOK, fields, editing))).toEqual(offScreen);
        },
    );

    it("underlines at least 1.5 screen pixels but never under one board unit on screen, 1.5 units off screen", () => {
        const fields: Partial<BoardNode> = { type: "text", text: "hi", underline: true };
        expect(styles(paint(screenNodeLook(0.5), fields), "lineWidth")).toEqual([3]);
        expect(styles(paint(screenNodeLook(4), fields), "lineWidth")).toEqual([1]);
        expect(styles(paint(EXPORT_NODE_LOOK, fields), "lineWidth")).toEqual([1.5]);
    });

    it("outlines a file card one screen pixel wide on screen and one board unit off screen", () => {
        expect(styles(paint(screen, { type: "document" }), "lineWidth")).toEqual([0.25]);
        expect(styles(paint(EXPORT_NODE_LOOK, { type: "document" }), "lineWidth")).toEqual([1]);
    });
});

describe("voice notes", () => {
    it("go to the look's voice painter inside a saved context, and are left out without one", () => {
        const painted: string[] = [];
        const look = {
            ...screenNodeLook(1),
            voiceCard: (context: CanvasRenderingContext2D) => {
                painted.push("screen");
                context.fillRect(0, 0, 1, 1);
            },
        };
        const log = paint(look, { type: "voice" });
        expect(log.map(([name]) => name)).toEqual(["globalAlpha=", "save", "fillRect", "restore"]);
        expect(painted).toEqual(["screen"]);
        const without = { ...EXPORT_NODE_LOOK, voiceCard: null };
        expect(paint(without, { type: "voice" }).map(([name]) => name)).not.toContain("save");
    });
});

describe("node transform", () => {
    it("turns a rotated node about its centre with its opacity, then puts the caller's transform back", () => {
        const base = { marker: "base" } as unknown as DOMMatrix;
        const log: Entry[] = [];
        paintBoardNode(
            recorder(log),
            node({ rotation: Math.PI / 2, opacity: 0.5, stroke: "none" }),
            createEditorState(),
            screen,
            base,
        );
        expect(log[0]).toEqual(["globalAlpha=", 0.5]);
        expect(log.slice(1, 4)).toEqual([
            ["translate", 60, 50],
            ["rotate", Math.PI / 2],
            ["translate", -60, -50],
        ]);
        expect(log.at(-1)).toEqual(["setTransform", base]);
    });
});
