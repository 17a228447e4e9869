import { bridge } from "../page/bridge";
import { LocalStore } from "./browser_store";

export { LocalStore } from "./browser_store";

/** The page's local browser store. */
export const localStore = new LocalStore({
    indexedDB: () => (typeof indexedDB === "undefined" ? undefined : indexedDB),
    shellPresent: () => bridge.available,
});
