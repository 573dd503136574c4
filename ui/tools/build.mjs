// Bundles the page into dist/: the entry page, one script, one style sheet,
// and the fonts and pictures they name, each under /assets/ with a content tag;
// and the analytics frame, a page of its own with one classic script (a
// sandboxed frame has an opaque origin, from which a module script would need
// CORS headers). The page is built beside dist/ and takes its place only when
// it differs, so that an unchanged page leaves dist/ as it was and the
// launcher's build sees nothing new to pack.

import * as esbuild from "esbuild";
import { mkdtemp, readFile, readdir, rename, rm, writeFile } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const dist = path.join(root, "dist");

function entryPage(script, styleSheet) {
    return `<!doctype html>
<html lang="ru">
  <head>
    <meta charset="UTF-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1.0" />
    <title>ТЕРВАК Launcher</title>
    <script type="module" crossorigin src="${script}"></script>
    <link rel="stylesheet" crossorigin href="${styleSheet}">
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;
}

function analyticsFramePage(script) {
    return `<!doctype html>
<html>
  <head>
    <meta charset="UTF-8" />
    <script src="${script}"></script>
  </head>
  <body></body>
</html>
`;
}

const shared = {
    absWorkingDir: root,
    bundle: true,
    target: ["es2020", "safari15"],
    entryNames: "[name]-[hash]",
    minify: true,
    legalComments: "none",
    metafile: true,
    logLevel: "warning",
};

// Relative path -> contents of every file below `folder`, none when it is missing.
async function treeOf(folder, prefix = "") {
    let entries;
    try {
        entries = await readdir(path.join(folder, prefix), { withFileTypes: true });
    } catch (error) {
        if (error.code === "ENOENT")
            return new Map();
        throw error;
    }
    const tree = new Map();
    for (const entry of entries) {
        const relative = path.join(prefix, entry.name);
        if (entry.isDirectory())
            for (const [file, contents] of await treeOf(folder, relative))
                tree.set(file, contents);
        else
            tree.set(relative, await readFile(path.join(folder, relative)));
    }
    return tree;
}

async function sameTree(first, second) {
    const [a, b] = await Promise.all([treeOf(first), treeOf(second)]);
    return a.size === b.size && [...a].every(([file, contents]) => b.get(file)?.equals(contents));
}

async function buildInto(folder) {
    const outdir = path.join(folder, "assets");
    const result = await esbuild.build({
        ...shared,
        outdir,
        entryPoints: { index: "src/index.tsx" },
        format: "esm",
        assetNames: "[name]-[hash]",
        publicPath: "/assets",
        loader: { ".png": "file", ".webp": "file", ".svg": "file", ".woff2": "file" },
        jsx: "automatic",
        jsxImportSource: "preact",
    });
    const frame = await esbuild.build({
        ...shared,
        outdir,
        entryPoints: { "analytics-frame": "src/analytics/analytics-frame.ts" },
        format: "iife",
    });
    const outputs = Object.entries(result.metafile.outputs);
    const [scriptFile, script] = outputs.find(([, output]) => output.entryPoint) ?? [];
    const [frameScriptFile] = Object.keys(frame.metafile.outputs);
    if (!scriptFile || !script.cssBundle || !frameScriptFile)
        throw new Error("the bundle has no script entry, no style sheet or no analytics frame script");
    const address = (file) => "/" + path.relative(folder, path.join(root, file)).split(path.sep).join("/");
    await writeFile(path.join(folder, "index.html"), entryPage(address(scriptFile), address(script.cssBundle)));
    await writeFile(path.join(folder, "analytics.html"), analyticsFramePage(address(frameScriptFile)));
    return [...outputs.map(([file]) => file), frameScriptFile].map(address).filter((file) => !file.endsWith(".map"));
}

// Builds the page; answers its asset addresses and whether dist/ changed.
export async function buildPage() {
    const staging = await mkdtemp(path.join(root, ".dist-"));
    try {
        const files = await buildInto(staging);
        const changed = !(await sameTree(staging, dist));
        if (changed) {
            await rm(dist, { recursive: true, force: true });
            await rename(staging, dist);
        }
        return { files, changed };
    } finally {
        await rm(staging, { recursive: true, force: true });
    }
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const { files, changed } = await buildPage();
    console.log(`build-ui: dist/index.html, dist/analytics.html and ${files.length} assets${changed ? "" : ", unchanged"}`);
}
