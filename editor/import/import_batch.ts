// One import: the files of a drop or a paste (read by the page), or the paths of a native drop (read
// by the shell), laid out in a grid at a board point as picture nodes and file cards, added as one
// undoable change. A file that cannot be read or decoded is left out (its cell stays empty) and named
// in a toast; the rest of the batch is imported all the same.
import { assignParentArtboard } from "../board/parents";
import { createFileCard, createImageNode } from "../board/factory";
import { historySnapshot } from "../board/history";
import { makeId } from "../board/ids";
import { nextZIndex } from "../board/order";
import { editor } from "../board/state";
import type { AssetRecord, BoardNode, EditorState, Point } from "../board/types";
import { recordChangeSince } from "../commands/change";
import { offerStagedContent, withdrawStaged } from "../lifecycle/staged_content";
import { bridge } from "../page/bridge";
import { blobOfDataUrl, dataUrlOfBlob } from "../page/data_url";
import { holdInShell, stagingUrl } from "../page/held_contents";
import { setStatus } from "../page/status";
import { showToast } from "../page/toast";
import { formatBytes } from "../render/file_card";
import {
    PICTURE_LIMIT_TEXT,
    pictureSizeOfBlob,
    withinPictureLimits,
    type PictureSize,
} from "../render/picture_header";
import { cachePicture } from "../render/pictures";
import { screenToWorld } from "../render/viewport";
import { localStore } from "../store";
import {
    BATCH_WARNING_SIZE,
    importPathOf,
    isBoardFileName,
    isPictureFile,
    isVideoFile,
    isVideoName,
    LARGE_PICTURE_THRESHOLD,
    needsConversion,
    PICTURE_IMPORT_LIMIT,
} from "./kinds";
import { cellPosition, FILE_CARD_SIZE, gridCell, placedPictureSize } from "./layout";

/** A batch this long or this heavy shows its progress in the status line. */
const PROGRESS_FILES = 10;
const PROGRESS_BYTES = 50 * 1024 * 1024;

/** The board point under the middle of the board canvas (the window's, without one). */
export function defaultImportPoint(state: EditorState = editor): Point {
    const canvas = document.getElementById("boardCanvas");
    const rect = canvas?.getBoundingClientRect();
    const width = rect && rect.width > 0 ? rect.width : window.innerWidth;
    const height = rect && rect.height > 0 ? rect.height : window.innerHeight;
    return screenToWorld({ x: width / 2, y: height / 2 }, state.viewport);
}

/**
 * A picture's natural size, loaded in a picture element from `source` (a data URL or the address the
 * shell serves it at); fails when it cannot be decoded. `file` is read in its place when given.
 */
export async function measurePicture(
    source: string,
    file?: Blob,
): Promise<{ width: number; height: number }> {
    const image = new Image();
    const url = file ? URL.createObjectURL(file) : source;
    try {
        // The load event comes once the picture's header is read; decoding it whole would cost a
        // full decode of every photo of a batch only to learn its size.
        await new Promise<void>((resolve, reject) => {
            image.onload = () => resolve();
            image.onerror = () => reject(new Error("the picture cannot be decoded"));
            image.src = url;
        });
    } finally {
        if (file) {
            URL.revokeObjectURL(url);
        }
    }
    if (!image.naturalWidth || !image.naturalHeight) {
        throw new Error("the picture has no size");
    }
    return { width: image.naturalWidth, height: image.naturalHeight };
}

/** What a batch made, for its closing notices. */
interface Batch {
    state: EditorState;
    at: Point;
    count: number;
    zIndex: number;
    nodes: BoardNode[];
    puts: Promise<void>[];
    failed: string[];
    large: number;
    largeBytes: number;
    references: number;
    /** Pictures of a kind the board cannot show, imported as cards. */
    unshown: string[];
    /** Pictures past the pixel limits, imported as cards. */
    tooLarge: string[];
    progress: boolean;
}

function startBatch(state: EditorState, at: Point, count: number, bytes: number): Batch {
    return {
        state,
        at,
        count,
        // One z-order value for the whole batch, above everything before it.
        zIndex: nextZIndex(state.nodes),
        nodes: [],
        puts: [],
        failed: [],
        large: 0,
        largeBytes: 0,
        references: 0,
        unshown: [],
        tooLarge: [],
        progress: count > PROGRESS_FILES || bytes > PROGRESS_BYTES,
    };
}

/** Shows in the status line how many of the batch's files have been read. */
function showProgress(batch: Batch, done: number): void {
    if (batch.progress) {
        setStatus(`导入中 ${done}/${batch.count}`, "正在导入文件");
    }
}

function keepAsset(batch: Batch, asset: AssetRecord): void {
    batch.state.assets.set(asset.id, asset);
    batch.puts.push(localStore.writeLocalAsset(asset));
}

function addPicture(
    batch: Batch,
    index: number,
    asset: AssetRecord,
    size: { width: number; height: number },
): void {
    const placed = placedPictureSize(size.width, size.height);
    const at = cellPosition(batch.at, gridCell(index, batch.count), placed);
    const node = createImageNode(asset.id, { ...at, ...placed }, batch.zIndex);
    assignParentArtboard(node, batch.state.artboards);
    keepAsset(batch, asset);
    batch.nodes.push(node);
}

function addFileCard(batch: Batch, index: number, asset: AssetRecord): void {
    const at = cellPosition(batch.at, gridCell(index, batch.count), FILE_CARD_SIZE);
    const node = createFileCard(asset.id, at, batch.zIndex);
    assignParentArtboard(node, batch.state.artboards);
    keepAsset(batch, asset);
    batch.nodes.push(node);
    batch.references += 1;
}

/** Adds what the batch made as one change (its undo entry taken before it began), selected. */
function finishBatch(batch: Batch, history: ReturnType<typeof historySnapshot>): void {
    const { state, nodes } = batch;
    if (nodes.length === 0) {
        if (batch.progress) {
            setStatus("未导入", "没有可导入的文件");
        }
        return;
    }
    state.nodes.push(...nodes);
    state.selectedIds = new Set(nodes.map((node) => node.id));
    state.selectedArtboardId = null;
    recordChangeSince(history, state);
}

function failureNotice(batch: Batch): void {
    if (batch.tooLarge.length > 0) {
        const more = batch.tooLarge.length > 1 ? "…" : "";
        showToast(
            `${batch.tooLarge.length} 个图片${PICTURE_LIMIT_TEXT}，已作为引用卡片导入：${batch.tooLarge[0]}${more}`,
            6000,
        );
    }
    if (batch.unshown.length > 0) {
        const more = batch.unshown.length > 1 ? "…" : "";
        showToast(
            `${batch.unshown.length} 个图片无法在画布上显示，已作为引用卡片导入：${batch.unshown[0]}${more}`,
            6000,
        );
    }
    if (batch.failed.length > 0) {
        const more = batch.failed.length > 1 ? "…" : "";
        showToast(`${batch.failed.length} 个文件无法导入：${batch.failed[0]}${more}`, 6000);
    }
}

/** What the shell answers for a picture it converted for the board. */
interface ConvertedPicture {
    dataUrl: string;
    mimeType: string;
    name: string;
    convertedFrom: string;
}

/**
 * The picture at `path` (a kind the web view cannot decode) as PNG or JPEG made by the shell; null
 * without the shell or when the shell cannot decode it either.
 */
async function convertedPicture(path: string): Promise<ConvertedPicture | null> {
    if (!path || !bridge.available) {
        return null;
    }
    try {
        const answer = await bridge.invoke<Partial<ConvertedPicture>>("convert_import_picture", { path });
        if (
            typeof answer?.dataUrl === "string" &&
            answer.dataUrl.startsWith("data:image/") &&
            typeof answer.mimeType === "string" &&
            typeof answer.name === "string"
        ) {
            return {
                dataUrl: answer.dataUrl,
                mimeType: answer.mimeType,
                name: answer.name,
                convertedFrom: typeof answer.convertedFrom === "string" ? answer.convertedFrom : "",
            };
        }
    } catch (error) {
        console.warn("convert_import_picture failed", path, error);
    }
    return null;
}

/** What reading one file of a batch gave; where it goes is decided afterwards, in the batch's order. */
type Prepared =
    | {
          kind: "picture";
          asset: AssetRecord;
          size: { width: number; height: number };
          /** The dropped file itself, for a picture read by the page. */
          blob?: Blob;
          /** The shell's staging reference, for a picture it holds (imported by path). */
          ref?: string;
      }
    /** A file card; `unshown` says why a picture is one: it cannot be decoded, or it is past the limits. */
    | { kind: "card"; asset: AssetRecord; unshown: false | "undecodable" | "tooLarge" }
    | { kind: "failed"; name: string }
    | { kind: "skipped" };

/**
 * A picture read and measured, as its asset will hold it: its content inline, or held by the shell
 * under `ref`.
 */
function preparedPicture(
    content: { dataUrl: string; blob?: Blob } | { ref: string },
    size: { width: number; height: number },
    fields: { name: string; mimeType: string; fileSize: number; sourcePath?: string; convertedFrom?: string },
): Prepared {
    const asset: AssetRecord = {
        id: makeId("asset"),
        kind: "image",
        name: fields.name,
        ...("dataUrl" in content ? { dataUrl: content.dataUrl } : {}),
        width: size.width,
        height: size.height,
        mimeType: fields.mimeType,
        fileSize: fields.fileSize,
        ...(fields.sourcePath === undefined ? {} : { sourcePath: fields.sourcePath }),
        ...(fields.convertedFrom === undefined ? {} : { convertedFrom: fields.convertedFrom }),
        createdAt: Date.now(),
    };
    if ("ref" in content) {
        return { kind: "picture", size, asset, ref: content.ref };
    }
    return content.blob
        ? { kind: "picture", size, asset, blob: content.blob }
        : { kind: "picture", size, asset };
}

/** Files read at once: enough to keep the shell and the decoder busy, few enough to hold in memory. */
const PARALLEL_READS = 4;

/**
 * Runs `work` on every item, at most `limit` at a time, and answers the results in the items' order
 * (which decides the grid), whatever order they finish in.
 */
async function inOrder<T, R>(
    items: readonly T[],
    limit: number,
    work: (item: T, index: number) => Promise<R>,
): Promise<R[]> {
    const results = new Array<R>(items.length);
    let next = 0;
    const worker = async (): Promise<void> => {
        while (next < items.length) {
            const index = next;
            next += 1;
            results[index] = await work(items[index]!, index);
        }
    };
    await Promise.all(Array.from({ length: Math.min(limit, items.length) }, worker));
    return results;
}

function cardAsset(
    file: { name: string; type: string; size: number; path: string },
    video: boolean,
): AssetRecord {
    return {
        id: makeId("asset"),
        kind: video ? "video" : "document",
        name: file.name,
        mimeType: file.type || "application/octet-stream",
        fileSize: file.size,
        embedded: false,
        sourcePath: file.path,
        createdAt: Date.now(),
    };
}

/**
 * A picture the shell converted into a kind the board shows, or a card for it (with a notice) when
 * nothing can decode it.
 */
async function prepareConverted(file: {
    name: string;
    type: string;
    size: number;
    path: string;
}): Promise<Prepared> {
    const converted = await convertedPicture(file.path);
    if (converted) {
        try {
            const size = await measurePicture(converted.dataUrl);
            return preparedPicture({ dataUrl: converted.dataUrl }, size, {
                name: converted.name,
                mimeType: converted.mimeType,
                fileSize: file.size,
                sourcePath: file.path,
                convertedFrom: converted.convertedFrom,
            });
        } catch (error) {
            console.warn("a converted picture could not be decoded", file.path, error);
        }
    }
    return { kind: "card", asset: cardAsset(file, false), unshown: "undecodable" };
}

/**
 * A card for a picture whose size (read from its header, or measured) is past the pixel limits, which
 * nothing on the page decodes; null for a picture within them or of unknown size.
 */
function cardPastLimits(
    file: { name: string; type: string; size: number; path: string },
    size: PictureSize | null,
): Prepared | null {
    if (!size || withinPictureLimits(size)) {
        return null;
    }
    return { kind: "card", asset: cardAsset(file, false), unshown: "tooLarge" };
}

/** Puts what was read for file `index` in its grid cell and counts it for the closing notices. */
function place(batch: Batch, index: number, prepared: Prepared): void {
    switch (prepared.kind) {
        case "picture":
            addPicture(batch, index, prepared.asset, prepared.size);
            if (prepared.ref !== undefined) {
                holdInShell(prepared.asset.id, prepared.ref);
            }
            cachePicture(prepared.asset.id, prepared.asset, batch.state, prepared.blob);
            if (prepared.blob && prepared.asset.dataUrl) {
                offerStagedContent(prepared.asset.id, prepared.asset.dataUrl, prepared.blob);
            }
            if ((prepared.asset.fileSize ?? 0) > LARGE_PICTURE_THRESHOLD) {
                batch.large += 1;
                batch.largeBytes += prepared.asset.fileSize ?? 0;
            }
            break;
        case "card":
            addFileCard(batch, index, prepared.asset);
            if (prepared.unshown === "tooLarge") {
                batch.tooLarge.push(prepared.asset.name ?? "");
            } else if (prepared.unshown) {
                batch.unshown.push(prepared.asset.name ?? "");
            }
            break;
        case "failed":
            batch.failed.push(prepared.name);
            break;
        case "skipped":
            break;
    }
}

/** Reads the batch's files, a few at a time, then places them in the batch's order. */
async function readAndPlace<T>(
    batch: Batch,
    items: readonly T[],
    read: (item: T) => Promise<Prepared>,
): Promise<void> {
    let done = 0;
    showProgress(batch, 0);
    const prepared = await inOrder(items, PARALLEL_READS, async (item) => {
        const result = await read(item);
        done += 1;
        showProgress(batch, done);
        return result;
    });
    prepared.forEach((each, index) => place(batch, index, each));
}

async function prepareFile(file: File): Promise<Prepared> {
    const path = importPathOf(file);
    if (!isPictureFile(file)) {
        if (path && bridge.available) {
            bridge.invoke("register_asset_path", { path }).catch((error: unknown) => {
                console.warn("register_asset_path failed", path, error);
            });
        }
        return {
            kind: "card",
            asset: cardAsset({ name: file.name, type: file.type, size: file.size, path }, isVideoFile(file)),
            unshown: false,
        };
    }
    if (needsConversion(file)) {
        return prepareConverted({ name: file.name, type: file.type, size: file.size, path });
    }
    const described = { name: file.name, type: file.type, size: file.size, path };
    try {
        // Read from the header before anything decodes the picture; a kind the header reader does not
        // know is measured first (a picture element reads no more than its header to tell its size).
        const claimed = cardPastLimits(described, await pictureSizeOfBlob(file));
        if (claimed) {
            return claimed;
        }
        const dataUrl = await dataUrlOfBlob(file);
        const size = await measurePicture(dataUrl, file);
        const measured = cardPastLimits(described, size);
        if (measured) {
            return measured;
        }
        const mimeType = file.type || dataUrl.slice(5, dataUrl.indexOf(";"));
        return preparedPicture({ dataUrl, blob: file }, size, {
            name: file.name,
            mimeType,
            fileSize: file.size,
        });
    } catch (error) {
        console.warn("a dropped picture could not be imported", file.name, error);
        return { kind: "failed", name: file.name };
    }
}

/**
 * Imports dropped or pasted files at board point `at` (the point under the middle of the canvas by
 * default): pictures embedded, other files as cards naming them.
 */
export async function importFiles(
    files: readonly File[],
    at: Point = defaultImportPoint(),
    state: EditorState = editor,
): Promise<void> {
    if (files.length === 0) {
        return;
    }
    const oversized = files.filter((file) => isPictureFile(file) && file.size > PICTURE_IMPORT_LIMIT);
    if (oversized.length > 0) {
        showToast(`已跳过 ${oversized.length} 个超过 ${formatBytes(PICTURE_IMPORT_LIMIT)} 的图片。`, 6000);
    }
    const kept = files.filter((file) => !oversized.includes(file));
    if (kept.length === 0) {
        return;
    }
    const pictureBytes = kept.filter((file) => isPictureFile(file)).reduce((sum, file) => sum + file.size, 0);
    if (pictureBytes > BATCH_WARNING_SIZE) {
        showToast(`本次图片约 ${formatBytes(pictureBytes)}，项目会明显变大。建议分批整理。`, 7000);
    }
    const history = historySnapshot(state);
    const batch = startBatch(state, at, kept.length, pictureBytes);
    await readAndPlace(batch, kept, prepareFile);
    const stored = await Promise.allSettled(batch.puts);
    const storeFailures = stored.filter((result) => result.status === "rejected");
    if (storeFailures.length > 0) {
        console.error("storing imported assets failed", storeFailures);
    }
    finishBatch(batch, history);
    if (storeFailures.length > 0) {
        setStatus("失败", "保存资源有失败");
    }
    if (batch.large > 0) {
        const megabytes = (batch.largeBytes / 1_048_576).toFixed(1);
        showToast(`已嵌入 ${batch.large} 个大文件（约 ${megabytes} MB）。情绪板文件会相应变大。`, 6000);
    }
    if (batch.references > 0) {
        showToast(`已导入 ${batch.references} 个文件为引用卡片，不内嵌文件内容。`, 5000);
    }
    failureNotice(batch);
}

/** One described path of a native drop, as the page uses it. */
export interface ImportEntry {
    path: string;
    name: string;
    mimeType: string;
    fileSize: number;
    isImage: boolean;
}

function text(value: unknown): string | null {
    return typeof value === "string" && value !== "" ? value : null;
}

function count(value: unknown): number | null {
    return typeof value === "number" && Number.isFinite(value) ? value : null;
}

/** An element of the shell's description of dropped paths, with the fallbacks for missing fields. */
export function toImportEntry(raw: unknown): ImportEntry {
    const record = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
    const path = text(record.path) ?? "";
    const last = path.split("/").pop() ?? "";
    const fromPath = isBoardFileName(last) ? last.slice(0, -".vistaloom".length) : last;
    const mimeType = text(record.mime_type) ?? text(record.mimeType) ?? "application/octet-stream";
    return {
        path,
        name: text(record.name) ?? (fromPath || "文件"),
        mimeType,
        fileSize: count(record.size) ?? count(record.fileSize) ?? 0,
        isImage: record.is_image === true || mimeType.startsWith("image/"),
    };
}

/** A picture the shell copied into its staging area for the board. */
interface StagedImport {
    ref: string;
    mimeType?: string;
    /** The size it is shown at, where the shell could tell. */
    width?: number;
    height?: number;
}

function toStagedImport(raw: unknown): StagedImport | null {
    const record = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
    const ref = text(record.ref);
    if (ref === null) {
        if (typeof record.error === "string") {
            console.warn("the shell did not stage a dropped picture", record.error);
        }
        return null;
    }
    const width = count(record.width);
    const height = count(record.height);
    return {
        ref,
        ...(text(record.mimeType) === null ? {} : { mimeType: text(record.mimeType)! }),
        ...(width !== null && height !== null && width > 0 && height > 0 ? { width, height } : {}),
    };
}

/** Paths staged by one command: the batch's progress moves between groups, and each task stays short. */
const STAGED_GROUP = 8;

/**
 * Asks the shell to stage the dropped pictures that the board shows as they are, a group at a time;
 * answers, for each such entry, what it staged (null for a picture it did not, which is then read as
 * before). Nothing is staged where the shell has no staging area.
 */
function stagePictures(entries: readonly ImportEntry[]): Map<ImportEntry, Promise<StagedImport | null>> {
    const staged = new Map<ImportEntry, Promise<StagedImport | null>>();
    if (!stagingUrl()) {
        return staged;
    }
    const wanted = entries.filter(
        (entry) =>
            entry.isImage &&
            entry.fileSize <= PICTURE_IMPORT_LIMIT &&
            !needsConversion({ name: entry.name, type: entry.mimeType }),
    );
    let previous: Promise<unknown> = Promise.resolve();
    for (let start = 0; start < wanted.length; start += STAGED_GROUP) {
        const group = wanted.slice(start, start + STAGED_GROUP);
        const answer = previous.then(() =>
            bridge.invoke("stage_import_pictures", { paths: group.map((entry) => entry.path) }),
        );
        previous = answer.catch(() => undefined);
        group.forEach((entry, index) => {
            staged.set(
                entry,
                answer.then(
                    (answers) => (Array.isArray(answers) ? toStagedImport(answers[index]) : null),
                    (error: unknown) => {
                        // An older shell without the command: the pictures are read as before.
                        console.warn("stage_import_pictures failed", error);
                        return null;
                    },
                ),
            );
        });
    }
    return staged;
}

/** A dropped picture the shell staged, measured where the shell could not tell its size. */
async function preparedStaged(entry: ImportEntry, staged: StagedImport): Promise<Prepared> {
    const file = { name: entry.name, type: entry.mimeType, size: entry.fileSize, path: entry.path };
    let size = staged.width && staged.height ? { width: staged.width, height: staged.height } : null;
    // The shell read the size from the header: a picture past the limits is not measured either.
    if (!size) {
        try {
            size = await measurePicture(stagingUrl() + encodeURIComponent(staged.ref));
        } catch (error) {
            console.warn("a staged picture could not be decoded", entry.path, error);
            withdrawStaged(staged.ref);
            return { kind: "failed", name: entry.name };
        }
    }
    const pastLimits = cardPastLimits(file, size);
    if (pastLimits) {
        withdrawStaged(staged.ref);
        return pastLimits;
    }
    return preparedPicture({ ref: staged.ref }, size, {
        name: entry.name,
        mimeType: staged.mimeType ?? entry.mimeType,
        fileSize: entry.fileSize,
        // A picture pasted as data has no file of its own.
        ...(entry.path === "" ? {} : { sourcePath: entry.path }),
    });
}

async function preparePath(entry: ImportEntry, staging?: Promise<StagedImport | null>): Promise<Prepared> {
    const file = { name: entry.name, type: entry.mimeType, size: entry.fileSize, path: entry.path };
    if (!entry.isImage || entry.fileSize > PICTURE_IMPORT_LIMIT) {
        const video = isVideoName(entry.name) || entry.mimeType.startsWith("video/");
        return { kind: "card", asset: cardAsset(file, video), unshown: false };
    }
    if (needsConversion(file)) {
        return prepareConverted(file);
    }
    const staged = staging ? await staging : null;
    if (staged) {
        return preparedStaged(entry, staged);
    }
    try {
        const dataUrl = await bridge.invoke("read_file_data_url", { path: entry.path });
        if (typeof dataUrl !== "string" || dataUrl === "") {
            // Nothing to show: the cell stays empty.
            return { kind: "skipped" };
        }
        const claimed = cardPastLimits(file, await pictureSizeOfBlob(await blobOfDataUrl(dataUrl)));
        if (claimed) {
            return claimed;
        }
        const size = await measurePicture(dataUrl);
        const measured = cardPastLimits(file, size);
        if (measured) {
            return measured;
        }
        return preparedPicture({ dataUrl }, size, {
            name: entry.name,
            mimeType: entry.mimeType,
            fileSize: entry.fileSize,
            sourcePath: entry.path,
        });
    } catch (error) {
        console.warn("a dropped picture could not be imported", entry.path, error);
        return { kind: "failed", name: entry.name };
    }
}

/** Imports paths delivered by the shell's native drop at board point `at`. */
export async function importPaths(
    paths: readonly string[],
    at: Point = defaultImportPoint(),
    state: EditorState = editor,
): Promise<void> {
    if (!bridge.available || paths.length === 0) {
        return;
    }
    let entries: ImportEntry[];
    try {
        const answer = await bridge.invoke("describe_import_paths", { paths });
        entries = Array.isArray(answer) ? answer.map(toImportEntry) : [];
    } catch (error) {
        console.error("describe_import_paths failed", error);
        const names = paths.map((path) => path.split("/").pop() || path);
        showToast(`${names.length} 个文件无法导入：${names[0]}${names.length > 1 ? "…" : ""}`, 6000);
        return;
    }
    if (entries.length === 0) {
        return;
    }
    const pictureBytes = entries
        .filter((entry) => entry.isImage && entry.fileSize <= PICTURE_IMPORT_LIMIT)
        .reduce((sum, entry) => sum + entry.fileSize, 0);
    const history = historySnapshot(state);
    const batch = startBatch(state, at, entries.length, pictureBytes);
    const staging = stagePictures(entries);
    await readAndPlace(batch, entries, (entry) => preparePath(entry, staging.get(entry)));
    // A failing store write is only logged here.
    await Promise.allSettled(batch.puts);
    finishBatch(batch, history);
    if (batch.large > 0) {
        showToast(`已嵌入 ${batch.large} 张大图。`, 5000);
    }
    if (batch.references > 0) {
        showToast(`已导入 ${batch.references} 个文件为引用卡片。`, 5000);
    }
    failureNotice(batch);
}

/** The name a pasted picture takes when the shell gives none. */
export const PASTED_PICTURE_NAME = "剪贴板图片";

/**
 * Imports pictures the shell read from the desktop clipboard and staged, at board point `at`, as one
 * undoable change: the same placing, notices and saving as dropped pictures. `answers` are the shell's
 * records, each a staged picture or `{ error }`.
 */
export async function importStagedPictures(
    answers: readonly unknown[],
    at: Point = defaultImportPoint(),
    state: EditorState = editor,
): Promise<void> {
    if (answers.length === 0) {
        return;
    }
    const items = answers.map((raw) => {
        const record = (typeof raw === "object" && raw !== null ? raw : {}) as Record<string, unknown>;
        const mimeType = text(record.mimeType) ?? "image/png";
        const entry: ImportEntry = {
            path: "",
            name: text(record.name) ?? PASTED_PICTURE_NAME,
            mimeType,
            fileSize: count(record.size) ?? 0,
            isImage: true,
        };
        // The shell's reason goes with the name into the failure notice ("图片超过 128 MB 上限").
        const reason = text(record.error);
        return {
            entry,
            staged: toStagedImport(raw),
            failed: reason ? `${entry.name}（${reason}）` : entry.name,
        };
    });
    const pictureBytes = items.reduce((sum, item) => sum + item.entry.fileSize, 0);
    const history = historySnapshot(state);
    const batch = startBatch(state, at, items.length, pictureBytes);
    await readAndPlace(batch, items, async ({ entry, staged, failed }) =>
        staged ? preparedStaged(entry, staged) : { kind: "failed", name: failed },
    );
    await Promise.allSettled(batch.puts);
    finishBatch(batch, history);
    if (batch.large > 0) {
        showToast(`已嵌入 ${batch.large} 张大图。`, 5000);
    }
    failureNotice(batch);
}
