import "./styles/main.css";

import { editor } from "./board/state";
import type { EditorState } from "./board/types";
import { bootEditor } from "./lifecycle/boot";
import { installCloseHandler } from "./lifecycle/closing";
import { installFlowControls } from "./commands/controls";
import { notePictureLoaded } from "./lifecycle/saving";
import { applyPlatformWords } from "./page/platform_words";
import { installPointerInput } from "./input/pointer";
import { installImportRoutes } from "./import/routes";
import { installFileActions } from "./media/file_actions";
import { installArtboardPresetMenu } from "./panels/artboard_preset_menu";
import { installExportDialog } from "./export/dialog";
import { installSidePanel } from "./panels/side_panel";
import { installArtboardTool } from "./artboards/tool_button";
import { attachCanvasView } from "./render/canvas_view";
import { recentFrameTimes } from "./render/redraw";
import { fullDecodeBytes, onPictureSettled, pictureProgress } from "./render/pictures";
import { rasterizeArtboardFull } from "./render/rasterize";
import { fillPalettes } from "./text_shapes/palette";
import { installFloatingControls } from "./panels/floating";

declare global {
    interface Window {
        /** The editor's state record, for the developer tools and end-to-end tests to look at. */
        vistaloomEditor?: EditorState;
        /** How far the pictures have come and how long frames take, for the developer tools and benchmarks. */
        vistaloomStats?: {
            pictureProgress: typeof pictureProgress;
            fullDecodeBytes: typeof fullDecodeBytes;
            recentFrameTimes: typeof recentFrameTimes;
            /** The export's painter, for the export benchmark's floor (painting and encoding alone). */
            rasterizeArtboardFull: typeof rasterizeArtboardFull;
        };
    }
}

// The boot starts first, so its first call to the shell is under way while the rest is wired up; none of
// it goes on before this module has run to its end, so everything below is in place when it does.
void bootEditor();
fillPalettes();
applyPlatformWords(document.body);
// A picture that finished decoding changes the board's thumbnail: a board with a file is saved again.
onPictureSettled((loaded) => {
    if (loaded) {
        notePictureLoaded();
    }
});
attachCanvasView();
const boardCanvas = document.getElementById("boardCanvas");
if (boardCanvas) {
    installPointerInput(boardCanvas);
}
installFlowControls();
installCloseHandler();
installFileActions();
installImportRoutes();
installArtboardPresetMenu();
installFloatingControls();
installExportDialog();
installArtboardTool();
installSidePanel();
window.vistaloomEditor = editor;
window.vistaloomStats = { pictureProgress, fullDecodeBytes, recentFrameTimes, rasterizeArtboardFull };
