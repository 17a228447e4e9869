#!/usr/bin/env python3
"""Writes a board file with Python's zipfile, as another tool would, from a folder of pictures.

    make_big_board.py PICTURES_DIR BOARD_PATH WIDTH HEIGHT

Every picture becomes an image node, laid out in a grid of equal cells with the picture's aspect;
the stored view shows the whole grid in a window of WIDTH x HEIGHT page pixels (the editor's
fit-all). The pictures are stored, the JSON members deflated.
"""

import json
import math
import os
import struct
import sys
import zipfile

FIXED_DATE = (1980, 1, 1, 0, 0, 0)


def picture_size(data):
    if data[:8] == b"\x89PNG\r\n\x1a\n":
        return struct.unpack(">II", data[16:24])
    at = 2
    while at < len(data):
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    raise ValueError("no picture size")


def entry(name, method):
    info = zipfile.ZipInfo(name, FIXED_DATE)
    info.compress_type = method
    info.external_attr = 0o100644 << 16
    return info


def main():
    folder, board, window_width, window_height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    names = sorted(os.listdir(folder))
    columns = math.ceil(math.sqrt(len(names) * 1.6))
    cell = 400
    nodes, assets, files = [], {}, []
    for i, name in enumerate(names):
        with open(os.path.join(folder, name), "rb") as source:
            data = source.read()
        width, height = picture_size(data)
        scale = (cell - 40) / max(width, height)
        asset_id = f"asset_{i}"
        extension = name.rsplit(".", 1)[1]
        mime = "image/png" if extension == "png" else "image/jpeg"
        assets[asset_id] = {"id": asset_id, "kind": "image", "name": name, "mimeType": mime,
                            "file": f"assets/{asset_id}.{extension}", "fileSize": len(data),
                            "width": width, "height": height}
        nodes.append({"id": f"image_{i}", "type": "image", "x": (i % columns) * cell, "y": (i // columns) * cell,
                      "width": width * scale, "height": height * scale, "rotation": 0, "opacity": 1,
                      "zIndex": i + 1, "locked": False, "assetId": asset_id, "fit": "cover",
                      "parentArtboardId": None})
        files.append((f"assets/{asset_id}.{extension}", os.path.join(folder, name)))
    right = max(node["x"] + node["width"] for node in nodes)
    bottom = max(node["y"] + node["height"] for node in nodes)
    inset = 70 if window_width > 760 else 0
    zoom = min(5, max(0.08, min((window_width - inset - 240) / right, (window_height - 240) / bottom)))
    viewport = {"x": -(inset + 120) / zoom, "y": -120 / zoom, "zoom": zoom}
    project = {"format": "com.vistaloom.board", "extension": ".vistaloom", "version": 2,
               "name": os.path.basename(board).rsplit(".", 1)[0], "updatedAt": 0, "workspacePath": "",
               "viewport": viewport, "artboards": [], "nodes": nodes, "assets": assets}
    manifest = {"container": "zip", "container_version": 1, "format": "com.vistaloom.board",
                "saved_at": "0", "tool": "python zipfile"}
    with zipfile.ZipFile(board, "w") as archive:
        archive.writestr(entry("manifest.json", zipfile.ZIP_DEFLATED), json.dumps(manifest, indent=2))
        archive.writestr(entry("project.json", zipfile.ZIP_DEFLATED), json.dumps(project, indent=2))
        for name, path in files:
            archive.write(path, name, compress_type=zipfile.ZIP_STORED)


if __name__ == "__main__":
    main()
