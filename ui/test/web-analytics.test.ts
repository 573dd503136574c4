import assert from "node:assert/strict";
import { test } from "node:test";
import { analyticsLoadFailureText, createWebAnalytics, tagScriptAddress } from "../src/analytics/web-analytics";
import { FakeClock, settle } from "./support/fake-clock";

// Just enough of a document for the tag script element.
function fakeDocument(existing: string[] = []) {
    const appended: { src: string; fire: (type: string) => void }[] = [];
    const document = {
        querySelectorAll: () => existing.map((src) => ({ getAttribute: () => src })),
        createElement: () => {
            const listeners = new Map<string, () => void>();
            const element = {
                async: false,
                src: "",
                addEventListener: (type: string, listener: () => void) => listeners.set(type, listener),
                fire: (type: string) => listeners.get(type)?.(),
            };
            return element;
        },
        head: { appendChild: (element: { src: string; fire: (type: string) => void }) => appended.push(element) },
    };
    return { document: document as unknown as Document, appended };
}

type Queue = ((...args: unknown[]) => void) & { a?: unknown[][]; l?: number };

function analytics(existing: string[] = []) {
    const { document, appended } = fakeDocument(existing);
    const globals: { ym?: Queue } = {};
    const clock = new FakeClock(1_234);
    const service = createWebAnalytics({ counter: 42, host: "mc.example", document, globals, clock });
    return { service, appended, globals };
}

test("the tag script is added once and the init call precedes every goal", async () => {
    const { service, appended, globals } = analytics();
    service.reachGoal("GameDownloadStarted");
    const loading = service.load();
    service.reachGoal("GameDownload25");
    assert.equal(appended.length, 1);
    assert.equal(appended[0]!.src, "https://mc.example/metrika/tag.js");
    assert.equal(globals.ym!.l, 1_234);
    assert.deepEqual(globals.ym!.a, [
        [42, "init", { webvisor: false, clickmap: false, accurateTrackBounce: false, trackLinks: false }],
        [42, "reachGoal", "GameDownloadStarted"],
        [42, "reachGoal", "GameDownload25"],
    ]);
    appended[0]!.fire("load");
    await loading;
});

test("a failed load fails with its text and is not retried while the page lives", async () => {
    const { service, appended } = analytics();
    const loading = service.load();
    appended[0]!.fire("error");
    await assert.rejects(loading, (reason) => reason === analyticsLoadFailureText);
    assert.equal(service.load(), loading);
    service.reachGoal("GameFirstRun");
    await settle();
    assert.equal(appended.length, 1);
});

test("a tag script already in the document counts as loaded", async () => {
    const { service, appended } = analytics([tagScriptAddress("mc.example")]);
    await service.load();
    assert.equal(appended.length, 0);
});
