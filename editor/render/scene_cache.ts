// The painted board (artboards and nodes, without the dots under them and the selection marks over
// them) kept as a bitmap larger than the window, at the zoom it was painted at. While nothing on
// the board changes, a frame copies it pixel for pixel instead of painting every node again — a
// still frame, or a pan by whole device pixels, costs one copy. Any change to a node, an artboard,
// a picture level, the zoom or the window is noticed by comparing the records field by field, and
// the board is painted directly again; the bitmap is rebuilt only once a frame finds the board as
// the frame before it left it, so a drag or a zoom never pays for it.
import type { EditorState, Viewport } from "../board/types";
import { picturesVersion } from "./pictures";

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
    records: object[];
    /** Each record's keys and values, in order, one after the other. */
    fields: unknown[];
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

function appendFields(record: object, fields: unknown[]): void {
    const values = record as Record<string, unknown>;
    for (const key in values) {
        fields.push(key, values[key]);
    }
    // Ends each record, so that a key added to one record cannot line up with the next one's.
    fields.push(fields);
}

export function recordScene(state: EditorState, size: CanvasSize): SceneRecord {
    const records: object[] = [...state.artboards, ...state.nodes];
    const fields: unknown[] = [];
    for (const record of records) {
        appendFields(record, fields);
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
        records,
        fields,
    };
}

/** True when `state` would paint what `record` was taken from (wherever the view now is). */
export function sameScene(record: SceneRecord, state: EditorState, size: CanvasSize): boolean {
    if (
        record.zoom !== state.viewport.zoom ||
        record.pixelRatio !== size.pixelRatio ||
        record.width !== size.width ||
        record.height !== size.height ||
        record.selectedArtboardId !== state.selectedArtboardId ||
        record.editingTextId !== state.editingTextId ||
        record.assets !== state.assets ||
        record.pictures !== picturesVersion() ||
        record.fonts !== fontsVersion ||
        record.records.length !== state.artboards.length + state.nodes.length
    ) {
        return false;
    }
    const { records, fields } = record;
    let at = 0;
    let index = 0;
    const compare = (current: object): boolean => {
        if (records[index++] !== current) {
            return false;
        }
        const values = current as Record<string, unknown>;
        for (const key in values) {
            if (fields[at] !== key || fields[at + 1] !== values[key]) {
                return false;
            }
            at += 2;
        }
        return fields[at++] === fields;
    };
    for (const artboard of state.artboards) {
        if (!compare(artboard)) {
            return false;
        }
    }
    for (const node of state.nodes) {
        if (!compare(node)) {
            return false;
        }
    }
    return true;
}

/** The painted board as a bitmap: device pixel (0, 0) of it is device pixel `offset` of the window at `viewport`. */
export interface SceneBitmap {
    canvas: HTMLCanvasElement;
    record: SceneRecord;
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
