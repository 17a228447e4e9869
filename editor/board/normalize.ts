import { makeId } from "./ids";
import { backgroundPreset, UNTITLED_ARTBOARD } from "./presets";
import { parentArtboardAt } from "./parents";
import { isRecord } from "./records";
import type { Artboard, BoardNode } from "./types";

function nonEmptyString(value: unknown): string | undefined {
    return typeof value === "string" && value !== "" ? value : undefined;
}

/** A complete artboard record from a stored one; `index` is its position among those read. */
export function normalizeArtboard(record: unknown, index: number): Artboard {
    const stored = isRecord(record) ? record : {};
    const preset = backgroundPreset(stored.backgroundPreset) ?? backgroundPreset("blank")!;
    return {
        id: nonEmptyString(stored.id) ?? makeId("artboard"),
        type: "artboard",
        name: nonEmptyString(stored.name) ?? UNTITLED_ARTBOARD,
        order: typeof stored.order === "number" && Number.isFinite(stored.order) ? stored.order : index,
        // Coordinates are copied as they are: a frame without them overlaps nothing and holds no node.
        x: stored.x as number,
        y: stored.y as number,
        width: stored.width as number,
        height: stored.height as number,
        background: nonEmptyString(stored.background) ?? preset.fill,
        backgroundPreset: preset.key,
        preset: nonEmptyString(stored.preset) ?? "custom",
        locked: Boolean(stored.locked),
    };
}

/**
 * The artboards and nodes of a stored board, ready for the editor. Older boards kept their
 * artboards inside `nodes`; those are read when there is no `artboards` list. Nodes without a
 * known parent are assigned to the artboard under their centre; a node whose parent exists keeps
 * it, even when its centre has left the frame.
 */
export function normalizeBoard(snapshot: unknown): { artboards: Artboard[]; nodes: BoardNode[] } {
    const stored = isRecord(snapshot) ? snapshot : {};
    // Entries that are not records cannot be drawn, selected or saved back; they are skipped.
    const records = (Array.isArray(stored.nodes) ? stored.nodes : []).filter(isRecord);
    const listed = Array.isArray(stored.artboards) && stored.artboards.length > 0 ? stored.artboards : null;
    const artboards = (listed ?? records.filter((record) => record.type === "artboard")).map(
        (record: unknown, index: number) => normalizeArtboard(record, index),
    );
    const known = new Set(artboards.map((artboard) => artboard.id));
    const nodes = records
        .filter((record) => record.type !== "artboard")
        .map((record) => {
            const node = { ...record, parentArtboardId: record.parentArtboardId || null } as BoardNode;
            if (node.parentArtboardId === null || !known.has(node.parentArtboardId)) {
                node.parentArtboardId = parentArtboardAt(node, artboards)?.id ?? null;
            }
            return node;
        });
    return { artboards, nodes };
}
