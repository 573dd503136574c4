import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { nativeOnlyCommandNames, pageCommandNames } from "../src/bridge-catalogue";

const repository = path.resolve(process.env.TERVAK_UI_ROOT ?? process.cwd(), "..");

// The dispatcher's table lives in one C++ file; wherever the core keeps it,
// it is the command_table.cpp that names install_or_update.
function findCommandTable(folder: string): string[] {
    const found: string[] = [];
    for (const entry of readdirSync(folder)) {
        const file = path.join(folder, entry);
        if (statSync(file).isDirectory())
            found.push(...findCommandTable(file));
        else if (entry === "command_table.cpp" && readFileSync(file, "utf8").includes('"install_or_update"'))
            found.push(file);
    }
    return found;
}

function dispatcherNames(): string[] {
    const tables = findCommandTable(path.join(repository, "src"));
    assert.equal(tables.length, 1, `expected one command table, found: ${tables.join(", ")}`);
    const source = readFileSync(tables[0]!, "utf8");
    return [...source.matchAll(/\b(?:command|entry)\(\s*"([a-z_]+)"/g)].map((match) => match[1]!);
}

test("the bridge knows exactly the dispatcher's 35 command names", () => {
    const native = dispatcherNames();
    assert.equal(new Set(native).size, native.length, "a name appears twice in the dispatcher's table");
    assert.equal(native.length, 35);
    assert.deepEqual([...pageCommandNames, ...nativeOnlyCommandNames].sort(), [...native].sort());
});

test("the page calls 33 of them, never the test sign-ins", () => {
    assert.equal(pageCommandNames.length, 33);
    for (const name of nativeOnlyCommandNames)
        assert.ok(!(pageCommandNames as readonly string[]).includes(name), name);
});
