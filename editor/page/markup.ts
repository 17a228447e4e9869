const MARKUP_ESCAPES: ReadonlyArray<readonly [RegExp, string]> = [
    // "&" goes first, or the entities written by the later replacements would be escaped again.
    [/&/g, "&amp;"],
    [/</g, "&lt;"],
    [/>/g, "&gt;"],
    [/"/g, "&quot;"],
];

/** Makes text safe to put into markup, in element content or a double-quoted attribute (paths, names). */
export function escapeMarkup(text: string): string {
    let escaped = String(text);
    for (const [pattern, entity] of MARKUP_ESCAPES) {
        escaped = escaped.replace(pattern, entity);
    }
    return escaped;
}
