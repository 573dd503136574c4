import type { ProgressPayload } from "../../native-records";
import { progressTexts } from "../../state/progress-text";

export interface ProgressPanelProps {
    progress: ProgressPayload;
    paused: boolean;
    metricsFresh: boolean;
}

export function ProgressPanel({ progress, paused, metricsFresh }: ProgressPanelProps) {
    const texts = progressTexts(progress, paused, metricsFresh);
    const indeterminate = progress.indeterminate;
    const trackClass = ["hero-progress-track", paused && "is-paused", indeterminate && "is-indeterminate"].filter(Boolean).join(" ");
    return (
        <div class="hero-status" aria-live="polite">
            <p class="hero-progress-stage">{texts.stage}</p>
            <p class="hero-progress-label">
                {texts.mainLine}
                {texts.pauseSuffix && <span class="hero-progress-paused">{texts.pauseSuffix}</span>}
                {texts.speed && (
                    <>
                        <span class="hero-progress-muted"> на скорости </span>
                        <span class="hero-progress-speed">{texts.speed}</span>
                    </>
                )}
                {texts.remaining && (
                    <>
                        <span class="hero-progress-muted"> — </span>
                        <span class="hero-progress-remaining">{texts.remaining}</span>
                    </>
                )}
            </p>
            <div
                class={trackClass}
                role="progressbar"
                aria-valuemin={0}
                aria-valuemax={100}
                aria-valuenow={indeterminate ? undefined : Math.round(texts.percent)}
                aria-valuetext={texts.valueText}
            >
                <div class="hero-progress-fill" style={{ width: indeterminate ? "32%" : `${texts.percent}%` }}>
                    <span class="hero-progress-sheen" aria-hidden="true" />
                </div>
            </div>
            {texts.detail ? (
                <p class="hero-progress-checking">{texts.detail}</p>
            ) : (
                <p class="hero-progress-checking is-placeholder" aria-hidden="true">
                    {"\u00a0"}
                </p>
            )}
        </div>
    );
}
