// The progress panel over what the real command host reported, recorded by
// bench/game/record_progress.py: the demo game's update through its patch
// (as fast as the machine goes, and on the paced demo), and the install and
// a repairing verify of the demo game with 20,000 files of 2 KiB. Each is
// replayed at its own pace with the page's freshness tick; the panel is read
// after every payload and every 250 ms, as a player would glance at it.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { ProgressPayload } from "../src/native-records";
import { initialPageState, type PageState } from "../src/state/page-state";
import { activityText, progressTexts, stageLabel, type ProgressTexts } from "../src/state/progress-text";
import { panelProgress } from "../src/state/progress-view";
import { reducePage, type PageEvent } from "../src/state/reduce";
import manyFilesInstall from "./fixtures/progress-many-files-install.json";
import manyFilesRepair from "./fixtures/progress-many-files-repair.json";
import patchUpdatePaced from "./fixtures/progress-patch-update-paced.json";
import patchUpdate from "./fixtures/progress-patch-update.json";
import { launcherState } from "./support/records";

interface Recording {
    recorded: string;
    fields: string[];
    events: unknown[][];
}

interface Timed {
    at: number;
    payload: ProgressPayload;
}

function payloadsOf(recording: Recording): Timed[] {
    return recording.events.map((row) => {
        const payload: Record<string, unknown> = {};
        recording.fields.forEach((field, index) => {
            if (field !== "ms" && row[index] !== null)
                payload[field] = row[index];
        });
        return { at: row[0] as number, payload: payload as unknown as ProgressPayload };
    });
}

interface Reading {
    at: number;
    // The payload the page heard last, and what the panel shows then.
    latest: ProgressPayload;
    shown: ProgressPayload;
    texts: ProgressTexts;
}

// The panel after every payload (`heard`) and at every 250 ms (`glanced`),
// both in the order of time, until 2 s after the last payload.
function replay(timeline: Timed[]): { heard: Reading[]; glanced: Reading[]; all: Reading[] } {
    const start = 1_700_000_000_000;
    type Step = { at: number; event: PageEvent | null };
    const steps: Step[] = timeline.map(({ at, payload }) => ({ at, event: { type: "progress-received", payload, now: start + at } }));
    const end = timeline[timeline.length - 1]!.at + 2000;
    for (let at = 1000; at <= end; at += 1000)
        steps.push({ at, event: { type: "freshness-ticked", now: start + at } });
    for (let at = 0; at <= end; at += 250)
        steps.push({ at, event: null });
    // Payloads first at one instant, then the tick, then the glance.
    const order = (step: Step) => (step.event === null ? 2 : step.event.type === "freshness-ticked" ? 1 : 0);
    steps.sort((first, second) => first.at - second.at || order(first) - order(second));
    let state: PageState = { ...initialPageState, launcherState: launcherState({ phase: "checking_updates" }) };
    const heard: Reading[] = [];
    const glanced: Reading[] = [];
    const all: Reading[] = [];
    for (const { at, event } of steps) {
        if (event !== null)
            state = reducePage(state, event);
        const shown = panelProgress(state);
        if (shown === null || state.currentProgress === null || event?.type === "freshness-ticked")
            continue;
        const reading = { at, latest: state.currentProgress, shown, texts: progressTexts(shown, state.downloadPaused, state.metricsFresh) };
        (event === null ? glanced : heard).push(reading);
        all.push(reading);
    }
    return { heard, glanced, all };
}

const words = (texts: ProgressTexts) => texts.mainLine.split(":")[0]!;
// One count: one stage and activity of one operation against one total.
const countKey = (payload: ProgressPayload) => [payload.workflow, payload.stage, payload.activity, payload.totalBytes].join("|");
const whose = (payload: ProgressPayload) => `${payload.workflow}/${payload.stage}/${payload.activity}`;

// What every recording must show: the line of the activity that runs, from
// its first payload on and not after its last; bytes and bar that never go
// back within one count; a speed only on a download's line.
function checkPanel(recording: Recording) {
    const timeline = payloadsOf(recording);
    const replayed = replay(timeline);
    const { heard, all } = replayed;

    test("after every payload the panel reads its stage and activity, none that has ended", () => {
        const other = heard.filter(({ latest, shown }) => whose(shown) !== whose(latest) || stageLabel(shown) !== stageLabel(latest));
        assert.deepEqual(
            other.slice(0, 5).map(({ at, latest, texts }) => `${at} ms: heard ${whose(latest)} «${latest.message}», shows ${texts.stage} / ${texts.mainLine}`),
            [],
        );
    });

    test("every activity's line shows while it runs", () => {
        const activities = [...new Set(timeline.map(({ payload }) => whose(payload)))];
        const shown = new Set(heard.map(({ shown }) => whose(shown)));
        assert.deepEqual(activities.filter((activity) => !shown.has(activity)), []);
    });

    test("the bytes and the bar never go back within one count", () => {
        const back: string[] = [];
        all.forEach(({ at, shown, texts }, index) => {
            const before = all[index - 1];
            if (before === undefined || countKey(before.shown) !== countKey(shown))
                return;
            if ((shown.completedBytes ?? 0) < (before.shown.completedBytes ?? 0) || texts.percent < before.texts.percent)
                back.push(`${at} ms: ${before.texts.mainLine} ${before.texts.percent} % → ${texts.mainLine} ${texts.percent} %`);
        });
        assert.deepEqual(back.slice(0, 5), []);
    });

    test("a speed shows only on the line of the download under way", () => {
        const misplaced = all.filter(({ latest, shown, texts }) => texts.speed !== null && (shown.phase !== "downloading" || countKey(latest) !== countKey(shown)));
        assert.deepEqual(misplaced.slice(0, 5).map(({ at, texts }) => `${at} ms: ${texts.mainLine} на скорости ${texts.speed}`), []);
    });
    return { timeline, ...replayed };
}

for (const recording of [patchUpdate, patchUpdatePaced] as Recording[]) {
    describe(recording.recorded, () => {
        const { heard } = checkPanel(recording);
        test("every step of the patch route shows its own line", () => {
            const lines = new Set(heard.map(({ texts }) => words(texts)));
            for (const line of [
                "Подготавливаем обновление игры",
                "Скачиваем пакет обновления",
                "Распаковываем пакет обновления",
                "Применяем обновление",
                "Проверяем файлы игры",
                "Завершаем обновление",
                "Устанавливаем дополнительные компоненты",
            ])
                assert.ok(lines.has(line), `«${line}» never shown; shown: ${[...lines].join(", ")}`);
        });
    });
}

describe(manyFilesInstall.recorded, () => {
    const { timeline, glanced } = checkPanel(manyFilesInstall as Recording);
    test("while its files are fetched the main line stays on the download", () => {
        const downloads = timeline.filter(({ payload }) => payload.phase === "downloading" && payload.activity === "reconciling_files");
        assert.ok(downloads.length > 20, `${downloads.length} downloads heard`);
        const fetching = glanced.filter(({ at }) => at >= downloads[0]!.at && at <= downloads[downloads.length - 1]!.at);
        assert.deepEqual([...new Set(fetching.map(({ texts }) => words(texts)))], [activityText(downloads[0]!.payload)]);
    });
});

describe(manyFilesRepair.recorded, () => {
    checkPanel(manyFilesRepair as Recording);
});
