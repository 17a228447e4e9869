#!/usr/bin/env bash
# Builds the Debian package of VistaLoom and proves it on a clean Debian 12 root.
#   scripts/package.sh           Release build, then build/package/vistaloom_<version>_amd64.deb
#   scripts/package.sh --check   the same, then lintian, desktop-file-validate, appstreamcli validate and
#                                an install into a fresh minimal bookworm root (debootstrap) where the
#                                headless runner saves and reopens a board, the app's home view is compared
#                                with the build tree's by pixels, the file type is looked up, and the package
#                                is removed and installed again twice. Needs root (chroot, mounts).
# The bookworm root and the packages downloaded into it are kept in $VISTALOOM_PACKAGE_CACHE
# (default /var/cache/vistaloom-package) so a second run, or CI on the same machine, does not fetch them again.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD

check=0
for arg in "$@"; do
    case "$arg" in
    --check) check=1 ;;
    -h | --help)
        sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
        exit 0
        ;;
    *)
        echo "package: unknown option $arg" >&2
        exit 2
        ;;
    esac
done

out=build/package
cache=${VISTALOOM_PACKAGE_CACHE:-/var/cache/vistaloom-package}
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.0f", b - a }'; }
log() { echo "package: $*"; }

# --- the package ------------------------------------------------------------------------------------

build_package() {
    local build=$out/build launcher=()
    if command -v ccache >/dev/null; then
        launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
    fi
    if [ ! -f "$build/CMakeCache.txt" ]; then
        # -O2, not CMake's -O3: g++ 12 at -O3 reports a false -Wrestrict in std::string's operator+.
        cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVISTALOOM_TESTS=OFF -DVISTALOOM_BENCH=OFF \
            -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
            -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}" >/dev/null
    fi
    cmake --build "$build" -j"$(nproc)"
    rm -f "$out"/vistaloom_*.deb
    (cd "$build" && cpack -G DEB -B "$source_dir/$out/cpack" >/dev/null)
    mv "$out"/cpack/vistaloom_*.deb "$out/"
    deb=$(ls "$out"/vistaloom_*_amd64.deb)
    log "built $deb ($(du -k "$deb" | cut -f1) KiB)"
    log "$(dpkg-deb -f "$deb" Depends | sed 's/^/Depends: /')"
}

# --- the clean root ---------------------------------------------------------------------------------

# The Debian archive this machine's apt uses, so the root comes from the same registry.
archive_uri() { # pattern
    grep -hsE '^\s*(URIs:|deb\s)' /etc/apt/sources.list /etc/apt/sources.list.d/*.sources \
        /etc/apt/sources.list.d/*.list | grep -oE 'https?://[^ ]+' | grep -E "$1" | head -n 1 || true
}

make_root_tarball() {
    local mirror security work started
    mirror=$(archive_uri '/debian/?$')
    security=$(archive_uri '/debian-security/?$')
    mirror=${mirror:-http://deb.debian.org/debian}
    security=${security:-http://deb.debian.org/debian-security}
    command -v debootstrap >/dev/null || apt-get install -y -qq --no-install-recommends debootstrap >/dev/null
    log "making a minimal bookworm root from $mirror (kept in $cache)"
    started=$(now)
    mkdir -p "$cache"
    work=$(mktemp -d "$cache/root.XXXXXX")
    debootstrap --variant=minbase bookworm "$work/root" "$mirror" >"$work/debootstrap.log" 2>&1 || {
        tail -n 20 "$work/debootstrap.log" >&2
        rm -rf "$work"
        return 1
    }
    # Security updates too: the package is built against this machine's libraries, which come from them.
    cat >"$work/root/etc/apt/sources.list" <<SOURCES
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb $security bookworm-security main
SOURCES
    rm -rf "$work/root/var/cache/apt/archives"/*.deb "$work/root/var/lib/apt/lists"/*
    tar -C "$work/root" -cf "$cache/bookworm-minbase.tar.part" .
    mv "$cache/bookworm-minbase.tar.part" "$cache/bookworm-minbase.tar"
    rm -rf "$work"
    log "root made in $(elapsed "$started") s"
}

root=$out/root
mounted=()
started_pids=()

# Everything the check started inside the root is stopped by its id, then every mount is undone, the
# last made first; a busy mount is detached lazily so the next run never finds a half-mounted root.
leave_root() {
    local pid i
    for pid in "${started_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    for pid in "${started_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
        umount "${mounted[i]}" 2>/dev/null || umount -l "${mounted[i]}" 2>/dev/null || true
    done
    mounted=()
}

mount_in_root() { # target mount-arguments...
    local target=$root/$1
    shift
    mkdir -p "$target"
    mount "$@" "$target"
    mounted+=("$target")
}

enter_root() {
    if [ -d "$root" ]; then
        # A run that was killed hard may have left mounts behind.
        grep -oE " $(realpath "$root")(/[^ ]*)? " /proc/self/mountinfo | sort -r | while read -r target; do
            umount "$target" 2>/dev/null || umount -l "$target"
        done
        rm -rf "$root"
    fi
    mkdir -p "$root" "$cache/archives/partial" "$cache/lists/partial"
    tar -C "$root" -xf "$cache/bookworm-minbase.tar"
    # A throwaway root need not survive a power cut: without an fsync per file dpkg unpacks the few
    # hundred packages several times faster (as build chroots do).
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/throwaway-root"
    trap leave_root EXIT
    # The root is a mount point of its own: WebKit's sandbox (bubblewrap) remounts "/" inside it.
    mount_in_root . --bind "$root"
    mount_in_root proc -t proc proc
    mount_in_root sys -t sysfs sys
    mount_in_root dev --bind /dev
    mount_in_root dev/pts --bind /dev/pts
    mount_in_root dev/shm -t tmpfs tmpfs
    mount_in_root run -t tmpfs tmpfs
    mount_in_root tmp -t tmpfs tmpfs
    # Downloaded packages and package lists outlive the root: a second run fetches only what changed.
    mount_in_root var/cache/apt/archives --bind "$cache/archives"
    mount_in_root var/lib/apt/lists --bind "$cache/lists"
}

in_root() { # command...: runs in the root with a clean environment
    chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
        DEBIAN_FRONTEND=noninteractive "$@"
}

# --- checks on the package itself -------------------------------------------------------------------

failures=0
verdict() { # name status
    if [ "$2" -eq 0 ]; then
        log "ok: $1"
    else
        log "FAILED: $1"
        failures=$((failures + 1))
    fi
}

check_package_files() {
    local staged status
    command -v lintian >/dev/null || apt-get install -y -qq --no-install-recommends lintian >/dev/null
    lintian --fail-on error "$deb" >"$out/lintian.txt" 2>&1
    status=$?
    sed 's/^/    lintian: /' "$out/lintian.txt"
    verdict "lintian shows no errors" "$status"

    staged=$(mktemp -d)
    dpkg-deb -x "$deb" "$staged"
    desktop-file-validate "$staged/usr/share/applications/com.vistaloom.board.desktop"
    verdict "desktop-file-validate" $?
    appstreamcli validate --no-net "$staged/usr/share/metainfo/com.vistaloom.board.metainfo.xml"
    verdict "appstreamcli validate" $?
    rm -rf "$staged"
}

# --- the check in the clean root --------------------------------------------------------------------

# Tools the check itself needs in the root. They are installed after the package, so none of them can
# supply a library the package forgot to depend on; a desktop brings its own X server, session bus and
# xdg-utils. Their downloads are cached with the rest.
test_tools=(xvfb xauth xdg-utils dbus-daemon)

# A picture of the home view: a fresh home, a virtual screen exactly the window's size (no window
# manager, so the window is the screen), and the screen's memory read once it has stopped changing.
# Runs inside the root or, for the build tree's picture, on this machine.
screenshot_script='
set -u
display=$1 app=$2 shot=$3
export HOME=$(mktemp -d) XDG_RUNTIME_DIR=$(mktemp -d) LANG=C.UTF-8 NO_AT_BRIDGE=1
fb=$(mktemp -d)
Xvfb ":$display" -screen 0 1280x820x24 -nolisten tcp -fbdir "$fb" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do [ -e "$fb/Xvfb_screen0" ] && [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
cp "$fb/Xvfb_screen0" "$fb/blank"
# A session bus of its own that starts no services: a portal or accessibility bus it started would
# outlive the app (and the document portal mounts itself into the runtime folder).
cat >"$fb/bus.conf" <<CONF
<busconfig><type>session</type><listen>unix:dir=$fb</listen><auth>EXTERNAL</auth>
<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/>
<allow own="*"/></policy></busconfig>
CONF
# The app is stopped by its own id: dbus-run-session then takes its bus down with it.
DISPLAY=":$display" GTK_A11Y=none dbus-run-session --config-file="$fb/bus.conf" -- \
    sh -c "echo \$\$ >\"$fb/app.pid\"; exec \"$app\"" >"$fb/app.log" 2>&1 &
session=$!
stable=0 changed=0 waited=0
cp "$fb/blank" "$fb/last"
while [ "$waited" -lt 120 ] && [ "$stable" -lt 4 ]; do
    sleep 1
    waited=$((waited + 1))
    cp "$fb/Xvfb_screen0" "$fb/now"
    cmp -s "$fb/now" "$fb/blank" || changed=1
    if [ "$changed" = 1 ] && cmp -s "$fb/now" "$fb/last"; then stable=$((stable + 1)); else stable=0; fi
    mv "$fb/now" "$fb/last"
done
cp "$fb/last" "$shot"
kill "$(cat "$fb/app.pid")" 2>/dev/null; wait "$session" 2>/dev/null
kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null
echo "screenshot after ${waited} s (unchanged for ${stable} s)"
[ "$stable" -ge 4 ] || { tail -n 20 "$fb/app.log"; exit 1; }
rm -rf "$fb" "$HOME" "$XDG_RUNTIME_DIR" 2>/dev/null
exit 0
'

free_display() {
    local n=$1
    while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ] || [ -e "$root/tmp/.X11-unix/X$n" ]; do
        n=$((n + 1))
    done
    echo "$n"
}

# Compared by ink, not pixel by pixel: the pixels darker than the paper, each of which must lie within
# one pixel of ink in the other picture. Glyph edges are drawn differently in the root (measured: 1.6 % of
# all pixels differ by more than 12 %, yet 8-9 % of the ink lies more than a pixel from the other's; two
# runs on this machine differ in none), while what the check is for moves far more ink: a page that did
# not load has none, the home view without its headings lacks half of it, boxes for missing fonts or a
# different layout put it elsewhere. The whole page is mostly paper, so a share of all pixels would pass
# an empty window.
ink_tolerance=0.15

ink_pixels() { # picture
    convert "$1" -format "%[fx:round(mean*w*h)]" info:
}

# Ink of the first picture farther than one pixel from the second's.
stray_ink() { # ink-a ink-b
    convert "$2" -morphology Dilate Square:1 -negate "$1" -compose Multiply -composite \
        -format "%[fx:round(mean*w*h)]" info:
}

compare_screenshots() { # installed build-tree
    local ink total stray missing limit
    convert "xwd:$1" "$out/home-installed.png" && convert "xwd:$2" "$out/home-build-tree.png" || return 1
    convert "$out/home-installed.png" -colorspace gray -threshold 75% -negate "$out/ink-installed.png"
    convert "$out/home-build-tree.png" -colorspace gray -threshold 75% -negate "$out/ink-build-tree.png"
    total=$(ink_pixels "$out/ink-build-tree.png")
    stray=$(stray_ink "$out/ink-installed.png" "$out/ink-build-tree.png")
    missing=$(stray_ink "$out/ink-build-tree.png" "$out/ink-installed.png")
    limit=$(awk -v t="$total" -v s="$ink_tolerance" 'BEGIN { printf "%d", t * s }')
    compare -metric AE -fuzz 12% "$out/home-installed.png" "$out/home-build-tree.png" \
        "$out/home-difference.png" 2>/dev/null
    log "home view: of the build tree's $total ink pixels $missing have no ink near them in the installed" \
        "app's, which has $stray elsewhere (at most $limit each allowed)"
    [ "$total" -gt 1000 ] && [ "$stray" -le "$limit" ] && [ "$missing" -le "$limit" ]
}

# What installing must add and removing must take away again: the package's own files, the MIME
# database, the desktop database and the icon caches.
root_state() {
    in_root sh -c '
        dpkg-query -W -f="\${db:Status-Status}\n" vistaloom 2>/dev/null || echo not-known
        dpkg -L vistaloom 2>/dev/null | sort
        cd /usr/share && find mime applications icons/hicolor -type f | sort | xargs md5sum
    '
}

mime_registered() {
    in_root sh -c 'grep -q "application/x-vistaloom:\*\.vistaloom" /usr/share/mime/globs2 &&
        [ -f /usr/share/mime/application/x-vistaloom.xml ] &&
        grep -q "application/x-vistaloom=com.vistaloom.board.desktop" /usr/share/applications/mimeinfo.cache'
}

mime_absent() {
    in_root sh -c '! grep -rqs vistaloom /usr/share/mime /usr/share/applications'
}

# A board with a picture, saved and opened again by the installed headless runner.
check_board_round_trip() {
    local picture answers
    picture=$(convert -size 48x32 gradient:'#c04020-#2040c0' png:- | base64 -w0)
    in_root mkdir -p /root/boards
    answers=$(in_root vistaloom-invoke <<LINES
{"grant_folder":"/root/boards"}
{"command":"save_project_to_path","args":{"path":"/root/boards/打包检查.vistaloom","snapshot":{"format":"com.vistaloom.board","name":"打包检查","nodes":[{"id":"n1","type":"image","assetId":"a1","x":0,"y":0,"w":48,"h":32}],"artboards":[],"assets":{"a1":{"id":"a1","name":"p.png","dataUrl":"data:image/png;base64,$picture"}}}}}
{"command":"open_project_at_path","args":{"path":"/root/boards/打包检查.vistaloom"}}
LINES
    )
    python3 - "$picture" "$answers" <<'PY'
import json, sys
picture, lines = sys.argv[1], sys.argv[2].splitlines()
answers = [json.loads(line) for line in lines]
assert len(answers) == 3 and all("ok" in a for a in answers), lines
opened = answers[2]["ok"]
assets = opened["snapshot"]["assets"]
assert assets["a1"]["dataUrl"] == "data:image/png;base64," + picture, "the picture came back changed"
assert opened["snapshot"]["nodes"][0]["assetId"] == "a1", opened["snapshot"]["nodes"]
PY
}

check_in_root() {
    local started deb_name display status installed removed state_installed state_removed leftovers
    started=$(now)
    local cold=warm
    if [ ! -f "$cache/bookworm-minbase.tar" ]; then
        cold=cold
        make_root_tarball
    fi
    enter_root
    deb_name=$(basename "$deb")
    cp "$deb" "$root/root/$deb_name"
    in_root apt-get update -qq
    log "installing $deb_name into the clean root"
    if in_root apt-get install -y -qq "./root/$deb_name" >"$out/root-install.log" 2>&1; then
        verdict "apt-get install ./$deb_name in a clean bookworm root" 0
    else
        tail -n 30 "$out/root-install.log"
        verdict "apt-get install ./$deb_name in a clean bookworm root" 1
        return
    fi
    log "$(grep -c '^Setting up' "$out/root-install.log") packages set up"

    in_root vistaloom --version && in_root vistaloom-invoke --version >/dev/null
    verdict "both programs answer --version" $?
    check_board_round_trip
    verdict "vistaloom-invoke saves and reopens a board with a picture" $?

    # Installed, removed, installed, purged, installed: each install and each removal leaves the same.
    mime_registered
    verdict "installing registers the file type and its handler" $?
    state_installed=$(root_state)
    in_root dpkg -L vistaloom | while read -r path; do
        [ -f "$root$path" ] && echo "$path"
    done >"$out/package-files.txt"
    for round in 1 2; do
        if [ "$round" = 1 ]; then in_root dpkg -r vistaloom >/dev/null; else in_root dpkg -P vistaloom >/dev/null; fi
        removed=$(root_state)
        leftovers=$(while read -r path; do [ -e "$root$path" ] && echo "$path"; done <"$out/package-files.txt")
        [ -z "$leftovers" ] && mime_absent
        verdict "removal $round leaves none of the package's files and no trace in the MIME and desktop databases" $?
        [ "$round" = 1 ] && state_removed=$removed
        [ "$removed" = "$state_removed" ]
        verdict "removal $round leaves the root as the first removal did" $?
        in_root dpkg -i "/root/$deb_name" >/dev/null
        [ "$(root_state)" = "$state_installed" ] && mime_registered
        verdict "installing again ($round) gives the same files and databases as the first install" $?
    done

    in_root apt-get install -y -qq --no-install-recommends "${test_tools[@]}" >"$out/root-tools.log" 2>&1 ||
        tail -n 20 "$out/root-tools.log"
    [ "$(in_root xdg-mime query default application/x-vistaloom)" = com.vistaloom.board.desktop ]
    verdict "xdg-mime names com.vistaloom.board.desktop for application/x-vistaloom" $?

    display=$(free_display 90)
    local installed_shot tree_shot
    in_root bash -c "$screenshot_script" bash "$display" vistaloom /root/home-installed.xwd
    installed_shot=$?
    display=$(free_display 90)
    bash -c "$screenshot_script" bash "$display" "$source_dir/$out/build/vistaloom" "$out/home-build-tree.xwd"
    tree_shot=$?
    [ "$installed_shot" -eq 0 ] && [ "$tree_shot" -eq 0 ] &&
        compare_screenshots "$root/root/home-installed.xwd" "$out/home-build-tree.xwd"
    verdict "the installed app's home view matches the build tree's" $?
    log "clean-root check took $(elapsed "$started") s ($cold root cache)"
}

# --- main -------------------------------------------------------------------------------------------

scripts/setup.sh
build_package
[ "$check" = 1 ] || exit 0

if [ "$(id -u)" -ne 0 ]; then
    echo "package: --check needs root (debootstrap, chroot and mounts)" >&2
    exit 1
fi
# From here every check reports and the next one still runs.
set +e
check_started=$(now)
check_package_files
check_in_root
leave_root
log "--check took $(elapsed "$check_started") s in all; $failures failed"
[ "$failures" -eq 0 ]
