import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { PageContext } from "../src/effects/page-context";
import { startPage } from "../src/effects/start-up";
import { advanceUpdateGeneration, refreshUpdateChecks } from "../src/effects/update-checks";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock, settle } from "./support/fake-clock";
import { launcherSettings, launcherState, launcherUpdate, progress, startUpCalls } from "./support/records";

function page(assetsLoaded?: Promise<unknown>) {
    const bridge = new FakeBridge();
    const clock = new FakeClock();
    const analytics = new FakeAnalytics();
    const store = createStore();
    const context: PageContext = { store, bridge, clock, analytics };
    const stop = startPage(context, assetsLoaded);
    return { bridge, clock, analytics, store, context, stop, state: () => store.getState() };
}

describe("start-up", () => {
    test("starts its calls side by side, in order, before any answer", async () => {
        const { bridge } = page();
        assert.deepEqual(bridge.names(), startUpCalls);
        assert.deepEqual(bridge.listened, [
            "launcher://progress",
            "game://exited",
            "launcher://uninstall-requested",
            "analytics://goal",
            "launcher://oauth-deep-link",
        ]);
        for (const call of bridge.calls)
            assert.deepEqual(call.args, {});
    });

    test("before the state answers the page is signed out and busy checking", () => {
        const { state } = page();
        assert.equal(state().launcherState.phase, "checking_updates");
        assert.equal(state().launcherState.message, "Проверка лаунчера");
        assert.equal(state().launcherState.isAuthenticated, false);
    });

    test("the first screen is drawn once the state, the uninstall question, the installation lookup and the fonts and pictures have settled", async () => {
        for (const failing of [false, true]) {
            let assetsDone = () => {};
            const { bridge, state } = page(new Promise<void>((resolve) => (assetsDone = resolve)));
            const deciding = ["get_launcher_state", "is_uninstall_requested", "get_system_launcher_installation"] as const;
            for (const name of deciding) {
                await settle();
                assert.equal(state().firstScreenShown, false, `before ${name}`);
                if (failing)
                    bridge.fail(name, "нет ответа");
                else
                    bridge.answer(name, name === "get_launcher_state" ? launcherState() : name === "is_uninstall_requested" ? false : null);
            }
            await settle();
            assert.equal(state().firstScreenShown, false, "before the fonts and pictures");
            assetsDone();
            await settle();
            assert.equal(state().firstScreenShown, true, failing ? "failures decide too" : "answers");
        }
    });

    test("without an answer the first screen is drawn 3 s after the start, with what the page knows", async () => {
        const { clock, state } = page();
        await clock.advance(2999);
        assert.equal(state().firstScreenShown, false);
        await clock.advance(1);
        assert.equal(state().firstScreenShown, true);
        assert.equal(state().launcherState.phase, "checking_updates");
    });

    test("the answers become the page state", async () => {
        const { bridge, state } = page();
        const answered = launcherState({ installedVersion: "1.4.0" });
        bridge.answer("get_launcher_state", answered);
        bridge.answer("get_launcher_settings", launcherSettings({ downloadSpeedLimitKbps: 2048 }));
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: true, latestVersion: "1.5.0" });
        bridge.answer("is_game_running", true);
        bridge.answer("is_uninstall_requested", true);
        bridge.answer("get_system_launcher_installation", { installDir: "/opt/Tervak", launcherPath: "/opt/Tervak/t", version: "2.8.0" });
        bridge.answer("consume_pending_oauth_deep_link", null);
        await settle();
        const now = state();
        assert.deepEqual(now.launcherState, answered);
        assert.equal(now.speedLimitInput, "2048");
        assert.equal(now.installDirInput, "/home/player/Games/Tervak");
        assert.equal(now.firstRunPath, "/home/player/Games/Tervak");
        assert.deepEqual(now.launcherUpdateStatus, launcherUpdate(false));
        assert.deepEqual(now.gameUpdateStatus, { updateAvailable: true, latestVersion: "1.5.0" });
        assert.equal(now.gameRunning, true);
        assert.equal(now.uninstallRequested, true);
        assert.equal(now.otherInstallation?.installDir, "/opt/Tervak");
        assert.equal(now.installationLookupDone, true);
    });

    test("a stored install folder fills both inputs and no limit shows 4096", async () => {
        const { bridge, state } = page();
        bridge.answer("get_launcher_settings", launcherSettings({ installDir: "/data/Tervak", downloadSpeedLimitKbps: null }));
        await settle();
        assert.equal(state().installDirInput, "/data/Tervak");
        assert.equal(state().firstRunPath, "/data/Tervak");
        assert.equal(state().speedLimitInput, "4096");
    });

    test("failures land where each belongs", async () => {
        const { bridge, state } = page();
        bridge.fail("get_launcher_state", "Некорректный state.json: ожидался объект");
        bridge.fail("get_launcher_settings", "Не удалось прочитать state.json: нет доступа");
        bridge.fail("check_launcher_update", "network error");
        bridge.fail("check_game_update", "network error");
        bridge.fail("is_game_running", "no process list");
        bridge.fail("is_uninstall_requested", "uninstall flag unreadable");
        bridge.fail("get_system_launcher_installation", "registry unreadable");
        bridge.fail("consume_pending_oauth_deep_link", "slot unreadable");
        await settle();
        const now = state();
        assert.equal(now.launcherState.phase, "error");
        assert.equal(now.launcherState.message, "Некорректный state.json: ожидался объект");
        assert.equal(now.launcherState.isAuthenticated, false, "the sign-in screen stays");
        assert.equal(now.launcherSettings, null);
        assert.equal(now.noticeMessage, "Не удалось прочитать state.json: нет доступа");
        assert.equal(now.launcherUpdateStatus, null);
        assert.equal(now.gameUpdateStatus, null);
        assert.equal(now.gameRunning, false);
        assert.equal(now.uninstallError, "uninstall flag unreadable");
        assert.equal(now.uninstallRequested, false);
        assert.equal(now.otherInstallation, null);
        assert.equal(now.installationLookupDone, true);
    });

    test("a failed registration of the progress handler shows its text; the others are ignored", async () => {
        const bridge = new FakeBridge();
        bridge.failingListens.set("launcher://progress", "listen refused");
        bridge.failingListens.set("game://exited", "listen refused too");
        const store = createStore();
        startPage({ store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() });
        await settle();
        assert.equal(store.getState().launcherState.phase, "error");
        assert.equal(store.getState().launcherState.message, "listen refused");
    });

    test("a state left in the native slot is taken out and dropped", async () => {
        const { bridge, state } = page();
        bridge.answer("consume_pending_oauth_deep_link", "a".repeat(64));
        await settle();
        assert.equal(bridge.count("finish_yandex_login"), 0);
        assert.equal(state().loginGeneration, 0);
    });

    test("a deep link completes only the sign-in the page waits for", async () => {
        const bridge = new FakeBridge();
        const store = createStore({ ...createStore().getState(), pendingLoginState: "awaited", loginGeneration: 3 });
        startPage({ store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() });
        await settle();
        bridge.emit("launcher://oauth-deep-link", "other");
        assert.equal(bridge.count("finish_yandex_login"), 0);
        bridge.emit("launcher://oauth-deep-link", "awaited");
        assert.deepEqual(bridge.calls.at(-1)?.args, { state: "awaited" });
        bridge.answer("finish_yandex_login", { ok: true });
        await settle();
        assert.equal(store.getState().pendingLoginState, null);
        assert.equal(store.getState().loginGeneration, 4);
        assert.equal(bridge.count("get_launcher_state"), 2, "the state is refreshed once after the sign-in");
    });

    test("a failed completion ends the awaited sign-in with its text", async () => {
        const bridge = new FakeBridge();
        const store = createStore({ ...createStore().getState(), pendingLoginState: "awaited" });
        startPage({ store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() });
        await settle();
        bridge.emit("launcher://oauth-deep-link", "awaited");
        bridge.fail("finish_yandex_login", "Yandex login failed with HTTP 500");
        await settle();
        assert.equal(store.getState().pendingLoginState, null);
        assert.equal(store.getState().launcherState.phase, "unauthorized");
        assert.equal(store.getState().launcherState.message, "Yandex login failed with HTTP 500");
    });

    test("game exit and an uninstall request change only their flags", async () => {
        const { bridge, state } = page();
        bridge.answer("is_game_running", true);
        await settle();
        const before = state().launcherState;
        bridge.emit("game://exited", null);
        bridge.emit("launcher://uninstall-requested", null);
        assert.equal(state().gameRunning, false);
        assert.equal(state().uninstallRequested, true);
        assert.equal(state().launcherState, before);
        assert.equal(bridge.count("get_launcher_state"), 1, "nothing is reloaded");
    });

    test("an uninstall request stays however late the start-up question answers", async () => {
        // The request may reach the running launcher before its own start-up question is answered.
        for (const late of [{ answer: false }, { failure: "uninstall flag unreadable" }]) {
            const { bridge, state } = page();
            bridge.emit("launcher://uninstall-requested", null);
            if ("answer" in late)
                bridge.answer("is_uninstall_requested", late.answer);
            else
                bridge.fail("is_uninstall_requested", late.failure);
            await settle();
            assert.equal(state().uninstallRequested, true, JSON.stringify(late));
        }
    });

    test("the teardown stops both timers and removes every handler", async () => {
        const { bridge, clock, stop, state } = page();
        await settle();
        stop();
        assert.equal(clock.pending(), 0);
        await clock.advance(600_000);
        assert.equal(bridge.count("check_launcher_update"), 1);
        bridge.emit("launcher://progress", progress());
        assert.equal(state().currentProgress, null);
        for (const name of ["launcher://progress", "game://exited", "launcher://uninstall-requested", "analytics://goal", "launcher://oauth-deep-link"] as const)
            assert.equal(bridge.listenerCount(name), 0, name);
    });
});

describe("web analytics at start", () => {
    test("pending goals are not taken while the tag script cannot be loaded", async () => {
        const { bridge, analytics } = page();
        analytics.failed();
        await settle();
        assert.equal(bridge.count("consume_pending_analytics_goals"), 0);
        assert.deepEqual(analytics.goals, []);
    });

    test("pending goals are taken once the tag has loaded and reported in list order", async () => {
        const { bridge, analytics } = page();
        await settle();
        assert.equal(bridge.count("consume_pending_analytics_goals"), 0, "not before the tag has loaded");
        analytics.loaded();
        await settle();
        bridge.answer("consume_pending_analytics_goals", ["LauncherInstallerOpened", "LauncherInstallerOpened", "LauncherInstallFinished"]);
        await settle();
        assert.deepEqual(analytics.goals, ["LauncherInstallerOpened", "LauncherInstallerOpened", "LauncherInstallFinished"]);
    });

    test("a goal event is reported at once, whether the tag has loaded or not", async () => {
        const { bridge, analytics } = page();
        await settle();
        bridge.emit("analytics://goal", { goal: "GameDownload25" });
        assert.deepEqual(analytics.goals, ["GameDownload25"]);
    });
});

describe("update checks and the generation rule", () => {
    test("a pair that answers after the player began an install is discarded", async () => {
        const { bridge, context, state } = page();
        await settle();
        advanceUpdateGeneration(context); // what every install_or_update the page starts does first
        bridge.answer("check_launcher_update", launcherUpdate(true));
        bridge.answer("check_game_update", { updateAvailable: true });
        await settle();
        assert.equal(state().launcherUpdateStatus, null);
        assert.equal(state().gameUpdateStatus, null);
    });

    test("of two pairs only the newest lands, in whatever order they answer", async () => {
        const { bridge, context, state } = page();
        const newer = refreshUpdateChecks(context);
        // The newer pair answers first, the start-up pair after it.
        bridge.calls.filter((call) => call.name === "check_launcher_update")[1]!.resolve(launcherUpdate(false));
        bridge.calls.filter((call) => call.name === "check_game_update")[1]!.resolve({ updateAvailable: false });
        await newer;
        bridge.calls.filter((call) => call.name === "check_launcher_update")[0]!.resolve(launcherUpdate(true));
        bridge.calls.filter((call) => call.name === "check_game_update")[0]!.resolve({ updateAvailable: true });
        await settle();
        assert.equal(state().launcherUpdateStatus?.updateAvailable, false);
        assert.equal(state().gameUpdateStatus?.updateAvailable, false);
        assert.equal(state().updateCheckGeneration, 2);
    });

    test("a failed check keeps what was known and the other check still lands", async () => {
        const { bridge, context, state } = page();
        bridge.answer("check_launcher_update", launcherUpdate(false));
        bridge.answer("check_game_update", { updateAvailable: true });
        await settle();
        const again = refreshUpdateChecks(context);
        bridge.fail("check_launcher_update", "error sending request");
        bridge.answer("check_game_update", { updateAvailable: false });
        await again;
        assert.deepEqual(state().launcherUpdateStatus, launcherUpdate(false));
        assert.equal(state().gameUpdateStatus?.updateAvailable, false);
        assert.notEqual(state().launcherState.phase, "error", "a failed check shows nothing");
    });

    test("the launcher is checked again every 600 s, its answer written without the rule; the game check never repeats", async () => {
        const { bridge, clock, context, state } = page();
        await clock.advance(599_999);
        assert.equal(bridge.count("check_launcher_update"), 1);
        await clock.advance(1);
        assert.equal(bridge.count("check_launcher_update"), 2);
        advanceUpdateGeneration(context); // an install began meanwhile
        bridge.calls.filter((call) => call.name === "check_launcher_update")[1]!.resolve(launcherUpdate(true));
        await settle();
        assert.equal(state().launcherUpdateStatus?.updateAvailable, true);

        await clock.advance(600_000);
        assert.equal(bridge.count("check_launcher_update"), 3);
        bridge.calls.filter((call) => call.name === "check_launcher_update")[2]!.reject("timed out");
        await settle();
        assert.equal(state().launcherUpdateStatus?.updateAvailable, true, "a failure keeps the last status");
        assert.notEqual(state().launcherState.phase, "error");
        assert.equal(bridge.count("check_game_update"), 1);
    });
});

describe("progress and freshness", () => {
    test("a progress event shows the payload and lends the launcher state its phase and message only", async () => {
        const { bridge, state } = page();
        const answered = launcherState({ installedVersion: "1.4.0" });
        bridge.answer("get_launcher_state", answered);
        await settle();
        const payload = progress({ phase: "checking_files", message: "Проверка файлов", completedBytes: 10 });
        bridge.emit("launcher://progress", payload);
        assert.equal(state().currentProgress, payload);
        assert.deepEqual(state().launcherState, { ...answered, phase: "checking_files", message: "Проверка файлов" });
    });

    test("speed and remaining time go out of view between 3 and 4 s after the byte count last grew", async () => {
        const { bridge, clock, state } = page();
        await clock.advance(500);
        const grewAt = clock.now();
        bridge.emit("launcher://progress", progress({ completedBytes: 1000 }));
        assert.equal(state().metricsFresh, true);
        assert.equal(state().lastBytesGrowthAt, grewAt);

        await clock.advance(1000);
        bridge.emit("launcher://progress", progress({ completedBytes: 1000 }));
        assert.equal(state().lastBytesGrowthAt, grewAt, "an equal count does not refresh");
        bridge.emit("launcher://progress", progress({ completedBytes: 900 }));
        assert.equal(state().lastCompletedBytes, 1000, "a smaller count changes nothing");

        await clock.advance(1500); // the tick 2.5 s after the growth
        assert.equal(state().metricsFresh, true);
        await clock.advance(999); // 3.499 s after: the next tick is still to come
        assert.equal(state().metricsFresh, true);
        await clock.advance(1); // the tick 3.5 s after
        assert.equal(state().metricsFresh, false);
    });

    test("a growing count keeps the figures fresh across ticks", async () => {
        const { bridge, clock, state } = page();
        for (let second = 1; second <= 5; second++) {
            bridge.emit("launcher://progress", progress({ completedBytes: second * 1000 }));
            await clock.advance(1000);
            assert.equal(state().metricsFresh, true, `second ${second}`);
        }
    });

    test("the next step's download counts its own bytes afresh, and a check of another step resets them", async () => {
        const { bridge, clock, state } = page();
        const volumes = { stage: "files" as const, activity: "downloading_update" as const, totalBytes: 200_000 };
        const files = { stage: "files" as const, activity: "reconciling_files" as const, totalBytes: 600_000 };
        bridge.emit("launcher://progress", progress({ ...volumes, completedBytes: 150_000 }));
        await clock.advance(2500);
        bridge.emit("launcher://progress", progress({ ...files, completedBytes: 40_000 }));
        assert.equal(state().lastCompletedBytes, 40_000, "another count's bytes, lower, still grew");
        assert.equal(state().lastBytesGrowthAt, clock.now());
        bridge.emit("launcher://progress", progress({ ...files, phase: "checking_files", completedBytes: 41_000 }));
        assert.equal(state().lastCompletedBytes, 40_000, "a check between the step's downloads keeps them");
        bridge.emit("launcher://progress", progress({ ...files, activity: "verifying_game_files", phase: "checking_files", completedBytes: 0 }));
        assert.equal(state().lastCompletedBytes, null, "a check of the next step ends them");
        assert.equal(state().metricsFresh, false);
    });

    test("another phase or a payload without bytes resets the bookkeeping at once", () => {
        for (const payload of [progress({ phase: "checking_files", completedBytes: 5000 }), progress({ completedBytes: undefined })]) {
            const { bridge, state } = page();
            bridge.emit("launcher://progress", progress({ completedBytes: 4000 }));
            bridge.emit("launcher://progress", payload);
            assert.equal(state().metricsFresh, false);
            assert.equal(state().lastCompletedBytes, null);
            assert.equal(state().lastBytesGrowthAt, 0);
        }
    });
});

describe("the sign-in cancel button", () => {
    test("shows 15 s after the phase became checking_auth and hides on any other phase", async () => {
        const { store, clock, state } = page();
        store.dispatch({ type: "phase-set", phase: "checking_auth", message: "Авторизация через Yandex ID" });
        await clock.advance(10_000);
        store.dispatch({ type: "phase-set", phase: "checking_auth", message: "Продолжите авторизацию в браузере" });
        await clock.advance(4_999);
        assert.equal(state().authCancelVisible, false);
        await clock.advance(1);
        assert.equal(state().authCancelVisible, true, "a change of the message alone restarts nothing");
        store.dispatch({ type: "phase-set", phase: "unauthorized", message: "" });
        assert.equal(state().authCancelVisible, false);
        await clock.advance(20_000);
        assert.equal(state().authCancelVisible, false);
    });
});
