// Serves the built page to the browser tests.

import { readFile } from "node:fs/promises";
import { createServer, type Server } from "node:http";
import path from "node:path";

const contentTypes: Record<string, string> = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript",
    ".css": "text/css",
    ".woff2": "font/woff2",
    ".webp": "image/webp",
    ".png": "image/png",
    ".svg": "image/svg+xml",
};

// Serves dist/ as the shell does: a path that names no file gets the entry page.
export function serveDist(dist: string): Promise<Server> {
    const server = createServer(async (request, response) => {
        const wanted = decodeURIComponent(new URL(request.url ?? "/", "http://page").pathname);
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
        response.writeHead(200, { "content-type": contentTypes[path.extname(file)] ?? "application/octet-stream" });
        response.end(body);
    });
    return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}
