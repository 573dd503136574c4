// Serves the built page to the browser tests with the headers the shell
// answers it with: the shell's own list (src/shell/assets/page_headers.json,
// built into the launcher), so a policy that breaks the page in the window
// breaks it here too.

import { readFileSync } from "node:fs";
import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";

interface PageHeaderList {
    contentTypes: Record<string, string>;
    otherContentType: string;
    everyFile: Record<string, string>;
    files: Record<string, Record<string, string>>;
}

// The list beside the shell's sources, found from the page's folder.
function readPageHeaderList(pageFolder: string): PageHeaderList {
    return JSON.parse(readFileSync(path.join(pageFolder, "..", "src", "shell", "assets", "page_headers.json"), "utf8"));
}

// As the shell reads the list (page_headers.h): "{ownOrigin}" is the origin
// that serves the page, "{tagOrigin}" the address's `host` when it is a host
// with an optional port, else nothing.
const tagHost = /^[A-Za-z0-9.-]+(:[0-9]{1,5})?$/;

function headersFor(list: PageHeaderList, key: string, address: URL): Record<string, string> {
    const extension = path.posix.extname(key).slice(1).toLowerCase();
    const host = address.searchParams.get("host");
    const tagOrigin = host !== null && tagHost.test(host) ? `https://${host}` : "";
    const own = Object.entries(list.files[key] ?? {}).map(([name, value]) => [
        name,
        value.replaceAll("{ownOrigin}", address.origin).replaceAll("{tagOrigin}", tagOrigin),
    ]);
    return {
        "content-type": list.contentTypes[extension] ?? list.otherContentType,
        ...list.everyFile,
        ...Object.fromEntries(own),
    };
}

// Serves dist/ as the shell does: a path that names no file gets the entry page.
export function serveDist(dist: string): Promise<Server> {
    const list = readPageHeaderList(path.dirname(dist));
    const server = createServer(async (request, response) => {
        const address = new URL(request.url ?? "/", `http://${request.headers.host}`);
        const wanted = decodeURIComponent(address.pathname);
        let file = path.join(dist, path.normalize(wanted));
        let body: Buffer;
        try {
            if (!file.startsWith(dist + path.sep))
                throw new Error("outside");
            body = await readFile(file);
        } catch {
            file = path.join(dist, "index.html");
            body = await readFile(file);
        }
        const key = "/" + path.relative(dist, file).split(path.sep).join("/");
        response.writeHead(200, headersFor(list, key, address));
        response.end(body);
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

export function originOf(server: Server): string {
    return `http://127.0.0.1:${(server.address() as AddressInfo).port}`;
}
