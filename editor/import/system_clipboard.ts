// Pasting from the desktop clipboard in the desktop window. WebKitGTK gives the page's paste event no
// files and no pictures copied in other programs, so the shell reads the clipboard: files copied in a
// file manager come back as paths and are imported as a native drop of them; picture data (an image
// viewer's copy, a browser's "copy image", a data: or file: picture in copied HTML) comes back staged
// and is imported as staged pictures. Pictures named by web addresses are not fetched. The paste itself
// is one of the import routes (routes.ts).
export const REMOTE_PICTURES_TEXT = "剪贴板里的网络图片不会被下载。请先把图片保存到本地，再复制文件粘贴。";

/** What the shell's clipboard read answers, with the fallbacks for missing fields. */
export interface ClipboardRead {
    paths: string[];
    pictures: unknown[];
    remote: number;
}

export function toClipboardRead(raw: unknown): ClipboardRead {
    const record = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
    const paths = Array.isArray(record.paths)
        ? record.paths.filter((path): path is string => typeof path === "string" && path !== "")
        : [];
    return {
        paths,
        pictures: Array.isArray(record.pictures) ? record.pictures : [],
        remote: typeof record.remote === "number" && Number.isFinite(record.remote) ? record.remote : 0,
    };
}
