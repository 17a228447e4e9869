#!/usr/bin/env bash
# Remakes the seed corpus of the board-file fuzz target (tests/fuzz/corpus/project_file/): small boards
# written by our own save command, plus the shapes that writer never produces but a reader meets —
# deflated entries, a ZIP64 directory, an archive comment, a plain JSON board, an empty archive and a
# cut-off file — and entry lists that the target packs itself (see project_file_fuzz.cpp). Needs build/vistaloom-invoke (scripts/build.sh) and python3.
set -euo pipefail
cd "$(dirname "$0")/../.."
out=tests/fuzz/corpus/project_file
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

svg=$(printf '<svg xmlns="http://www.w3.org/2000/svg"/>' | base64 -w0)
save() { # name snapshot-json
    printf '{"command":"save_project_to_path","args":{"path":"%s/%s.vistaloom","snapshot":%s}}\n' "$work" "$1" "$2"
}
{
    printf '{"grant_folder":"%s"}\n' "$work"
    save one_png '{"format":"com.vistaloom.board","assets":{"a":{"dataUrl":"data:image/png;base64,iVBORw0KGgo="}}}'
    save no_assets '{"format":"com.vistaloom.board","nodes":[],"artboards":[]}'
    save mixed '{"format":"com.vistaloom.board",
        "nodes":[{"id":"n1","type":"image","assetId":"p","x":-12.5,"y":1e21,"w":18446744073709551615,"r":-0.0,
                  "label":"图 \"一\"\\\n\t\u0001"},
                 {"id":"n2","type":"image","assetId":"s","tags":[true,false,null,[],{}]}],
        "artboards":[{"id":"b","name":"板"}],
        "assets":{"p":{"dataUrl":"data:image/png;base64,iVBORw0KGgo=","name":"p.png","size":8},
                  "s":{"dataUrl":"data:image/svg+xml;base64,'"$svg"'","name":"s.svg"},
                  "e":{"dataUrl":"data:application/octet-stream;base64,"}}}'
} | tr -d '\n' | sed 's/}{/}\n{/g' | build/vistaloom-invoke >"$work/answers"
if grep -q '"error"' "$work/answers"; then
    cat "$work/answers" >&2
    exit 1
fi
for name in one_png no_assets mixed; do
    cp "$work/$name.vistaloom" "$out/$name.vistaloom"
done

python3 - "$work/mixed.vistaloom" "$out" <<'PY'
import sys, zipfile
source, out = sys.argv[1], sys.argv[2]
entries = [(info, zipfile.ZipFile(source).read(info.filename)) for info in zipfile.ZipFile(source).infolist()]

def rewrite(name, method, zip64=False, comment=b""):
    with zipfile.ZipFile(f"{out}/{name}", "w") as z:
        for info, data in entries:
            copy = zipfile.ZipInfo(info.filename, info.date_time)
            copy.compress_type = method if data else zipfile.ZIP_STORED
            with z.open(copy, "w", force_zip64=zip64) as f:
                f.write(data)
        z.comment = comment

rewrite("deflated.vistaloom", zipfile.ZIP_DEFLATED)          # read through libzip, not in place
rewrite("zip64.vistaloom", zipfile.ZIP_STORED, zip64=True)   # the in-place reader must step aside
rewrite("comment.vistaloom", zipfile.ZIP_STORED, comment=b"PK\x05\x06 board")  # a false end record inside

# Entry lists for the target's own packing (an 0xFF byte, then kind, name, newline, content per entry).
def described(items):
    return b"\xff" + b"\xff".join(kind + name.encode() + b"\n" + data for kind, name, data in items)

with open(f"{out}/entries_mixed.bin", "wb") as f:
    f.write(described([(b"/" if info.is_dir() else b"D" if info.filename.endswith(".json") else b"S",
                        info.filename, data) for info, data in entries]))
# An id given twice (the first without a file), two ids naming one entry, and a deflated picture.
with open(f"{out}/entries_duplicates.bin", "wb") as f:
    f.write(described([
        (b"D", "project.json", b'{"assets":{"a":{"name":"x"},"a":{"file":"assets/a.png","mimeType":"image/png"},'
                               b'"b":{"file":"assets/a.png"},"c":{"file":"assets/c.gif"}},'
                               b'"format":"com.vistaloom.board"}'),
        (b"S", "assets/a.png", b"\x89PNG\r\n\x1a\n"),
        (b"D", "assets/c.gif", b"GIF89a" * 40),
    ]))

with open(f"{out}/plain.json", "wb") as f:
    f.write('{"format":"com.vistaloom.board","nodes":[{"id":"n","x":1.5,"t":"\\u00e9\\ud83d\\ude00"}],'
            '"assets":{"a":{"dataUrl":"data:image/png;base64,iVBORw0KGgo=","mimeType":"image/png"}}}'.encode())
with open(f"{out}/empty_archive.zip", "wb") as f:
    f.write(b"PK\x05\x06" + bytes(18))
with open(f"{out}/truncated.vistaloom", "wb") as f:
    f.write(open(source, "rb").read()[:700])
PY
ls -l "$out"
