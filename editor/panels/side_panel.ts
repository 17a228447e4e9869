// The artboards side panel: one card per artboard in display order (thumbnail, number, name, member
// count, lock, and the background row of the selected one), the lock-all buttons, reordering by
// dragging cards, the panel toggle, and the arrange button under it. Cards are kept from one refresh
// to the next and only what changed is written, so a refresh on a board of many artboards stays
// cheap; thumbnails are painted apart, when the page is idle (artboard_thumbnails.ts).
import { arrangeColumns } from "../artboards/layout";
import {
    arrangeArtboards,
    moveArtboardCard,
    setAllArtboardsLocked,
    setArtboardBackground,
    setArtboardName,
    toggleArtboardLock,
} from "../artboards/operations";
import { artboardFill } from "../board/geometry";
import { sortedArtboards } from "../board/order";
import { BACKGROUND_PRESETS, UNTITLED_ARTBOARD } from "../board/presets";
import { editor, findArtboard } from "../board/state";
import type { Artboard, BoardNode, EditorState } from "../board/types";
import { selectArtboard } from "../input/selection";
import { fitAll, fitRect } from "../input/view";
import { startInlineRename } from "../page/rename";
import { forgetThumbnail, isThumbnailPainted, scheduleThumbnailPaint } from "./artboard_thumbnails";
import { thumbBlocks } from "./thumb_blocks";

const cards = new Map<string, HTMLElement>();
/** What each card shows now, so that a refresh writes only what changed. */
const shown = new WeakMap<HTMLElement, Record<string, string>>();
/** The rename under way: which artboard, and its field. */
let renaming: { id: string; field: HTMLInputElement } | null = null;

/** The artboard being renamed; a field that left the page (its card went) ends nothing more. */
function renamingId(): string | null {
    return renaming?.field.isConnected ? renaming.id : null;
}

function list(): HTMLElement | null {
    return document.getElementById("artboardList");
}

/** Whether the side panel is open. */
export function isSidePanelOpen(): boolean {
    return document.getElementById("sidePanel")?.classList.contains("is-open") ?? false;
}

/** Opens (true) or closes (false) the side panel; with no argument it toggles. */
export function toggleSidePanel(open?: boolean): void {
    const panel = document.getElementById("sidePanel");
    if (!panel) {
        return;
    }
    const next = open ?? !panel.classList.contains("is-open");
    panel.classList.toggle("is-open", next);
    document.getElementById("sidePanelToggle")?.classList.toggle("is-open", next);
    document.body.classList.toggle("side-panel-open", next);
    if (next) {
        renderArtboardList();
    }
}

export function closeSidePanel(): void {
    toggleSidePanel(false);
}

/** The arrange button shows with two or more artboards. */
export function updateArrangeButton(state: EditorState = editor): void {
    const button = document.getElementById("arrangeFab");
    if (button) {
        button.hidden = state.artboards.length < 2;
    }
}

/** "整理画板": a grid of about as many columns as rows, then a view of everything. */
export function arrangeAllArtboards(state: EditorState = editor): void {
    if (state.artboards.length === 0) {
        return;
    }
    arrangeArtboards(arrangeColumns(state.artboards.length), state);
    fitAll(state);
}

function setText(element: Element | null | undefined, text: string): void {
    if (element && element.textContent !== text) {
        element.textContent = text;
    }
}

/** Whether `value` differs from what the card shows under `key`; it is noted as shown now. */
function changed(card: HTMLElement, key: string, value: string): boolean {
    let values = shown.get(card);
    if (!values) {
        values = {};
        shown.set(card, values);
    }
    if (values[key] === value) {
        return false;
    }
    values[key] = value;
    return true;
}

function padded(number: number): string {
    return String(number).padStart(2, "0");
}

function buildCard(id: string): HTMLElement {
    const card = document.createElement("div");
    card.className = "artboard-card";
    card.draggable = true;
    card.dataset.artboardId = id;

    const thumb = document.createElement("div");
    thumb.className = "artboard-thumb";

    const footer = document.createElement("div");
    footer.className = "artboard-card-footer";
    const index = document.createElement("span");
    index.className = "artboard-index";
    const name = document.createElement("span");
    name.className = "artboard-name";
    name.title = "双击修改画板名称";
    const count = document.createElement("span");
    count.className = "artboard-count";
    const lock = document.createElement("button");
    lock.type = "button";
    lock.className = "artboard-lock";
    footer.append(index, name, count, lock);

    const backgrounds = document.createElement("div");
    backgrounds.className = "artboard-bg-presets";
    backgrounds.setAttribute("role", "group");
    backgrounds.setAttribute("aria-label", "画板背景");
    for (const preset of BACKGROUND_PRESETS) {
        const button = document.createElement("button");
        button.type = "button";
        button.className = "artboard-bg-button";
        button.draggable = false;
        button.dataset.bgPreset = preset.key;
        button.title = preset.label;
        button.textContent = preset.label;
        backgrounds.append(button);
    }
    card.append(thumb, footer, backgrounds);
    return card;
}

function updateCard(
    card: HTMLElement,
    artboard: Artboard,
    members: readonly BoardNode[],
    state: EditorState,
    panelOpen: boolean,
): void {
    const active = state.selectedArtboardId === artboard.id;
    const locked = Boolean(artboard.locked);
    if (changed(card, "state", `${active}:${locked}`)) {
        card.classList.toggle("is-active", active);
        card.classList.toggle("is-locked", locked);
        const lock = card.querySelector<HTMLElement>(".artboard-lock")!;
        lock.classList.toggle("is-locked", locked);
        const label = locked ? "解锁画板" : "锁定画板";
        lock.title = label;
        lock.setAttribute("aria-label", label);
    }
    const thumb = card.querySelector<HTMLElement>(".artboard-thumb")!;
    const fill = artboardFill(artboard);
    const look = `${artboard.width}/${artboard.height}:${fill}:${artboard.backgroundPreset}`;
    if (changed(card, "thumb", look)) {
        thumb.style.aspectRatio = `${artboard.width} / ${artboard.height}`;
        // Only a colour: the fill comes from the board file, and a value such as url(…) would fetch it.
        thumb.style.backgroundColor = fill;
        thumb.dataset.backgroundPreset = artboard.backgroundPreset;
        for (const button of card.querySelectorAll<HTMLElement>(".artboard-bg-button")) {
            button.classList.toggle("is-active", button.dataset.bgPreset === artboard.backgroundPreset);
        }
    }
    // Until its painting is there, the thumbnail shows where the members are as plain blocks; a closed
    // panel shows nothing, and catches up when it opens.
    if (panelOpen && !isThumbnailPainted(card)) {
        const blocks = thumbBlocks(artboard, members);
        if (changed(card, "blocks", JSON.stringify(blocks))) {
            thumb.replaceChildren(
                ...blocks.map((block) => {
                    const element = document.createElement("span");
                    element.className = `thumb-node is-${block.type}`;
                    Object.assign(element.style, block.style);
                    return element;
                }),
            );
        }
    }
    setText(card.querySelector(".artboard-index"), padded((Number(artboard.order) || 0) + 1));
    if (renamingId() !== artboard.id) {
        setText(card.querySelector(".artboard-name"), artboard.name || UNTITLED_ARTBOARD);
    }
    setText(card.querySelector(".artboard-count"), `${members.length} 个对象`);
}

/**
 * Brings the card list in line with the artboards: one card per artboard in display order, the
 * empty hint exactly when there is none.
 */
export function renderArtboardList(state: EditorState = editor): void {
    const container = list();
    if (!container) {
        return;
    }
    const artboards = sortedArtboards(state.artboards);
    const empty = document.getElementById("artboardEmpty");
    if (empty) {
        empty.hidden = artboards.length > 0;
    }
    const members = new Map<string, BoardNode[]>();
    for (const artboard of artboards) {
        members.set(artboard.id, []);
    }
    for (const node of state.nodes) {
        if (node.parentArtboardId != null) {
            members.get(node.parentArtboardId)?.push(node);
        }
    }
    const wanted = new Set<string>();
    const panelOpen = isSidePanelOpen();
    artboards.forEach((artboard, position) => {
        wanted.add(artboard.id);
        let card = cards.get(artboard.id);
        if (!card) {
            card = buildCard(artboard.id);
            cards.set(artboard.id, card);
        }
        updateCard(card, artboard, members.get(artboard.id)!, state, panelOpen);
        if (container.children[position] !== card) {
            container.insertBefore(card, container.children[position] ?? null);
        }
    });
    for (const [id, card] of cards) {
        if (!wanted.has(id)) {
            card.remove();
            cards.delete(id);
            forgetThumbnail(card);
        }
    }
    scheduleThumbnailPaint(state);
}

/** Renames an artboard in place: the name on its card becomes a text field. */
export function renameArtboard(id: string, nameElement: HTMLElement, state: EditorState = editor): void {
    const artboard = findArtboard(id, state);
    if (!artboard || renamingId() !== null) {
        return;
    }
    const field = startInlineRename(
        nameElement,
        artboard.name || UNTITLED_ARTBOARD,
        (name) => {
            renaming = null;
            setArtboardName(id, name, state);
        },
        () => {
            renaming = null;
            const current = findArtboard(id, state);
            setText(nameElement, current?.name || UNTITLED_ARTBOARD);
        },
    );
    renaming = { id, field };
}

function cardOf(target: EventTarget | null): HTMLElement | null {
    return target instanceof Element ? target.closest<HTMLElement>(".artboard-card") : null;
}

/** Presses and clicks on these stay with them: they never select the card or start its drag. */
const CARD_CONTROLS = ".artboard-name, .artboard-lock, .artboard-bg-presets, .inline-rename";

function clearDragMarks(container: HTMLElement): void {
    for (const marked of container.querySelectorAll(".is-drag-over")) {
        marked.classList.remove("is-drag-over");
    }
}

/**
 * Wires the card list by delegation: selecting and fitting, renaming, locking, backgrounds and
 * reordering by dragging. (The lock-all buttons and the panel toggle run actions.)
 */
export function installSidePanel(state: EditorState = editor): void {
    const container = list();
    if (!container) {
        return;
    }
    let pressOnControl = false;
    container.addEventListener("pointerdown", (event) => {
        pressOnControl = Boolean((event.target as Element | null)?.closest?.(CARD_CONTROLS));
    });
    container.addEventListener("click", (event) => {
        const target = event.target as Element | null;
        const card = cardOf(target);
        const id = card?.dataset.artboardId;
        if (!card || !id) {
            return;
        }
        const background = target?.closest<HTMLElement>(".artboard-bg-button");
        if (background) {
            setArtboardBackground(id, background.dataset.bgPreset ?? "", state);
            return;
        }
        if (target?.closest(".artboard-lock")) {
            toggleArtboardLock(id, state);
            return;
        }
        if (target?.closest(CARD_CONTROLS)) {
            return;
        }
        const artboard = findArtboard(id, state);
        if (!artboard) {
            return;
        }
        if (!artboard.locked) {
            selectArtboard(id, state);
        }
        fitRect(artboard, state);
    });
    container.addEventListener("dblclick", (event) => {
        const name = (event.target as Element | null)?.closest<HTMLElement>(".artboard-name");
        const id = cardOf(name ?? null)?.dataset.artboardId;
        if (name && id) {
            renameArtboard(id, name, state);
        }
    });
    container.addEventListener("dragstart", (event) => {
        const id = cardOf(event.target)?.dataset.artboardId;
        if (!id || pressOnControl) {
            event.preventDefault();
            return;
        }
        state.draggedArtboardId = id;
        if (event.dataTransfer) {
            event.dataTransfer.setData("text/plain", id);
            event.dataTransfer.effectAllowed = "move";
        }
    });
    // The window's own drag handling is for files (its hint, its import, its "nothing read" notice);
    // a card being dragged is no file. Over the list the list's handlers keep the events to
    // themselves; anywhere else the window's handlers never see them, so the drop does nothing.
    const cardDragElsewhere = (event: DragEvent): void => {
        if (state.draggedArtboardId !== null && !container.contains(event.target as Node | null)) {
            event.stopPropagation();
        }
    };
    window.addEventListener("dragover", cardDragElsewhere, true);
    window.addEventListener("drop", cardDragElsewhere, true);
    container.addEventListener("dragover", (event) => {
        if (state.draggedArtboardId !== null) {
            event.stopPropagation();
        }
        const card = cardOf(event.target);
        // Files dragged in from outside are for the board, not for a card.
        if (!card || (state.draggedArtboardId === null && event.dataTransfer?.types.includes("Files"))) {
            return;
        }
        event.preventDefault();
        if (event.dataTransfer) {
            event.dataTransfer.dropEffect = "move";
        }
        card.classList.add("is-drag-over");
    });
    container.addEventListener("dragleave", (event) => {
        const card = cardOf(event.target);
        // Moving between a card's own parts leaves one part for another, not the card.
        if (card && !card.contains(event.relatedTarget as Node | null)) {
            card.classList.remove("is-drag-over");
        }
    });
    container.addEventListener("dragend", () => {
        clearDragMarks(container);
        state.draggedArtboardId = null;
    });
    container.addEventListener("drop", (event) => {
        if (state.draggedArtboardId !== null) {
            event.stopPropagation();
            event.preventDefault();
        }
        const card = cardOf(event.target);
        clearDragMarks(container);
        if (!card) {
            return;
        }
        event.preventDefault();
        const dragged = state.draggedArtboardId || event.dataTransfer?.getData("text/plain") || "";
        state.draggedArtboardId = null;
        moveArtboardCard(dragged, card.dataset.artboardId ?? "", state);
    });
}

/** The lock-all buttons' actions. */
export function lockAllArtboards(state: EditorState = editor): void {
    setAllArtboardsLocked(true, state);
}

export function unlockAllArtboards(state: EditorState = editor): void {
    setAllArtboardsLocked(false, state);
}
