import assert from "node:assert/strict";
import { readFileSync, readdirSync, statSync } from "node:fs";
import path from "node:path";
import { test } from "node:test";
import { nativeOnlyCommandNames, pageArgumentKeys, pageCommandNames, type ArgumentPresence } from "../src/bridge-catalogue";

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

function commandTableSource(): string {
    const tables = findCommandTable(path.join(repository, "src"));
    assert.equal(tables.length, 1, `expected one command table, found: ${tables.join(", ")}`);
    return readFileSync(tables[0]!, "utf8");
}

const entryPattern = /\b(?:command|entry)\(\s*"([a-z_]+)"/g;

function dispatcherNames(): string[] {
    return [...commandTableSource().matchAll(entryPattern)].map((match) => match[1]!);
}

// The text from `open` (a "(" or "{") to its partner, skipping string and
// character literals.
function balanced(source: string, open: number): string {
    const partner = source[open] === "(" ? ")" : "}";
    let depth = 0;
    for (let at = open; at < source.length; at++) {
        const character = source[at];
        if (character === '"' || character === "'") {
            for (at++; source[at] !== character; at++)
                if (source[at] === "\\")
                    at++;
        } else if (character === source[open])
            depth++;
        else if (character === partner && --depth === 0)
            return source.slice(open, at + 1);
    }
    throw new Error(`no partner for the bracket at ${open}`);
}

// How the argument readers of the command wrappers treat a missing key.
const readerPresence: Record<string, ArgumentPresence> = {
    text: "required",
    boolean: "required",
    required: "required",
    optional_text: "optional",
    optional_count: "optional",
    optional: "optional",
};

// The keys a piece of the table reads through the arguments named `args`, and
// through the helpers of the same file it hands them to.
function readKeys(source: string, code: string, args: string, keys: Map<string, ArgumentPresence>): void {
    for (const [, reader, key] of code.matchAll(new RegExp(`\\b${args}\\.(\\w+)(?:<[^(]*>)?\\(\\s*"([^"]*)"`, "g"))) {
        const presence = readerPresence[reader!];
        assert.ok(presence, `unknown argument reader ${reader}`);
        keys.set(key!, presence);
    }
    for (const [, helper] of code.matchAll(new RegExp(`\\b(\\w+)\\([^()]*\\b${args}\\b[^()]*\\)`, "g"))) {
        const definition = new RegExp(`\\b${helper}\\([^()]*CommandArguments const& (\\w+)\\)\\s*\\{`).exec(source);
        if (definition)
            readKeys(source, balanced(source, definition.index + definition[0].length - 1), definition[1]!, keys);
    }
}

// Each command of the dispatcher's table with the argument keys its wrapper decodes.
function dispatcherArguments(): Map<string, Map<string, ArgumentPresence>> {
    const source = commandTableSource();
    const commands = new Map<string, Map<string, ArgumentPresence>>();
    for (const match of source.matchAll(entryPattern)) {
        const entry = balanced(source, source.indexOf("(", match.index));
        const keys = new Map<string, ArgumentPresence>();
        const lambda = /\(Args (\w+)\)/.exec(entry);
        if (lambda)
            readKeys(source, entry, lambda[1]!, keys);
        commands.set(match[1]!, keys);
    }
    return commands;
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

test("the page sends each command the argument keys the dispatcher decodes, and every key it requires", () => {
    const native = dispatcherArguments();
    for (const name of pageCommandNames) {
        const decoded = native.get(name)!;
        const sent = pageArgumentKeys(name);
        assert.deepEqual(Object.keys(sent).sort(), [...decoded.keys()].sort(), `${name}: the keys differ`);
        for (const [key, presence] of decoded)
            if (presence === "required")
                assert.equal(sent[key], "required", `${name} requires ${key}, which the page may leave out`);
    }
    // The readers were found at all: the test sign-ins decode arguments too.
    assert.deepEqual(Object.fromEntries(native.get("set_mock_auth")!), { userName: "required", token: "optional" });
});
