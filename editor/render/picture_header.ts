// A picture's size read from the first bytes of its file, before anything decodes it. A few hundred
// bytes can claim 60000 × 60000 pixels, and a decoder allocates for the claim before it reads a pixel:
// the web process would take gigabytes and go down with the board. The shell keeps to the same limits
// for its levels and conversions.

/** Pixels a picture may have to be decoded on the page. */
export const PICTURE_PIXEL_LIMIT = 200_000_000;
/** Pixels along either side a picture may have to be decoded on the page. */
export const PICTURE_SIDE_LIMIT = 32_768;

/** What the page tells of a picture past the limits. */
export const PICTURE_LIMIT_TEXT = "超过 2 亿像素或边长 32768 像素的上限";

export interface PictureSize {
    width: number;
    height: number;
}

/**
 * The size a picture file's header claims: PNG, JPEG, GIF, WebP and BMP. "truncated" when the bytes end
 * before the header does (read more, or the whole file); null for other kinds and damaged headers.
 */
export function pictureHeaderSize(bytes: Uint8Array): PictureSize | "truncated" | null {
    const reader = readerFor(bytes);
    return reader ? reader(bytes) : null;
}

/** Whether a picture of this size may be decoded. */
export function withinPictureLimits(size: PictureSize): boolean {
    return (
        size.width > 0 &&
        size.height > 0 &&
        size.width <= PICTURE_SIDE_LIMIT &&
        size.height <= PICTURE_SIDE_LIMIT &&
        size.width * size.height <= PICTURE_PIXEL_LIMIT
    );
}

/** Bytes read first: the header of every kind here, but for a JPEG's long metadata segments. */
const HEADER_BYTES = 64 * 1024;

/**
 * The size `blob`'s header claims, reading only its first bytes (all of them for a JPEG whose metadata
 * pushes its frame header further); null when the kind is not one read here or the header is damaged.
 */
export async function pictureSizeOfBlob(blob: Blob): Promise<PictureSize | null> {
    const head = new Uint8Array(await blob.slice(0, HEADER_BYTES).arrayBuffer());
    const size = pictureHeaderSize(head);
    if (size !== "truncated") {
        return size;
    }
    if (blob.size <= head.length) {
        return null;
    }
    const whole = pictureHeaderSize(new Uint8Array(await blob.arrayBuffer()));
    return whole === "truncated" ? null : whole;
}

/** What the page says of a picture of `size` past the limits. */
export function pictureLimitText(size: PictureSize): string {
    return `图片有 ${size.width} × ${size.height} 像素，${PICTURE_LIMIT_TEXT}`;
}

/** Refused before decoding: a picture past the limits, with the sentence that says so. */
export class PictureTooLarge extends Error {
    constructor(message: string) {
        super(message);
        this.name = "PictureTooLarge";
    }
}

/** Throws PictureTooLarge when `blob`'s header claims a size past the limits. */
export async function refusePictureBomb(blob: Blob): Promise<void> {
    const size = await pictureSizeOfBlob(blob);
    if (size && !withinPictureLimits(size)) {
        throw new PictureTooLarge(pictureLimitText(size));
    }
}

type Reader = (bytes: Uint8Array) => PictureSize | "truncated" | null;

function startsWith(bytes: Uint8Array, signature: readonly number[], at = 0): boolean {
    return signature.every((value, i) => bytes[at + i] === value);
}

function readerFor(bytes: Uint8Array): Reader | null {
    if (startsWith(bytes, [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a])) {
        return pngSize;
    }
    if (startsWith(bytes, [0xff, 0xd8, 0xff])) {
        return jpegSize;
    }
    if (startsWith(bytes, [0x47, 0x49, 0x46, 0x38])) {
        return gifSize;
    }
    if (startsWith(bytes, [0x52, 0x49, 0x46, 0x46]) && startsWith(bytes, [0x57, 0x45, 0x42, 0x50], 8)) {
        return webpSize;
    }
    if (startsWith(bytes, [0x42, 0x4d])) {
        return bmpSize;
    }
    return null;
}

function be16(bytes: Uint8Array, at: number): number {
    return (bytes[at]! << 8) | bytes[at + 1]!;
}

function be32(bytes: Uint8Array, at: number): number {
    return ((bytes[at]! << 24) >>> 0) + (bytes[at + 1]! << 16) + (bytes[at + 2]! << 8) + bytes[at + 3]!;
}

function le16(bytes: Uint8Array, at: number): number {
    return bytes[at]! | (bytes[at + 1]! << 8);
}

function le24(bytes: Uint8Array, at: number): number {
    return le16(bytes, at) | (bytes[at + 2]! << 16);
}

function le32s(bytes: Uint8Array, at: number): number {
    return le16(bytes, at) | (le16(bytes, at + 2) << 16);
}

/** A size, or null when a side is 0 (nothing a decoder would show). */
function sized(width: number, height: number): PictureSize | null {
    return width > 0 && height > 0 ? { width, height } : null;
}

// Signature, then the IHDR chunk: length, "IHDR", width and height as 32-bit big-endian numbers.
function pngSize(bytes: Uint8Array): PictureSize | "truncated" | null {
    if (bytes.length < 24) {
        return "truncated";
    }
    if (!startsWith(bytes, [0x49, 0x48, 0x44, 0x52], 12)) {
        return null;
    }
    return sized(be32(bytes, 16), be32(bytes, 20));
}

// Segments from the start marker on, to the first frame header (SOF0 to SOF15 but DHT, JPG and DAC):
// precision, then height and width. Fill bytes (FF FF) and markers without a length are stepped over.
function jpegSize(bytes: Uint8Array): PictureSize | "truncated" | null {
    let at = 2;
    for (;;) {
        while (at < bytes.length && bytes[at] === 0xff && bytes[at + 1] === 0xff) {
            at += 1;
        }
        if (at + 4 > bytes.length) {
            return "truncated";
        }
        if (bytes[at] !== 0xff) {
            return null;
        }
        const marker = bytes[at + 1]!;
        if (marker === 0x01 || (marker >= 0xd0 && marker <= 0xd7)) {
            at += 2;
            continue;
        }
        if (marker === 0xd9 || marker === 0xda) {
            // The end, or pictures' data, before any frame header.
            return null;
        }
        const length = be16(bytes, at + 2);
        if (length < 2) {
            return null;
        }
        if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
            if (at + 9 > bytes.length) {
                return "truncated";
            }
            return sized(be16(bytes, at + 7), be16(bytes, at + 5));
        }
        at += 2 + length;
    }
}

// The logical screen, and the first frame where the bytes reach it: a frame larger than its screen is
// decoded at its own size.
function gifSize(bytes: Uint8Array): PictureSize | "truncated" | null {
    if (bytes.length < 13) {
        return "truncated";
    }
    let width = le16(bytes, 6);
    let height = le16(bytes, 8);
    const flags = bytes[10]!;
    let at = 13 + (flags & 0x80 ? 3 << ((flags & 0x07) + 1) : 0);
    for (;;) {
        if (at >= bytes.length) {
            // Extensions can be long: the first frame may come later in the file.
            return "truncated";
        }
        const block = bytes[at]!;
        if (block === 0x2c) {
            if (at + 9 > bytes.length) {
                return "truncated";
            }
            width = Math.max(width, le16(bytes, at + 1) + le16(bytes, at + 5));
            height = Math.max(height, le16(bytes, at + 3) + le16(bytes, at + 7));
            break;
        }
        if (block !== 0x21) {
            break;
        }
        // An extension: its label, then sub-blocks each led by their length, to a length of 0.
        at += 2;
        while (at < bytes.length && bytes[at] !== 0) {
            at += bytes[at]! + 1;
        }
        at += 1;
    }
    return sized(width, height);
}

// RIFF, size, "WEBP", then the first chunk: VP8X (canvas size), VP8L (lossless) or "VP8 " (lossy).
function webpSize(bytes: Uint8Array): PictureSize | "truncated" | null {
    if (bytes.length < 30) {
        return "truncated";
    }
    const chunk = String.fromCharCode(bytes[12]!, bytes[13]!, bytes[14]!, bytes[15]!);
    switch (chunk) {
        case "VP8X":
            return sized(le24(bytes, 24) + 1, le24(bytes, 27) + 1);
        case "VP8L": {
            if (bytes[20] !== 0x2f) {
                return null;
            }
            const bits = le32s(bytes, 21) >>> 0;
            return sized((bits & 0x3fff) + 1, ((bits >>> 14) & 0x3fff) + 1);
        }
        case "VP8 ":
            if (!startsWith(bytes, [0x9d, 0x01, 0x2a], 23)) {
                return null;
            }
            return sized(le16(bytes, 26) & 0x3fff, le16(bytes, 28) & 0x3fff);
        default:
            return null;
    }
}

// File header (14 bytes), then the info header: the old 12-byte one with 16-bit sides, or a later one
// with 32-bit signed sides (a negative height is a picture stored top down).
function bmpSize(bytes: Uint8Array): PictureSize | "truncated" | null {
    if (bytes.length < 26) {
        return "truncated";
    }
    const header = le32s(bytes, 14);
    if (header === 12) {
        return sized(le16(bytes, 18), le16(bytes, 20));
    }
    if (header < 40) {
        return null;
    }
    return sized(Math.abs(le32s(bytes, 18)), Math.abs(le32s(bytes, 22)));
}
