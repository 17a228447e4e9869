// The editor's action table: every command a key or a button can give, declared once. Keys (the key
// map) and buttons run the same action by its id.
import { leaveBoard, renameBoard, revealBoardFile } from "../lifecycle/board_file";
import { saveShortcut } from "../lifecycle/saving";
import { logFailure } from "../page/log";
import { openProjectDialog } from "../lifecycle/opening";
import { editor } from "../board/state";
import { updateCursor } from "../input/pointer";
import { selectAll } from "../input/selection";
import { setTool } from "../input/tools";
import { fitAll, zoomIn, zoomOut } from "../input/view";
import { copySelection, pasteClipboard } from "./clipboard";
import { pasteSystemClipboard } from "../import/routes";
import { copySelectionPicture } from "../export/selection_picture";
import { deleteSelection } from "./delete";
import { redo, undo } from "./undo";
import { closePalettes, openShapePalette } from "../text_shapes/palette";
import { openExportDialog } from "../export/dialog";
import { addArtboard } from "../artboards/operations";
import {
    arrangeAllArtboards,
    lockAllArtboards,
    toggleSidePanel,
    unlockAllArtboards,
} from "../panels/side_panel";

export interface Action {
    /** What the action is called in the interface. */
    label: string;
    /** The shortcut as shown to people, when there is one (Ctrl on Linux and Windows, Cmd on macOS). */
    shortcut?: string;
    /** Whether running it takes an undo entry (through the change protocol). */
    takesUndoEntry: boolean;
    run(): unknown;
}

export const ACTIONS = {
    openBoard: {
        label: "打开情绪板",
        shortcut: "Ctrl+O",
        takesUndoEntry: false,
        run: () => openProjectDialog().catch(logFailure("openProjectDialog")),
    },
    saveBoard: {
        label: "保存",
        shortcut: "Ctrl+S",
        takesUndoEntry: false,
        run: () => saveShortcut(false).catch(logFailure("save")),
    },
    saveBoardAs: {
        label: "另存为",
        shortcut: "Ctrl+Shift+S",
        takesUndoEntry: false,
        run: () => saveShortcut(true).catch(logFailure("save as")),
    },
    goHome: {
        label: "返回首页",
        shortcut: "Ctrl+\\",
        takesUndoEntry: false,
        run: () => leaveBoard(),
    },
    undo: { label: "撤销", shortcut: "Ctrl+Z", takesUndoEntry: false, run: () => undo() },
    redo: { label: "重做", shortcut: "Ctrl+Y", takesUndoEntry: false, run: () => redo() },
    deleteSelection: {
        label: "删除",
        shortcut: "Delete",
        takesUndoEntry: true,
        run: () => deleteSelection(),
    },
    copySelection: {
        label: "复制",
        shortcut: "Ctrl+C",
        takesUndoEntry: false,
        run: () => {
            copySelection();
            // Other programs get a picture of the copied nodes; the board's own copy stays in the page.
            return copySelectionPicture().catch(logFailure("copy a picture of the selection"));
        },
    },
    pasteClipboard: { label: "粘贴", shortcut: "Ctrl+V", takesUndoEntry: true, run: () => pasteClipboard() },
    pasteSystemClipboard: {
        label: "粘贴系统剪贴板",
        shortcut: "Ctrl+V",
        takesUndoEntry: true,
        run: () => pasteSystemClipboard().catch(logFailure("paste from the system clipboard")),
    },
    selectAll: { label: "全选", shortcut: "Ctrl+A", takesUndoEntry: false, run: () => selectAll() },
    openExportDialog: {
        label: "导出",
        shortcut: "Ctrl+E",
        takesUndoEntry: false,
        run: () => openExportDialog(),
    },
    renameBoard: { label: "重命名情绪板", takesUndoEntry: true, run: () => renameBoard() },
    revealBoardFile: {
        label: "在访达显示",
        takesUndoEntry: false,
        run: () => revealBoardFile().catch(logFailure("revealBoardFile")),
    },
    holdToPan: {
        label: "按住空格拖动画布",
        shortcut: "Space",
        takesUndoEntry: false,
        run: () => {
            editor.spaceDown = true;
            updateCursor(false);
        },
    },
    releasePan: {
        label: "松开空格",
        takesUndoEntry: false,
        run: () => {
            editor.spaceDown = false;
            updateCursor(false);
        },
    },
    chooseSelectTool: { label: "选择", shortcut: "V", takesUndoEntry: false, run: () => setTool("select") },
    chooseTextTool: {
        label: "文字",
        shortcut: "T",
        takesUndoEntry: false,
        run: () => {
            setTool("text");
            closePalettes();
            updateCursor(false);
        },
    },
    chooseShapeTool: {
        label: "形状",
        shortcut: "S",
        takesUndoEntry: false,
        run: () => {
            setTool("shape");
            openShapePalette();
        },
    },
    chooseVoiceTool: {
        label: "语音便签",
        takesUndoEntry: false,
        run: () => {
            setTool("voice");
            closePalettes();
        },
    },
    zoomIn: { label: "放大", takesUndoEntry: false, run: () => zoomIn() },
    zoomOut: { label: "缩小", takesUndoEntry: false, run: () => zoomOut() },
    fitAll: { label: "全部显示", shortcut: "Shift+1", takesUndoEntry: false, run: () => fitAll() },
    addArtboard: { label: "添加画板", shortcut: "A", takesUndoEntry: true, run: () => addArtboard() },
    toggleSidePanel: {
        label: "画板列表",
        shortcut: "B",
        takesUndoEntry: false,
        run: () => toggleSidePanel(),
    },
    arrangeArtboards: { label: "整理画板", takesUndoEntry: true, run: () => arrangeAllArtboards() },
    lockAllArtboards: { label: "全部锁定", takesUndoEntry: true, run: () => lockAllArtboards() },
    unlockAllArtboards: { label: "全部解锁", takesUndoEntry: true, run: () => unlockAllArtboards() },
} satisfies Record<string, Action>;

export type ActionId = keyof typeof ACTIONS;

/** Runs the action `id`. */
export function runAction(id: ActionId): void {
    void ACTIONS[id].run();
}

/** The buttons of the markup that run an action, by element id. */
export const BUTTON_ACTIONS: Readonly<Record<string, ActionId>> = {
    goHome: "goHome",
    projectName: "renameBoard",
    revealInFinder: "revealBoardFile",
    exportPdf: "openExportDialog",
    zoomIn: "zoomIn",
    zoomOut: "zoomOut",
    zoomFit: "fitAll",
    textTool: "chooseTextTool",
    shapeTool: "chooseShapeTool",
    voiceTool: "chooseVoiceTool",
    sidePanelToggle: "toggleSidePanel",
    arrangeFab: "arrangeArtboards",
    lockAllArtboards: "lockAllArtboards",
    unlockAllArtboards: "unlockAllArtboards",
};
