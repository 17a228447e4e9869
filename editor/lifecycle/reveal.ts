// Showing a file in the file manager: the board's file from the top bar, and what an export wrote.
import { isAuthRequired } from "../page/auth";
import { bridge } from "../page/bridge";
import { platformText } from "../page/platform_words";
import { showToast } from "../page/toast";
import { errorText } from "./paths";

/** The reveal button's words, as the top bar's button says them on this platform. */
export function revealLabel(): string {
    return platformText("在访达显示");
}

/** The head the shell puts before the system's reason when the file manager could not be reached. */
const SHELL_REVEAL_HEAD = "无法在文件管理器中显示: ";
const REVEAL_FAILED = "无法在访达显示";

/**
 * One sentence for a failed reveal, with the system's reason once: the shell's failure already
 * begins with what failed, and an access refusal says what to do rather than its marker.
 */
export function revealFailureText(error: unknown): string {
    const text = errorText(error).trim();
    if (isAuthRequired(error)) {
        return `${platformText(REVEAL_FAILED)}：这个文件需要重新授权`;
    }
    const reason = text.startsWith(SHELL_REVEAL_HEAD) ? text.slice(SHELL_REVEAL_HEAD.length).trim() : text;
    return reason ? `${platformText(REVEAL_FAILED)}：${reason}` : platformText(REVEAL_FAILED);
}

/** Shows `path` selected in its folder in the file manager; a failure goes to a toast. */
export async function revealInFileManager(path: string): Promise<void> {
    if (!path || !bridge.available) {
        return;
    }
    try {
        await bridge.invoke("reveal_in_file_manager", { path });
    } catch (error) {
        console.error("reveal_in_file_manager", error);
        showToast(revealFailureText(error), 5000);
    }
}
