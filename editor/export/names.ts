// The names exported files take in the page: the base name sent to the shell and the file names of
// the browser's downloads.

/** The characters file systems refuse in a name, each written as "_". */
const REFUSED_IN_NAMES = /[\\/:*?<>|"]/g;

/** The fallback base name for a board without a name. */
export const FALLBACK_BASE_NAME = "vistaloom";

/** `text` with each of the characters file systems refuse replaced by "_". */
export function cleanFileName(text: string): string {
    return text.replace(REFUSED_IN_NAMES, "_");
}

/** The base name of an export: the board's name cleaned, or "vistaloom" for a board without one. */
export function exportBaseName(projectName: string): string {
    return cleanFileName(projectName || FALLBACK_BASE_NAME);
}

/**
 * The file names of the browser's PNG downloads: "{base}.png" for a single artboard, else
 * "{base}-{artboard}.png" with each artboard's name cleaned like the base name.
 */
export function downloadNames(baseName: string, itemNames: readonly string[]): string[] {
    if (itemNames.length === 1) {
        return [`${baseName}.png`];
    }
    return itemNames.map((name) => `${baseName}-${cleanFileName(name)}.png`);
}
