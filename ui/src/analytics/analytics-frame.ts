// The document of the frame that runs the web-analytics tag. The tag is code
// fetched while the page runs, so it runs in a sandboxed frame of its own with
// an opaque origin: it can reach neither the page nor the bridge, and hears of
// goals only by message.

export interface AnalyticsFrameConfig {
    counter: number;
    address: string;
    // The queue's time of initialisation, in milliseconds since the epoch.
    startedAt: number;
}

// What the frame tells the page, as the `tervakAnalytics` field of a message.
export type AnalyticsFrameSignal = "ready" | "loaded" | "failed";

// The service's snippet protocol inside the frame: until the tag takes over,
// `ym` queues its calls in its own list `a`. The init call goes first; goals
// follow as the page posts them; the page hears when the frame listens and
// whether the tag loaded.
const frameScript = `(function (config) {
    "use strict";
    var ym = function () { (ym.a = ym.a || []).push(arguments); };
    ym.l = config.startedAt;
    window.ym = ym;
    window.ym(config.counter, "init", { webvisor: false, clickmap: false, accurateTrackBounce: false, trackLinks: false });
    var tell = function (signal) { window.parent.postMessage({ tervakAnalytics: signal }, "*"); };
    window.addEventListener("message", function (event) {
        if (event.source !== window.parent || !event.data || typeof event.data.goal !== "string")
            return;
        window.ym(config.counter, "reachGoal", event.data.goal);
    });
    var script = document.createElement("script");
    script.async = true;
    script.src = config.address;
    script.addEventListener("load", function () { tell("loaded"); }, { once: true });
    script.addEventListener("error", function () { tell("failed"); }, { once: true });
    document.head.appendChild(script);
    tell("ready");
})`;

// The values go in as JSON with "<" escaped, so that no value can end the
// script element early.
export function analyticsFrameDocument(config: AnalyticsFrameConfig): string {
    const values = JSON.stringify(config).replace(/</g, "\\u003c");
    return `<!doctype html><html><head><meta charset="utf-8"><script>${frameScript}(${values});</script></head><body></body></html>`;
}
