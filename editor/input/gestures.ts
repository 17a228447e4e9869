// The pointer gesture under way (`dragging` of the editor state) as a closed union, one variant per
// kind, and what every gesture shares: the drag threshold and the effects of a release.
import type { Artboard, BoardNode, Box, HistoryEntry, Point, Viewport } from "../board/types";

export interface PanGesture {
    type: "pan";
    /** Screen point of the press. */
    start: Point;
    /** The view at the press. */
    viewport: Viewport;
}

export interface MoveGesture {
    type: "move";
    startWorld: Point;
    /** Copies of all selected nodes at the press. */
    startNodes: BoardNode[];
    historyBefore: HistoryEntry;
    changed: boolean;
    dragged: boolean;
}

export interface MoveArtboardGesture {
    type: "moveArtboard";
    artboardId: string;
    startWorld: Point;
    startArtboard: Artboard;
    /** Copies of the artboard's member nodes at the press. */
    startNodes: BoardNode[];
    historyBefore: HistoryEntry;
    changed: boolean;
    startScreen: Point;
}

export interface CreateShapeGesture {
    type: "createShape";
    nodeId: string;
    startWorld: Point;
    historyBefore: HistoryEntry;
    /** A new shape is a change from the start, even when the press never moves. */
    changed: true;
    dragged: boolean;
}

export interface RotateGesture {
    type: "rotate";
    nodeId: string;
    /** Centre of the unrotated box. */
    center: Point;
    startAngle: number;
    startRotation: number;
    historyBefore: HistoryEntry;
    changed: boolean;
}

export interface CornerRadiusGesture {
    type: "cornerRadius";
    nodeId: string;
    startWorld: Point;
    /** The radius drawn at the press, which may differ from the stored one. */
    startRadius: number;
    historyBefore: HistoryEntry;
    changed: boolean;
}

/** A selected node's box at the start of a group resize. */
export interface StartBox extends Box {
    id: string;
}

export interface GroupResizeGesture {
    type: "groupResize";
    startWorld: Point;
    /** The selection bounds at the press. */
    bounds: Box;
    startNodes: StartBox[];
    historyBefore: HistoryEntry;
    changed: boolean;
}

export interface ResizeGesture {
    type: "resize";
    nodeId: string;
    startWorld: Point;
    startNode: BoardNode;
    historyBefore: HistoryEntry;
    changed: boolean;
}

/** The gesture under way; null in the editor state when there is none. */
export type Dragging =
    | PanGesture
    | MoveGesture
    | MoveArtboardGesture
    | CreateShapeGesture
    | RotateGesture
    | CornerRadiusGesture
    | GroupResizeGesture
    | ResizeGesture;

/** Board units a pointer must travel on an axis before a drag counts as a change. */
export const DRAG_THRESHOLD = 0.5;

/** True when either component of the offset goes beyond the drag threshold. */
export function beyondDragThreshold(d: Point): boolean {
    return Math.abs(d.x) > DRAG_THRESHOLD || Math.abs(d.y) > DRAG_THRESHOLD;
}

/** The offset from `from` to `to`. */
export function offset(from: Point, to: Point): Point {
    return { x: to.x - from.x, y: to.y - from.y };
}

/**
 * What a release asks of the editor's change protocol. Every gesture and selection rectangle is
 * reported to the project flow, also one that changed nothing, while only a real change takes its
 * undo entry.
 */
export interface ReleaseEffects {
    /** The undo entry taken at the press, to push now; null when the board did not change. */
    history: HistoryEntry | null;
    reportChange: true;
    /** A drawn shape ends the one-shot shape tool. */
    selectTool: boolean;
}

/** The effects of releasing a gesture that took an undo entry at its press. */
export function releaseEffects(
    gesture: { changed: boolean; historyBefore: HistoryEntry },
    selectTool = false,
): ReleaseEffects {
    return { history: gesture.changed ? gesture.historyBefore : null, reportChange: true, selectTool };
}

/** The effects of releasing a pan or a selection rectangle: reported, never an undo entry. */
export function releaseWithoutHistory(): ReleaseEffects {
    return { history: null, reportChange: true, selectTool: false };
}

/** The node of `id` among `nodes`, if it is still there. */
export function nodeById(nodes: readonly BoardNode[], id: string): BoardNode | undefined {
    return nodes.find((node) => node.id === id);
}
