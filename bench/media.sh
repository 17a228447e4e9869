#!/usr/bin/env bash
# Media commands beside floors measured in the same run (five alternating rounds, medians):
# read_file_data_url of a 128 MiB picture against reading the file and base64-encoding it (plainly, and
# into buffers given huge pages first), and export_pdf
# of ten 2400 x 1350 JPEG pages against writing the same bytes with fsync and rename.
#
#   bench/media.sh            (uses build/ and build/bench-data/media/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
data="$build/bench-data/media"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target media-bench -j2 >/dev/null
mkdir -p "$data"
bench="$build/bench/media-bench"

# Ten distinct photographic-looking pages, made once (ImageMagick comes with scripts/setup.sh).
for page in $(seq -w 1 10); do
    if [ ! -s "$data/page-$page.jpg" ]; then
        echo "making page $page ..." >&2
        convert -size 2400x1350 -seed "$page" plasma:fractal -quality 92 "$data/page-$page.jpg"
    fi
done

echo "running read ..." >&2
read_figures=$("$bench" "$data" read)
echo "running pdf ..." >&2
pdf_figures=$("$bench" "$data" pdf)

table=$(cat <<'PY'
import json, sys
read, pdf = (json.loads(line) for line in sys.stdin)
print("| what | command s | floor s | command / floor | peak RSS MB |")
print("|---|---:|---:|---:|---:|")
print(f"| read_file_data_url, {read['picture_mb']:.0f} MiB picture ({read['answer_mb']:.0f} MiB answer) "
      f"vs read + base64 | {read['read_s']:.3f} | {read['floor_s']:.3f} | {read['read_s'] / read['floor_s']:.2f} "
      f"| {read['peak_rss_mb']} |")
print(f"| the same vs read + base64 into huge-page buffers | {read['read_s']:.3f} | {read['huge_page_floor_s']:.3f} "
      f"| {read['read_s'] / read['huge_page_floor_s']:.2f} | |")
print(f"| export_pdf, 10 pages of 2400 x 1350 JPEG ({pdf['jpeg_mb']:.1f} MiB, request {pdf['request_mb']:.1f} MiB) "
      f"vs writing the {pdf['pdf_mb']:.1f} MiB | {pdf['export_s']:.4f} | {pdf['write_floor_s']:.4f} "
      f"| {pdf['export_s'] / pdf['write_floor_s']:.2f} | {pdf['peak_rss_mb']} |")
PY
)
printf '%s\n%s\n' "$read_figures" "$pdf_figures" | python3 -c "$table"
