import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { deleteFromSettings } from "../src/effects/game-delete";
import type { PageContext } from "../src/effects/page-context";
import { deleteFolder } from "../src/state/game-delete";
import { initialPageState, type PageState } from "../src/state/page-state";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock } from "./support/fake-clock";
import { launcherState } from "./support/records";

function openConfirmation(fields: Partial<PageState> = {}) {
    const bridge = new FakeBridge();
    const installed = launcherState({ installedVersion: "1.4.0", currentPath: "/games/tervak" });
    const store = createStore({
        ...initialPageState,
        launcherState: installed,
        gameUpdateStatus: { updateAvailable: true, latestVersion: "1.5.0" },
        settingsOpen: true,
        settingsTab: "game",
        maintenanceMessage: "Файлы игры проверены",
        ...fields,
    });
    store.dispatch({ type: "delete-confirm-opened" });
    const context: PageContext = { store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() };
    return { bridge, store, context, installed, state: () => store.getState() };
}

describe("deleting the game", () => {
    test("opening clears an earlier maintenance message", () => {
        const { state } = openConfirmation();
        assert.deepEqual([state().deleteConfirmOpen, state().maintenanceMessage], [true, ""]);
    });

    test("the folder line falls back to the path field, then to words", () => {
        const base = { ...initialPageState, launcherState: launcherState({ currentPath: null }) };
        assert.equal(deleteFolder({ ...base, launcherState: launcherState({ currentPath: "/games/a" }), installDirInput: "/b" }), "/games/a");
        assert.equal(deleteFolder({ ...base, installDirInput: "/b" }), "/b");
        assert.equal(deleteFolder(base), "Папка установки игры");
    });

    test("a success replaces the state, forgets the update status and reports in the game tab", async () => {
        const { bridge, context, state } = openConfirmation();
        const done = deleteFromSettings(context);
        assert.deepEqual([state().maintenanceBusy, state().maintenanceMessage], [true, "Удаление файлов игры..."]);
        assert.deepEqual(bridge.calls[0]!.args, {});
        const removed = launcherState({ installedVersion: null, currentPath: null });
        bridge.answer("delete_game", removed);
        await done;
        assert.equal(state().launcherState, removed);
        assert.equal(state().gameUpdateStatus, null);
        assert.deepEqual(
            [state().deleteConfirmOpen, state().maintenanceBusy, state().maintenanceMessage, state().settingsOpen],
            [false, false, "Игра удалена. Лаунчер и его настройки сохранены", true],
        );
    });

    test("a refusal hides the confirmation, shows the text and keeps the installed state", async () => {
        const { bridge, context, installed, state } = openConfirmation();
        const done = deleteFromSettings(context);
        bridge.fail("delete_game", "Закройте игру перед удалением");
        await done;
        assert.equal(state().launcherState, installed);
        assert.deepEqual(state().gameUpdateStatus, { updateAvailable: true, latestVersion: "1.5.0" });
        assert.deepEqual([state().deleteConfirmOpen, state().maintenanceBusy, state().maintenanceMessage], [false, false, "Закройте игру перед удалением"]);
    });

    test("Escape hides the confirmation while the deletion runs, and its result still lands", async () => {
        const { bridge, context, store, state } = openConfirmation();
        const done = deleteFromSettings(context);
        store.dispatch({ type: "escape-pressed" });
        assert.deepEqual([state().deleteConfirmOpen, state().settingsOpen, state().maintenanceBusy], [false, true, true]);
        bridge.answer("delete_game", launcherState({ installedVersion: null }));
        await done;
        assert.equal(state().maintenanceMessage, "Игра удалена. Лаунчер и его настройки сохранены");
    });
});
