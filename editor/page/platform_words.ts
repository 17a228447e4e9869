// The interface names a few macOS things (the Finder, the ⌘ key, the Mac shell, System Settings).
// Everywhere else the page shows the name people there know; on macOS the texts stay as written.

/** Replacements in the order they are tried: longer phrases before the words they contain. */
export const LINUX_WORDS: ReadonlyArray<readonly [string, string]> = [
    ["在访达显示", "在文件管理器中显示"],
    ["访达", "文件管理器"],
    ["Mac 外壳", "桌面外壳"],
    ["Cmd/Ctrl+", "Ctrl+"],
    ["Cmd+", "Ctrl+"],
    ["⌘", "Ctrl+"],
    // The microphone permission lives in the desktop's settings; no system asks "once only" there.
    ["macOS 如果曾经拒绝过权限", "如果曾经拒绝过权限"],
    ["隐私与安全性 > 麦克风", "隐私 > 麦克风"],
    ["系统设置", "桌面设置"],
];

/** True when the page runs on macOS (or iOS), where the texts name the right things already. */
export function isMacPlatform(platform: string = navigator.platform): boolean {
    return /Mac|iPhone|iPad/.test(platform);
}

/** `text` with the macOS names replaced by this platform's. */
export function platformText(text: string, mac: boolean = isMacPlatform()): string {
    if (mac) {
        return text;
    }
    let result = text;
    for (const [from, to] of LINUX_WORDS) {
        result = result.split(from).join(to);
    }
    return result;
}

const TRANSLATED_ATTRIBUTES = ["title", "aria-label", "placeholder"] as const;

/** Replaces the macOS names in the texts and tooltips of the markup under `root`. */
export function applyPlatformWords(root: Element, mac: boolean = isMacPlatform()): void {
    if (mac) {
        return;
    }
    for (const element of [root, ...root.querySelectorAll("*")]) {
        for (const name of TRANSLATED_ATTRIBUTES) {
            const value = element.getAttribute(name);
            if (value !== null) {
                element.setAttribute(name, platformText(value, mac));
            }
        }
        for (const child of element.childNodes) {
            if (child.nodeType === Node.TEXT_NODE && child.nodeValue) {
                child.nodeValue = platformText(child.nodeValue, mac);
            }
        }
    }
}
