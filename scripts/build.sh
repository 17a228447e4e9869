#!/usr/bin/env bash
# Builds the app (build/vistaloom), the headless runner (build/vistaloom-invoke) and the C++ tests.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build build -j"$(nproc)"
