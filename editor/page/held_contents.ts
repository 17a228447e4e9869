// Pictures imported by path are copied by the shell into its staging area and stay there while their
// board is open: the page draws them from the shell's picture server and names them in saves by
// reference, so their bytes never cross the bridge as data URLs. The page keeps only the reference.
import { bridge } from "./bridge";

/** Asset id → the shell's staging reference, for the open board. */
const held = new Map<string, string>();

/** Where the shell serves staged contents, or null where nothing does. */
export function stagingUrl(): string | null {
    const url = bridge.capabilities?.stagingUrl;
    return typeof url === "string" && url !== "" ? url : null;
}

/** Records that the shell holds the content of asset `id` under `ref`. */
export function holdInShell(id: string, ref: string): void {
    held.set(id, ref);
}

/** The reference the shell holds asset `id`'s content under, if it holds it. */
export function heldRef(id: string): string | undefined {
    return held.get(id);
}

/** Where asset `id`'s content is served while the shell holds it; null otherwise. */
export function heldContentUrl(id: string): string | null {
    const ref = held.get(id);
    const url = stagingUrl();
    return ref !== undefined && url ? url + encodeURIComponent(ref) : null;
}

/**
 * For a board that goes: answers the step that forgets the contents held now, once the board's
 * last writes no longer need them, and answers their references for letting them go. Contents held
 * after this call (the next board's) are not touched.
 */
export function forgetHeldContentsLater(): () => string[] {
    const now = [...held];
    return () => now.filter(([id, ref]) => held.get(id) === ref && held.delete(id)).map(([, ref]) => ref);
}
