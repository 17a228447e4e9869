export type BootState = "booting" | "ready" | "failed";

/**
 * What the page exposes about its start-up on `window.vistaloomBoot`: end-to-end tests wait on
 * `state`, and `openRequests` lists the board paths the page was asked to open, in order.
 */
export interface BootRecord {
    state: BootState;
    openRequests: string[];
}

declare global {
    interface Window {
        vistaloomBoot?: BootRecord;
    }
}

/** The page's boot record, created on first use so an early open request is never lost. */
export function bootRecord(): BootRecord {
    window.vistaloomBoot ??= { state: "booting", openRequests: [] };
    return window.vistaloomBoot;
}
