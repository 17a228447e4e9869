// The browser preview: the built page as plain static files on a loopback port.
import { startServer } from "../e2e/browser/serve.mjs";

const port = Number(process.argv[2] ?? 5173);
const server = await startServer(undefined, port);
console.log(`browser preview: ${server.url}`);
