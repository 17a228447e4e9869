#!/usr/bin/env bash
# Installs what building, running and testing VistaLoom needs, and only what is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

PACKAGES=(
    build-essential cmake pkg-config git
    libgtk-3-dev libwebkit2gtk-4.1-dev libzip-dev libdeflate-dev zlib1g-dev nlohmann-json3-dev libsimdjson-dev
    libsoup-3.0-dev libjpeg62-turbo-dev libheif-dev libheif-examples libtiff-dev libpng-dev
    googletest libgtest-dev libgmock-dev
    webkit2gtk-driver xvfb xauth dbus dbus-x11 xdotool xclip imagemagick x11-utils
    fonts-noto-cjk chromium
    pulseaudio pulseaudio-utils gstreamer1.0-pulseaudio gstreamer1.0-plugins-base gstreamer1.0-plugins-good
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev stress-ng
    nodejs npm python3 python3-gi zip unzip libarchive-tools
    qpdf poppler-utils
    desktop-file-utils shared-mime-info libglib2.0-bin
)

missing=()
for package in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$package")
    fi
done
# A newer Node.js that came with the machine counts as installed.
if command -v node >/dev/null && command -v npm >/dev/null; then
    missing=("${missing[@]/nodejs}")
    missing=("${missing[@]/npm}")
fi
read -r -a missing <<<"${missing[*]}"

if [ "${#missing[@]}" -gt 0 ]; then
    echo "setup: installing ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

node_ok=$(node -e 'const [a, b] = process.versions.node.split(".").map(Number); console.log(a > 20 || (a === 20 && b >= 19) ? 1 : 0)')
if [ "$node_ok" != 1 ]; then
    echo "setup: Node.js $(node --version) is too old; the page build needs Node.js 20.19 or newer" >&2
    exit 1
fi

# npm ci only when the lock file changed since the last install.
if [ ! -f node_modules/.package-lock.json ] || [ package-lock.json -nt node_modules/.package-lock.json ]; then
    echo "setup: installing the page's npm packages"
    npm ci --no-audit --no-fund --loglevel=error
fi
