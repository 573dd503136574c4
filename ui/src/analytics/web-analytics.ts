// Yandex Metrica: its tag script runs in a sandboxed frame of the page's own,
// a file of its own with a policy of its own (see analytics-frame.ts); goals
// reach it by message.

import type { Clock } from "../effects/clock";
import { analyticsFrameAddress, type AnalyticsFrameSignal } from "./analytics-frame-protocol";

export interface WebAnalytics {
    // Completes when the tag script has loaded; fails with `analyticsLoadFailureText`.
    load(): Promise<void>;
    // Reports one goal; never fails. Before the tag has loaded it only queues.
    reachGoal(goal: string): void;
}

export const analyticsLoadFailureText = "Не удалось загрузить Яндекс.Метрику";
// A frame that has told neither a load nor a failure by then counts as
// failed, so that nothing waits on it for good (first-run setup does).
export const analyticsLoadBoundMs = 10_000;

export interface WebAnalyticsOptions {
    counter: number;
    // Empty when the deployment has no analytics service.
    host: string;
    document: Document;
    clock: Clock;
}

// The tag's host: the page's built-in setting, unless the address the
// window opened the page with names another (the demo's stand-in).
export function deployedAnalyticsHost(pageQuery: string, builtIn: string): string {
    return new URLSearchParams(pageQuery).get("analyticsHost") ?? builtIn;
}

interface AnalyticsFrame {
    loading: Promise<void>;
    post(goal: string): void;
}

// Goals posted before the frame listens would be lost, so they wait here
// until it says it is ready, and then go in their order. They go through a
// port of a channel handed to the frame then, not as window messages: the
// web view lends a window message the user gesture its sender was handling,
// and the tag in the frame must never hold one (it could open links with it).
function openFrame(options: WebAnalyticsOptions): AnalyticsFrame {
    const { document, clock } = options;
    const view = document.defaultView!;
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.setAttribute("aria-hidden", "true");
    frame.className = "analytics-frame";
    frame.tabIndex = -1;
    frame.hidden = true;
    frame.src = analyticsFrameAddress({ counter: options.counter, host: options.host });
    const waiting: string[] = [];
    let port: MessagePort | null = null;
    const connect = () => {
        const channel = new view.MessageChannel();
        frame.contentWindow?.postMessage({ tervakAnalyticsPort: true }, "*", [channel.port2]);
        port = channel.port1;
        for (const goal of waiting.splice(0))
            port.postMessage({ goal });
    };
    const loading = new Promise<void>((resolve, reject) => {
        const settle = (loaded: boolean) => {
            view.removeEventListener("message", onMessage);
            clock.clearTimeout(bound);
            if (loaded)
                resolve();
            else
                reject(analyticsLoadFailureText);
        };
        const onMessage = (event: MessageEvent) => {
            if (event.source !== frame.contentWindow)
                return;
            const signal = (event.data as { tervakAnalytics?: AnalyticsFrameSignal } | null)?.tervakAnalytics;
            if (signal === "ready" && !port)
                connect();
            else if (signal === "loaded" || signal === "failed")
                settle(signal === "loaded");
        };
        const bound = clock.setTimeout(() => settle(false), analyticsLoadBoundMs);
        view.addEventListener("message", onMessage);
    });
    document.body.appendChild(frame);
    return {
        loading,
        post(goal) {
            if (port)
                port.postMessage({ goal });
            else
                waiting.push(goal);
        },
    };
}

// Without an analytics host the goals go nowhere, but the load counts as
// complete: the pending goals are still taken, and the native side still
// sends their server-to-server copies.
const noAnalytics: AnalyticsFrame = { loading: Promise.resolve(), post: () => {} };

export function createWebAnalytics(options: WebAnalyticsOptions): WebAnalytics {
    let frame: AnalyticsFrame | null = null;
    // One frame per page, whatever became of its load: a failure is not retried.
    const open = (): AnalyticsFrame => (frame ??= options.host ? openFrame(options) : noAnalytics);
    return {
        load: () => open().loading,
        reachGoal(goal) {
            const opened = open();
            opened.loading.catch(() => {});
            opened.post(goal);
        },
    };
}
