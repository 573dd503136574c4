// A page that starts while the native side runs an operation on the game
// files (the window loaded the page again after its web process ended) shows
// the operation and follows it to its end through the same command.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { PageContext } from "../src/effects/page-context";
import { startPage } from "../src/effects/start-up";
import type { RunningFileOperation } from "../src/native-records";
import { downloadControlsVisible } from "../src/state/derived";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock, settle } from "./support/fake-clock";
import { launcherSettings, launcherState, progress } from "./support/records";

const cancelText = "Загрузка отменена пользователем";

// A started page whose state answer tells of `operation`, with every other
// start-up call answered.
async function pageDuring(operation: RunningFileOperation, stateFields = {}) {
    const bridge = new FakeBridge();
    const clock = new FakeClock();
    const store = createStore();
    const context: PageContext = { store, bridge, clock, analytics: new FakeAnalytics() };
    startPage(context);
    bridge.answer("get_launcher_state", launcherState({ setupCompleted: true, installedVersion: "1.4.0", ...stateFields, operation }));
    bridge.answer("get_launcher_settings", launcherSettings());
    bridge.answer("is_game_running", false);
    bridge.answer("is_uninstall_requested", false);
    bridge.answer("get_system_launcher_installation", null);
    await settle();
    return { bridge, clock, store, state: () => store.getState() };
}

const downloading = progress({ phase: "downloading", message: "Загрузка файлов", workflow: "update", stage: "files", completedBytes: 4096, totalBytes: 8192 });

describe("a page that starts during an operation on the game files", () => {
    test("an install shows its newest progress with its controls, follows it through the same command, and ends as the main action does", async () => {
        const { bridge, clock, state } = await pageDuring({ command: "install_or_update", progress: downloading, paused: false, cancelling: false });
        assert.equal(bridge.count("install_or_update"), 1, "the running install is followed, once");
        assert.equal(state().firstScreenShown, true);
        assert.deepEqual(state().currentProgress, downloading);
        assert.equal(state().launcherState.phase, "downloading");
        assert.equal(state().launcherState.message, "Загрузка файлов");
        assert.ok(downloadControlsVisible(state()), "pause is offered");
        assert.equal(state().downloadPaused, false);
        assert.equal(state().metricsFresh, false, "no speed from an old payload");

        const after = launcherState({ setupCompleted: true, installedVersion: "1.5.0" });
        bridge.answer("install_or_update", after);
        await settle();
        assert.deepEqual(state().launcherState, after);
        await clock.advance(350);
        await settle();
        assert.equal(state().currentProgress, null);
        assert.equal(bridge.count("get_launcher_settings"), 2, "the settings are read again");
        bridge.answer("get_launcher_settings", launcherSettings());
        await settle();
        assert.equal(bridge.count("check_game_update"), 2, "then the update checks run again");
    });

    test("a paused install shows its pause and its cancel; a cancel under way keeps both controls disabled", async () => {
        const paused = await pageDuring({ command: "install_or_update", progress: downloading, paused: true, cancelling: false });
        assert.equal(paused.state().downloadPaused, true);
        assert.equal(paused.state().cancelPending, false);

        const cancelling = await pageDuring({ command: "install_or_update", progress: downloading, paused: true, cancelling: true });
        assert.equal(cancelling.state().cancelPending, true);
        assert.equal(cancelling.state().downloadPaused, false);
        assert.equal(cancelling.state().launcherState.message, "Остановка загрузки…");
        cancelling.bridge.fail("install_or_update", cancelText);
        await settle();
        assert.equal(cancelling.bridge.count("get_launcher_state"), 2, "the cancel reloads the state");
        cancelling.bridge.answer("get_launcher_state", launcherState({ setupCompleted: true, phase: "not_installed", message: "Игра не установлена" }));
        await settle();
        assert.equal(cancelling.state().cancelPending, false);
        assert.equal(cancelling.state().currentProgress, null);
        assert.equal(cancelling.state().launcherState.phase, "not_installed");
    });

    test("an install before its first progress shows the check before it; a failure takes the main action's failure path", async () => {
        const { bridge, state } = await pageDuring({ command: "install_or_update", progress: null, paused: false, cancelling: false });
        assert.equal(state().launcherState.phase, "checking_updates");
        assert.equal(state().currentProgress, null);
        bridge.fail("install_or_update", "Не удалось скачать файл: нет сети");
        await settle();
        assert.equal(state().launcherState.phase, "error");
        assert.match(state().launcherState.message, /нет сети/);
    });

    test("a check of the game files shows in the hero and ends in the settings' tab Игра", async () => {
        const checking = progress({ phase: "checking_files", message: "Проверка файла 2/9", workflow: "repair", stage: "files" });
        const { bridge, clock, state } = await pageDuring({ command: "verify_game_files", progress: checking, paused: false, cancelling: false });
        assert.equal(bridge.count("verify_game_files"), 1);
        assert.equal(bridge.count("install_or_update"), 0);
        assert.deepEqual(state().currentProgress, checking);
        assert.equal(state().settingsOpen, false);
        assert.equal(state().maintenanceBusy, true);
        bridge.answer("verify_game_files", launcherState({ setupCompleted: true, installedVersion: "1.4.0" }));
        await settle();
        await clock.advance(350);
        await settle();
        assert.equal(state().settingsOpen, true);
        assert.equal(state().settingsTab, "game");
        assert.equal(state().maintenanceMessage, "Проверка завершена: файлы игры в порядке");
    });

    test("a deletion shows in its confirmation over the settings' tab Игра, busy until it ends", async () => {
        const { bridge, state } = await pageDuring({ command: "delete_game", progress: null, paused: false, cancelling: false });
        assert.equal(bridge.count("delete_game"), 1);
        assert.equal(state().settingsOpen, true);
        assert.equal(state().settingsTab, "game");
        assert.equal(state().deleteConfirmOpen, true);
        assert.equal(state().maintenanceBusy, true);
        bridge.answer("delete_game", launcherState({ setupCompleted: true, phase: "not_installed", message: "Игра не установлена" }));
        await settle();
        assert.equal(state().deleteConfirmOpen, false);
        assert.equal(state().maintenanceBusy, false);
        assert.equal(state().launcherState.phase, "not_installed");
    });
});
