// Progress events and the freshness of the byte count behind the speed and
// remaining-time figures.

import type { ProgressPayload } from "../native-records";
import { withPhase } from "./launcher-state";
import type { PageState } from "./page-state";
import { countKey, settleProgressView, viewProgress } from "./progress-view";

export const freshnessWindowMs = 3000;

export type ProgressEvent =
    | { type: "progress-received"; payload: ProgressPayload; now: number }
    | { type: "freshness-ticked"; now: number };

// Whether the payload goes on counting what the one before it counted.
function sameCount(state: PageState, payload: ProgressPayload): boolean {
    return state.currentProgress !== null && countKey(state.currentProgress) === countKey(payload);
}

// The check that closes each downloaded file, between the reports of the
// files still coming, belongs to the download under way.
function checkBetweenDownloads(state: PageState, payload: ProgressPayload): boolean {
    return payload.phase === "checking_files" && payload.stage === "files" && state.lastCompletedBytes !== null && sameCount(state, payload);
}

function trackBytes(state: PageState, payload: ProgressPayload, now: number): PageState {
    const completed = payload.completedBytes;
    if (checkBetweenDownloads(state, payload))
        return state;
    if (payload.phase !== "downloading" || typeof completed !== "number")
        return { ...state, lastCompletedBytes: null, lastBytesGrowthAt: 0, metricsFresh: false };
    // The bytes of another count (the next stage's download) start afresh.
    if (state.lastCompletedBytes !== null && completed <= state.lastCompletedBytes && sameCount(state, payload))
        return state;
    return { ...state, lastCompletedBytes: completed, lastBytesGrowthAt: now, metricsFresh: true };
}

export function reduceProgress(state: PageState, event: ProgressEvent): PageState {
    switch (event.type) {
        case "progress-received": {
            const tracked = trackBytes(state, event.payload, event.now);
            const shown = {
                ...tracked,
                currentProgress: event.payload,
                progressView: viewProgress(state.progressView, event.payload, event.now),
            };
            return withPhase(shown, event.payload.phase, event.payload.message);
        }
        case "freshness-ticked": {
            const fresh = event.now - state.lastBytesGrowthAt < freshnessWindowMs;
            const ticked = fresh === state.metricsFresh ? state : { ...state, metricsFresh: fresh };
            return settleOnTick(ticked, event.now);
        }
    }
}

// A change of line that has lasted shows even when no report follows it;
// while paused nothing moves, so the line stays as the pause found it.
function settleOnTick(state: PageState, now: number): PageState {
    const { progressView, currentProgress } = state;
    if (progressView === null || currentProgress === null || state.downloadPaused)
        return state;
    const settled = settleProgressView(progressView, currentProgress, now);
    return settled === progressView ? state : { ...state, progressView: settled };
}
