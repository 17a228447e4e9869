// Painting the side panel's thumbnails off the busy path. A refresh only asks for a paint; the paint
// runs when the page is idle, never while a pointer gesture is under way, only while the panel is
// open, and repaints only the thumbnails whose artboard changed since they were painted.
import { editor } from "../board/state";
import type { EditorState } from "../board/types";
import {
    artboardThumbnailSignature,
    membersByArtboard,
    paintArtboardThumbnail,
} from "../render/artboard_thumbnail";
import { onPictureSettled } from "../render/pictures";

/** The thumbnail's height in the card, in page pixels, when the card is not laid out yet. */
const THUMB_HEIGHT = 120;
/** How long a gesture under way puts painting off before looking again. */
const GESTURE_RETRY_MS = 200;
/** Idle time left below which painting yields until the next idle period. */
const MIN_IDLE_MS = 3;

interface Painted {
    canvas: HTMLCanvasElement;
    signature: string;
}

const painted = new WeakMap<HTMLElement, Painted>();
let scheduled = false;
let paints = 0;
/** Where a pass that ran out of idle time goes on. */
let resumeAt = 0;

/** How many thumbnails have been painted since the page loaded. */
export function thumbnailPaintCount(): number {
    return paints;
}

/** Whether the card shows a painted thumbnail (possibly one a moment out of date). */
export function isThumbnailPainted(card: HTMLElement): boolean {
    return painted.has(card);
}

/** Forgets the card's painting (its artboard is gone). */
export function forgetThumbnail(card: HTMLElement): void {
    painted.delete(card);
}

interface Deadline {
    timeRemaining(): number;
}

function whenIdle(run: (deadline: Deadline) => void): void {
    if (typeof window.requestIdleCallback === "function") {
        window.requestIdleCallback(run, { timeout: 1000 });
    } else {
        setTimeout(() => {
            const start = performance.now();
            run({ timeRemaining: () => Math.max(0, 12 - (performance.now() - start)) });
        }, 50);
    }
}

/** Asks for the out-of-date thumbnails to be painted when the page is next idle. */
export function scheduleThumbnailPaint(state: EditorState = editor): void {
    if (scheduled) {
        return;
    }
    scheduled = true;
    whenIdle((deadline) => {
        scheduled = false;
        paintStaleThumbnails(state, deadline);
    });
}

// A picture that becomes drawable changes the thumbnails that show it.
onPictureSettled(() => scheduleThumbnailPaint());

function panelOpen(): boolean {
    // A pass scheduled while the page was being taken down (a test's page, torn down) finds no document.
    if (typeof document === "undefined") {
        return false;
    }
    return document.getElementById("sidePanel")?.classList.contains("is-open") ?? false;
}

/** The thumbnail's backing size in device pixels: its laid-out size, or its ratio at the usual height. */
function backingSize(thumb: HTMLElement, ratio: number): { width: number; height: number } {
    const scale = Math.max(1, window.devicePixelRatio || 1);
    let width = thumb.clientWidth;
    let height = thumb.clientHeight;
    if (width <= 0 || height <= 0) {
        height = THUMB_HEIGHT;
        width = THUMB_HEIGHT * ratio;
    }
    return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

/**
 * Paints the thumbnails of the panel's cards whose artboard changed since their last painting, while
 * `deadline` leaves time; what is left waits for the next idle period. Answers how many it painted.
 */
export function paintStaleThumbnails(
    state: EditorState = editor,
    deadline: Deadline = { timeRemaining: () => Infinity },
): number {
    if (!panelOpen() || state.view !== "canvas") {
        return 0;
    }
    if (state.dragging || state.marquee) {
        setTimeout(() => scheduleThumbnailPaint(state), GESTURE_RETRY_MS);
        return 0;
    }
    const container = document.getElementById("artboardList");
    if (!container) {
        return 0;
    }
    const members = membersByArtboard(state);
    const byId = new Map(state.artboards.map((artboard) => [artboard.id, artboard]));
    const cards = [...container.querySelectorAll<HTMLElement>(".artboard-card")];
    let count = 0;
    // Each card costs its signature even when it needs no painting; a pass that runs out of idle time
    // goes on from the next card at the next idle period rather than starting over.
    const start = resumeAt < cards.length ? resumeAt : 0;
    resumeAt = 0;
    for (let step = 0; step < cards.length; step += 1) {
        const index = (start + step) % cards.length;
        if (step > 0 && deadline.timeRemaining() < MIN_IDLE_MS) {
            resumeAt = index;
            scheduleThumbnailPaint(state);
            break;
        }
        const card = cards[index]!;
        const artboard = byId.get(card.dataset.artboardId ?? "");
        const thumb = card.querySelector<HTMLElement>(".artboard-thumb");
        if (!artboard || !thumb || !(artboard.width > 0 && artboard.height > 0)) {
            continue;
        }
        const own = members.get(artboard.id) ?? [];
        const signature = artboardThumbnailSignature(artboard, own);
        const size = backingSize(thumb, artboard.width / artboard.height);
        const previous = painted.get(card);
        if (
            previous &&
            previous.signature === signature &&
            previous.canvas.width === size.width &&
            previous.canvas.height === size.height
        ) {
            continue;
        }
        const canvas = previous?.canvas ?? document.createElement("canvas");
        canvas.className = "thumb-paint";
        canvas.width = size.width;
        canvas.height = size.height;
        paintArtboardThumbnail(canvas, artboard, own, state);
        if (!previous) {
            thumb.replaceChildren(canvas);
        }
        painted.set(card, { canvas, signature });
        paints += 1;
        count += 1;
    }
    return count;
}
