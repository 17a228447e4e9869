import "./styles/main.css";

import { connectBoardServices, connectEditorHooks } from "./board/services";
import { editor } from "./board/state";
import type { EditorState } from "./board/types";
import { bootEditor } from "./flow/boot";
import { applyPlatformWords } from "./flow/platform_words";
import { installCloseHandler } from "./flow/closing";
import { installFlowControls } from "./flow/controls";
import { notePictureLoaded } from "./flow/lifecycle";
import { connectFlowLinks } from "./flow/links";
import { refreshBoardTitle } from "./flow/topbar";
import { installPointerInput } from "./input/pointer";
import { installFileActions, placeFileActions } from "./media/file_actions";
import { fitRect } from "./input/view";
import { linkBoardToPage } from "./media/board_link";
import { attachCanvasView } from "./render/canvas_view";
import { connectRenderHooks } from "./render/hooks";
import { localStore } from "./store";
import { fillPalettes } from "./text_shapes/palette";

declare global {
    interface Window {
        /** The editor's state record, for the developer tools and end-to-end tests to look at. */
        vistaloomEditor?: EditorState;
    }
}

function refreshPanels(): void {
    const zoom = document.getElementById("zoomLabel");
    if (zoom) {
        zoom.textContent = `${Math.round(editor.viewport.zoom * 100)}%`;
    }
    refreshBoardTitle();
}

fillPalettes();
applyPlatformWords(document.body);
linkBoardToPage();
connectBoardServices({
    localStore: {
        writeLocalAsset: (record) => localStore.writeLocalAsset(record),
        readLocalAssets: () => localStore.readLocalAssets(),
    },
});
connectEditorHooks({ refreshPanels });
connectRenderHooks({ notePictureLoaded, placeFileActions: () => placeFileActions() });
connectFlowLinks({ fitRect: (box) => fitRect(box) });
attachCanvasView();
const boardCanvas = document.getElementById("boardCanvas");
if (boardCanvas) {
    installPointerInput(boardCanvas);
}
installFlowControls();
installCloseHandler();
installFileActions();
window.vistaloomEditor = editor;

void bootEditor();
