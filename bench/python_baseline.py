#!/usr/bin/env python3
"""SAVE and OPEN of a 300 MB board the way a user could script them with Python's standard library.

    python_baseline.py FOLDER big|many      (big: 3 x 100 MB pictures, many: 300 x 1 MB)

The request is the body project-files-bench sends to save_project_to_path: the same members, ids,
names and sizes, with random (incompressible) picture bytes. SAVE parses it with json, decodes each
data URL with base64 and writes the container with zipfile (manifest.json and project.json deflated,
pictures stored) to a .part file, then fsync and rename. OPEN reads that file with zipfile (which
checks every CRC), puts each picture back as a base64 data URL and serialises the answer with json.
Prints one JSON line of figures.
"""

import base64
import json
import os
import random
import resource
import sys
import time
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)
EXTENSIONS = {"image/jpeg": "jpg", "image/png": "png"}


def snapshot_request(path, count, size):
    assets = []
    for i in range(count):
        payload = base64.b64encode(random.Random(i + 1).randbytes(size)).decode("ascii")
        assets.append(
            f'"asset_{i}":{{"id":"asset_{i}","mimeType":"image/jpeg","name":"p{i}.jpg",'
            f'"dataUrl":"data:image/jpeg;base64,{payload}"}}'
        )
    return (
        '{"path":' + json.dumps(path) + ',"snapshot":{"format":"com.vistaloom.board","name":"bench",'
        '"nodes":[],"artboards":[],"assets":{' + ",".join(assets) + "}}}"
    )


def entry(name, method):
    info = zipfile.ZipInfo(name, FIXED_DATE)
    info.compress_type = method
    info.external_attr = (0o40644 if name.endswith("/") else 0o100644) << 16
    return info


def save(request_text):
    request = json.loads(request_text)
    path, snapshot = request["path"], request["snapshot"]
    pending = []  # (entry name, base64 payload), decoded one at a time while writing
    for asset_id in sorted(snapshot.get("assets", {})):
        record = snapshot["assets"][asset_id]
        header, _, payload = record.pop("dataUrl").partition(",")
        mime = header[len("data:"):].split(";")[0]
        record["file"] = f"assets/{asset_id}.{EXTENSIONS.get(mime, 'bin')}"
        record.setdefault("mimeType", mime)
        pending.append((record["file"], payload))
    manifest = {"container": "zip", "container_version": 1, "format": "com.vistaloom.board",
                "saved_at": str(int(time.time())), "tool": "vistaloom"}

    part = path + ".part"
    with open(part, "wb") as out:
        with zipfile.ZipFile(out, "w") as archive:
            archive.writestr(entry("manifest.json", zipfile.ZIP_DEFLATED), json.dumps(manifest, indent=2),
                             compresslevel=6)
            archive.writestr(entry("project.json", zipfile.ZIP_DEFLATED),
                             json.dumps(snapshot, indent=2, sort_keys=True, ensure_ascii=False), compresslevel=6)
            archive.writestr(entry("assets/", zipfile.ZIP_STORED), b"")
            for name, payload in pending:
                archive.writestr(entry(name, zipfile.ZIP_STORED), base64.b64decode(payload, validate=True))
        out.flush()
        os.fsync(out.fileno())
    os.rename(part, path)
    folder = os.open(os.path.dirname(path), os.O_RDONLY | os.O_DIRECTORY)
    os.fsync(folder)
    os.close(folder)


def open_board(path):
    with zipfile.ZipFile(path) as archive:
        snapshot = json.loads(archive.read("project.json"))
        for record in snapshot.get("assets", {}).values():
            if isinstance(record, dict) and isinstance(record.get("file"), str):
                content = archive.read(record.pop("file"))
                mime = record.get("mimeType", "application/octet-stream")
                record["dataUrl"] = f"data:{mime};base64," + base64.b64encode(content).decode("ascii")
    name = os.path.basename(path).removesuffix(".vistaloom")
    return json.dumps({"path": path, "name": name, "snapshot": snapshot}, ensure_ascii=False,
                      separators=(",", ":"))


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in ("big", "many"):
        sys.exit("usage: python_baseline.py FOLDER big|many")
    folder, layout = sys.argv[1], sys.argv[2]
    count, size = (300, 1 << 20) if layout == "many" else (3, 100 << 20)
    board = os.path.join(os.path.abspath(folder), "python.vistaloom")
    request = snapshot_request(board, count, size)

    start = time.perf_counter()
    save(request)
    save_s = time.perf_counter() - start
    request_mb = len(request) / 1048576
    del request

    start = time.perf_counter()
    answer = open_board(board)
    open_s = time.perf_counter() - start
    answer_mb = len(answer) / 1048576
    del answer
    os.remove(board)

    print(json.dumps({"mode": "python", "layout": layout, "request_mb": round(request_mb, 1),
                      "save_s": round(save_s, 3), "open_s": round(open_s, 3), "answer_mb": round(answer_mb, 1),
                      "peak_rss_mb": resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024}))


if __name__ == "__main__":
    main()
