/** The marker at the start of the shell's refusal texts for a path the user has not granted. */
const AUTH_REQUIRED = "AUTH_REQUIRED";

/**
 * True when a failure is the shell refusing an ungranted path; the caller then asks the user to
 * choose the file or folder again. Accepts the shell's plain failure text or an Error.
 */
export function isAuthRequired(error: unknown): boolean {
    if (error === null || error === undefined) {
        return false;
    }
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string") {
        return message.includes(AUTH_REQUIRED);
    }
    // The shell's failures are plain strings; anything else is judged by its text form.
    // eslint-disable-next-line @typescript-eslint/no-base-to-string
    return String(error).includes(AUTH_REQUIRED);
}
