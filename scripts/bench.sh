#!/usr/bin/env bash
# Builds and runs the benchmarks; figures are printed beside baselines measured in the same run.
#   scripts/bench.sh            all of them
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/shell.mjs \
    2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
# Pictures: bytes to the page by the app's scheme and by the loopback picture server; a level against
# gdk-pixbuf's loader at the same size.
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/picture_transport.mjs \
    2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
build/bench/picture-levels-bench
# Painting: drawFrame on a board of 2,000 nodes against a bare drawImage loop (headless Chromium).
node bench/draw_frame.mjs
# Pointer input: handling one move of a drag or a selection rectangle on that board, against the frame after it.
node bench/pointer_moves.mjs
# Undo: taking an entry and undoing on that board with 500 pictures of 1 MB, against its frame; no picture content in the history.
node bench/undo_history.mjs
# Artboards panel: its refresh after a one-node move on that board with 40 artboards, against the frame; one thumbnail repainted.
node bench/side_panel.mjs
# Big boards in the real app: opening until every picture is drawn, against start-up plus the open command
# alone; responsiveness, memory, and frames while panning and zooming.
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/big_boards.mjs \
    2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
# Saving 100 MB of new pictures in the real app (staged ahead as bytes, and inline), against the SAVE command alone.
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/save_new_pictures.mjs \
    2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
# Importing 100 photos by path in the real app, against the shell reading and encoding the same files.
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/import_paths.mjs \
    2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
# Exporting ten artboards in the real app (PNG at 2x, PDF at 2x and 4x), against painting and encoding alone.
xvfb-run -a -s "-screen 0 1440x900x24 -nolisten tcp" dbus-run-session -- node bench/export_artboards.mjs \
    2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
