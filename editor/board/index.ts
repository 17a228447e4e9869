// The board model: records, ids, stacking and display order, parent artboards, normalisation,
// undo entries and snapshots. No DOM here; the page reaches in through ./services.
export * from "./types";
export * from "./presets";
export * from "./ids";
export * from "./state";
export * from "./order";
export * from "./geometry";
export * from "./parents";
export * from "./normalize";
export * from "./history";
export * from "./factory";
export * from "./services";
export * from "./snapshot";
