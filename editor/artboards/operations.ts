// The artboard operations of the tool rail and the side panel. Each change goes through the change
// protocol (undo entry first, then the records, the panels, a redraw and the save); operations on an
// artboard that no longer exists do nothing.
import { createArtboard } from "../board/factory";
import { sortedArtboards } from "../board/order";
import { reassignParents } from "../board/parents";
import { artboardPresetSize, backgroundPreset } from "../board/presets";
import { editor, findArtboard } from "../board/state";
import type { Artboard, EditorState, Point } from "../board/types";
import { applyChange } from "../commands/change";
import { selectArtboard } from "../input/selection";
import { closeArtboardPresetMenu } from "../panels/artboard_preset_menu";
import { screenToWorld } from "../render/viewport";
import { dropThumbnailCache } from "../render/thumbnail";
import { gridOrigins, newArtboardOrigin, reorderedIds } from "./layout";
import { closeToolPresetMenu } from "./tool_button";

/** The board point under the window's centre (the canvas fills the window). */
function viewCentre(state: EditorState): Point {
    const { innerWidth = 0, innerHeight = 0 } = typeof window === "undefined" ? {} : window;
    return screenToWorld({ x: innerWidth / 2, y: innerHeight / 2 }, state.viewport);
}

/**
 * Adds an artboard of the current preset after the last one (or, on a board without artboards, in
 * the middle of the window), numbered after the others, and selects it. The view stays where it is.
 */
export function addArtboard(state: EditorState = editor): Artboard {
    let added: Artboard | null = null;
    applyChange(() => {
        const origin = newArtboardOrigin(
            state.artboards,
            artboardPresetSize(state.artboardPreset),
            viewCentre(state),
        );
        const artboard = createArtboard(origin, state.artboards.length, state.artboardPreset || "16:9");
        state.artboards.push(artboard);
        reassignParents(state.nodes, state.artboards);
        added = artboard;
        selectArtboard(artboard.id, state);
        return true;
    }, state);
    closeToolPresetMenu();
    return added!;
}

/** Gives an artboard a new name; nothing when it is missing or already has that name. */
export function setArtboardName(id: string, name: string, state: EditorState = editor): void {
    const artboard = findArtboard(id, state);
    if (!artboard || artboard.name === name) {
        return;
    }
    applyChange(() => {
        artboard.name = name;
        return true;
    }, state);
}

/**
 * Locks an unlocked artboard or unlocks a locked one. A locked artboard cannot stay selected, and
 * the preset menu (which resizes it) closes.
 */
export function toggleArtboardLock(id: string, state: EditorState = editor): void {
    const artboard = findArtboard(id, state);
    if (!artboard) {
        return;
    }
    applyChange(() => {
        artboard.locked = !artboard.locked;
        if (artboard.locked && state.selectedArtboardId === artboard.id) {
            state.selectedArtboardId = null;
        }
        closeArtboardPresetMenu();
        return true;
    }, state);
}

/** "全部锁定" and "全部解锁": one undo step, and nothing when every artboard already is so. */
export function setAllArtboardsLocked(locked: boolean, state: EditorState = editor): void {
    if (state.artboards.every((artboard) => artboard.locked === locked)) {
        return;
    }
    applyChange(() => {
        for (const artboard of state.artboards) {
            artboard.locked = locked;
        }
        if (locked) {
            state.selectedArtboardId = null;
        }
        closeArtboardPresetMenu();
        return true;
    }, state);
}

/**
 * Puts the artboard `dragged` where `target` is in the display order and numbers every artboard's
 * `order` by its new position. Positions on the board stay.
 */
export function moveArtboardCard(dragged: string, target: string, state: EditorState = editor): void {
    const ids = sortedArtboards(state.artboards).map((artboard) => artboard.id);
    const next = reorderedIds(ids, dragged, target);
    if (!next) {
        return;
    }
    applyChange(() => {
        const position = new Map(next.map((id, index) => [id, index]));
        for (const artboard of state.artboards) {
            artboard.order = position.get(artboard.id) ?? artboard.order;
        }
        return true;
    }, state);
}

/** Gives an artboard one of the background presets (an unknown key means "blank"). */
export function setArtboardBackground(id: string, key: string, state: EditorState = editor): void {
    const preset = backgroundPreset(key) ?? backgroundPreset("blank")!;
    const artboard = findArtboard(id, state);
    if (!artboard || artboard.backgroundPreset === preset.key) {
        return;
    }
    applyChange(() => {
        artboard.backgroundPreset = preset.key;
        artboard.background = preset.fill;
        dropThumbnailCache();
        return true;
    }, state);
}

/**
 * Lays the artboards out in a grid of `columns` columns in display order, their member nodes moving
 * with them, and numbers `order` by that order.
 */
export function arrangeArtboards(columns: number, state: EditorState = editor): void {
    const artboards = sortedArtboards(state.artboards);
    if (artboards.length === 0) {
        return;
    }
    // Membership is settled before the step starts, so the nodes that move are the ones inside each
    // frame now, and undo gives back exactly this state.
    reassignParents(state.nodes, state.artboards);
    applyChange(() => {
        const origins = gridOrigins(artboards, columns);
        const offsets = new Map<string, Point>();
        artboards.forEach((artboard, k) => {
            const origin = origins[k]!;
            offsets.set(artboard.id, { x: origin.x - artboard.x, y: origin.y - artboard.y });
            artboard.order = k;
            artboard.x = origin.x;
            artboard.y = origin.y;
        });
        for (const node of state.nodes) {
            const offset = node.parentArtboardId === null ? undefined : offsets.get(node.parentArtboardId);
            if (offset) {
                node.x += offset.x;
                node.y += offset.y;
            }
        }
        return true;
    }, state);
}
