// Progress events and the freshness of the byte count behind the speed and
// remaining-time figures.

import type { ProgressPayload } from "../native-records";
import { withPhase } from "./launcher-state";
import type { PageState } from "./page-state";

export const freshnessWindowMs = 3000;

export type ProgressEvent =
    | { type: "progress-received"; payload: ProgressPayload; now: number }
    | { type: "freshness-ticked"; now: number };

function trackBytes(state: PageState, payload: ProgressPayload, now: number): PageState {
    const completed = payload.completedBytes;
    if (payload.phase !== "downloading" || typeof completed !== "number")
        return { ...state, lastCompletedBytes: null, lastBytesGrowthAt: 0, metricsFresh: false };
    if (state.lastCompletedBytes !== null && completed <= state.lastCompletedBytes)
        return state;
    return { ...state, lastCompletedBytes: completed, lastBytesGrowthAt: now, metricsFresh: true };
}

export function reduceProgress(state: PageState, event: ProgressEvent): PageState {
    switch (event.type) {
        case "progress-received": {
            const tracked = trackBytes(state, event.payload, event.now);
            const shown = { ...tracked, currentProgress: event.payload };
            return withPhase(shown, event.payload.phase, event.payload.message);
        }
        case "freshness-ticked": {
            const fresh = event.now - state.lastBytesGrowthAt < freshnessWindowMs;
            return fresh === state.metricsFresh ? state : { ...state, metricsFresh: fresh };
        }
    }
}
