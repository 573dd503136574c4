// The script of the analytics frame (/analytics.html), a file of its own. The
// tag is code fetched while the page runs, so it runs in this sandboxed frame
// with an opaque origin: it can reach neither the page nor the bridge, and
// hears of goals only by message.
//
// The service's snippet protocol: until the tag takes over, `ym` queues its
// calls in its own list `a`. The init call goes first; goals follow as the
// page sends them; the page hears when the frame listens and whether the tag
// loaded.

import { analyticsFrameSettings, type AnalyticsFrameSignal, tagScriptAddress } from "./analytics-frame-protocol";

interface QueueFunction {
    (...args: unknown[]): void;
    a?: IArguments[];
    l?: number;
}

const { counter, host } = analyticsFrameSettings(location.search);
const frameWindow = window as unknown as { ym: QueueFunction };
const ym = function () {
    (ym.a ??= []).push(arguments);
} as QueueFunction;
ym.l = Date.now();
frameWindow.ym = ym;
frameWindow.ym(counter, "init", { webvisor: false, clickmap: false, accurateTrackBounce: false, trackLinks: false });

const tell = (signal: AnalyticsFrameSignal) => window.parent.postMessage({ tervakAnalytics: signal }, "*");
// Goals come through the port the page hands over once this frame is ready.
const takePort = (event: MessageEvent) => {
    const [port] = event.ports;
    if (event.source !== window.parent || !(event.data as { tervakAnalyticsPort?: unknown } | null)?.tervakAnalyticsPort || !port)
        return;
    window.removeEventListener("message", takePort);
    port.onmessage = (message) => {
        const goal = (message.data as { goal?: unknown } | null)?.goal;
        if (typeof goal === "string")
            frameWindow.ym(counter, "reachGoal", goal);
    };
};
window.addEventListener("message", takePort);
// Only once this document's load has ended (a task after its load event,
// whose handlers still count as loading): a tag that never comes then keeps
// neither this frame nor the window's page loading.
const addTag = () => {
    const script = document.createElement("script");
    script.async = true;
    script.src = tagScriptAddress(host);
    script.addEventListener("load", () => tell("loaded"), { once: true });
    script.addEventListener("error", () => tell("failed"), { once: true });
    document.head.appendChild(script);
};
window.addEventListener("load", () => setTimeout(addTag, 0), { once: true });
tell("ready");
