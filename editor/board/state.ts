import { DEFAULT_FONT_STACK, DEFAULT_TEXT_COLOR, defaultViewport, UNTITLED_BOARD } from "./presets";
import type { Artboard, BoardNode, EditorState } from "./types";

/** A fresh editor state record; `workspacePath` is the remembered workspace folder, if any. */
export function createEditorState(workspacePath = ""): EditorState {
    return {
        projectName: UNTITLED_BOARD,
        assetBase: null,
        nodes: [],
        artboards: [],
        assets: new Map(),
        viewport: defaultViewport(),
        selectedIds: new Set(),
        selectedArtboardId: null,
        tool: "select",
        textStyle: { fontFamily: DEFAULT_FONT_STACK, fontSize: 32, color: DEFAULT_TEXT_COLOR },
        shapeStyle: { shape: "rect", fill: "#ffffff", stroke: "#94A3B8", strokeWidth: 1.25 },
        history: [],
        redoHistory: [],
        dragging: null,
        marquee: null,
        spaceDown: false,
        dirty: false,
        activeShapeStyleRole: "fill",
        artboardPreset: "16:9",
        internalClipboard: null,
        longPressTimer: null,
        artboardToolTimer: null,
        artboardToolLongPressed: false,
        draggedArtboardId: null,
        editingProjectName: false,
        editingTextId: null,
        textEditBefore: null,
        view: "home",
        projectFilePath: null,
        workspacePath,
        recentProjects: [],
        workspaceProjects: [],
        workspaceNeedsAuthorization: false,
        voiceRecording: null,
        voicePlayer: null,
        persistedAssetIds: new Set(),
        pointerOnCanvas: null,
        fileThumbnail: null,
        thumbnailOutdated: false,
    };
}

/**
 * The page's one editor state record. It starts without the remembered workspace folder; the boot
 * fills `workspacePath` from local storage before anything reads it.
 */
export const editor: EditorState = createEditorState();

export function findNode(id: string, state: EditorState = editor): BoardNode | undefined {
    return state.nodes.find((node) => node.id === id);
}

export function findArtboard(
    id: string | null | undefined,
    state: EditorState = editor,
): Artboard | undefined {
    return id == null ? undefined : state.artboards.find((artboard) => artboard.id === id);
}
