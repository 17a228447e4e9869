// The line at the foot of the artboards panel that says what is selected.
import type { EditorState } from "../board/types";

/**
 * The summary of the selection: the selected nodes that exist (their count and kinds, and the
 * artboard of a single one), else the selected artboard with its member count, else "无选中对象".
 */
export function selectionSummary(state: EditorState): string {
    const nodes = state.nodes.filter((node) => state.selectedIds.has(node.id));
    if (nodes.length > 0) {
        const kinds = `${nodes.length} 个对象 · ${nodes.map((node) => node.type).join(", ")}`;
        const parentId = nodes.length === 1 ? nodes[0]!.parentArtboardId : null;
        const parent = parentId ? state.artboards.find((artboard) => artboard.id === parentId) : undefined;
        return parent ? `${kinds} · 所属 ${parent.name}` : kinds;
    }
    const artboard = state.artboards.find((candidate) => candidate.id === state.selectedArtboardId);
    if (artboard) {
        const members = state.nodes.filter((node) => node.parentArtboardId === artboard.id).length;
        return `画板区域 · ${artboard.name} · ${members} 个对象`;
    }
    return "无选中对象";
}
