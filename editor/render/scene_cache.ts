// The painted board (the dots, the artboards and the nodes, without the selection marks over them)
// kept as a bitmap larger than the window, at the zoom it was painted at. The bitmap holds the
// artboards and the bottom of the node stack up to the first node that was changing when it was
// made; a frame copies it pixel for pixel and paints only the nodes above on top. A still frame or
// a pan by whole device pixels then costs one copy, and a drag repaints only what lies above the
// dragged nodes. Changes are found by comparing the records field by field: any change to an
// artboard, the zoom, a picture level or the window makes the board be painted directly again, and
// a new bitmap is made only once a frame finds part of the stack as the frame before left it, so a
// zoom never pays for it.
import type { BoardNode, EditorState, Viewport } from "../board/types";
import { picturesChangedSince, picturesVersion } from "./pictures";

/** What a painted board depends on besides the view's position. */
export interface SceneRecord {
    zoom: number;
    pixelRatio: number;
    width: number;
    height: number;
    selectedArtboardId: string | null;
    editingTextId: string | null;
    assets: EditorState["assets"];
    pictures: number;
    fonts: number;
    artboards: object[];
    /** The nodes in stacking order. */
    nodes: readonly BoardNode[];
    /** Each artboard's and then each node's keys and values, one record after the other. */
    fields: unknown[];
    /** How many nodes each artboard holds, by id: its label shows the number. */
    members: Map<string, number>;
    /** Where each artboard's and each node's fields start in `fields`. */
    artboardFields: number[];
    nodeFields: number[];
    /** The voice notes that recorded or played then (see liveVoiceIds). */
    live: ReadonlySet<string>;
}

export interface CanvasSize {
    width: number;
    height: number;
    pixelRatio: number;
}

let fontsVersion = 0;
if (typeof document !== "undefined" && document.fonts) {
    // A font that arrives changes how text measures and looks.
    document.fonts.addEventListener("loadingdone", () => {
        fontsVersion += 1;
    });
}

/** Grows by one with every font that arrives. */
export function loadedFontsVersion(): number {
    return fontsVersion;
}

/** How many nodes name each artboard as theirs, by artboard id. */
export function memberCounts(state: EditorState): Map<string, number> {
    const members = new Map<string, number>();
    for (const node of state.nodes) {
        if (typeof node.parentArtboardId === "string") {
            members.set(node.parentArtboardId, (members.get(node.parentArtboardId) ?? 0) + 1);
        }
    }
    return members;
}

function appendFields(record: object, fields: unknown[]): void {
    const values = record as Record<string, unknown>;
    for (const key in values) {
        fields.push(key, values[key]);
    }
    // Ends each record, so that a key added to one record cannot line up with the next one's.
    fields.push(fields);
}

/**
 * The voice notes whose cards change without their records changing: the one that records (its
 * levels and clock) and the one with a player (its clock and button).
 */
function liveVoiceIds(state: EditorState): Set<string> {
    const live = new Set<string>();
    if (state.voiceRecording) {
        live.add(state.voiceRecording.nodeId);
    }
    if (state.voicePlayer) {
        live.add(state.voicePlayer.nodeId);
    }
    return live;
}

/**
 * Whether node `index` of `record` paints as `node` does now: the same record with the same fields,
 * and no live voice card now or then (a card that stopped is painted once more in its still look).
 */
function sameNode(record: SceneRecord, index: number, node: BoardNode, live: ReadonlySet<string>): boolean {
    return (
        record.nodes[index] === node &&
        !live.has(node.id) &&
        !record.live.has(node.id) &&
        sameFields(node, record.fields, record.nodeFields[index]!)
    );
}

/** The board as `state` would paint it; `stacked` is its nodes in stacking order. */
export function recordScene(
    state: EditorState,
    size: CanvasSize,
    stacked: readonly BoardNode[],
): SceneRecord {
    const fields: unknown[] = [];
    const artboardFields: number[] = [];
    for (const artboard of state.artboards) {
        artboardFields.push(fields.length);
        appendFields(artboard, fields);
    }
    const nodeFields: number[] = [];
    for (const node of stacked) {
        nodeFields.push(fields.length);
        appendFields(node, fields);
    }
    return {
        zoom: state.viewport.zoom,
        pixelRatio: size.pixelRatio,
        width: size.width,
        height: size.height,
        selectedArtboardId: state.selectedArtboardId,
        editingTextId: state.editingTextId,
        assets: state.assets,
        pictures: picturesVersion(),
        fonts: fontsVersion,
        artboards: [...state.artboards],
        members: memberCounts(state),
        nodes: stacked,
        fields,
        artboardFields,
        nodeFields,
        live: liveVoiceIds(state),
    };
}

function sameFields(record: object, fields: unknown[], start: number): boolean {
    let at = start;
    const values = record as Record<string, unknown>;
    for (const key in values) {
        if (fields[at] !== key || fields[at + 1] !== values[key]) {
            return false;
        }
        at += 2;
    }
    return fields[at] === fields;
}

/** Whether all but the nodes of the board `record` was taken from paints as `state` would now. */
function sameSurroundings(record: SceneRecord, state: EditorState, size: CanvasSize): boolean {
    if (
        record.zoom !== state.viewport.zoom ||
        record.pixelRatio !== size.pixelRatio ||
        record.width !== size.width ||
        record.height !== size.height ||
        record.selectedArtboardId !== state.selectedArtboardId ||
        record.editingTextId !== state.editingTextId ||
        record.assets !== state.assets ||
        record.fonts !== fontsVersion ||
        record.artboards.length !== state.artboards.length
    ) {
        return false;
    }
    const members = memberCounts(state);
    if (members.size !== record.members.size) {
        return false;
    }
    for (const [id, count] of members) {
        if (record.members.get(id) !== count) {
            return false;
        }
    }
    for (let i = 0; i < state.artboards.length; i += 1) {
        const artboard = state.artboards[i]!;
        if (
            record.artboards[i] !== artboard ||
            !sameFields(artboard, record.fields, record.artboardFields[i]!)
        ) {
            return false;
        }
    }
    return true;
}

/**
 * How much of the board `record` was taken from `state` still paints alike (wherever the view now
 * is): the number of nodes at the bottom of the stack that are unchanged (all of them when nothing
 * changed), or -1 when nothing can be kept (the zoom, the window, an artboard or a picture level
 * changed). With `pictures` "any", pictures that got another level since do not count: a bitmap
 * repairs those cheaply.
 */
export function unchangedNodes(
    record: SceneRecord,
    state: EditorState,
    size: CanvasSize,
    stacked: readonly BoardNode[],
    pictures: "same" | "any" = "same",
): number {
    if (
        !sameSurroundings(record, state, size) ||
        (pictures === "same" && record.pictures !== picturesVersion())
    ) {
        return -1;
    }
    const shared = Math.min(stacked.length, record.nodes.length);
    const live = liveVoiceIds(state);
    for (let i = 0; i < shared; i += 1) {
        const node = stacked[i]!;
        if (!sameNode(record, i, node, live)) {
            return i;
        }
    }
    return shared;
}

/** Node `index` of `record` as it was then: a node changed in place since holds its new values. */
export function recordedNode(record: SceneRecord, index: number): BoardNode {
    const node: Record<string, unknown> = {};
    const { fields } = record;
    for (let at = record.nodeFields[index]!; fields[at] !== fields; at += 2) {
        node[fields[at] as string] = fields[at + 1];
    }
    return node as unknown as BoardNode;
}

/**
 * The nodes that paint differently now than in the board `record` was taken from: each changed
 * node as it was and as it is, each removed node as it was, each added node as it is. Null when
 * more than the nodes changed (see unchangedNodes), when nodes that stayed changed places in the
 * stack, or when ids repeat: then the whole board is painted again.
 */
export function changedNodes(
    record: SceneRecord,
    state: EditorState,
    size: CanvasSize,
    stacked: readonly BoardNode[],
): BoardNode[] | null {
    const pictures = sameSurroundings(record, state, size) ? picturesChangedSince(record.pictures) : null;
    if (!pictures) {
        return null;
    }
    const before = new Map<string, number>();
    record.nodes.forEach((node, index) => before.set(node.id, index));
    if (before.size !== record.nodes.length) {
        return null;
    }
    const changed: BoardNode[] = [];
    const kept = new Set<number>();
    const live = liveVoiceIds(state);
    let last = -1;
    for (const node of stacked) {
        const index = before.get(node.id);
        if (index === undefined) {
            changed.push(node);
            continue;
        }
        if (index < last || kept.has(index)) {
            return null;
        }
        last = index;
        kept.add(index);
        if (!sameNode(record, index, node, live)) {
            changed.push(recordedNode(record, index), node);
        } else if (node.assetId !== undefined && pictures.has(node.assetId)) {
            // Its picture got another level: it paints again where it is.
            changed.push(node);
        }
    }
    for (let index = 0; index < record.nodes.length; index += 1) {
        if (!kept.has(index)) {
            changed.push(recordedNode(record, index));
        }
    }
    return changed;
}

/**
 * The painted board as a bitmap: device pixel (0, 0) of it is device pixel `offset` of the window at
 * `viewport`. It holds the artboards and the bottom `painted` nodes of `record`'s stack.
 */
export interface SceneBitmap {
    canvas: HTMLCanvasElement;
    record: SceneRecord;
    painted: number;
    viewport: Viewport;
    offsetX: number;
    offsetY: number;
}

/**
 * Where the bitmap lands on the window at `viewport`, in whole device pixels; null when it would
 * land between pixels (the copy would not be exact) or would not cover the window.
 */
export function bitmapPlacement(
    bitmap: SceneBitmap,
    viewport: Viewport,
    size: CanvasSize,
): { x: number; y: number } | null {
    const scale = viewport.zoom * size.pixelRatio;
    const x = bitmap.offsetX + (bitmap.viewport.x - viewport.x) * scale;
    const y = bitmap.offsetY + (bitmap.viewport.y - viewport.y) * scale;
    const whole = { x: Math.round(x), y: Math.round(y) };
    if (Math.abs(x - whole.x) > 1e-6 || Math.abs(y - whole.y) > 1e-6) {
        return null;
    }
    const deviceWidth = Math.floor(size.width * size.pixelRatio);
    const deviceHeight = Math.floor(size.height * size.pixelRatio);
    if (
        whole.x > 0 ||
        whole.y > 0 ||
        whole.x + bitmap.canvas.width < deviceWidth ||
        whole.y + bitmap.canvas.height < deviceHeight
    ) {
        return null;
    }
    return whole;
}
