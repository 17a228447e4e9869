#!/usr/bin/env bash
# Installs what is missing, builds and starts VistaLoom.
#   scripts/run.sh                 the desktop app (on a virtual display when there is none)
#   scripts/run.sh --keep          with a virtual display: keep the app running after the screenshot
#   scripts/run.sh --browser       the browser preview, served on http://127.0.0.1:5173/
#   scripts/run.sh [board.vistaloom ...]   open boards at start
set -euo pipefail
cd "$(dirname "$0")/.."

keep=0
browser=0
files=()
for arg in "$@"; do
    case "$arg" in
    --keep) keep=1 ;;
    --browser) browser=1 ;;
    *) files+=("$arg") ;;
    esac
done

scripts/setup.sh
scripts/build.sh

if [ "$browser" = 1 ]; then
    echo "run: browser preview at http://127.0.0.1:5173/ (Ctrl+C stops it)"
    exec node scripts/serve_preview.mjs 5173
fi

if [ -n "${DISPLAY:-}" ]; then
    exec ./build/vistaloom "${files[@]}"
fi

# No display: start a virtual one, show the window there and save a picture of it.
display_number=99
while [ -e "/tmp/.X11-unix/X${display_number}" ] || [ -e "/tmp/.X${display_number}-lock" ]; do
    display_number=$((display_number + 1))
done
export DISPLAY=":${display_number}"
echo "run: no display found; starting a virtual display ${DISPLAY} (Xvfb)"
Xvfb "$DISPLAY" -screen 0 1440x900x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
trap 'kill "$xvfb_pid" 2>/dev/null || true' EXIT
for _ in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && break
    sleep 0.1
done

screenshot="build/screenshots/window.png"
mkdir -p build/screenshots
dbus-run-session -- bash -c '
    ./build/vistaloom "$@" &
    app=$!
    window=$(timeout 30 xdotool search --sync --onlyvisible --name "VistaLoom$" | head -n 1)
    sleep 8 # let the page finish booting and painting (slower on a busy machine)
    if import -window "$window" "'"$screenshot"'"; then
        echo "run: the window is up; screenshot saved to '"$screenshot"'"
    else
        echo "run: the window is up, but the screenshot failed" >&2
    fi
    if [ "'"$keep"'" = 1 ]; then
        echo "run: VistaLoom keeps running on the virtual display (Ctrl+C stops it)"
        wait "$app"
    else
        kill "$app"
        wait "$app" 2>/dev/null || true
    fi
' bash "${files[@]}" 2> >(grep -v -E "dbus-daemon|portal|pw.conf|SpiRegistry|max threads|^$" >&2)
