// Bundles the page into dist/: the entry page, one script, one style sheet,
// and the fonts and pictures they name, each under /assets/ with a content tag;
// and the analytics frame, a page of its own with one classic script (a
// sandboxed frame has an opaque origin, from which a module script would need
// CORS headers).

import * as esbuild from "esbuild";
import { mkdir, rm, writeFile } from "node:fs/promises";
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
    outdir: "dist/assets",
    entryNames: "[name]-[hash]",
    minify: true,
    legalComments: "none",
    metafile: true,
    logLevel: "warning",
};

export async function buildPage() {
    await rm(dist, { recursive: true, force: true });
    await mkdir(dist, { recursive: true });
    const result = await esbuild.build({
        ...shared,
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
        entryPoints: { "analytics-frame": "src/analytics/analytics-frame.ts" },
        format: "iife",
    });
    const outputs = Object.entries(result.metafile.outputs);
    const [scriptFile, script] = outputs.find(([, output]) => output.entryPoint) ?? [];
    const [frameScriptFile] = Object.keys(frame.metafile.outputs);
    if (!scriptFile || !script.cssBundle || !frameScriptFile)
        throw new Error("the bundle has no script entry, no style sheet or no analytics frame script");
    const address = (file) => "/" + path.relative(dist, path.join(root, file)).split(path.sep).join("/");
    await writeFile(path.join(dist, "index.html"), entryPage(address(scriptFile), address(script.cssBundle)));
    await writeFile(path.join(dist, "analytics.html"), analyticsFramePage(address(frameScriptFile)));
    return [...outputs.map(([file]) => file), frameScriptFile].map(address).filter((file) => !file.endsWith(".map"));
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
    const files = await buildPage();
    console.log(`build-ui: dist/index.html, dist/analytics.html and ${files.length} assets`);
}
