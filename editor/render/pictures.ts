// The picture store: every picture of the board decoded at the level of detail the screen needs. Each
// picture gets a small level (longest side at most SMALL_LEVEL pixels) as soon as the board is shown;
// its full-resolution decode is made only while some painter draws it larger than the small level,
// and full decodes are dropped, least recently drawn first, beyond a memory budget. Painters never
// wait: they draw the best level there is and ask for a better one.
//
// A picture's bytes come from its data URL, or from the shell's picture server — for a board opened by
// reference, and for pictures imported by path, which the shell holds staged — which can also hand
// over the small level ready made. A JPEG the server holds comes
// first as a tiny level (FIRST_LEVEL), which it makes from a fraction of the file's coefficients: a
// board of hundreds of photos is on screen at once, and pictures shown larger get the small level next.
//
// Nothing is decoded whose header claims a size past the pixel limits (picture_header.ts), and a level
// the shell refuses for that reason is not followed by a decode of the original: such a picture is
// drawn as a broken one, and a toast says why.
import { editor } from "../board/state";
import { blobOfDataUrl } from "../page/data_url";
import { heldContentUrl } from "../page/held_contents";
import { showToast } from "../page/toast";
import type { AssetRecord, EditorState } from "../board/types";
import { PictureTooLarge, refusePictureBomb } from "./picture_header";

/** Longest side, in pixels, of the level every picture has. */
export const SMALL_LEVEL = 512;
/** Longest side of the first level of a JPEG served by the shell. */
export const FIRST_LEVEL = 128;
/** Memory the full-resolution decodes may take together (4 bytes per pixel). */
export const FULL_DECODE_BUDGET = 512 * 1024 * 1024;
/** Pictures asked for at the same time: enough to keep the picture server's threads busy while the page decodes. */
const PARALLEL_LOADS = 6;

export type Picture = ImageBitmap | HTMLImageElement;

type Source =
    | {
          kind: "data";
          dataUrl: string;
          /** The same bytes, where the page has them (an import). */ blob?: Blob;
      }
    | { kind: "server"; url: string; /** The level asked for first. */ firstLevel: number };

interface Entry {
    id: string;
    source: Source;
    small: Picture | null;
    full: Picture | null;
    /** The small level is being made, is there, or could not be made (the picture is broken). */
    state: "waiting" | "loading" | "ready" | "failed";
    fullState: "none" | "wanted" | "loading" | "ready" | "failed";
    /** The picture's own size, once known (0 until a decode of the original told it). */
    width: number;
    height: number;
    /** The small level's longest side. */
    smallSide: number;
    /** The longest side asked for the small level there is: a level as long is cut down from more. */
    level: number;
    /** The small level once the first one is there (see FIRST_LEVEL): asked for, on its way, or done. */
    levelState: "none" | "wanted" | "loading" | "done";
    /** The frame that last drew the full decode. */
    lastDrawn: number;
    /** How many holders keep the full decode from being dropped (see holdFullPicture). */
    pins: number;
    settled: Promise<void>;
    settle: () => void;
}

type SettledListener = (loaded: boolean) => void;

const entries = new Map<string, Entry>();
const settledListeners = new Set<SettledListener>();
let frame = 0;
/** Changes whenever what some picture would be drawn with changes. */
let version = 0;
let running = 0;
let fullBytes = 0;

/**
 * Calls `listener` whenever a picture's small level is there (`loaded` true) or could not be made,
 * and whenever a full decode arrives: the canvas view redraws then, and a board with a file is saved
 * again with its thumbnail.
 */
export function onPictureSettled(listener: SettledListener): () => void {
    settledListeners.add(listener);
    return () => settledListeners.delete(listener);
}

/** Changes whenever a picture gets, changes or loses a level: a painted board showing it is out of date. */
export function picturesVersion(): number {
    return version;
}

/** Which picture each of the latest version changes was for, oldest first. */
const changes: Array<{ version: number; id: string }> = [];
/** Changes remembered: a board painted longer ago than this is painted anew whatever changed. */
const CHANGE_LOG = 1024;

function changed(id: string): void {
    version += 1;
    changes.push({ version, id });
    if (changes.length > CHANGE_LOG) {
        changes.shift();
    }
}

/**
 * The pictures that got, changed or lost a level since `since` (a picturesVersion), so that a painted
 * board repaints only the nodes showing them; null when that is no longer known.
 */
export function picturesChangedSince(since: number): ReadonlySet<string> | null {
    const ids = new Set<string>();
    if (since === version) {
        return ids;
    }
    if (since > version || changes.length === 0 || changes[0]!.version > since + 1) {
        return null;
    }
    for (const change of changes) {
        if (change.version > since) {
            ids.add(change.id);
        }
    }
    return ids;
}

function notify(entry: Entry, loaded: boolean): void {
    changed(entry.id);
    for (const listener of settledListeners) {
        listener(loaded);
    }
}

/** True for assets drawn as pictures: kind "image", or no kind and an image media type. */
export function isPictureAsset(asset: AssetRecord | undefined): boolean {
    if (!asset) {
        return false;
    }
    if (asset.kind !== undefined && asset.kind !== null) {
        return asset.kind === "image";
    }
    return typeof asset.mimeType === "string" && asset.mimeType.startsWith("image/");
}

function sourceOf(id: string, asset: AssetRecord, state: EditorState): Source | null {
    if (typeof asset.dataUrl === "string" && asset.dataUrl !== "") {
        return { kind: "data", dataUrl: asset.dataUrl };
    }
    const url = heldContentUrl(id) ?? (state.assetBase ? state.assetBase + encodeURIComponent(id) : null);
    if (url) {
        // Only a JPEG's tiny level is cheap to make; other kinds are decoded whole for any level.
        const firstLevel = asset.mimeType === "image/jpeg" ? FIRST_LEVEL : SMALL_LEVEL;
        return { kind: "server", url, firstLevel };
    }
    return null;
}

function sameSource(a: Source, b: Source): boolean {
    return a.kind === "data"
        ? b.kind === "data" && a.dataUrl === b.dataUrl
        : b.kind === "server" && a.url === b.url;
}

function newEntry(id: string, source: Source): Entry {
    let settle!: () => void;
    const settled = new Promise<void>((resolve) => {
        settle = resolve;
    });
    return {
        id,
        source,
        small: null,
        full: null,
        state: "waiting",
        fullState: "none",
        width: 0,
        height: 0,
        smallSide: 0,
        level: source.kind === "server" ? source.firstLevel : SMALL_LEVEL,
        levelState: source.kind === "server" && source.firstLevel < SMALL_LEVEL ? "none" : "done",
        lastDrawn: -1,
        pins: 0,
        settled,
        settle,
    };
}

function release(entry: Entry): void {
    dropFull(entry);
    if (entry.small && "close" in entry.small) {
        entry.small.close();
    }
    entry.small = null;
}

function dropFull(entry: Entry): void {
    changed(entry.id);
    if (entry.full && entry.full !== entry.small) {
        fullBytes -= entry.width * entry.height * 4;
        // A held decode is still being painted from: it is let go, not closed.
        if ("close" in entry.full && entry.pins === 0) {
            entry.full.close();
        }
    }
    entry.full = null;
    entry.fullState = "none";
}

/**
 * Makes the store hold the pictures of `state`'s board: pictures whose content is unchanged keep
 * their levels, others are dropped, and new ones start loading (those nearest the start of the
 * node list first).
 */
export function rebuildPictureCache(state: EditorState = editor): void {
    const wanted = new Map<string, Source>();
    for (const [id, asset] of state.assets) {
        if (!isPictureAsset(asset)) {
            continue;
        }
        const source = sourceOf(id, asset, state);
        if (source) {
            wanted.set(id, source);
        }
    }
    for (const [id, entry] of entries) {
        const source = wanted.get(id);
        if (!source || !sameSource(source, entry.source)) {
            release(entry);
            entry.settle();
            entries.delete(id);
        }
    }
    for (const [id, source] of wanted) {
        if (!entries.has(id)) {
            entries.set(id, newEntry(id, source));
        }
    }
    pump();
}

export function clearPictureCache(): void {
    for (const entry of entries.values()) {
        release(entry);
        entry.settle();
    }
    entries.clear();
}

/**
 * Adds one picture (a new import) without touching the others; `blob`, the same bytes as its data
 * URL, spares decoding the URL.
 */
export function cachePicture(id: string, asset: AssetRecord, state: EditorState = editor, blob?: Blob): void {
    const source = sourceOf(id, asset, state);
    if (!source) {
        return;
    }
    const existing = entries.get(id);
    if (existing) {
        release(existing);
        existing.settle();
    }
    entries.set(id, newEntry(id, source.kind === "data" && blob ? { ...source, blob } : source));
    pump();
}

/** Starts the next loads: small levels first (in board order), then the full decodes painters asked for. */
function pump(): void {
    while (running < PARALLEL_LOADS) {
        const next = nextWork();
        if (!next) {
            return;
        }
        running += 1;
        const work =
            next.kind === "small"
                ? loadSmall(next.entry)
                : next.kind === "level"
                  ? loadLevel(next.entry)
                  : loadFull(next.entry);
        void work.finally(() => {
            running -= 1;
            pump();
        });
    }
}

function nextWork(): { kind: "small" | "level" | "full"; entry: Entry } | null {
    for (const entry of entries.values()) {
        if (entry.state === "waiting") {
            entry.state = "loading";
            return { kind: "small", entry };
        }
    }
    let level: Entry | null = null;
    for (const entry of entries.values()) {
        if (entry.levelState === "wanted" && (!level || entry.lastDrawn > level.lastDrawn)) {
            level = entry;
        }
    }
    if (level) {
        level.levelState = "loading";
        return { kind: "level", entry: level };
    }
    let best: Entry | null = null;
    for (const entry of entries.values()) {
        if (entry.fullState === "wanted" && (!best || entry.lastDrawn > best.lastDrawn)) {
            best = entry;
        }
    }
    if (best) {
        // Without room in the budget, even after dropping what this frame did not draw, the small
        // levels have to do. (A picture never decoded in full yet counts as nothing until it is.)
        const size = best.width * best.height * 4;
        evictBeyondBudget(size);
        if (fullBytes > 0 && fullBytes + size > FULL_DECODE_BUDGET) {
            return null;
        }
        best.fullState = "loading";
        return { kind: "full", entry: best };
    }
    return null;
}

function current(entry: Entry): boolean {
    return entries.get(entry.id) === entry;
}

async function blobOf(source: Source, level?: number): Promise<Blob> {
    if (source.kind === "data" && source.blob) {
        return source.blob;
    }
    if (source.kind === "data") {
        return blobOfDataUrl(source.dataUrl);
    }
    const url = level ? `${source.url}?level=${level}` : source.url;
    const response = await fetch(url);
    if (response.status === 422) {
        // The shell read from the header that the picture is past the limits.
        throw new PictureTooLarge(await response.text());
    }
    if (!response.ok) {
        throw new Error(`picture answered ${response.status}`);
    }
    return response.blob();
}

/**
 * Decodes `blob` to a bitmap; a picture the bitmap decoder refuses (an SVG, for one) goes through a
 * picture element instead, as the page always could.
 */
async function decode(blob: Blob, source: Source): Promise<Picture> {
    await refusePictureBomb(blob);
    try {
        return await createImageBitmap(blob);
    } catch {
        const element = new Image();
        element.decoding = "async";
        element.src = source.kind === "data" ? source.dataUrl : URL.createObjectURL(blob);
        try {
            await element.decode();
        } finally {
            if (source.kind === "server") {
                URL.revokeObjectURL(element.src);
            }
        }
        if (element.naturalWidth === 0) {
            throw new Error("the picture has no size");
        }
        return element;
    }
}

function sizeOf(picture: Picture): { width: number; height: number } {
    return "naturalWidth" in picture
        ? { width: picture.naturalWidth, height: picture.naturalHeight }
        : { width: picture.width, height: picture.height };
}

/** `picture` scaled so that its longest side is at most `level`; the picture itself when it fits. */
async function reduced(picture: Picture, level: number): Promise<Picture> {
    const { width, height } = sizeOf(picture);
    const scale = level / Math.max(width, height);
    if (scale >= 1) {
        return picture;
    }
    return createImageBitmap(picture, {
        resizeWidth: Math.max(1, Math.round(width * scale)),
        resizeHeight: Math.max(1, Math.round(height * scale)),
        resizeQuality: "high",
    });
}

async function loadSmall(entry: Entry): Promise<void> {
    try {
        let small: Picture;
        let full: Picture | null = null;
        if (entry.source.kind === "server") {
            try {
                small = await decode(await blobOf(entry.source, entry.level), entry.source);
            } catch (error) {
                if (error instanceof PictureTooLarge) {
                    throw error;
                }
                // The shell could not make the level (a format it does not decode): the page decodes
                // the original itself.
                full = await decode(await blobOf(entry.source), entry.source);
                small = await reduced(full, SMALL_LEVEL);
                entry.level = SMALL_LEVEL;
                entry.levelState = "done";
            }
        } else {
            full = await decode(await blobOf(entry.source), entry.source);
            small = await reduced(full, SMALL_LEVEL);
        }
        if (!current(entry)) {
            closeUnused(small, full);
            return;
        }
        entry.small = small;
        entry.smallSide = Math.max(sizeOf(small).width, sizeOf(small).height);
        entry.state = "ready";
        if (full) {
            const size = sizeOf(full);
            entry.width = size.width;
            entry.height = size.height;
            if (full !== small) {
                keepFull(entry, full);
            }
        } else if (entry.smallSide < entry.level) {
            // The shell never enlarges: a level short of the limit is the picture at its own size.
            entry.width = sizeOf(small).width;
            entry.height = sizeOf(small).height;
            entry.levelState = "done";
        }
        notify(entry, true);
    } catch (error) {
        if (current(entry)) {
            entry.state = "failed";
            console.warn("a picture could not be decoded", entry.id, error);
            if (error instanceof PictureTooLarge) {
                showToast(`图片无法显示：${error.message}`, 6000);
            }
            notify(entry, false);
        }
    } finally {
        entry.settle();
    }
}

function closeUnused(...pictures: Array<Picture | null>): void {
    for (const picture of new Set(pictures)) {
        if (picture && "close" in picture) {
            picture.close();
        }
    }
}

/** Replaces a picture's first level by the small level. */
async function loadLevel(entry: Entry): Promise<void> {
    try {
        const small = await decode(await blobOf(entry.source, SMALL_LEVEL), entry.source);
        if (!current(entry) || entry.levelState !== "loading") {
            closeUnused(small);
            return;
        }
        if (entry.small && entry.small !== entry.full) {
            closeUnused(entry.small);
        }
        entry.small = small;
        entry.smallSide = Math.max(sizeOf(small).width, sizeOf(small).height);
        entry.level = SMALL_LEVEL;
        entry.levelState = "done";
        if (entry.smallSide < SMALL_LEVEL) {
            entry.width = sizeOf(small).width;
            entry.height = sizeOf(small).height;
        }
        notify(entry, true);
    } catch (error) {
        if (current(entry)) {
            // The full decode is the way left.
            entry.levelState = "done";
            console.warn("a picture's small level could not be decoded", entry.id, error);
        }
    }
}

async function loadFull(entry: Entry): Promise<void> {
    try {
        const full = await decode(await blobOf(entry.source), entry.source);
        if (!current(entry) || entry.fullState !== "loading") {
            closeUnused(full);
            return;
        }
        const size = sizeOf(full);
        entry.width = size.width;
        entry.height = size.height;
        keepFull(entry, full);
        notify(entry, true);
    } catch (error) {
        if (current(entry)) {
            entry.fullState = "failed";
            console.warn("a picture's full resolution could not be decoded", entry.id, error);
        }
    }
}

function keepFull(entry: Entry, full: Picture): void {
    entry.full = full;
    entry.fullState = "ready";
    fullBytes += entry.width * entry.height * 4;
    entry.lastDrawn = Math.max(entry.lastDrawn, frame);
    evictBeyondBudget();
}

/**
 * Drops full decodes, least recently drawn first, until the budget holds `room` more bytes; this
 * frame's stay.
 */
function evictBeyondBudget(room = 0): void {
    if (fullBytes + room <= FULL_DECODE_BUDGET) {
        return;
    }
    const held = [...entries.values()]
        .filter(
            (entry) =>
                entry.full && entry.full !== entry.small && entry.lastDrawn < frame && entry.pins === 0,
        )
        .sort((a, b) => a.lastDrawn - b.lastDrawn);
    for (const entry of held) {
        if (fullBytes + room <= FULL_DECODE_BUDGET) {
            return;
        }
        dropFull(entry);
    }
}

/** Lets every full decode that nothing holds go, as the budget would when short of room. */
export function dropFullDecodes(): void {
    for (const entry of entries.values()) {
        if (entry.pins === 0) {
            dropFull(entry);
        }
    }
}

/** Marks the start of a frame: full decodes drawn from now on count as in use. */
export function beginPictureFrame(): void {
    frame += 1;
    // Decodes the last frame asked for may now fit in the budget.
    pump();
}

/**
 * What a painter draws for the picture asset `id` shown `pixels` device pixels along its longest
 * side: the full decode when the small level would be enlarged and the full decode is there, else
 * the small level (asking for the full decode when it would help); undefined while nothing is
 * decoded yet, and "failed" for a picture that cannot be decoded.
 */
export function pictureToDraw(id: string | undefined, pixels: number): Picture | "failed" | undefined {
    const entry = id === undefined ? undefined : entries.get(id);
    if (!entry) {
        return undefined;
    }
    if (entry.state === "failed") {
        return "failed";
    }
    const { smallSide } = entry;
    const larger =
        entry.width > 0 ? Math.max(entry.width, entry.height) > smallSide : smallSide >= entry.level;
    const needsMore = entry.state === "ready" && pixels > smallSide && larger;
    if (needsMore && entry.levelState !== "done") {
        // The small level first; the full decode only if that is still not enough.
        entry.lastDrawn = frame;
        if (entry.levelState === "none") {
            entry.levelState = "wanted";
            queueMicrotask(pump);
        }
        return entry.small ?? undefined;
    }
    if (needsMore) {
        if (entry.full) {
            entry.lastDrawn = frame;
            return entry.full;
        }
        if (entry.fullState === "none") {
            entry.fullState = "wanted";
            entry.lastDrawn = frame;
            queueMicrotask(pump);
        } else if (entry.fullState === "wanted") {
            entry.lastDrawn = frame;
        }
    }
    return entry.small ?? undefined;
}

/** True when the picture has some level to draw. */
export function isPictureReady(id: string | undefined): boolean {
    const entry = id === undefined ? undefined : entries.get(id);
    return entry?.state === "ready";
}

/** Completes when the picture's small level is there or could not be made, or after `timeout` ms. */
export function waitForPicture(id: string, timeout: number): Promise<void> {
    const entry = entries.get(id);
    if (!entry) {
        return Promise.resolve();
    }
    let timer: ReturnType<typeof setTimeout> | undefined;
    return Promise.race([
        entry.settled,
        new Promise<void>((resolve) => {
            timer = setTimeout(resolve, timeout);
        }),
    ]).finally(() => clearTimeout(timer));
}

/** Completes when every picture's small level is there or could not be made. */
export function waitForAllPictures(): Promise<void> {
    return Promise.all([...entries.values()].map((entry) => entry.settled)).then(() => undefined);
}

/**
 * The full-resolution decode of a picture, for output that needs every pixel (exports); it is kept
 * within the budget like the screen's, so it may be closed once other pictures are decoded: draw it
 * before awaiting anything else. Null for a picture that cannot be decoded.
 */
export async function fullPicture(id: string): Promise<Picture | null> {
    const entry = entries.get(id);
    if (!entry) {
        return null;
    }
    await entry.settled;
    if (entry.state !== "ready") {
        return null;
    }
    if (entry.full) {
        entry.lastDrawn = frame;
        return entry.full;
    }
    if (entry.small && entry.width > 0 && Math.max(entry.width, entry.height) <= entry.smallSide) {
        return entry.small;
    }
    const full = await decode(await blobOf(entry.source), entry.source);
    if (current(entry) && !entry.full) {
        const size = sizeOf(full);
        entry.width = size.width;
        entry.height = size.height;
        keepFull(entry, full);
        return full;
    }
    return entry.full ?? full;
}

/**
 * The full-resolution decode of a picture, kept from being dropped until `release` is called, for
 * output painted across awaits (exports). The picture is null when it cannot be decoded; releasing
 * lets the budget drop it again.
 */
export async function holdFullPicture(id: string): Promise<{ picture: Picture | null; release: () => void }> {
    const entry = entries.get(id);
    if (!entry) {
        return { picture: null, release: () => {} };
    }
    entry.pins += 1;
    let released = false;
    const release = (): void => {
        if (released) {
            return;
        }
        released = true;
        entry.pins -= 1;
        evictBeyondBudget();
    };
    try {
        return { picture: await fullPicture(id), release };
    } catch (error) {
        release();
        throw error;
    }
}

/** How many of the board's pictures have their small level settled, of how many. */
export function pictureProgress(): { settled: number; total: number } {
    let settled = 0;
    for (const entry of entries.values()) {
        if (entry.state === "ready" || entry.state === "failed") {
            settled += 1;
        }
    }
    return { settled, total: entries.size };
}

/** Memory held by full-resolution decodes, in bytes. */
export function fullDecodeBytes(): number {
    return fullBytes;
}
