// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

async function load() {
    vi.resetModules();
    const calls: string[] = [];
    vi.doMock("../panels/refresh", () => ({
        refreshPanels: () => calls.push("refreshPanels"),
    }));
    vi.doMock("../render/redraw", () => ({ requestRedraw: () => calls.push("requestRedraw") }));
    const change = await import("./change");
    const { editor } = await import("../board/state");
    return { ...change, editor, calls };
}

beforeEach(() => {
    vi.useFakeTimers();
});

afterEach(() => {
    vi.useRealTimers();
});

describe("the change protocol", () => {
    it.each([
        { outcome: true, entries: 1, reported: true },
        { outcome: "changed-without-entry" as const, entries: 0, reported: true },
        { outcome: false, entries: 0, reported: false },
    ])("a change answering $outcome keeps $entries undo entries", async ({ outcome, entries, reported }) => {
        const flow = await load();
        flow.editor.projectName = "之前";
        flow.applyChange(() => {
            flow.editor.projectName = "之后";
            return outcome;
        });
        expect(flow.editor.history).toHaveLength(entries);
        if (entries) {
            // The entry shows the board before the change.
            expect(flow.editor.history[0]?.projectName).toBe("之前");
        }
        expect(flow.calls).toEqual(reported ? ["refreshPanels", "requestRedraw"] : []);
        expect(flow.editor.dirty).toBe(reported);
    });

    it("a gesture's entry is taken at its start and recorded at its end", async () => {
        const flow = await load();
        const { historySnapshot } = await import("../board/history");
        flow.editor.viewport = { x: 0, y: 0, zoom: 1 };
        const entry = historySnapshot(flow.editor);
        flow.editor.viewport = { x: 50, y: 0, zoom: 1 };
        flow.recordGesture(entry);
        flow.recordGesture(null);
        expect(flow.editor.history.map((entry) => entry.viewport.x)).toEqual([0]);
    });
});
