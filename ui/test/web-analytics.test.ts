import assert from "node:assert/strict";
import { test } from "node:test";
import { analyticsFrameAddress, analyticsFrameSettings } from "../src/analytics/analytics-frame-protocol";
import {
    analyticsLoadBoundMs,
    analyticsLoadFailureText,
    createWebAnalytics,
    deployedAnalyticsHost,
} from "../src/analytics/web-analytics";
import { FakeClock, settle } from "./support/fake-clock";

// Just enough of a document for the analytics frame: the frame's window
// records what the page hands it, the port the page keeps records the goals
// it sends through the channel, and `tell` sends what the frame would.
function fakeDocument() {
    const listeners = new Set<(event: { source: unknown; data: unknown }) => void>();
    const posted: unknown[] = [];
    const handedOver: { data: unknown; transfer: unknown[] }[] = [];
    const frameWindow = { postMessage: (data: unknown, _target: string, transfer: unknown[] = []) => handedOver.push({ data, transfer }) };
    class FakeChannel {
        readonly port1 = { postMessage: (data: unknown) => posted.push(data) };
        readonly port2 = { kept: "by the frame" };
    }
    const frames: Record<string, unknown>[] = [];
    const document = {
        defaultView: {
            MessageChannel: FakeChannel,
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
    return { document: document as unknown as Document, frames, posted, handedOver, tell, listeners };
}

function analytics(host = "mc.example") {
    const fake = fakeDocument();
    const clock = new FakeClock(1_234);
    const service = createWebAnalytics({ counter: 42, host, document: fake.document, clock });
    return { service, clock, ...fake };
}

test("one sandboxed frame however often goals come; goals wait for the frame to listen, then go in order", async () => {
    const { service, frames, posted, handedOver, tell } = analytics();
    service.reachGoal("GameDownloadStarted");
    const loading = service.load();
    service.reachGoal("GameDownload25");
    assert.equal(frames.length, 1);
    const frame = frames[0] as { attributes: Record<string, string>; src: string };
    assert.equal(frame.attributes.sandbox, "allow-scripts");
    assert.equal(frame.src, "/analytics.html?counter=42&host=mc.example");
    assert.deepEqual(posted, []);
    tell({ tervakAnalytics: "ready" }, {});
    assert.deepEqual(posted, [], "a message from anything but the frame is ignored");
    tell({ tervakAnalytics: "ready" });
    service.reachGoal("GameDownload50");
    // The frame gets its end of the channel once, and nothing else as a window message.
    assert.deepEqual(handedOver, [{ data: { tervakAnalyticsPort: true }, transfer: [{ kept: "by the frame" }] }]);
    assert.deepEqual(posted, [{ goal: "GameDownloadStarted" }, { goal: "GameDownload25" }, { goal: "GameDownload50" }]);
    tell({ tervakAnalytics: "ready" });
    assert.equal(handedOver.length, 1, "a second word of readiness hands over no second channel");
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

test("a frame that tells nothing counts as failed once the bound has passed; a late word changes nothing", async () => {
    const { service, clock, tell, listeners } = analytics();
    let outcome = "pending";
    service.load().then(
        () => (outcome = "loaded"),
        (reason) => (outcome = reason),
    );
    tell({ tervakAnalytics: "ready" });
    await clock.advance(analyticsLoadBoundMs - 1);
    assert.equal(outcome, "pending");
    await clock.advance(1);
    assert.equal(outcome, analyticsLoadFailureText);
    assert.equal(listeners.size, 0);
    tell({ tervakAnalytics: "loaded" });
    await settle();
    assert.equal(outcome, analyticsLoadFailureText);
});

test("a frame that answers in time leaves no bound behind", async () => {
    for (const signal of ["loaded", "failed"]) {
        const { service, clock, tell } = analytics();
        const loading = service.load();
        loading.catch(() => {});
        assert.equal(clock.pending(), 1, signal);
        tell({ tervakAnalytics: signal });
        await settle();
        assert.equal(clock.pending(), 0, signal);
    }
});

test("the frame reads back from its address the counter and host it was given", () => {
    for (const settings of [
        { counter: 42, host: "mc.yandex.ru" },
        { counter: 7, host: "127.0.0.1:8443" },
        { counter: 1, host: "a.example&host=b.example#x" },
    ]) {
        const address = analyticsFrameAddress(settings);
        assert.ok(address.startsWith("/analytics.html?"), address);
        assert.deepEqual(analyticsFrameSettings(address.slice(address.indexOf("?"))), settings);
    }
});

test("the address the window opened the page with may name another tag host", () => {
    const cases: [string, string][] = [
        ["", "mc.yandex.ru"],
        ["?analyticsHost=127.0.0.1%3A8443", "127.0.0.1:8443"],
        ["?other=1&analyticsHost=stand-in.example", "stand-in.example"],
        // An empty one means no analytics service at all.
        ["?analyticsHost=", ""],
    ];
    for (const [query, host] of cases)
        assert.equal(deployedAnalyticsHost(query, "mc.yandex.ru"), host, query);
});
