import assert from "node:assert/strict";
import { test } from "node:test";
import { analyticsFrameDocument } from "../src/analytics/analytics-frame";
import { analyticsLoadFailureText, createWebAnalytics } from "../src/analytics/web-analytics";
import { FakeClock, settle } from "./support/fake-clock";

// Just enough of a document for the analytics frame: the frame's window
// records what the page posts, and `tell` sends what the frame would.
function fakeDocument() {
    const listeners = new Set<(event: { source: unknown; data: unknown }) => void>();
    const posted: unknown[] = [];
    const frameWindow = { postMessage: (data: unknown) => posted.push(data) };
    const frames: Record<string, unknown>[] = [];
    const document = {
        defaultView: {
            addEventListener: (_type: string, listener: (event: { source: unknown; data: unknown }) => void) => listeners.add(listener),
            removeEventListener: (_type: string, listener: (event: { source: unknown; data: unknown }) => void) => listeners.delete(listener),
        },
        createElement: () => {
            const attributes: Record<string, string> = {};
            return { attributes, setAttribute: (name: string, value: string) => (attributes[name] = value), contentWindow: frameWindow };
        },
        body: { appendChild: (element: Record<string, unknown>) => frames.push(element) },
    };
    const tell = (data: unknown, source: unknown = frameWindow) => [...listeners].forEach((listener) => listener({ source, data }));
    return { document: document as unknown as Document, frames, posted, tell, listeners };
}

function analytics(host = "mc.example") {
    const fake = fakeDocument();
    const service = createWebAnalytics({ counter: 42, host, document: fake.document, clock: new FakeClock(1_234) });
    return { service, ...fake };
}

test("one sandboxed frame however often goals come; goals wait for the frame to listen, then go in order", async () => {
    const { service, frames, posted, tell } = analytics();
    service.reachGoal("GameDownloadStarted");
    const loading = service.load();
    service.reachGoal("GameDownload25");
    assert.equal(frames.length, 1);
    const frame = frames[0] as { attributes: Record<string, string>; srcdoc: string };
    assert.equal(frame.attributes.sandbox, "allow-scripts");
    assert.match(frame.srcdoc, /"address":"https:\/\/mc\.example\/metrika\/tag\.js"/);
    assert.match(frame.srcdoc, /"counter":42,.*"startedAt":1234/);
    assert.deepEqual(posted, []);
    tell({ tervakAnalytics: "ready" }, {});
    assert.deepEqual(posted, [], "a message from anything but the frame is ignored");
    tell({ tervakAnalytics: "ready" });
    service.reachGoal("GameDownload50");
    assert.deepEqual(posted, [{ goal: "GameDownloadStarted" }, { goal: "GameDownload25" }, { goal: "GameDownload50" }]);
    tell({ tervakAnalytics: "loaded" });
    await loading;
    assert.equal(service.load(), loading);
    assert.equal(frames.length, 1);
});

test("a failed load fails with its text and is not retried while the page lives", async () => {
    const { service, frames, tell, listeners } = analytics();
    const loading = service.load();
    tell({ tervakAnalytics: "failed" });
    await assert.rejects(loading, (reason) => reason === analyticsLoadFailureText);
    assert.equal(service.load(), loading);
    service.reachGoal("GameFirstRun");
    await settle();
    assert.deepEqual([frames.length, listeners.size], [1, 0]);
});

test("without an analytics host the load completes at once and no frame is made", async () => {
    const { service, frames } = analytics("");
    service.reachGoal("LauncherInstallerOpened");
    await service.load();
    assert.equal(frames.length, 0);
});

test("no value can end the frame's script early", () => {
    const page = analyticsFrameDocument({ counter: 1, address: "https://x/</script><script>alert(1)//", startedAt: 0 });
    assert.equal(page.split("</script>").length, 2);
});
