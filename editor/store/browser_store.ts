// The browser preview keeps the one open board between visits in IndexedDB: the board document
// (without picture contents) in "documents", and each asset record with its content in "assets",
// written once when it arrives. With the desktop shell boards live in files and this store is only
// ever emptied.
import type { AssetRecord } from "../board/types";

export const DATABASE_NAME = "vistaloom-prototype";
export const DATABASE_VERSION = 2;
export const DOCUMENTS_STORE = "documents";
export const ASSETS_STORE = "assets";
/** The key of the one board document. */
export const DOCUMENT_KEY = "default-project";

/** What the store needs from the page around it. */
export interface LocalStoreEnvironment {
    /** The browser's IndexedDB, or undefined where the page has none. */
    indexedDB: () => IDBFactory | undefined;
    /** True with the desktop shell, where assets are never kept here. */
    shellPresent: () => boolean;
}

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
    return new Promise((resolve, reject) => {
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error ?? new Error("IndexedDB request failed"));
    });
}

function transactionDone(transaction: IDBTransaction): Promise<void> {
    return new Promise((resolve, reject) => {
        transaction.oncomplete = () => resolve();
        transaction.onerror = () => reject(transaction.error ?? new Error("IndexedDB transaction failed"));
        transaction.onabort = () => reject(transaction.error ?? new Error("IndexedDB transaction aborted"));
    });
}

function isNamedError(error: unknown, name: string): boolean {
    return (error as { name?: unknown } | null)?.name === name;
}

/** Opens the database at `version`, adding the stores it lacks. */
function openDatabase(factory: IDBFactory, version: number): Promise<IDBDatabase> {
    return new Promise((resolve, reject) => {
        const request = factory.open(DATABASE_NAME, version);
        // An older database may lack the assets store; create what is missing, keep the rest.
        request.onupgradeneeded = () => {
            const database = request.result;
            for (const name of [DOCUMENTS_STORE, ASSETS_STORE]) {
                if (!database.objectStoreNames.contains(name)) {
                    database.createObjectStore(name);
                }
            }
        };
        request.onsuccess = () => resolve(request.result);
        request.onerror = () => reject(request.error ?? new Error("opening IndexedDB failed"));
        request.onblocked = () => console.warn("local store: opening waits for another tab to close it");
    });
}

/** The page's local browser store. One instance per page; see `localStore`. */
export class LocalStore {
    private opening: Promise<IDBDatabase> | null = null;
    private emptied = false;

    constructor(private readonly environment: LocalStoreEnvironment) {}

    /**
     * Opens the database on first use; later calls share it. A database that was closed under the
     * page (another tab upgrading it) is opened again at the next use. A failed opening is kept:
     * a store that cannot be opened stays unusable until the page is reloaded.
     */
    openLocalStore(): Promise<IDBDatabase> {
        this.opening ??= this.open();
        return this.opening;
    }

    private open(): Promise<IDBDatabase> {
        const factory = this.environment.indexedDB();
        if (!factory) {
            return Promise.reject(new Error("IndexedDB is not available"));
        }
        // A database that a newer page has upgraded past this page's version is refused (the
        // browser's VersionError): this page does not know what the newer one keeps there, and
        // writing into it could spoil the newer page's board.
        const opening: Promise<IDBDatabase> = openDatabase(factory, DATABASE_VERSION).then((database) => {
            const missing = [DOCUMENTS_STORE, ASSETS_STORE].find(
                (name) => !database.objectStoreNames.contains(name),
            );
            if (missing) {
                database.close();
                throw new Error(`the local store at version ${database.version} has no "${missing}" store`);
            }
            const forget = (): void => {
                if (this.opening === opening) {
                    this.opening = null;
                }
            };
            // Another tab asking for a newer version must not be held up by this one; the
            // next use here opens the database again.
            database.onversionchange = () => {
                forget();
                database.close();
            };
            // The browser can also close it (storage cleared, a disk failure).
            database.onclose = forget;
            return database;
        });
        return opening;
    }

    /**
     * A transaction on the open database. A connection closed without notice makes the browser
     * refuse new transactions with InvalidStateError: the database is then opened once more.
     */
    private async transaction(stores: string | string[], mode: IDBTransactionMode): Promise<IDBTransaction> {
        const opening = this.openLocalStore();
        const database = await opening;
        try {
            return database.transaction(stores, mode);
        } catch (error) {
            if (!isNamedError(error, "InvalidStateError")) {
                throw error;
            }
            if (this.opening === opening) {
                this.opening = null;
            }
            return (await this.openLocalStore()).transaction(stores, mode);
        }
    }

    /** The stored board document, or undefined when there is none. */
    async readLocalDocument(): Promise<unknown> {
        const transaction = await this.transaction(DOCUMENTS_STORE, "readonly");
        const store = transaction.objectStore(DOCUMENTS_STORE);
        return requestResult(store.get(DOCUMENT_KEY));
    }

    /** Replaces the stored board document. */
    async writeLocalDocument(snapshot: unknown): Promise<void> {
        const transaction = await this.transaction(DOCUMENTS_STORE, "readwrite");
        const done = transactionDone(transaction);
        transaction.objectStore(DOCUMENTS_STORE).put(snapshot, DOCUMENT_KEY);
        await done;
    }

    /** Every stored asset record by id; empty with the shell. */
    async readLocalAssets(): Promise<Record<string, AssetRecord>> {
        if (this.environment.shellPresent()) {
            return {};
        }
        const transaction = await this.transaction(ASSETS_STORE, "readonly");
        const done = transactionDone(transaction);
        const records: Record<string, AssetRecord> = {};
        const cursor = transaction.objectStore(ASSETS_STORE).openCursor();
        cursor.onsuccess = () => {
            const position = cursor.result;
            if (position) {
                // defineProperty keeps an id such as "__proto__" an ordinary key.
                Object.defineProperty(records, String(position.key as string), {
                    value: position.value as AssetRecord,
                    enumerable: true,
                    writable: true,
                    configurable: true,
                });
                position.continue();
            }
        };
        await done;
        return records;
    }

    /** Stores one asset record under its id; nothing with the shell or for a record without id. */
    async writeLocalAsset(record: AssetRecord): Promise<void> {
        if (this.environment.shellPresent() || !record?.id) {
            return;
        }
        const transaction = await this.transaction(ASSETS_STORE, "readwrite");
        const done = transactionDone(transaction);
        transaction.objectStore(ASSETS_STORE).put(record, record.id);
        await done;
    }

    /**
     * Deletes the board document and every asset record, at most once per page load; a failed
     * emptying is tried again at the next call.
     */
    async clearLocalStore(): Promise<void> {
        if (this.emptied) {
            return;
        }
        const transaction = await this.transaction([DOCUMENTS_STORE, ASSETS_STORE], "readwrite");
        const done = transactionDone(transaction);
        transaction.objectStore(DOCUMENTS_STORE).delete(DOCUMENT_KEY);
        transaction.objectStore(ASSETS_STORE).clear();
        await done;
        this.emptied = true;
    }
}
