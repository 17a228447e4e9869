// Small records for the pointer tools' tests.
import type { Artboard, BoardNode, HistoryEntry } from "../board/types";

export function node(fields: Partial<BoardNode> & { id: string }): BoardNode {
    return { type: "shape", x: 0, y: 0, width: 100, height: 60, parentArtboardId: null, ...fields };
}

export function artboard(fields: Partial<Artboard> & { id: string }): Artboard {
    return {
        type: "artboard",
        name: "Moodboard 01",
        order: 0,
        x: 0,
        y: 0,
        width: 1200,
        height: 675,
        background: "#fffdf8",
        backgroundPreset: "blank",
        preset: "16:9",
        locked: false,
        ...fields,
    };
}

/** An undo entry that tests can recognise by its name. */
export function entry(projectName = "before"): HistoryEntry {
    return { projectName, nodes: [], artboards: [], viewport: { x: 0, y: 0, zoom: 1 }, workspacePath: "" };
}

export const unitView = { x: 0, y: 0, zoom: 1 };

export function degrees(radians: number): number {
    // + 0 folds −0 into 0, which a stored rotation writes the same way.
    return Math.round(((radians * 180) / Math.PI) * 1e6) / 1e6 + 0;
}
