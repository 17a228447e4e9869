/** A rejection handler that logs the failure of `what` to the console: for work nobody awaits. */
export function logFailure(what: string): (error: unknown) => void {
    return (error) => console.error(what, error);
}
