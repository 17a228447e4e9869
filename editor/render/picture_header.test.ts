import { describe, expect, it } from "vitest";

import {
    pictureHeaderSize,
    pictureSizeOfBlob,
    refusePictureBomb,
    withinPictureLimits,
} from "./picture_header";

const be16 = (v: number) => [v >> 8, v & 0xff];
const be32 = (v: number) => [(v >>> 24) & 0xff, (v >> 16) & 0xff, (v >> 8) & 0xff, v & 0xff];
const le16 = (v: number) => [v & 0xff, v >> 8];
const le24 = (v: number) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff];
const le32 = (v: number) => [v & 0xff, (v >> 8) & 0xff, (v >> 16) & 0xff, (v >>> 24) & 0xff];
const ascii = (text: string) => [...text].map((c) => c.charCodeAt(0));

function png(width: number, height: number): number[] {
    return [
        0x89,
        ...ascii("PNG\r\n\x1a\n"),
        ...be32(13),
        ...ascii("IHDR"),
        ...be32(width),
        ...be32(height),
    ].concat([8, 6, 0, 0, 0], [0, 0, 0, 0]);
}

/** A JPEG with an EXIF-like APP1 segment of `padding` bytes, fill bytes and a restart marker before its frame. */
function jpeg(width: number, height: number, frame = 0xc2, padding = 16): number[] {
    return [0xff, 0xd8]
        .concat([0xff, 0xe1, ...be16(padding + 2), ...new Array<number>(padding).fill(0x45)])
        .concat([0xff, 0xff, 0xff, 0xdb, ...be16(4), 0, 0])
        .concat([0xff, frame, ...be16(17), 8, ...be16(height), ...be16(width), 3])
        .concat(new Array<number>(9).fill(0x11));
}

function gif(width: number, height: number, frame?: { width: number; height: number }): number[] {
    // A global colour table of 2 entries, a graphic control extension, then the frame's descriptor.
    const head = [...ascii("GIF89a"), ...le16(width), ...le16(height), 0x80, 0, 0, 0, 0, 0, 255, 255, 255];
    const extension = [0x21, 0xf9, 4, 0, 0, 0, 0, 0];
    const f = frame ?? { width, height };
    return head.concat(extension, [0x2c, ...le16(0), ...le16(0), ...le16(f.width), ...le16(f.height), 0]);
}

function webp(chunk: string, body: number[]): number[] {
    return [
        ...ascii("RIFF"),
        ...le32(body.length + 12),
        ...ascii("WEBP"),
        ...ascii(chunk),
        ...le32(body.length),
    ]
        .concat(body)
        .concat(new Array<number>(8).fill(0));
}

const vp8x = (w: number, h: number) => webp("VP8X", [0x10, 0, 0, 0, ...le24(w - 1), ...le24(h - 1)]);
const vp8l = (w: number, h: number) => {
    const bits = (w - 1) | ((h - 1) << 14);
    return webp("VP8L", [0x2f, ...le32(bits >>> 0)]);
};
const vp8 = (w: number, h: number) => webp("VP8 ", [0, 0, 0, 0x9d, 0x01, 0x2a, ...le16(w), ...le16(h)]);

function bmp(width: number, height: number, core = false): number[] {
    const file = [...ascii("BM"), ...le32(0), 0, 0, 0, 0, ...le32(54)];
    return core
        ? file.concat(le32(12), le16(width), le16(height), le16(1), le16(24))
        : file.concat(
              le32(40),
              le32(width),
              le32(height >>> 0),
              le16(1),
              le16(24),
              new Array<number>(24).fill(0),
          );
}

const bytes = (values: number[]) => new Uint8Array(values);

describe("pictureHeaderSize", () => {
    it.each([
        { name: "PNG", file: png(20000, 20000), size: { width: 20000, height: 20000 } },
        { name: "progressive JPEG", file: jpeg(60000, 60000), size: { width: 60000, height: 60000 } },
        { name: "baseline JPEG", file: jpeg(640, 480, 0xc0), size: { width: 640, height: 480 } },
        { name: "GIF", file: gif(7, 3), size: { width: 7, height: 3 } },
        {
            name: "GIF whose frame outgrows its screen",
            file: gif(1, 1, { width: 50000, height: 50000 }),
            size: { width: 50000, height: 50000 },
        },
        { name: "WebP VP8X", file: vp8x(40000, 3), size: { width: 40000, height: 3 } },
        { name: "WebP lossless", file: vp8l(16384, 16384), size: { width: 16384, height: 16384 } },
        { name: "WebP lossy", file: vp8(1920, 1080), size: { width: 1920, height: 1080 } },
        { name: "BMP", file: bmp(30000, 30000), size: { width: 30000, height: 30000 } },
        { name: "BMP stored top down", file: bmp(100, -50), size: { width: 100, height: 50 } },
        { name: "BMP with the old header", file: bmp(12, 34, true), size: { width: 12, height: 34 } },
        { name: "SVG (not read here)", file: ascii("<svg xmlns='http://www.w3.org/2000/svg'/>"), size: null },
        { name: "nothing", file: [], size: null },
        { name: "PNG without IHDR first", file: png(1, 1).map((v, i) => (i === 12 ? 0 : v)), size: null },
        { name: "PNG of no width", file: png(0, 10), size: null },
        {
            name: "JPEG whose data comes before a frame",
            file: [0xff, 0xd8, 0xff, 0xda, 0, 2, 0, 0],
            size: null,
        },
    ])("reads the size of a $name", ({ file, size }) => {
        expect(pictureHeaderSize(bytes(file))).toEqual(size);
    });

    it.each([
        { name: "PNG", file: png(20000, 20000), cut: 20 },
        { name: "JPEG inside its metadata", file: jpeg(60000, 60000, 0xc2, 4000), cut: 100 },
        { name: "JPEG inside its frame header", file: jpeg(60000, 60000), cut: 36 },
        { name: "GIF before its frame", file: gif(1, 1, { width: 50000, height: 50000 }), cut: 20 },
        { name: "GIF inside its screen", file: gif(7, 3), cut: 9 },
        { name: "WebP", file: vp8x(40000, 3), cut: 26 },
        { name: "BMP", file: bmp(30000, 30000), cut: 20 },
    ])("tells a $name cut short from a damaged one", ({ file, cut }) => {
        expect(pictureHeaderSize(bytes(file.slice(0, cut)))).toBe("truncated");
    });
});

describe("the pixel limits", () => {
    it.each([
        { size: { width: 32768, height: 6103 }, within: true },
        { size: { width: 32769, height: 1 }, within: false },
        { size: { width: 1, height: 32769 }, within: false },
        { size: { width: 20000, height: 10001 }, within: false },
        { size: { width: 20000, height: 10000 }, within: true },
        { size: { width: 0, height: 10 }, within: false },
    ])("$size.width × $size.height within: $within", ({ size, within }) => {
        expect(withinPictureLimits(size)).toBe(within);
    });

    it("reads past a JPEG's long metadata to its frame, and refuses the bomb behind it", async () => {
        // 100 KB of metadata: the frame header is past the first bytes read.
        const big = [0xff, 0xd8]
            .concat([0xff, 0xe1, ...be16(60002), ...new Array<number>(60000).fill(0)])
            .concat([0xff, 0xe1, ...be16(40002), ...new Array<number>(40000).fill(0)])
            .concat(jpeg(60000, 60000).slice(2));
        const blob = new Blob([bytes(big)], { type: "image/jpeg" });
        expect(await pictureSizeOfBlob(blob)).toEqual({ width: 60000, height: 60000 });
        await expect(refusePictureBomb(blob)).rejects.toThrow(
            "图片有 60000 × 60000 像素，超过 2 亿像素或边长 32768 像素的上限",
        );
        await expect(refusePictureBomb(new Blob([bytes(jpeg(6000, 4000))]))).resolves.toBeUndefined();
    });
});
