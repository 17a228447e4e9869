#!/usr/bin/env bash
# SAVE, re-save and OPEN of a 300 MB board (3 x 100 MB and 300 x 1 MB pictures), each as a ratio to its
# floor measured in the same run (writing the same bytes with fsync and rename; reading the file,
# checking its CRCs and encoding its pictures), and the same SAVE and OPEN scripted in Python. Then what
# a save's safety costs: the write with its room reserved and the file read back before the rename,
# against the same write without either, also as a share of the whole re-save (target at most 1.1x).
#
#   bench/project_files.sh            (uses build/ and build/bench-data/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build"
data="$build/bench-data"

[ -f "$build/CMakeCache.txt" ] || cmake -S "$root" -B "$build" >/dev/null
cmake --build "$build" --target project-files-bench -j2 >/dev/null
mkdir -p "$data"
bench="$build/bench/project-files-bench"

results=()
for layout in big many; do
    echo "running $layout ..." >&2
    save=$("$bench" "$data" "$layout")
    resave=$("$bench" "$data" resave "$layout")
    open=$("$bench" "$data" open "$layout")
    checks=$("$bench" "$data" checks "$layout")
    python=$(python3 "$root/bench/python_baseline.py" "$data" "$layout")
    results+=("{\"layout\":\"$layout\",\"save\":$save,\"resave\":$resave,\"open\":$open,\"checks\":$checks,\"python\":$python}")
done

table=$(cat <<'PY'
import json, sys
rows = [json.loads(line) for line in sys.stdin]
columns = [
    ("save / write floor", lambda r: r["save"]["save_s"] / r["save"]["write_floor_s"]),
    ("re-save / write floor", lambda r: r["resave"]["resave_s"] / r["resave"]["write_floor_s"]),
    ("open / open floor", lambda r: r["open"]["open_s"] / r["open"]["open_floor_s"]),
    ("python save / our save", lambda r: r["python"]["save_s"] / r["save"]["save_s"]),
    ("python open / our open", lambda r: r["python"]["open_s"] / r["open"]["open_s"]),
    ("write with checks / without", lambda r: r["checks"]["write_checked_s"] / r["checks"]["write_plain_s"]),
    ("re-save / re-save without checks", lambda r: r["checks"]["resave_s"]
        / (r["checks"]["resave_s"] - r["checks"]["read_back_s"] - r["checks"]["reserve_s"])),
]
print("| layout | " + " | ".join(name for name, _ in columns) + " |")
print("|---|" + "---:|" * len(columns))
for r in rows:
    print(f"| {r['layout']} | " + " | ".join(f"{ratio(r):.2f}" for _, ratio in columns) + " |")
print()
print("| layout | save s | write floor s | re-save s | open s | open floor s | python save s | python open s"
      " | peak RSS MB (save / open / python) |")
print("|---|" + "---:|" * 8)
for r in rows:
    s, rs, o, p = r["save"], r["resave"], r["open"], r["python"]
    print(f"| {r['layout']} | {s['save_s']:.2f} | {s['write_floor_s']:.2f} | {rs['resave_s']:.2f} | "
          f"{o['open_s']:.2f} | {o['open_floor_s']:.2f} | {p['save_s']:.2f} | {p['open_s']:.2f} | "
          f"{s['peak_rss_mb']} / {o['peak_rss_mb']} / {p['peak_rss_mb']} |")
PY
)
printf '%s\n' "${results[@]}" | python3 -c "$table"
