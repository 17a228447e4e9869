// Contents a board's file does not hold yet reach the shell ahead of the write, as raw bytes posted to
// the picture server ("staged"), and the write names them instead of carrying them: a base64 data URL
// in the save command crosses the bridge at a few tens of MB/s and is decoded again on the other side.
// A picture is staged as soon as a change brings it onto the board, so that by the time the write is
// due its bytes are usually there already. Without the server (the browser preview, an older shell),
// or when staging fails, writes carry contents inline as before: staging only ever makes a write
// faster, never makes one fail.
import type { AssetRecord, BoardSnapshot, EditorState } from "../board/types";
import { blobOfDataUrl } from "../page/data_url";
import { forgetHeldContentsLater, heldRef, stagingUrl } from "../page/held_contents";
import { withReferencedContent } from "./referenced_content";

/** An asset record as a write sends it: its content inline, or staged under `staged`. */
export type WrittenAssetRecord = AssetRecord & { staged?: string };

interface Staging {
    /** The content the reference stands for: the data URL, or the asset base it was read from. */
    source: string;
    ref: Promise<string | null>;
    /** Writes under way that name it. */
    writes: number;
    /** A write stored it in a file, or failed (perhaps because the shell no longer had it). */
    spent: boolean;
}

const staged = new Map<string, Staging>();

async function post(url: string, content: Blob): Promise<string | null> {
    const response = await fetch(url, {
        method: "POST",
        body: content,
        headers: { "Content-Type": content.type || "application/octet-stream" },
    });
    if (!response.ok) {
        console.warn("staging a content failed", response.status, await response.text());
        return null;
    }
    const answer: unknown = await response.json();
    const ref = (answer as { ref?: unknown } | null)?.ref;
    return typeof ref === "string" && ref !== "" ? ref : null;
}

let reads: Promise<unknown> = Promise.resolve();

/**
 * Runs one content's `read` at a time, each in a task of its own: turning a hundred data URLs into
 * bytes in one go would hold the page's thread for a second.
 */
function queuedRead(read: () => Promise<Blob | null>): Promise<Blob | null> {
    const run = reads.then(() => new Promise<void>((resolve) => setTimeout(resolve, 0))).then(read);
    reads = run.catch(() => undefined);
    return run;
}

/** Posts the content `read` gives to the shell once per id and source; answers its reference. */
function stage(id: string, source: string, read: () => Promise<Blob | null>): Promise<string | null> {
    const known = staged.get(id);
    if (known && known.source === source) {
        return known.ref;
    }
    const url = stagingUrl();
    if (!url) {
        return Promise.resolve(null);
    }
    const ref = queuedRead(read)
        .then((content) => (content ? post(url, content) : null))
        .catch((error: unknown) => {
            console.warn("staging a content failed", id, error);
            return null;
        });
    staged.set(id, { source, ref, writes: 0, spent: false });
    // A failure is not kept: the next write tries again.
    void ref.then((value) => {
        if (value === null && staged.get(id)?.ref === ref) {
            staged.delete(id);
        }
    });
    return ref;
}

/** The content of a board opened by reference, as the shell serves it; null when its file has none. */
async function blobAt(assetBase: string, record: AssetRecord): Promise<Blob | null> {
    const response = await fetch(assetBase + encodeURIComponent(record.id));
    if (response.status === 404) {
        return null;
    }
    if (!response.ok) {
        throw new Error(`无法读取素材「${record.name ?? record.id}」的内容 (${response.status})`);
    }
    return response.blob();
}

/**
 * Starts staging the contents on the board that its file (`held`) does not hold, without waiting:
 * called with every change report.
 */
export function stageNewContents(state: EditorState, held: ReadonlySet<string>): void {
    if (!stagingUrl()) {
        return;
    }
    for (const [id, asset] of state.assets) {
        const { dataUrl } = asset;
        if (!held.has(id) && typeof dataUrl === "string" && dataUrl.startsWith("data:")) {
            void stage(id, dataUrl, () => blobOfDataUrl(dataUrl));
        }
    }
}

/**
 * Starts staging a content just imported from `content` (the dropped file itself), so that its bytes
 * need not be decoded from the data URL again.
 */
export function offerStagedContent(id: string, dataUrl: string, content: Blob): void {
    if (stagingUrl()) {
        void stage(id, dataUrl, () => Promise.resolve(content));
    }
}

/**
 * Lets a staged content go once no write names it any more: after a write that stored it (the file
 * now holds it; a later write elsewhere stages it again) or one that failed (the shell may have lost
 * it). The shell keeps staged contents until told, within a cap.
 */
function retire(id: string, staging: Staging): void {
    if (staging.writes > 0 || !staging.spent) {
        return;
    }
    if (staged.get(id) === staging) {
        staged.delete(id);
    }
    void staging.ref.then((ref) => {
        if (ref) {
            withdrawStaged(ref);
        }
    });
}

/** Withdraws the content staged under `ref` from the shell. */
export function withdrawStaged(ref: string): void {
    const url = stagingUrl();
    if (url) {
        fetch(url + encodeURIComponent(ref), { method: "DELETE" }).catch((error: unknown) => {
            console.warn("letting a staged content go failed", error);
        });
    }
}

/**
 * Lets go of the contents the shell held for a board that is going (pictures imported by path).
 * Answers the step that withdraws them, to run once the board's last writes have ended.
 */
export function releaseHeldContents(): () => void {
    const forget = forgetHeldContentsLater();
    return () => forget().forEach(withdrawStaged);
}

/** A snapshot ready to be written, and what to do once the write has ended. */
export interface WriteContents {
    snapshot: BoardSnapshot;
    /** Called once the write has ended, written or not: the staged contents it named are let go. */
    settle(): void;
}

/**
 * `snapshot` ready for a write to a file that holds the contents of `held`: every other content is
 * named by its staged reference where staging works, or carried inline (fetched from `assetBase` for
 * a board opened by reference) where it does not. The caller settles it when the write has ended.
 */
export async function contentsForWrite(
    snapshot: BoardSnapshot,
    held: ReadonlySet<string>,
    assetBase: string | null,
): Promise<WriteContents> {
    if (!stagingUrl()) {
        return { snapshot: await withReferencedContent(snapshot, held, assetBase), settle: () => {} };
    }
    const refs = new Map<string, string>();
    const used = new Map<string, Staging>();
    const settle = (): void => {
        for (const [id, staging] of used) {
            staging.writes -= 1;
            staging.spent = true;
            retire(id, staging);
        }
        used.clear();
    };
    try {
        await Promise.all(
            Object.entries(snapshot.assets).map(async ([id, record]) => {
                if (held.has(id)) {
                    return;
                }
                const { dataUrl } = record;
                const carriesContent = typeof dataUrl === "string" && dataUrl.startsWith("data:");
                // Held by the shell since its import: named as it is, never withdrawn by a write.
                const shellRef = carriesContent ? undefined : heldRef(id);
                if (shellRef !== undefined) {
                    refs.set(id, shellRef);
                    return;
                }
                let ref: string | null = null;
                if (carriesContent) {
                    ref = await stage(id, dataUrl, () => blobOfDataUrl(dataUrl));
                } else if (assetBase && !dataUrl) {
                    ref = await stage(id, assetBase, () => blobAt(assetBase, record));
                }
                const staging = staged.get(id);
                if (ref && staging && !used.has(id)) {
                    staging.writes += 1;
                    used.set(id, staging);
                    refs.set(id, ref);
                }
            }),
        );
        // fromEntries keeps an id such as "__proto__" an ordinary key.
        const assets = Object.fromEntries(
            Object.entries(snapshot.assets).map(([id, record]): [string, WrittenAssetRecord] => {
                const ref = refs.get(id);
                if (ref === undefined) {
                    return [id, record];
                }
                const written: WrittenAssetRecord = { ...record, staged: ref };
                delete written.dataUrl;
                return [id, written];
            }),
        );
        // What could not be staged goes inline, as without staging.
        const inline = await withReferencedContent(
            { ...snapshot, assets },
            new Set([...held, ...refs.keys()]),
            assetBase,
        );
        return { snapshot: inline, settle };
    } catch (error) {
        settle();
        throw error;
    }
}
