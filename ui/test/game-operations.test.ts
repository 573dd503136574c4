import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { CommandName } from "../src/bridge-catalogue";
import {
    confirmCancelDownload,
    installOrUpdateGame,
    launchOffline,
    launchWithVariant,
    mainAction,
    progressLingerMs,
    skipComponents,
    togglePause,
    verifyFromSettings,
} from "../src/effects/game-operations";
import { updateLauncherFromPage } from "../src/effects/launcher-update";
import type { PageContext } from "../src/effects/page-context";
import { finishPendingLogin } from "../src/effects/pending-login";
import type { LauncherState } from "../src/native-records";
import { filesOperationRunning, logoutBlocked, mainButtonDisabled } from "../src/state/derived";
import { mainButtonLabel } from "../src/state/main-button";
import { initialPageState, type PageState } from "../src/state/page-state";
import type { Phase, ProgressPhase } from "../src/state/phase";
import { reducePage, type PageEvent } from "../src/state/reduce";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock, settle } from "./support/fake-clock";
import { launcherSettings, launcherState, launcherUpdate, progress } from "./support/records";

function page(fields: Partial<LauncherState> = {}) {
    const bridge = new FakeBridge();
    const clock = new FakeClock();
    const store = createStore({ ...initialPageState, launcherState: launcherState(fields) });
    const context: PageContext = { store, bridge, clock, analytics: new FakeAnalytics() };
    return { bridge, clock, store, context, state: () => store.getState() };
}

const noGameUpdate = { updateAvailable: false, latestVersion: "1.4.0" };

describe("launch from the main button", () => {
    test("checks, launches and marks the game running", async () => {
        const { bridge, context, state } = page();
        const done = mainAction(context);
        assert.equal(state().launcherState.phase, "checking_updates");
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", noGameUpdate);
        await settle();
        assert.equal(state().launcherState.message, "Запуск игры");
        bridge.answer("launch_game", null);
        await done;
        assert.deepEqual(bridge.calls.find((call) => call.name === "launch_game")?.args, {});
        assert.equal(state().gameRunning, true);
        assert.equal(state().launcherState.message, "Игра запущена");
    });

    test("a game that exits before the launch answers stays stopped", async () => {
        const { bridge, context, store, state } = page();
        const done = mainAction(context);
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", noGameUpdate);
        await settle();
        store.dispatch({ type: "game-exited" });
        bridge.answer("launch_game", null);
        await done;
        assert.equal(state().gameRunning, false);
        assert.equal(state().launcherState.phase, "ready");
    });

    const failedChecks: [string, string, string, boolean][] = [
        // launcher failure, game failure, shown phase, offline overlay
        ["HTTP 401 Unauthorized", "", "error", false],
        ["", "403 Forbidden", "error", false],
        ["error sending request", "", "ready", true],
        ["", "Manifest недоступен: HTTP status server error (503 Service Unavailable) for url (https://127.0.0.1:44013/tervak/demo/manifest.json)", "ready", true],
    ];
    for (const [launcherFailure, gameFailure, phase, overlay] of failedChecks)
        test(`failed checks: ${launcherFailure || gameFailure}`, async () => {
            const { bridge, context, state } = page();
            const done = mainAction(context);
            if (launcherFailure) bridge.fail("check_launcher_update", launcherFailure);
            else bridge.answer("check_launcher_update", launcherUpdate(false));
            if (gameFailure) bridge.fail("check_game_update", gameFailure);
            else bridge.answer("check_game_update", noGameUpdate);
            await done;
            assert.equal(state().launcherState.phase, phase);
            assert.equal(state().offlineLaunchOpen, overlay);
            assert.equal(state().launcherState.message, overlay ? "Не удалось проверить обновления" : launcherFailure || gameFailure);
            assert.equal(bridge.count("launch_game"), 0);
        });

    test("the offline launch goes without a variant", async () => {
        const { bridge, context, state, store } = page();
        store.dispatch({ type: "offline-launch-offered" });
        const done = launchOffline(context);
        assert.equal(state().offlineLaunchOpen, false);
        assert.equal(state().launcherState.message, "Запуск игры без проверки обновлений");
        bridge.answer("launch_game", null);
        await done;
        assert.equal(state().gameRunning, true);
    });

    // The second check is the launcher-update action's own.
    const launcherUpdateOutcomes: [string, (bridge: FakeBridge) => void, string][] = [
        ["fails: its text stays in the hero", (bridge) => bridge.answer("check_launcher_update", launcherUpdate(true)), "HTTP 500"],
        ["finds none after all: the hero goes back to normal", (bridge) => bridge.answer("check_launcher_update", launcherUpdate(false)), ""],
    ];
    for (const [outcome, secondCheck, error] of launcherUpdateOutcomes)
        test(`a launcher update found before the launch is installed instead; when it ${outcome}`, async () => {
            const { bridge, context, state } = page({ installedVersion: "1.4.0" });
            const done = mainAction(context);
            bridge.answer("check_launcher_update", launcherUpdate(true));
            bridge.answer("check_game_update", noGameUpdate);
            await settle();
            assert.equal(state().launcherUpdateBusy, true);
            secondCheck(bridge);
            await settle();
            if (error)
                bridge.fail("install_launcher_update", error);
            await done;
            assert.deepEqual(
                [state().launcherState.phase, state().launcherUpdateError, state().launcherUpdateBusy, mainButtonDisabled(state())],
                ["ready", error, false, false],
            );
            assert.deepEqual([bridge.count("launch_game"), bridge.count("install_or_update")], [0, 0]);
        });

    test("checks that a newer operation voided end the launch without touching anything", async () => {
        const { bridge, context, state } = page({ installedVersion: "1.4.0" });
        const launch = mainAction(context);
        // The debug-QA source dialog starts an install of its own meanwhile.
        const install = installOrUpdateGame(context);
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: true, latestVersion: "1.5.0" });
        await launch;
        assert.equal(state().gameUpdateStatus, null);
        assert.deepEqual([state().launcherState.phase, state().launcherState.message], ["checking_updates", "Проверка обновлений"]);
        assert.deepEqual([bridge.count("launch_game"), bridge.count("install_or_update")], [0, 1]);
        bridge.fail("install_or_update", "HTTP 404");
        await assert.rejects(install);
    });

    test("the player's cancel of the game update the launch found reloads the state and offers the update again", async () => {
        const { bridge, clock, context, state, store } = page({ installedVersion: "1.4.0" });
        const done = mainAction(context);
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: true, latestVersion: "1.5.0" });
        await settle();
        store.dispatch({ type: "progress-received", payload: progress({ workflow: "update" }), now: clock.now() });
        const paused = togglePause(context);
        bridge.answer("toggle_game_download_pause", true);
        await paused;
        const cancel = confirmCancelDownload(context);
        bridge.answer("cancel_game_download", null);
        await cancel;
        bridge.fail("install_or_update", "Загрузка отменена пользователем");
        await settle();
        bridge.answer("get_launcher_state", launcherState({ installedVersion: "1.4.0" }));
        await done;
        assert.deepEqual(
            [state().launcherState.phase, state().currentProgress, state().cancelPending, state().downloadPaused],
            ["ready", null, false, false],
        );
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: true, latestVersion: "1.5.0" });
        await settle();
        assert.equal(mainButtonLabel(state()), "ОБНОВИТЬ ИГРУ");
        assert.equal(bridge.count("launch_game"), 0);
    });

    test("a found game update is installed and its progress stays 350 ms", async () => {
        const { bridge, clock, context, state, store } = page();
        const done = mainAction(context);
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: true, latestVersion: "1.5.0" });
        await settle();
        assert.equal(state().launcherState.message, "Обновление игры");
        store.dispatch({ type: "progress-received", payload: progress({ workflow: "update" }), now: clock.now() });
        bridge.answer("install_or_update", launcherState({ installedVersion: "1.5.0" }));
        await settle();
        assert.notEqual(state().currentProgress, null);
        assert.equal(state().gameUpdateStatus, null);
        await clock.advance(349);
        assert.notEqual(state().currentProgress, null);
        await clock.advance(1);
        assert.equal(state().currentProgress, null);
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: false, latestVersion: "1.5.0" });
        await done;
        assert.equal(bridge.count("launch_game"), 0);
    });
});

describe("«Играть» pressed while an answered install's progress still shows", () => {
    type Page = ReturnType<typeof page>;
    // Each way ends with the install answered and its last progress on screen.
    const ways: [string, Partial<LauncherState>, (page: Page) => Promise<void>][] = [
        ["an install from the main button", { phase: "not_installed", installedVersion: null }, async ({ bridge }) => {
            bridge.answer("install_or_update", launcherState({ installedVersion: "1.4.0" }));
        }],
        ["the game update the launch found", {}, async ({ bridge }) => {
            bridge.answer("check_launcher_update", launcherUpdate(false));
            bridge.answer("check_game_update", { updateAvailable: true, latestVersion: "1.5.0" });
            await settle();
            bridge.answer("install_or_update", launcherState({ installedVersion: "1.5.0" }));
        }],
    ];
    for (const [way, fields, answerInstall] of ways)
        test(`launches after ${way}`, async () => {
            const current = page({ installedVersion: "1.4.0", ...fields });
            const { bridge, clock, context, state, store } = current;
            const install = mainAction(context);
            store.dispatch({ type: "progress-received", payload: progress({ workflow: "install" }), now: clock.now() });
            await answerInstall(current);
            await settle();
            assert.deepEqual([state().launcherState.phase, state().currentProgress !== null], ["ready", true]);

            const launch = mainAction(context);
            assert.equal(state().launcherState.message, "Проверка обновлений");
            // The install's own follow-up runs out while the launch's checks are under way.
            await clock.advance(progressLingerMs);
            if (bridge.calls.some((call) => call.name === "get_launcher_settings" && !call.settled))
                bridge.answer("get_launcher_settings", launcherSettings());
            await settle();
            for (const name of ["check_launcher_update", "check_game_update"] as const)
                while (bridge.calls.some((call) => call.name === name && !call.settled))
                    bridge.answer(name, name === "check_game_update" ? noGameUpdate : launcherUpdate(false));
            await settle();
            assert.equal(bridge.count("launch_game"), 1, `the page is left at «${state().launcherState.message}»`);
            bridge.answer("launch_game", null);
            await Promise.all([install, launch]);
            assert.deepEqual([state().launcherState.phase, state().launcherState.message, state().gameRunning], ["ready", "Игра запущена", true]);
            assert.equal(bridge.count("install_or_update"), 1);
        });
});

describe("install from the main button", () => {
    test("a network failure becomes the no-connection text", async () => {
        const { bridge, context, state } = page({ phase: "not_installed" });
        const done = mainAction(context);
        bridge.fail("install_or_update", "Connection reset");
        await done;
        assert.equal(state().launcherState.phase, "error");
        assert.equal(
            state().launcherState.message,
            "Нет подключения к интернету. Не удалось проверить обновления или скачать игру. Проверьте соединение и повторите попытку.",
        );
    });

    test("pause, cancel and the reloaded state", async () => {
        const { bridge, clock, context, state, store } = page({ phase: "not_installed" });
        const done = mainAction(context);
        store.dispatch({ type: "progress-received", payload: progress({ workflow: "install" }), now: clock.now() });
        const paused = togglePause(context);
        bridge.answer("toggle_game_download_pause", true);
        await paused;
        assert.equal(state().downloadPaused, true);
        const cancelled = confirmCancelDownload(context);
        assert.deepEqual([state().cancelPending, state().downloadPaused, state().launcherState.message], [true, false, "Остановка загрузки…"]);
        bridge.answer("cancel_game_download", null);
        await cancelled;
        bridge.fail("install_or_update", "Загрузка отменена пользователем");
        await settle();
        assert.equal(state().currentProgress, null);
        bridge.answer("get_launcher_state", launcherState({ phase: "not_installed" }));
        await done;
        assert.equal(state().launcherState.phase, "not_installed");
        assert.equal(state().cancelPending, false);
        assert.equal(bridge.count("check_game_update"), 1);
    });

});

describe("failures of the controls, the other launches and the check", () => {
    interface FailureCase {
        name: string;
        before: Partial<PageState>;
        act: (context: PageContext) => Promise<void>;
        failing: CommandName;
        // What the native side answers after the failure, in order.
        then?: [CommandName, unknown][];
        // The phase, and the text the hero or the settings show.
        phase: Phase;
        shown: { hero: string; maintenance: string };
        // Whether the running operation keeps the main button, log-out and the settings locked.
        locked: boolean;
    }
    const running = (phase: ProgressPhase, fields: Partial<PageState> = {}): Partial<PageState> => ({
        launcherState: launcherState({ phase, installedVersion: "1.4.0" }),
        currentProgress: progress({ phase }),
        ...fields,
    });
    const answered = { launcherState: launcherState({ installedVersion: "1.4.0" }), currentProgress: progress() };
    const nothing = { hero: "", maintenance: "" };
    const cases: FailureCase[] = [
        { name: "pause while the download runs", before: running("downloading"), act: togglePause, failing: "toggle_game_download_pause", phase: "downloading", shown: { ...nothing, hero: "timeout" }, locked: true },
        {
            name: "cancel of the paused download",
            before: running("downloading", { downloadPaused: true }),
            act: confirmCancelDownload,
            failing: "cancel_game_download",
            phase: "downloading",
            shown: { ...nothing, hero: "timeout" },
            locked: true,
        },
        { name: "skip of the components", before: running("installing_components"), act: skipComponents, failing: "skip_component_installation", phase: "installing_components", shown: { ...nothing, hero: "timeout" }, locked: true },
        { name: "pause once the install has answered", before: answered, act: togglePause, failing: "toggle_game_download_pause", phase: "error", shown: { ...nothing, hero: "timeout" }, locked: false },
        { name: "offline launch", before: { offlineLaunchOpen: true }, act: launchOffline, failing: "launch_game", phase: "error", shown: { ...nothing, hero: "timeout" }, locked: false },
        {
            name: "launch of a chosen executable",
            before: { executableDialogOpen: true },
            act: (context) => launchWithVariant(context, "development"),
            failing: "launch_game",
            phase: "error",
            shown: { ...nothing, hero: "timeout" },
            locked: false,
        },
        {
            name: "check of the game files",
            before: { settingsOpen: true, settingsTab: "game" },
            act: verifyFromSettings,
            failing: "verify_game_files",
            then: [["get_launcher_state", launcherState({ installedVersion: "1.4.0" })]],
            phase: "ready",
            shown: { ...nothing, maintenance: "timeout" },
            locked: false,
        },
    ];
    for (const { name, before, act, failing, then = [], phase, shown, locked } of cases)
        test(`a failed ${name}`, async () => {
            const bridge = new FakeBridge();
            const store = createStore({ ...initialPageState, launcherState: launcherState({ installedVersion: "1.4.0" }), ...before });
            const context: PageContext = { store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() };
            const done = act(context);
            // "timeout" is a no-connection text: each of these shows it as it came.
            bridge.fail(failing, "timeout");
            for (const [command, value] of then) {
                await settle();
                bridge.answer(command, value);
            }
            await done;
            const state = store.getState();
            const hero = state.launcherState.phase === "error" ? state.launcherState.message : state.operationControlError;
            assert.deepEqual(
                { phase: state.launcherState.phase, shown: { hero, maintenance: state.maintenanceMessage }, cancelPending: state.cancelPending },
                { phase, shown, cancelPending: false },
            );
            assert.deepEqual([mainButtonDisabled(state), logoutBlocked(state), filesOperationRunning(state)], [locked, locked, locked]);
            if (locked) {
                await mainAction(context);
                assert.equal(bridge.count("install_or_update"), 0, "no second operation is started");
            }
        });

    test("a control's failure goes once the operation ends, or once a control works again", () => {
        const failed = reducePage({ ...initialPageState, ...running("downloading") }, { type: "control-failed", text: "timeout" });
        assert.equal(failed.operationControlError, "timeout");
        const ends: PageEvent[] = [
            { type: "launcher-state-answered", launcherState: launcherState() },
            { type: "failed", text: "HTTP 500" },
            { type: "download-pause-answered", paused: true },
            { type: "cancel-confirmed" },
        ];
        for (const event of ends)
            assert.equal(reducePage(failed, event).operationControlError, "", event.type);
        assert.equal(reducePage(failed, { type: "progress-received", payload: progress({ completedBytes: 9 }), now: 1 }).operationControlError, "timeout");
    });
});

describe("check of the game files", () => {
    const outcomes: [string, string | null, string][] = [
        ["passes", null, "Проверка завершена: файлы игры в порядке"],
        ["is cancelled", "Загрузка отменена пользователем", "Загрузка отменена пользователем"],
    ];
    for (const [name, failure, shown] of outcomes)
        test(`reopens the settings on tab game when it ${name}`, async () => {
            const { bridge, clock, context, state } = page();
            const done = verifyFromSettings(context);
            assert.deepEqual([state().maintenanceBusy, state().settingsOpen], [true, false]);
            if (failure === null) {
                bridge.answer("verify_game_files", launcherState());
                await settle();
                await clock.advance(350);
            } else {
                bridge.fail("verify_game_files", failure);
                await settle();
                bridge.answer("get_launcher_state", launcherState());
            }
            await done;
            assert.deepEqual(
                [state().maintenanceMessage, state().settingsOpen, state().settingsTab, state().maintenanceBusy],
                [shown, true, "game", false],
            );
        });
});

describe("launcher update from the main button", () => {
    test("no update: the message shows only while the action runs", async () => {
        const { bridge, context, state } = page({ phase: "not_installed" });
        const done = updateLauncherFromPage(context);
        assert.deepEqual([state().launcherUpdateBusy, state().noticeMessage], [true, "Проверка обновления лаунчера..."]);
        bridge.answer("check_launcher_update", launcherUpdate(false));
        await done;
        assert.deepEqual([state().launcherUpdateBusy, state().launcherUpdateError], [false, ""]);
        assert.equal(bridge.count("install_launcher_update"), 0);
    });

    test("a failed install stays as the error, in the launcher's words", async () => {
        const { bridge, context, state } = page();
        const done = updateLauncherFromPage(context);
        bridge.answer("check_launcher_update", launcherUpdate(true));
        await settle();
        assert.equal(state().noticeMessage, "Найдена новая версия. Лаунчер скачает обновление, запустит установку и закроется.");
        bridge.fail("install_launcher_update", "dns lookup failed");
        await done;
        const text = "Нет подключения к интернету. Не удалось проверить или скачать обновление лаунчера. Проверьте соединение и повторите попытку.";
        assert.deepEqual([state().launcherUpdateError, state().launcherUpdateBusy, state().launcherState.phase], [text, false, "ready"]);
    });
});

describe("sign-in from the main action", () => {
    test("the sign-in's wait, ending after a deep link finished it, leaves alone the pause of an install started meanwhile", async () => {
        const { bridge, clock, context, store, state } = page({ isAuthenticated: false, phase: "unauthorized" });
        store.dispatch({ type: "consent-changed", consent: "eula", accepted: true });
        store.dispatch({ type: "consent-changed", consent: "dataConsent", accepted: true });
        const signingIn = mainAction(context);
        bridge.answer("start_yandex_login", { state: "st-1" });
        await settle();
        const finished = finishPendingLogin(context, "st-1");
        bridge.answer("finish_yandex_login", { ok: true });
        await settle();
        bridge.answer("get_launcher_state", launcherState({ phase: "not_installed" }));
        await finished;
        // The player starts the download at once and pauses it before the sign-in's next poll.
        void mainAction(context);
        store.dispatch({ type: "progress-received", payload: progress({ workflow: "install" }), now: clock.now() });
        const paused = togglePause(context);
        bridge.answer("toggle_game_download_pause", true);
        await paused;
        await clock.advance(2000);
        await signingIn;
        assert.equal(bridge.count("finish_yandex_login"), 1, "the poll found the attempt over");
        assert.deepEqual([state().downloadPaused, state().launcherState.phase], [true, "downloading"]);
    });

    test("a sign-in that cannot start shows the classified text in the sign-in screen's alert line", async () => {
        const { bridge, context, store, state } = page({ isAuthenticated: false, phase: "unauthorized" });
        store.dispatch({ type: "consent-changed", consent: "eula", accepted: true });
        store.dispatch({ type: "consent-changed", consent: "dataConsent", accepted: true });
        const done = mainAction(context);
        bridge.fail("start_yandex_login", "error sending request for url (https://oauth.example/start)");
        await done;
        const text = "Нет подключения к интернету. Не удалось проверить обновления или скачать игру. Проверьте соединение и повторите попытку.";
        assert.deepEqual([state().launcherState.phase, state().launcherState.message, state().signInAlert], ["error", text, text]);
    });
});
