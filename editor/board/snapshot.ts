import { clearHistory } from "./history";
import { normalizeBoard } from "./normalize";
import { isRecord } from "./records";
import { BOARD_EXTENSION, BOARD_FORMAT, BOARD_VERSION, defaultViewport, UNTITLED_BOARD } from "./presets";
import { editor } from "./state";
import type { AssetRecord, BoardNode, BoardSnapshot, EditorState, Viewport } from "./types";

/** The asset ids that some node names, in node order. */
function referencedAssetIds(nodes: readonly BoardNode[]): Set<string> {
    const ids = new Set<string>();
    for (const node of nodes) {
        if (typeof node.assetId === "string" && node.assetId !== "") {
            ids.add(node.assetId);
        }
    }
    return ids;
}

/**
 * The board as a snapshot, with `thumbnail` (a JPEG data URL, or null). Only assets that some node
 * uses are written. With `inlineAssets` (a board file) each asset carries its content unless the
 * file already holds it (`persistedAssetIds`); without (the local browser store, which keeps
 * contents apart) no asset carries content. The records are copies: later edits do not reach a
 * snapshot waiting in the save queue.
 */
export function buildSnapshot(
    inlineAssets: boolean,
    thumbnail: string | null,
    state: EditorState = editor,
): BoardSnapshot {
    const assets: [string, AssetRecord][] = [];
    for (const id of referencedAssetIds(state.nodes)) {
        const record = state.assets.get(id);
        if (!record?.id) {
            continue;
        }
        const copy = { ...record };
        if (!inlineAssets) {
            delete copy.dataUrl;
        }
        assets.push([id, copy]);
    }

    const snapshot: BoardSnapshot = {
        format: BOARD_FORMAT,
        extension: BOARD_EXTENSION,
        version: BOARD_VERSION,
        name: state.projectName,
        updatedAt: Date.now(),
        thumbnail,
        workspacePath: state.workspacePath,
        viewport: { x: state.viewport.x, y: state.viewport.y, zoom: state.viewport.zoom },
        artboards: structuredClone(state.artboards),
        nodes: structuredClone(state.nodes),
        // fromEntries defines own keys, so an id such as "__proto__" stays an ordinary key.
        assets: Object.fromEntries(assets),
    };
    return inlineAssets ? withoutHeldContent(snapshot, state.persistedAssetIds) : snapshot;
}

/**
 * `snapshot` without the contents that the target file already holds (`held`); the shell takes
 * those over from the file. The records left out are copies; the others are shared.
 */
export function withoutHeldContent(snapshot: BoardSnapshot, held: ReadonlySet<string>): BoardSnapshot {
    const assets = Object.fromEntries(
        Object.entries(snapshot.assets).map(([id, record]) => {
            if (!held.has(id) || record.dataUrl === undefined) {
                return [id, record];
            }
            const copy = { ...record };
            delete copy.dataUrl;
            return [id, copy];
        }),
    );
    return { ...snapshot, assets };
}

/** The board name implied by a file path: its file name without the board extension. */
export function boardNameFromPath(path: string | null | undefined): string {
    if (!path) {
        return "";
    }
    const file = path.slice(Math.max(path.lastIndexOf("/"), path.lastIndexOf("\\")) + 1);
    return file.endsWith(BOARD_EXTENSION) ? file.slice(0, -BOARD_EXTENSION.length) : file;
}

/**
 * The stored view, field by field: a stored view is used as it is (also beyond the zoom range),
 * but a missing or broken number would leave the canvas blank, so it reads as the default's.
 */
function readViewport(stored: unknown): Viewport {
    const fallback = defaultViewport();
    if (!isRecord(stored)) {
        return fallback;
    }
    const finite = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);
    return {
        x: finite(stored.x) ? stored.x : fallback.x,
        y: finite(stored.y) ? stored.y : fallback.y,
        zoom: finite(stored.zoom) && stored.zoom > 0 ? stored.zoom : fallback.zoom,
    };
}

function givenAssets(stored: Record<string, unknown>): (id: string) => AssetRecord | undefined {
    const given = isRecord(stored.assets) ? stored.assets : {};
    return (id) => {
        const record = Object.hasOwn(given, id) ? given[id] : undefined;
        return isRecord(record) ? (record as unknown as AssetRecord) : undefined;
    };
}

function hasContent(record: AssetRecord | undefined): record is AssetRecord {
    return typeof record?.dataUrl === "string" && record.dataUrl !== "";
}

/** The asset records of a stored board that some node uses and that carry their content. */
export function assetsWithContent(snapshot: unknown): AssetRecord[] {
    const stored = isRecord(snapshot) ? snapshot : {};
    const givenRecord = givenAssets(stored);
    return [...referencedAssetIds(normalizeBoard(stored).nodes)].map(givenRecord).filter(hasContent);
}

/**
 * Replaces the editor's board by a stored one. An asset without content in the snapshot takes the
 * one in `kept` (what the local browser store holds, by id). The workspace folder a board names is
 * left to the project flow, which checks it with the shell before taking it.
 */
export function loadSnapshot(
    snapshot: unknown,
    path: string | null,
    kept: Readonly<Record<string, AssetRecord>> = {},
    state: EditorState = editor,
): void {
    const stored = isRecord(snapshot) ? snapshot : {};
    const { artboards, nodes } = normalizeBoard(stored);
    const givenRecord = givenAssets(stored);

    const assets = new Map<string, AssetRecord>();
    for (const id of referencedAssetIds(nodes)) {
        const own = givenRecord(id);
        const local = Object.hasOwn(kept, id) ? kept[id] : undefined;
        const record = hasContent(own) ? own : (local ?? own);
        if (record) {
            assets.set(id, record);
        }
    }

    state.artboards = artboards;
    state.nodes = nodes;
    state.assets = assets;
    state.projectName =
        (typeof stored.name === "string" && stored.name) || boardNameFromPath(path) || UNTITLED_BOARD;
    state.viewport = readViewport(stored.viewport);
    state.projectFilePath = path;
    state.assetBase = null;

    state.selectedIds = new Set();
    state.selectedArtboardId = null;
    state.internalClipboard = null;
    clearHistory(state);
    state.persistedAssetIds = new Set(assets.keys());
    state.fileThumbnail =
        typeof stored.thumbnail === "string" && stored.thumbnail !== "" ? stored.thumbnail : null;
    state.thumbnailOutdated = false;
}

/** Empties the editor for a new board. */
export function resetBoard(state: EditorState = editor): void {
    clearHistory(state);
    state.projectName = UNTITLED_BOARD;
    state.nodes = [];
    state.artboards = [];
    state.assets = new Map();
    state.viewport = defaultViewport();
    state.selectedIds = new Set();
    state.selectedArtboardId = null;
    state.projectFilePath = null;
    state.assetBase = null;
    state.internalClipboard = null;
    state.persistedAssetIds = new Set();
    state.fileThumbnail = null;
    state.thumbnailOutdated = false;
}
