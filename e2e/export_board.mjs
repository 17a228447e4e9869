// A board for export checks, shared by the desktop suite and the export benchmark: artboards holding a
// picture of four solid quadrants (optionally with a band of noise below, so that it weighs what a
// photo weighs), a text box of black squares and a red shape, over a known background. Its picture,
// made all noise, also serves the save benchmark. Only the standard library is used.
import { randomBytes } from "node:crypto";
import { deflateSync } from "node:zlib";

const crcTable = Array.from({ length: 256 }, (_, n) => {
    let c = n;
    for (let k = 0; k < 8; k += 1) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    return c >>> 0;
});

function crc32(bytes) {
    let c = 0xffffffff;
    for (const byte of bytes) c = crcTable[(c ^ byte) & 0xff] ^ (c >>> 8);
    return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
    const head = Buffer.alloc(8);
    head.writeUInt32BE(data.length, 0);
    head.write(type, 4, "latin1");
    const tail = Buffer.alloc(4);
    tail.writeUInt32BE(crc32(Buffer.concat([head.subarray(4), data])), 0);
    return Buffer.concat([head, data, tail]);
}

/** The quadrants' colours, top left, top right, bottom left, bottom right. */
export const QUADRANTS = [
    [220, 40, 40],
    [40, 160, 60],
    [40, 70, 210],
    [230, 190, 30],
];
export const BACKGROUND = [255, 253, 248]; // the "blank" background preset, #fffdf8
export const SHAPE_FILL = [255, 0, 0];

/** An RGB PNG of four solid quadrants over its top `solid` share; noise below. */
export function quadrantPng(width, height, solid = 1) {
    const header = Buffer.alloc(13);
    header.writeUInt32BE(width, 0);
    header.writeUInt32BE(height, 4);
    header[8] = 8;
    header[9] = 2;
    const stride = width * 3 + 1;
    const rows = Buffer.alloc(stride * height);
    const solidRows = Math.round(height * solid);
    randomBytes(stride * (height - solidRows)).copy(rows, stride * solidRows);
    for (let y = 0; y < height; y += 1) {
        rows[y * stride] = 0;
        if (y >= solidRows) continue;
        for (let x = 0; x < width; x += 1) {
            const colour = QUADRANTS[(y < height / 2 ? 0 : 2) + (x < width / 2 ? 0 : 1)];
            colour.forEach((value, k) => (rows[y * stride + 1 + x * 3 + k] = value));
        }
    }
    return Buffer.concat([
        Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
        chunk("IHDR", header),
        chunk("IDAT", deflateSync(rows, { level: 1 })),
        chunk("IEND", Buffer.alloc(0)),
    ]);
}

/** Where things stand in every artboard, in board units from its top-left corner. */
export const LAYOUT = {
    picture: { x: 100, y: 100, width: 400, height: 300 },
    text: { x: 600, y: 100, width: 420, height: 180 },
    shape: { x: 600, y: 400, width: 300, height: 200 },
};

/**
 * A board snapshot named `name` with `sizes.length` artboards (each { name, width, height }) side by
 * side, each holding the picture `png` (its own asset per artboard) in the box `picture`, the text
 * and the shape.
 */
export function exportBoard(name, sizes, png, picture = LAYOUT.picture) {
    const artboards = [];
    const nodes = [];
    const assets = {};
    let left = 0;
    sizes.forEach((size, i) => {
        const id = `artboard_${i}`;
        artboards.push({
            id,
            type: "artboard",
            name: size.name,
            order: i,
            x: left,
            y: 0,
            width: size.width,
            height: size.height,
            background: "#fffdf8",
            backgroundPreset: "blank",
            preset: "custom",
        });
        const at = (box) => ({ ...box, x: left + box.x, y: box.y, parentArtboardId: id });
        assets[`asset_${i}`] = {
            id: `asset_${i}`,
            kind: "image",
            name: `picture_${i}.png`,
            mimeType: "image/png",
            dataUrl: `data:image/png;base64,${png.toString("base64")}`,
        };
        nodes.push(
            { id: `image_${i}`, type: "image", assetId: `asset_${i}`, zIndex: 1, ...at(picture) },
            {
                id: `text_${i}`,
                type: "text",
                text: "■■■",
                fontSize: 120,
                color: "#000000",
                align: "left",
                zIndex: 2,
                ...at(LAYOUT.text),
            },
            {
                id: `shape_${i}`,
                type: "shape",
                shape: "rect",
                fill: "#ff0000",
                stroke: "none",
                zIndex: 3,
                ...at(LAYOUT.shape),
            },
        );
        left += size.width + 200;
    });
    return {
        format: "com.vistaloom.board",
        extension: ".vistaloom",
        version: 2,
        name,
        updatedAt: 0,
        thumbnail: null,
        workspacePath: "",
        viewport: { x: -100, y: -100, zoom: 0.4 },
        artboards,
        nodes,
        assets,
    };
}

/** Points to probe in an artboard, in board units from its corner, with the colour each should have. */
export const PROBES = [
    { what: "picture, top left", x: 200, y: 175, colour: QUADRANTS[0] },
    { what: "picture, top right", x: 400, y: 175, colour: QUADRANTS[1] },
    { what: "picture, bottom left", x: 200, y: 325, colour: QUADRANTS[2] },
    { what: "picture, bottom right", x: 400, y: 325, colour: QUADRANTS[3] },
    { what: "shape", x: 750, y: 500, colour: SHAPE_FILL },
    { what: "background", x: 50, y: 600, colour: BACKGROUND },
];
