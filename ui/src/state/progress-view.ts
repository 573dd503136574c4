// What the progress panel shows, kept beside the newest payload.
//
// The native side reports every file as it goes, and three files go at once:
// on a game of many small files the "downloading" reports of one activity and
// the checks between its files interleave, and each file's first report
// carries speed 0. Shown as they come, the panel's main line would flip
// several times a second and the measured speed would hardly ever show. So
// within one activity a download's line wins at once and holds against the
// checks until no download has been reported for a moment, and the last
// measured speed stands while that download's line does. Everything else
// shows as it comes: a new stage, activity or count at once, and the bytes
// and percent of the newest payload, which never go back within a count
// (a patched file's running report stops at 99 % where the file before it
// reached 99.9).

import type { ProgressPayload } from "../native-records";

// How long a download's line holds against the checks between its files.
export const lineHoldMs = 1000;

export interface MeasuredSpeed {
    bytesPerSecond: number;
    remainingSeconds: number | undefined;
}

export interface ProgressView {
    // The newest payload of the line on screen.
    line: ProgressPayload;
    // When the line's download was last reported; null on a check's line.
    downloadAt: number | null;
    measured: MeasuredSpeed | null;
    // The furthest the count has gone.
    reached: Reached;
}

interface Reached {
    progress: number;
    completedBytes: number | undefined;
}

const isDownloading = (payload: ProgressPayload) => payload.phase === "downloading";

// Payloads of one count: one stage and activity of one operation, counted
// against one total. The native side's counts never go back within one.
export function countKey(payload: ProgressPayload): string {
    return [payload.workflow, payload.stage, payload.activity, payload.totalBytes].join("|");
}

// A download's report with a speed measures it; one without a speed says the
// measurement starts again (after a pause of the transfer); speed 0 (a file's
// first report) changes nothing.
function measure(previous: MeasuredSpeed | null, payload: ProgressPayload): MeasuredSpeed | null {
    const speed = payload.speedBytesPerSecond;
    if (speed === undefined)
        return null;
    if (speed <= 0)
        return previous;
    return { bytesPerSecond: speed, remainingSeconds: payload.estimatedRemainingSeconds };
}

const reachedBy = (payload: ProgressPayload): Reached => ({ progress: payload.progress ?? 0, completedBytes: payload.completedBytes });

function further(reached: Reached, payload: ProgressPayload): Reached {
    const { completedBytes } = payload;
    return {
        progress: Math.max(reached.progress, payload.progress ?? 0),
        completedBytes: completedBytes === undefined || reached.completedBytes === undefined ? completedBytes : Math.max(reached.completedBytes, completedBytes),
    };
}

function lineOf(payload: ProgressPayload, now: number, measured: MeasuredSpeed | null, reached: Reached): ProgressView {
    return isDownloading(payload)
        ? { line: payload, downloadAt: now, measured: measure(measured, payload), reached }
        : { line: payload, downloadAt: null, measured: null, reached };
}

// A check's line takes over from a download's once no download of the count
// has been reported for the hold.
export function settleProgressView(view: ProgressView, latest: ProgressPayload, now: number): ProgressView {
    if (view.downloadAt === null || isDownloading(latest) || countKey(latest) !== countKey(view.line))
        return view;
    return now - view.downloadAt >= lineHoldMs ? lineOf(latest, now, null, view.reached) : view;
}

export function viewProgress(view: ProgressView | null, payload: ProgressPayload, now: number): ProgressView {
    if (view === null || countKey(payload) !== countKey(view.line))
        return lineOf(payload, now, null, reachedBy(payload));
    const reached = further(view.reached, payload);
    if (isDownloading(payload))
        return lineOf(payload, now, view.downloadAt === null ? null : view.measured, reached);
    if (view.downloadAt === null)
        return lineOf(payload, now, null, reached);
    return settleProgressView({ ...view, reached }, payload, now);
}

// The payload the panel renders: the line on screen with the furthest bytes
// and percent of its count, and, for a download, the last measured speed.
export function shownProgress(view: ProgressView): ProgressPayload {
    const { line, measured, reached } = view;
    const speed = isDownloading(line) ? { speedBytesPerSecond: measured?.bytesPerSecond, estimatedRemainingSeconds: measured?.remainingSeconds } : {};
    return { ...line, ...reached, ...speed };
}

// What the panel shows of the page's progress, or null while none is shown.
export function panelProgress(state: { currentProgress: ProgressPayload | null; progressView: ProgressView | null }): ProgressPayload | null {
    const { currentProgress, progressView } = state;
    return currentProgress === null || progressView === null ? null : shownProgress(progressView);
}
