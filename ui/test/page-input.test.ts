// The page-wide input handlers, on a stand-in document.

import assert from "node:assert/strict";
import { test } from "node:test";
import { attachPageInput, keyboardMark } from "../src/effects/page-input";
import { createStore } from "../src/state/store";

function standInDocument() {
    const target = new EventTarget();
    const attributes = new Set<string>();
    const documentElement = {
        setAttribute: (name: string) => void attributes.add(name),
        removeAttribute: (name: string) => void attributes.delete(name),
    } as unknown as HTMLElement;
    return { target: Object.assign(target, { documentElement }), attributes };
}

const key = (name: string) => Object.assign(new Event("keydown", { cancelable: true }), { key: name });

test("any key marks the root as worked from the keyboard, the pointer takes the mark away, and so does the teardown", () => {
    const { target, attributes } = standInDocument();
    const remove = attachPageInput(target, createStore());
    assert.equal(attributes.has(keyboardMark), false);
    target.dispatchEvent(key("ArrowDown"));
    assert.equal(attributes.has(keyboardMark), true);
    target.dispatchEvent(new Event("pointerdown"));
    assert.equal(attributes.has(keyboardMark), false);
    target.dispatchEvent(key("Tab"));
    remove();
    assert.equal(attributes.has(keyboardMark), false);
    target.dispatchEvent(key("Tab"));
    assert.equal(attributes.has(keyboardMark), false, "no handler is left behind");
});

test("the context menu never opens", () => {
    const { target } = standInDocument();
    const remove = attachPageInput(target, createStore());
    const menu = new Event("contextmenu", { cancelable: true });
    target.dispatchEvent(menu);
    assert.equal(menu.defaultPrevented, true);
    remove();
});
