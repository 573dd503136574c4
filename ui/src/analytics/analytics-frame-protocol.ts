// What the page and its analytics frame agree on: the frame's address, which
// carries the counter and the tag's host, and the signals the frame sends.
// The shell gives the frame a policy of its own that lets it run its own
// script and scripts of the host its address names, and nothing else.

export interface AnalyticsFrameSettings {
    counter: number;
    host: string;
}

// What the frame tells the page, as the `tervakAnalytics` field of a message.
export type AnalyticsFrameSignal = "ready" | "loaded" | "failed";

export function tagScriptAddress(host: string): string {
    return `https://${host}/metrika/tag.js`;
}

export function analyticsFrameAddress({ counter, host }: AnalyticsFrameSettings): string {
    return `/analytics.html?counter=${encodeURIComponent(counter)}&host=${encodeURIComponent(host)}`;
}

export function analyticsFrameSettings(query: string): AnalyticsFrameSettings {
    const parameters = new URLSearchParams(query);
    return { counter: Number(parameters.get("counter")), host: parameters.get("host") ?? "" };
}
