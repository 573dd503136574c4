// Yandex Metrica: its tag script runs in a sandboxed frame of the page's own
// (see analytics-frame.ts); goals reach it by message.

import type { Clock } from "../effects/clock";
import { analyticsFrameDocument, type AnalyticsFrameSignal } from "./analytics-frame";

export interface WebAnalytics {
    // Completes when the tag script has loaded; fails with `analyticsLoadFailureText`.
    load(): Promise<void>;
    // Reports one goal; never fails. Before the tag has loaded it only queues.
    reachGoal(goal: string): void;
}

export const analyticsLoadFailureText = "Не удалось загрузить Яндекс.Метрику";

export interface WebAnalyticsOptions {
    counter: number;
    // Empty when the deployment has no analytics service.
    host: string;
    document: Document;
    clock: Clock;
}

export function tagScriptAddress(host: string): string {
    return `https://${host}/metrika/tag.js`;
}

interface AnalyticsFrame {
    loading: Promise<void>;
    post(goal: string): void;
}

// Goals posted before the frame listens would be lost, so they wait here
// until it says it is ready, and then go in their order.
function openFrame(options: WebAnalyticsOptions): AnalyticsFrame {
    const { document } = options;
    const view = document.defaultView!;
    const frame = document.createElement("iframe");
    frame.setAttribute("sandbox", "allow-scripts");
    frame.setAttribute("aria-hidden", "true");
    frame.className = "analytics-frame";
    frame.tabIndex = -1;
    frame.hidden = true;
    frame.srcdoc = analyticsFrameDocument({
        counter: options.counter,
        address: tagScriptAddress(options.host),
        startedAt: options.clock.now(),
    });
    let waiting: string[] | null = [];
    const send = (goal: string) => frame.contentWindow?.postMessage({ goal }, "*");
    const loading = new Promise<void>((resolve, reject) => {
        const onMessage = (event: MessageEvent) => {
            if (event.source !== frame.contentWindow)
                return;
            const signal = (event.data as { tervakAnalytics?: AnalyticsFrameSignal } | null)?.tervakAnalytics;
            if (signal === "ready" && waiting) {
                waiting.forEach(send);
                waiting = null;
            } else if (signal === "loaded" || signal === "failed") {
                view.removeEventListener("message", onMessage);
                if (signal === "loaded")
                    resolve();
                else
                    reject(analyticsLoadFailureText);
            }
        };
        view.addEventListener("message", onMessage);
    });
    document.body.appendChild(frame);
    return {
        loading,
        post(goal) {
            if (waiting)
                waiting.push(goal);
            else
                send(goal);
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
