// What the progress panel shows, kept beside the newest payload.
//
// The native side reports every file as it goes, and three files go at once:
// on a game of many small files their "downloading" reports and the checks
// between them interleave, and each file's first report carries speed 0.
// Shown as they come, the panel's lines would change several times a second
// and the measured speed would hardly ever show. The view therefore holds the
// line on screen until a change has lasted a moment (a running download wins
// over the checks between its files), keeps the last measured speed until a
// newer one comes or the download stops, and takes the bytes and percent
// from the newest payload.

import type { ProgressPayload } from "../native-records";

// How long a change of line has to last before the panel shows it.
export const lineHoldMs = 1000;

export interface MeasuredSpeed {
    bytesPerSecond: number;
    remainingSeconds: number | undefined;
}

export interface ProgressView {
    // The newest payload of the line on screen, and when one came last.
    line: ProgressPayload;
    lineSeenAt: number;
    // The newest "downloading" payload, when it came, and since when
    // downloads have been reported without a pause as long as the hold.
    download: { payload: ProgressPayload; since: number; at: number } | null;
    measured: MeasuredSpeed | null;
}

const isDownloading = (payload: ProgressPayload) => payload.phase === "downloading";

// Payloads of one line read the same stage line and the same main words.
function lineKey(payload: ProgressPayload): string {
    return [payload.stage, payload.activity, payload.workflow, isDownloading(payload)].join("|");
}

function sameLine(first: ProgressPayload, second: ProgressPayload): boolean {
    return lineKey(first) === lineKey(second);
}

// A download's report with a speed measures it; one without a speed says the
// measurement starts again (after a pause of the transfer); speed 0 (a file's
// first report) and the checks between files change nothing.
function measure(previous: MeasuredSpeed | null, payload: ProgressPayload): MeasuredSpeed | null {
    if (!isDownloading(payload))
        return previous;
    const speed = payload.speedBytesPerSecond;
    if (speed === undefined)
        return null;
    if (speed <= 0)
        return previous;
    return { bytesPerSecond: speed, remainingSeconds: payload.estimatedRemainingSeconds };
}

function showLine(view: ProgressView, payload: ProgressPayload, now: number): ProgressView {
    // A line that is not a download's ends the measured speed with it.
    return { ...view, line: payload, lineSeenAt: now, measured: isDownloading(payload) ? view.measured : null };
}

// Switches the line once its change has lasted: to a download that has been
// reported for the hold while another line shows, else to the newest line
// once the one on screen has had no report for the hold.
export function settleProgressView(view: ProgressView, latest: ProgressPayload, now: number): ProgressView {
    const { download } = view;
    const downloadGoesOn = download !== null && now - download.at < lineHoldMs;
    if (downloadGoesOn && !isDownloading(view.line) && now - download.since >= lineHoldMs)
        return showLine(view, download.payload, now);
    if (now - view.lineSeenAt >= lineHoldMs && !sameLine(latest, view.line))
        return showLine(view, downloadGoesOn ? download.payload : latest, now);
    return view;
}

export function viewProgress(view: ProgressView | null, payload: ProgressPayload, now: number): ProgressView {
    const download = isDownloading(payload)
        ? { payload, at: now, since: view?.download && now - view.download.at < lineHoldMs ? view.download.since : now }
        : (view?.download ?? null);
    const measured = measure(view?.measured ?? null, payload);
    if (view === null)
        return { line: payload, lineSeenAt: now, download, measured: isDownloading(payload) ? measured : null };
    const next = { ...view, download, measured };
    return settleProgressView(sameLine(payload, view.line) ? { ...next, line: payload, lineSeenAt: now } : next, payload, now);
}

// The payload the panel renders: the held line with the newest bytes and
// percent of the same count (one stage and activity: a download and the
// checks between its files), and, for a download, the last measured speed.
export function shownProgress(view: ProgressView, latest: ProgressPayload): ProgressPayload {
    const { line, measured } = view;
    const sameCount = latest.stage === line.stage && latest.activity === line.activity && latest.totalBytes === line.totalBytes;
    const numbers = latest !== line && sameCount && typeof latest.completedBytes === "number" ? { progress: latest.progress, completedBytes: latest.completedBytes } : {};
    const speed = isDownloading(line)
        ? { speedBytesPerSecond: measured?.bytesPerSecond, estimatedRemainingSeconds: measured?.remainingSeconds }
        : {};
    return { ...line, ...numbers, ...speed };
}

// What the panel shows of the page's progress, or null while none is shown.
export function panelProgress(state: { currentProgress: ProgressPayload | null; progressView: ProgressView | null }): ProgressPayload | null {
    const { currentProgress, progressView } = state;
    return currentProgress === null || progressView === null ? null : shownProgress(progressView, currentProgress);
}
