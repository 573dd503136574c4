// Yandex Metrica through its tag script and the global `ym` calling function.

import type { Clock } from "../effects/clock";

export interface WebAnalytics {
    // Completes when the tag script has loaded; fails with `analyticsLoadFailureText`.
    load(): Promise<void>;
    // Reports one goal; never fails. Before the tag has loaded it only queues.
    reachGoal(goal: string): void;
}

export const analyticsLoadFailureText = "Не удалось загрузить Яндекс.Метрику";

type QueueFunction = ((...args: unknown[]) => void) & { a?: unknown[][]; l?: number };
type AnalyticsGlobals = { ym?: QueueFunction };

export interface WebAnalyticsOptions {
    counter: number;
    host: string;
    document: Document;
    globals: AnalyticsGlobals;
    clock: Clock;
}

export function tagScriptAddress(host: string): string {
    return `https://${host}/metrika/tag.js`;
}

// The service's snippet protocol: until the tag takes over, calls queue up in
// the function's own list `a`, in the page's order.
function queueFunction(): QueueFunction {
    const queue: QueueFunction = (...args: unknown[]) => {
        (queue.a = queue.a ?? []).push(args);
    };
    return queue;
}

export function createWebAnalytics({ counter, host, document, globals, clock }: WebAnalyticsOptions): WebAnalytics {
    let loading: Promise<void> | null = null;
    const address = tagScriptAddress(host);

    const load = (): Promise<void> => {
        // One load per page, whatever became of it: a failure is not retried.
        if (loading)
            return loading;
        const ym = globals.ym ?? queueFunction();
        ym.l = clock.now();
        globals.ym = ym;
        ym(counter, "init", { webvisor: false, clickmap: false, accurateTrackBounce: false, trackLinks: false });
        const present = [...document.querySelectorAll("script")].some((script) => script.getAttribute("src") === address);
        if (present) {
            loading = Promise.resolve();
            return loading;
        }
        const script = document.createElement("script");
        script.async = true;
        script.src = address;
        loading = new Promise<void>((resolve, reject) => {
            script.addEventListener("load", () => resolve(), { once: true });
            script.addEventListener("error", () => reject(analyticsLoadFailureText), { once: true });
        });
        document.head.appendChild(script);
        return loading;
    };

    return {
        load,
        reachGoal(goal) {
            load().catch(() => {});
            globals.ym?.(counter, "reachGoal", goal);
        },
    };
}
