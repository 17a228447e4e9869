// Records of a board as the editor holds them and as snapshots write them. Records read from files
// are loose: any field may be missing, so every reader applies its own default.
import type { Dragging } from "../input/gestures";

/** A point in board units or in screen pixels, depending on who hands it out. */
export interface Point {
    x: number;
    y: number;
}

/** An unrotated box: top-left corner and size. */
export interface Box {
    x: number;
    y: number;
    width: number;
    height: number;
}

/** What `boundsOf` answers: the extent of a set of boxes. */
export interface Bounds {
    x: number;
    y: number;
    right: number;
    bottom: number;
}

/** The view: board point at the canvas's top-left corner, and screen pixels per board unit. */
export interface Viewport {
    x: number;
    y: number;
    zoom: number;
}

export type NodeType = "image" | "text" | "shape" | "voice" | "document";

export type ShapeKind =
    "rect" | "roundRect" | "ellipse" | "triangle" | "diamond" | "star" | "line" | "arrow" | "solidArrow";

export type TextAlign = "left" | "center" | "right";

/**
 * One node on the board. `type` is kept as read: a node of an unknown type stays on the board,
 * can be selected and moved, and is not drawn. Kind fields are present only on their kind.
 */
export interface BoardNode {
    id: string;
    type: string;
    shape?: string;
    x: number;
    y: number;
    width: number;
    height: number;
    rotation?: number;
    opacity?: number;
    zIndex?: number;
    locked?: boolean;

    // text boxes
    text?: string;
    fontSize?: number;
    fontFamily?: string;
    fontWeight?: number;
    color?: string;
    align?: string;
    fontStyle?: string;
    underline?: boolean;
    padding?: number;

    // shapes
    fill?: string;
    stroke?: string;
    strokeWidth?: number;
    cornerRadius?: number;

    // pictures and file cards
    assetId?: string;
    fit?: string;

    // voice notes
    audioDataUrl?: string | null;
    audioDuration?: number;
    waveform?: number[];

    parentArtboardId: string | null;
}

export type BackgroundPresetKey = "blank" | "technicalLight" | "technicalDark";

export interface Artboard {
    id: string;
    type: "artboard";
    name: string;
    order: number;
    x: number;
    y: number;
    width: number;
    height: number;
    background: string;
    backgroundPreset: BackgroundPresetKey;
    preset: string;
    locked: boolean;
}

export type AssetKind = "image" | "document" | "video";

export interface AssetRecord {
    id: string;
    kind?: string;
    name?: string;
    dataUrl?: string;
    width?: number;
    height?: number;
    mimeType?: string;
    fileSize?: number;
    sourcePath?: string;
    embedded?: boolean;
    createdAt?: number;
    /** The media type of the file a picture was converted from on import (a kind the board cannot show). */
    convertedFrom?: string;
}

/** The board document written by `buildSnapshot`; key order is the order of writing. */
export interface BoardSnapshot {
    format: "com.vistaloom.board";
    extension: ".vistaloom";
    version: 2;
    name: string;
    updatedAt: number;
    thumbnail: string | null;
    workspacePath: string;
    viewport: Viewport;
    artboards: Artboard[];
    nodes: BoardNode[];
    assets: Record<string, AssetRecord>;
}

/** An undo entry: a deep copy of the parts of the state that undo brings back. */
export interface HistoryEntry {
    projectName: string;
    nodes: BoardNode[];
    artboards: Artboard[];
    viewport: Viewport;
    workspacePath: string;
}

export interface TextStyle {
    fontFamily: string;
    fontSize: number;
    color: string;
}

export interface ShapeStyle {
    shape: ShapeKind;
    fill: string;
    stroke: string;
    strokeWidth: number;
}

/** The board, text and height of a text box when its edit began: what a cancel or an undo goes back to. */
export interface TextEditBefore {
    snapshot: HistoryEntry;
    text: string;
    height: number;
}

export type InternalClipboard =
    { kind: "nodes"; nodes: BoardNode[] } | { kind: "artboard"; artboard: Artboard; nodes: BoardNode[] };

/** A selection rectangle under way, in screen points. */
export interface Marquee {
    start: Point;
    end: Point;
}

/** The recording of a voice note under way (voice/recorder.ts); the painters only read it. */
/** The page's own audio graph, where the page takes the samples (the browser preview). */
export interface PageVoiceCapture {
    kind: "page";
    audioContext: AudioContext;
    /** The microphone stream's source node. */
    source: MediaStreamAudioSourceNode;
    /** The capture node. */
    processor: AudioNode;
    /** A gain node at 0 that keeps the graph running without sound. */
    silentGain: GainNode;
    stream: MediaStream;
}

/** The shell's capture (the desktop app): samples arrive as events, the rest with the stop. */
export interface ShellVoiceCapture {
    kind: "shell";
    stopListening: () => void;
    /** Samples the shell has sent so far, all of them in `chunks`. */
    received: number;
    /** Samples the source never delivered (silence stands in for them). */
    lostFrames: number;
    /** The received samples not yet measured for the live levels (less than one block). */
    unmeasured: Float32Array;
    /** When the first sample arrived in the shell (milliseconds since 1970). */
    firstSampleAt: number;
    /** When the recording was stopped (milliseconds since 1970); null while it runs. */
    stoppedAt: number | null;
}

export interface VoiceRecording {
    nodeId: string;
    /** Milliseconds since 1970. */
    startedAt: number;
    maxSeconds: number;
    autoStopTimer: ReturnType<typeof setTimeout> | null;
    capture: PageVoiceCapture | ShellVoiceCapture;
    /** Captured blocks, each a copy of the samples. */
    chunks: Float32Array[];
    /** Live levels (0 … 1), the newest last. */
    levels: number[];
    sampleRate: number;
}

/** The one voice note that plays (voice/playback.ts). */
export interface VoicePlayer {
    nodeId: string;
    audio: HTMLAudioElement;
}

export type EditorTool = "select" | "text" | "shape" | "voice";
export type EditorView = "home" | "canvas";
export type ShapeStyleRole = "fill" | "stroke";

type Timer = ReturnType<typeof setTimeout>;

/** The editor's one state record. */
export interface EditorState {
    projectName: string;
    /**
     * Where the shell serves the pictures of a board opened by reference (their contents stay in the
     * file); null when every picture carries its content.
     */
    assetBase: string | null;
    nodes: BoardNode[];
    artboards: Artboard[];
    assets: Map<string, AssetRecord>;
    viewport: Viewport;
    selectedIds: Set<string>;
    selectedArtboardId: string | null;
    tool: EditorTool;
    textStyle: TextStyle;
    shapeStyle: ShapeStyle;
    history: HistoryEntry[];
    /** What undo took away, newest last; any new change empties it. */
    redoHistory: HistoryEntry[];
    /** The pointer gesture under way; its shape belongs to the pointer tools. */
    dragging: Dragging | null;
    marquee: Marquee | null;
    spaceDown: boolean;
    dirty: boolean;
    activeShapeStyleRole: ShapeStyleRole;
    artboardPreset: string;
    internalClipboard: InternalClipboard | null;
    longPressTimer: Timer | null;
    artboardToolTimer: Timer | null;
    artboardToolLongPressed: boolean;
    draggedArtboardId: string | null;
    editingProjectName: boolean;
    editingTextId: string | null;
    /** What the text edit under way started from. */
    textEditBefore: TextEditBefore | null;
    view: EditorView;
    projectFilePath: string | null;
    workspacePath: string;
    recentProjects: object[];
    workspaceProjects: object[];
    workspaceNeedsAuthorization: boolean;
    voiceRecording: VoiceRecording | null;
    voicePlayer: VoicePlayer | null;
    persistedAssetIds: Set<string>;
    /** Where the pointer is over the board canvas (client coordinates); null while it is elsewhere. */
    pointerOnCanvas: Point | null;
    /** The thumbnail the board's file holds (as opened or last written); null when it has none. */
    fileThumbnail: string | null;
    /**
     * A picture decoded since the file was opened or written, so the thumbnail drawn now may show
     * more than the file's: it goes with the next write, or is written on leaving if it differs.
     */
    thumbnailOutdated: boolean;
}
