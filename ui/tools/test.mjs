// Builds the page, compiles the tests with esbuild and runs them with node's
// own test runner. Exits non-zero on any failure. Arguments, when given, keep
// only the test files whose names contain one of them.

import * as esbuild from "esbuild";
import { spawnSync } from "node:child_process";
import { readdir, rm } from "node:fs/promises";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { buildPage } from "./build.mjs";

const root = path.dirname(path.dirname(fileURLToPath(import.meta.url)));
const compiled = path.join(root, ".test-build");

await buildPage();
await rm(compiled, { recursive: true, force: true });
const wanted = process.argv.slice(2);
const tests = (await readdir(path.join(root, "test")))
    .filter((file) => file.endsWith(".test.ts") || file.endsWith(".test.tsx"))
    .filter((file) => wanted.length === 0 || wanted.some((part) => file.includes(part)));
await esbuild.build({
    absWorkingDir: root,
    entryPoints: tests.map((file) => path.join("test", file)),
    bundle: true,
    platform: "node",
    format: "esm",
    target: "node20",
    outdir: compiled,
    outExtension: { ".js": ".mjs" },
    packages: "external",
    loader: { ".png": "file", ".webp": "file", ".svg": "file", ".woff2": "file", ".css": "empty" },
    jsx: "automatic",
    jsxImportSource: "preact",
    sourcemap: "inline",
    logLevel: "warning",
});
const files = tests.map((file) => path.join(compiled, file.replace(/\.tsx?$/, ".mjs")));
const run = spawnSync(process.execPath, ["--enable-source-maps", "--test", "--test-reporter=spec", ...files], {
    cwd: root,
    stdio: "inherit",
    env: { ...process.env, TERVAK_UI_ROOT: root },
});
process.exit(run.status ?? 1);
