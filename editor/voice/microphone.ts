// Access to the microphone and what the page tells the user when it is refused.
import { bridge } from "../page/bridge";
import { confirmAction } from "../page/confirm";
import { platformText } from "../page/platform_words";
import { showToast } from "../page/toast";

export type MicrophoneFailureReason = "unsupported" | "denied" | "no-device" | "busy" | "error";

export type MicrophoneResult =
    | { ok: true; stream: MediaStream }
    | { ok: false; reason: MicrophoneFailureReason; message: string; error: unknown };

/** How long a recording failure stays on screen. */
export const VOICE_FAILURE_TOAST_MS = 7000;

const FAILURE_NAMES: ReadonlyArray<readonly [Exclude<MicrophoneFailureReason, "error">, readonly string[]]> =
    [
        ["denied", ["NotAllowedError", "PermissionDeniedError", "SecurityError"]],
        // The only constraint asked for is "audio": when even that cannot be met there is no microphone.
        // WebKitGTK reports a machine without any audio source that way.
        ["no-device", ["NotFoundError", "DevicesNotFoundError", "OverconstrainedError"]],
        ["busy", ["NotReadableError", "TrackStartError"]],
    ];

const MESSAGES: Record<Exclude<MicrophoneFailureReason, "error">, string> = {
    unsupported: "当前环境不支持录音 API。",
    denied: "VistaLoom 没有麦克风权限。请在系统设置里允许 VistaLoom 使用麦克风。",
    "no-device": "没有找到可用的麦克风。",
    busy: "麦克风正在被其他应用占用。",
};

/** The error's message, or its text when it has none. */
export function errorText(error: unknown): string {
    if (typeof error === "object" && error !== null && "message" in error) {
        const message = error.message;
        if (typeof message === "string" && message !== "") {
            return message;
        }
    }
    return String(error);
}

function errorName(error: unknown): string {
    if (typeof error === "object" && error !== null && "name" in error) {
        const name = error.name;
        return typeof name === "string" ? name : "";
    }
    return "";
}

/** The failed microphone result for a refusal of the capture. */
export function classifyMicrophoneError(error: unknown): MicrophoneResult & { ok: false } {
    const name = errorName(error);
    for (const [reason, names] of FAILURE_NAMES) {
        if (names.includes(name)) {
            return { ok: false, reason, message: platformText(MESSAGES[reason]), error };
        }
    }
    return { ok: false, reason: "error", message: `无法访问麦克风：${errorText(error)}`, error };
}

/** The failed microphone result for a capture the shell could not start, by the shell's reason. */
export function shellMicrophoneFailure(reason: string, detail: string): MicrophoneResult & { ok: false } {
    const text = detail || reason || "未知错误";
    const error = new Error(text);
    for (const [known] of FAILURE_NAMES) {
        if (known === reason) {
            return { ok: false, reason: known, message: platformText(MESSAGES[known]), error };
        }
    }
    return { ok: false, reason: "error", message: `无法访问麦克风：${text}`, error };
}

/** Asks the page platform for an audio-only microphone stream. */
export async function requestMicrophone(
    devices: MediaDevices | undefined = globalThis.navigator?.mediaDevices,
): Promise<MicrophoneResult> {
    if (typeof devices?.getUserMedia !== "function") {
        return {
            ok: false,
            reason: "unsupported",
            message: MESSAGES.unsupported,
            error: new Error(MESSAGES.unsupported),
        };
    }
    try {
        return { ok: true, stream: await devices.getUserMedia({ audio: true, video: false }) };
    } catch (error) {
        return classifyMicrophoneError(error);
    }
}

/**
 * Tells the user why recording cannot start. A refusal on the desktop offers to open the system's
 * microphone settings, since a refused permission is not asked for again.
 */
export async function reportMicrophoneFailure(result: {
    reason?: string;
    message?: string;
    error?: unknown;
}): Promise<void> {
    console.warn("microphone unavailable", result.reason, result.error ?? result.message);
    if (result.reason === "denied" && bridge.available) {
        const confirmed = await confirmAction({
            title: "需要麦克风权限",
            message: platformText(
                "录音便签需要麦克风权限。macOS 如果曾经拒绝过权限，不会再次弹出授权框，需要在系统设置里打开。",
            ),
            confirmText: "打开设置",
        });
        if (!confirmed) {
            return;
        }
        try {
            await bridge.invoke("open_microphone_privacy_settings");
        } catch (error) {
            console.error("open_microphone_privacy_settings", error);
            showToast(
                platformText('无法自动打开系统设置，请手动到"隐私与安全性 > 麦克风"开启 VistaLoom。'),
                VOICE_FAILURE_TOAST_MS,
            );
        }
        return;
    }
    showToast(result.message || "录音不可用", VOICE_FAILURE_TOAST_MS);
}
