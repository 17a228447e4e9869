// A board opened by reference keeps its pictures' contents in its file: the shell serves them to the
// page, which holds only what it draws. A write that must carry a content the target file does not
// hold (a save under a new name, or the write after a failed one) fetches it from the shell first.
import { isRecord } from "../board/records";
import type { AssetRecord, BoardSnapshot } from "../board/types";
import { dataUrlOfBlob } from "../page/data_url";
import { isPictureAsset } from "../render/pictures";

/**
 * The content of asset `id` served at `assetBase`, as a data URL of its media type; null when the
 * board's file holds no content for it (a file card that only names its file). A content the file
 * holds but that cannot be read is an error: a write must not go on without it.
 */
export async function fetchAssetContent(assetBase: string, record: AssetRecord): Promise<string | null> {
    const response = await fetch(assetBase + encodeURIComponent(record.id));
    if (response.status === 404) {
        return null;
    }
    if (!response.ok) {
        throw new Error(`无法读取素材「${record.name ?? record.id}」的内容 (${response.status})`);
    }
    const blob = await response.blob();
    const typed =
        record.mimeType && blob.type !== record.mimeType ? new Blob([blob], { type: record.mimeType }) : blob;
    return dataUrlOfBlob(typed);
}

/**
 * `snapshot` with the content of every asset that lacks one and that the target file does not hold
 * (`held`), fetched from `assetBase`. Without a base, or with nothing missing, the snapshot itself.
 */
export async function withReferencedContent(
    snapshot: BoardSnapshot,
    held: ReadonlySet<string>,
    assetBase: string | null,
): Promise<BoardSnapshot> {
    if (!assetBase) {
        return snapshot;
    }
    const missing = Object.entries(snapshot.assets).filter(
        ([id, record]) => !held.has(id) && (typeof record.dataUrl !== "string" || record.dataUrl === ""),
    );
    if (missing.length === 0) {
        return snapshot;
    }
    const fetched = new Map<string, string>();
    for (const [id, record] of missing) {
        const content = await fetchAssetContent(assetBase, record);
        if (content !== null) {
            fetched.set(id, content);
        }
    }
    // fromEntries keeps an id such as "__proto__" an ordinary key.
    const assets = Object.fromEntries(
        Object.entries(snapshot.assets).map(([id, record]) => {
            const dataUrl = fetched.get(id);
            return [id, dataUrl === undefined ? record : { ...record, dataUrl }];
        }),
    );
    return { ...snapshot, assets };
}

/**
 * The contents of the files behind a board's file cards, fetched from `assetBase` as the board opens:
 * the page acts on them directly, while pictures' contents stay with the shell. A card whose file the
 * board does not hold, or whose content cannot be read, is left without content; the board opens all
 * the same.
 */
export async function fetchFileCardContents(
    snapshot: unknown,
    assetBase: string,
): Promise<Map<string, string>> {
    const fetched = new Map<string, string>();
    const records = isRecord(snapshot) && isRecord(snapshot.assets) ? Object.values(snapshot.assets) : [];
    for (const record of records) {
        const asset = record as AssetRecord;
        if (!isRecord(record) || isPictureAsset(asset) || typeof asset.id !== "string" || asset.dataUrl) {
            continue;
        }
        try {
            const content = await fetchAssetContent(assetBase, asset);
            if (content !== null) {
                fetched.set(asset.id, content);
            }
        } catch (error) {
            console.warn("the content of a file card was not fetched", asset.id, error);
        }
    }
    return fetched;
}
