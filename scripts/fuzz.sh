#!/usr/bin/env bash
# Builds one libFuzzer target with AddressSanitizer and UBSan and runs it for a while:
#   scripts/fuzz.sh TARGET SECONDS       TARGET is data_url or project_file (tests/fuzz/TARGET_fuzz.cpp)
#   scripts/fuzz.sh TARGET replay FILE…  runs the target once on each FILE (a reproducer) and stops
# The binary goes to build/fuzz/. The run starts from a copy of tests/fuzz/corpus/TARGET in
# build/fuzz/corpus-work/TARGET, which keeps what the fuzzer finds between runs; the committed corpus is
# never written. Crashing inputs land in build/fuzz/artifacts/TARGET/.
#
# The fuzzer is clang's, and g++ 12's libstdc++ is what the code is written against. clang 14 cannot
# use its std::expected; clang 16 can once it is told its concepts support is complete enough: libstdc++
# gates <expected> (and the trivially-destructible paths of <optional> and <variant>) on
# __cpp_concepts >= 202002L, the conditionally trivial special members that clang 16 implements but
# does not yet announce. Staying on libstdc++ keeps the system simdjson library usable; it is C++ and
# built against libstdc++, so it would not link under libc++.
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {
    echo "usage: $0 data_url|project_file SECONDS | $0 TARGET replay FILE..." >&2
    exit 2
}
[ $# -ge 2 ] || usage
target=$1
mode=$2
shift 2
case "$target" in
data_url)
    sources=(project/base64.cpp project/data_url.cpp)
    run_options=(-max_len=65536)
    ;;
project_file)
    sources=(base/huge_pages.cpp base/json_parse.cpp base/posix_file.cpp project/base64.cpp
        project/container.cpp project/data_url.cpp project/file_names.cpp project/json_text.cpp
        project/media_types.cpp project/snapshot_shape.cpp project/zip_directory.cpp project/zip_writer.cpp
        shell/text/utf8.cpp)
    # Boards are big: let an input reach a megabyte, and give libzip room to inflate what it declares.
    run_options=(-max_len=1048576 -rss_limit_mb=4096)
    ;;
*) usage ;;
esac
if [ "$mode" != replay ] && ! [[ "$mode" =~ ^[0-9]+$ ]]; then
    usage
fi

CXX=${CXX:-clang++-16}
if ! command -v "$CXX" >/dev/null || [ ! -d /usr/lib/llvm-16/lib/clang/16/lib/linux ]; then
    echo "== installing clang 16 and its sanitizer runtimes"
    apt-get install -y clang-16 libclang-rt-16-dev >/dev/null ||
        { apt-get update >/dev/null && apt-get install -y clang-16 libclang-rt-16-dev >/dev/null; }
fi

out=build/fuzz
objects=$out/obj
mkdir -p "$objects" "$out/artifacts/$target" "$out/corpus-work/$target"

flags=(-std=c++2b -U__cpp_concepts -D__cpp_concepts=202002L -g -O1 -fno-omit-frame-pointer
    -fsanitize=address,undefined -fno-sanitize-recover=all -I.
    $(pkg-config --cflags simdjson libzip libdeflate zlib))
libs=($(pkg-config --libs simdjson libzip libdeflate zlib))

# Objects are rebuilt when their source or any header they include changed (dependency files from -MMD).
stale() { # object source
    [ ! -f "$1" ] || [ ! -f "${1%.o}.d" ] && return 0
    [ "$2" -nt "$1" ] && return 0
    local header
    for header in $(sed -e 's/^[^:]*://' -e 's/\\$//' "${1%.o}.d"); do
        [ "$header" -nt "$1" ] && return 0
    done
    return 1
}

linked=()
for source in "${sources[@]}" "tests/fuzz/${target}_fuzz.cpp"; do
    object=$objects/$(echo "${source%.cpp}" | tr / _).o
    if stale "$object" "$source"; then
        echo "== compiling $source"
        "$CXX" "${flags[@]}" -fsanitize=fuzzer-no-link -MMD -MF "${object%.o}.d" -c "$source" -o "$object"
    fi
    linked+=("$object")
done
binary=$out/${target}_fuzz
"$CXX" "${flags[@]}" -fsanitize=fuzzer "${linked[@]}" "${libs[@]}" -o "$binary"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

if [ "$mode" = replay ]; then
    [ $# -ge 1 ] || usage
    # Given a folder, libFuzzer would start fuzzing and write new inputs into it.
    for file in "$@"; do
        [ -f "$file" ] || { echo "$file: not a file" >&2; exit 2; }
    done
    exec "$binary" "${run_options[@]}" "$@"
fi

cp -rn "tests/fuzz/corpus/$target/." "$out/corpus-work/$target/"
dictionary=()
[ -f "tests/fuzz/$target.dict" ] && dictionary=(-dict="tests/fuzz/$target.dict")
# One process only: the machine is shared.
exec "$binary" "${run_options[@]}" "${dictionary[@]}" -max_total_time="$mode" -print_final_stats=1 \
    -artifact_prefix="$out/artifacts/$target/" "$out/corpus-work/$target"
