// The progress panel on a game of many small files, from the payloads the
// native side sends for it: three files of 2 KiB at once, each reported when
// its download starts (speed 0), when it has arrived (with the measured
// speed once there is one) and twice while its digest is checked, the three
// files' reports interleaved; then the final check of every file and the
// finalize stage. What the panel shows is sampled every 250 ms, as a player
// would glance at it.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { ProgressPayload } from "../src/native-records";
import { initialPageState, type PageState } from "../src/state/page-state";
import { progressTexts, type ProgressTexts } from "../src/state/progress-text";
import { panelProgress } from "../src/state/progress-view";
import { reducePage, type PageEvent } from "../src/state/reduce";
import { launcherState } from "./support/records";

const fileBytes = 2048;
const fileCount = 900;
const totalBytes = fileCount * fileBytes;
// Three files take this long from their first report to their last.
const batchMs = 36;
const speed = (3 * fileBytes * 1000) / batchMs;

interface Timed {
    at: number;
    payload: ProgressPayload;
}

function filesPayload(fields: Partial<ProgressPayload>): ProgressPayload {
    return {
        phase: "checking_files",
        progress: 0,
        message: "",
        workflow: "install",
        stage: "files",
        stageIndex: 2,
        stageCount: 3,
        activity: "reconciling_files",
        indeterminate: false,
        totalBytes,
        ...fields,
    };
}

function withBytes(fields: Partial<ProgressPayload>, completedBytes: number): ProgressPayload {
    return filesPayload({ ...fields, completedBytes, progress: (completedBytes * 100) / totalBytes });
}

// The payloads of one install, in the order and at the pace the native side
// sends them (times in ms from the press).
function manySmallFiles(): Timed[] {
    const timeline: Timed[] = [];
    let at = 0;
    const send = (payload: ProgressPayload, step = 3) => {
        timeline.push({ at, payload });
        at += step;
    };
    send({ phase: "checking_files", progress: 0, message: "Подготовка установки игры", workflow: "install", stage: "prepare", stageIndex: 1, stageCount: 3, activity: "preparing", indeterminate: true }, 40);
    send(withBytes({ message: "Подготовка списка файлов для проверки" }, 0));
    let done = 0;
    const downloadStarted = at;
    for (let first = 1; first <= fileCount; first += 3) {
        const batch = [first, first + 1, first + 2];
        const name = (file: number) => `${file}/${fileCount}: Tervak/Content/Paks/${String(file).padStart(6, "0")}.pak`;
        for (const file of batch)
            send(withBytes({ phase: "downloading", message: `Возобновление загрузки файла ${name(file)}`, speedBytesPerSecond: 0 }, done));
        for (const file of batch) {
            done += fileBytes;
            // The tracker measures once its samples span 2 s.
            const measured = at - downloadStarted >= 2000 ? { speedBytesPerSecond: speed, estimatedRemainingSeconds: Math.ceil((totalBytes - done) / speed) } : {};
            send(withBytes({ phase: "downloading", message: `Загружен файл ${name(file)}`, ...measured }, done));
            send(withBytes({ message: `Проверка файла ${name(file)}` }, done));
            send(withBytes({ message: `Проверка файла ${name(file)} (2,00 КБ / 2,00 КБ)` }, done));
        }
    }
    send(withBytes({ message: "Все файлы игры проверены" }, totalBytes));
    const finalCheck = { activity: "verifying_game_files" };
    send(withBytes({ ...finalCheck, message: "Итоговая проверка файлов игры" }, 0));
    for (let file = 1; file <= fileCount; file++)
        send(withBytes({ ...finalCheck, message: `Проверен файл ${file}/${fileCount}` }, file * fileBytes), 2);
    send({ phase: "checking_files", progress: 0, message: "Завершение файловой операции", workflow: "install", stage: "finalize", stageIndex: 3, stageCount: 3, activity: "finalizing", indeterminate: true }, 1500);
    return timeline;
}

interface Sample {
    at: number;
    texts: ProgressTexts;
}

// Runs the timeline through the page state with the freshness tick of every
// second, and reads the panel every 250 ms until 2 s after the last payload.
function samplePanel(timeline: Timed[], start = 1_700_000_000_000): Sample[] {
    const events: { at: number; event: PageEvent }[] = timeline.map(({ at, payload }) => ({ at, event: { type: "progress-received", payload, now: start + at } }));
    const end = timeline[timeline.length - 1]!.at + 2000;
    for (let at = 1000; at <= end; at += 1000)
        events.push({ at, event: { type: "freshness-ticked", now: start + at } });
    events.sort((first, second) => first.at - second.at);
    let state: PageState = { ...initialPageState, launcherState: launcherState({ phase: "checking_updates" }) };
    const samples: Sample[] = [];
    let next = 0;
    for (let at = 0; at <= end; at += 250) {
        while (next < events.length && events[next]!.at <= at)
            state = reducePage(state, events[next++]!.event);
        const shown = panelProgress(state);
        if (shown !== null)
            samples.push({ at, texts: progressTexts(shown, state.downloadPaused, state.metricsFresh) });
    }
    return samples;
}

const words = (texts: ProgressTexts) => texts.mainLine.split(":")[0]!;
const changes = (values: string[]) => values.filter((value, index) => index > 0 && value !== values[index - 1]).length;

describe("the progress panel on a game of many small files", () => {
    const timeline = manySmallFiles();
    const downloads = timeline.filter(({ payload }) => payload.phase === "downloading");
    const firstDownload = downloads[0]!.at;
    const lastDownload = downloads[downloads.length - 1]!.at;
    const firstSpeed = downloads.find(({ payload }) => (payload.speedBytesPerSecond ?? 0) > 0)!.at;
    const samples = samplePanel(timeline);
    const during = (from: number, to: number) => samples.filter(({ at }) => at >= from && at <= to);

    test("the sequence is the one a player met: most download reports carry speed 0 or none, and checks interleave", () => {
        const measured = downloads.filter(({ payload }) => (payload.speedBytesPerSecond ?? 0) > 0).length;
        assert.ok(measured / downloads.length < 0.5, `${measured} of ${downloads.length} download reports carry a speed`);
        const phases = timeline.slice(2, 200).map(({ payload }) => payload.phase);
        assert.ok(changes(phases) > 50, "downloading and checking reports alternate");
    });

    test("while files are fetched the main line and the stage stay on the download and no check shows below", () => {
        const fetching = during(firstDownload + 2000, lastDownload);
        assert.ok(fetching.length > 20);
        assert.deepEqual([...new Set(fetching.map(({ texts }) => words(texts)))], ["Загружаем файлы игры"]);
        assert.deepEqual([...new Set(fetching.map(({ texts }) => texts.stage))], ["Скачивание"]);
        assert.deepEqual(fetching.filter(({ texts }) => texts.detail !== null).map(({ at, texts }) => `${at}: ${texts.detail}`), []);
    });

    test("the main line changes only with the activity, never between the download and its checks", () => {
        const lines = samples.map(({ texts }) => `${texts.stage} / ${words(texts)}`);
        const shown = lines.filter((line, index) => index === 0 || line !== lines[index - 1]);
        assert.deepEqual(shown, [
            "Подготовка / Подготавливаем установку игры",
            "Скачивание / Загружаем файлы игры",
            "Проверка файлов игры / Проверяем файлы игры",
            "Завершение / Завершаем установку",
        ]);
    });

    test("the measured speed and the time left stand from the first measurement to the end of the download", () => {
        const measuring = during(firstSpeed + 250, lastDownload);
        const without = measuring.filter(({ texts }) => texts.speed === null || texts.remaining === null);
        assert.deepEqual(without.map(({ at, texts }) => `${at}: ${texts.mainLine} | ${texts.detail}`), []);
        assert.ok(measuring.length > 10);
        assert.equal(measuring[0]!.texts.speed, "166,7 КБ/сек");
        const check = during(lastDownload + 2500, lastDownload + 3500);
        assert.ok(check.length > 0 && check.every(({ texts }) => texts.speed === null && texts.remaining === null), "the check after the download shows no speed");
    });

    test("the bytes and the percent follow the newest payload and never go back within a line", () => {
        const fetching = during(firstDownload + 1000, lastDownload);
        const percents = fetching.map(({ texts }) => texts.percent);
        assert.deepEqual(percents, [...percents].sort((first, second) => first - second));
        assert.ok(percents[percents.length - 1]! > 95, `the bar reached ${percents[percents.length - 1]} % by the last download`);
    });
});

describe("the progress view's hold", () => {
    const start = 1_000_000;
    const at = (ms: number, payload: ProgressPayload): PageEvent => ({ type: "progress-received", payload, now: start + ms });
    const tick = (ms: number): PageEvent => ({ type: "freshness-ticked", now: start + ms });
    const run = (...events: PageEvent[]) => events.reduce(reducePage, { ...initialPageState, launcherState: launcherState() } as PageState);
    const shownLine = (state: PageState) => progressTexts(panelProgress(state)!, state.downloadPaused, state.metricsFresh).mainLine;
    const downloading = withBytes({ phase: "downloading", speedBytesPerSecond: 0 }, 10);
    const download = "Загружаем файлы игры: 10 Б / 1,76 МБ";

    test("another stage or activity shows at once, even right after a download", () => {
        const components: ProgressPayload = { phase: "installing_components", progress: 0, message: "Установка компонентов", workflow: "install", stage: "finalize", activity: "installing_components", indeterminate: true };
        const finalCheck = withBytes({ activity: "verifying_game_files", message: "Итоговая проверка файлов игры" }, 0);
        assert.equal(shownLine(run(at(0, downloading), at(100, components))), "Устанавливаем дополнительные компоненты");
        assert.equal(shownLine(run(at(0, downloading), at(100, finalCheck))), "Проверяем файлы игры: 0 Б / 1,76 МБ");
    });

    test("a check of the download's own count shows once no download has been reported for a moment", () => {
        const check = withBytes({ message: "Проверка файла 1/900: a.pak (2,00 КБ / 2,00 КБ)" }, 20);
        assert.equal(shownLine(run(at(0, downloading), at(500, check))), "Загружаем файлы игры: 20 Б / 1,76 МБ", "the download's line, the check's bytes");
        assert.equal(shownLine(run(at(0, downloading), at(500, check), tick(900))), "Загружаем файлы игры: 20 Б / 1,76 МБ", "not yet a moment");
        assert.equal(shownLine(run(at(0, downloading), at(500, check), tick(1000))), "Подготавливаем файлы к загрузке: 20 Б / 1,76 МБ");
        assert.equal(shownLine(run(at(0, check), at(500, downloading))), "Загружаем файлы игры: 20 Б / 1,76 МБ", "a download wins at once, with bytes that never go back");
        const paused = run(at(0, downloading), at(500, check), { type: "download-pause-answered", paused: true }, tick(1900));
        assert.equal(shownLine(paused), "Загружаем файлы игры: 20 Б / 1,76 МБ", "a paused operation keeps its line");
        assert.equal(progressTexts(panelProgress(paused)!, true, paused.metricsFresh).pauseSuffix, " — обновление приостановлено");
    });

    test("a check or a step without a download shows its newest payload, message and bar", () => {
        const detail = (state: PageState) => progressTexts(panelProgress(state)!, state.downloadPaused, state.metricsFresh).detail;
        const components = { phase: "installing_components", workflow: "update", stage: "finalize", activity: "installing_components" } as const;
        const started: ProgressPayload = { ...components, progress: 0, message: "Установка дополнительных компонентов — Visual C++ Redistributable", indeterminate: true };
        const ended: ProgressPayload = { ...components, progress: 100, message: "Дополнительные компоненты уже установлены", indeterminate: false };
        const done = run(at(0, started), at(200, ended));
        assert.equal(detail(done), "Дополнительные компоненты уже установлены");
        assert.equal(panelProgress(done)!.indeterminate, false);
        const checks = run(at(0, withBytes({ message: "Проверен файл 1/900: a.pak" }, 10)), at(200, withBytes({ message: "Проверен файл 2/900: b.pak" }, 20)));
        assert.equal(detail(checks), "Проверен файл 2/900: b.pak");
    });

    test("the view goes with the progress", () => {
        const state = [
            { type: "progress-received", payload: withBytes({ phase: "downloading" }, 5), now: 1 } as PageEvent,
            { type: "progress-cleared" } as PageEvent,
        ].reduce(reducePage, initialPageState);
        assert.equal(state.currentProgress, null);
        assert.equal(state.progressView, null);
    });
});
