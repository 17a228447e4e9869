// The picture cache: asset id → picture element decoding that asset's data URL. Pictures are
// decoded once here and drawn from here by every painter; the painters never start a load.
import { editor } from "../board/state";
import type { AssetRecord, EditorState } from "../board/types";

const cache = new Map<string, HTMLImageElement>();
type SettledListener = (loaded: boolean) => void;

const settledListeners = new Set<SettledListener>();

/**
 * Calls `listener` whenever a cached picture finishes loading (`loaded` true) or fails: the canvas
 * view redraws then, and a board with a file is saved again with its thumbnail.
 */
export function onPictureSettled(listener: SettledListener): () => void {
    settledListeners.add(listener);
    return () => settledListeners.delete(listener);
}

function pictureSettled(loaded: boolean): void {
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

/** Starts decoding a picture and keeps it under the asset id, replacing any earlier entry. */
export function cachePicture(id: string, dataUrl: string): HTMLImageElement {
    const picture = new Image();
    picture.decoding = "async";
    picture.addEventListener("load", () => pictureSettled(true), { once: true });
    picture.addEventListener("error", () => pictureSettled(false), { once: true });
    picture.src = dataUrl;
    cache.set(id, picture);
    return picture;
}

/** The cached picture of an asset, if any; never starts a load. */
export function cachedPicture(id: string | undefined): HTMLImageElement | undefined {
    return id === undefined ? undefined : cache.get(id);
}

/** The cached picture of an asset, else a new cache entry when the asset has content. */
export function pictureFor(
    id: string | undefined,
    state: EditorState = editor,
): HTMLImageElement | undefined {
    if (id === undefined) {
        return undefined;
    }
    const cached = cache.get(id);
    if (cached) {
        return cached;
    }
    const asset = state.assets.get(id);
    return isPictureAsset(asset) && asset?.dataUrl ? cachePicture(id, asset.dataUrl) : undefined;
}

/** True when the picture has loaded and decoded to a real size. */
export function isPictureReady(picture: HTMLImageElement | undefined): picture is HTMLImageElement {
    return picture !== undefined && picture.complete && picture.naturalWidth > 0;
}

/** Empties the cache and starts decoding every picture asset of the board that has content. */
export function rebuildPictureCache(state: EditorState = editor): void {
    cache.clear();
    for (const [id, asset] of state.assets) {
        if (isPictureAsset(asset) && asset.dataUrl) {
            cachePicture(id, asset.dataUrl);
        }
    }
}

export function clearPictureCache(): void {
    cache.clear();
}

function settled(picture: HTMLImageElement): Promise<void> {
    if (picture.complete) {
        return Promise.resolve();
    }
    return new Promise((resolve) => {
        picture.addEventListener("load", () => resolve(), { once: true });
        picture.addEventListener("error", () => resolve(), { once: true });
    });
}

/** Completes when the picture has loaded or failed, or after `timeout` milliseconds. */
export function waitForPicture(picture: HTMLImageElement, timeout: number): Promise<void> {
    let timer: ReturnType<typeof setTimeout> | undefined;
    return Promise.race([
        settled(picture),
        new Promise<void>((resolve) => {
            timer = setTimeout(resolve, timeout);
        }),
    ]).finally(() => clearTimeout(timer));
}

/** Completes when every cached picture has loaded or failed. */
export function waitForAllPictures(): Promise<void> {
    return Promise.all([...cache.values()].map(settled)).then(() => undefined);
}
