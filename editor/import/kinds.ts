// What a dropped or pasted file is taken for, by its media type and the extension of its name, and
// the limits an import keeps to.

/** Larger pictures are skipped (file drops) or become file cards (path drops). */
export const PICTURE_IMPORT_LIMIT = 134_217_728;
/** Pictures above it are counted for the notice about embedded large files. */
export const LARGE_PICTURE_THRESHOLD = 10_485_760;
/** Above this total of one batch's pictures the user is warned that the board grows. */
export const BATCH_WARNING_SIZE = 402_653_184;

const PICTURE_EXTENSIONS = new Set([
    "png",
    "jpg",
    "jpeg",
    "webp",
    "gif",
    "svg",
    "heic",
    "heif",
    "avif",
    "bmp",
    "tif",
    "tiff",
]);
const VIDEO_EXTENSIONS = new Set(["mp4", "mov", "m4v", "webm", "avi", "mkv"]);

/** A dropped file as the page sees it; the desktop's web view may add the file's path. */
export interface DroppedFile {
    name: string;
    type: string;
    size: number;
    path?: string;
    sourcePath?: string;
}

/** The run of ASCII letters and digits after the name's last ".", in lower case; "" without one. */
export function extensionOf(name: string): string {
    const match = /\.([A-Za-z0-9]+)$/.exec(name);
    return match ? match[1]!.toLowerCase() : "";
}

export function isPictureFile(file: Pick<DroppedFile, "name" | "type">): boolean {
    return file.type.startsWith("image/") || PICTURE_EXTENSIONS.has(extensionOf(file.name));
}

export function isVideoName(name: string): boolean {
    return VIDEO_EXTENSIONS.has(extensionOf(name));
}

export function isVideoFile(file: Pick<DroppedFile, "name" | "type">): boolean {
    return file.type.startsWith("video/") || isVideoName(file.name);
}

/** The path a dropped file carries, or "". */
export function importPathOf(file: DroppedFile): string {
    return (
        (typeof file.path === "string" && file.path) ||
        (typeof file.sourcePath === "string" && file.sourcePath) ||
        ""
    );
}

/** Whether a path or name is a board file (".vistaloom" in any letter case). */
export function isBoardFileName(name: string): boolean {
    return name.toLowerCase().endsWith(".vistaloom");
}

/** Picture kinds the web view cannot decode: the shell turns them into PNG or JPEG on import. */
const CONVERTED_EXTENSIONS = new Set(["heic", "heif", "tif", "tiff"]);
const CONVERTED_TYPES = new Set([
    "image/heic",
    "image/heif",
    "image/heic-sequence",
    "image/heif-sequence",
    "image/tiff",
]);

export function needsConversion(file: { name: string; type: string }): boolean {
    return CONVERTED_TYPES.has(file.type.toLowerCase()) || CONVERTED_EXTENSIONS.has(extensionOf(file.name));
}
