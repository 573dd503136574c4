import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { PageContext } from "../src/effects/page-context";
import { applySpeedLimitInput, chooseInstallDir, saveInstallDir } from "../src/effects/settings";
import { initialPageState, type PageState } from "../src/state/page-state";
import { cleanSpeedLimitInput, typedSpeedLimit } from "../src/state/settings";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock, settle } from "./support/fake-clock";
import { launcherSettings, launcherState } from "./support/records";

function page(fields: Partial<PageState> = {}) {
    const bridge = new FakeBridge();
    const store = createStore({ ...initialPageState, launcherState: launcherState(), launcherSettings: launcherSettings(), settingsOpen: true, ...fields });
    const context: PageContext = { store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() };
    return { bridge, store, context, state: () => store.getState() };
}

describe("the speed field", () => {
    test("typing keeps digits only, at most seven, never above the largest limit", () => {
        const cases: [string, string | null][] = [
            ["12a3", "123"],
            ["0004", "4"],
            ["2000000", "1048576"],
            ["99999999", "1048576"],
            ["1 048 576", "1048576"],
            ["КБ", null],
            ["", null],
        ];
        for (const [typed, cleaned] of cases)
            assert.equal(cleanSpeedLimitInput(typed), cleaned, typed);
    });

    test("only whole numbers from 1 to 1048576 are sent", () => {
        const cases: [string, number | null][] = [
            ["", null],
            ["0", null],
            ["1", 1],
            ["1048576", 1048576],
            ["1048577", null],
            ["1.5", null],
        ];
        for (const [input, limit] of cases)
            assert.equal(typedSpeedLimit(input), limit, input);
    });

    test("a field emptied by a letter keeps the feedback line; digits clear it", () => {
        const { store, state } = page({ downloadMessage: "Введите целое значение от 1 до 1 048 576 КБ/с" });
        store.dispatch({ type: "speed-limit-edited", text: "x" });
        assert.deepEqual([state().speedLimitInput, state().downloadMessage], ["", "Введите целое значение от 1 до 1 048 576 КБ/с"]);
        store.dispatch({ type: "speed-limit-edited", text: "7" });
        assert.deepEqual([state().speedLimitInput, state().downloadMessage], ["7", ""]);
    });

    test("an out-of-range text sends nothing", async () => {
        const { bridge, context, state } = page({ speedLimitInput: "" });
        await applySpeedLimitInput(context);
        assert.deepEqual(bridge.names(), []);
        assert.equal(state().downloadMessage, "Введите целое значение от 1 до 1 048 576 КБ/с");
    });
});

describe("the install folder", () => {
    test("refused while a files operation runs; a cancelled dialog changes nothing", async () => {
        const running = page({ launcherState: launcherState({ phase: "downloading" }) });
        await chooseInstallDir(running.context);
        assert.equal(running.state().noticeMessage, "Нельзя изменить путь во время установки игры");
        assert.deepEqual(running.bridge.names(), []);

        const idle = page({ installDirInput: "/typed" });
        const before = idle.state();
        const done = chooseInstallDir(idle.context);
        idle.bridge.answer("folder_picker_default_path", "/typed");
        await done;
        assert.equal(idle.state(), before);
    });

    test("a refused folder shows the text, the folder in force again in the field, and reloads nothing", async () => {
        const { bridge, context, state } = page({ installDirInput: "/typed", launcherSettings: launcherSettings({ installDir: "/old/Tervak" }) });
        const done = saveInstallDir(context, "/root/x");
        assert.equal(state().noticeMessage, "Сохранение...");
        bridge.fail("set_install_dir", "Не удалось создать папку установки: Permission denied (os error 13)");
        await done;
        assert.deepEqual([state().noticeMessage, state().installDirInput], ["Не удалось создать папку установки: Permission denied (os error 13)", "/old/Tervak"]);
        assert.deepEqual(bridge.names(), ["set_install_dir"]);
    });

    test("a saved folder shows as stored, then the state is reloaded", async () => {
        const { bridge, context, state } = page();
        const done = saveInstallDir(context, "/mnt/games");
        bridge.answer("set_install_dir", launcherSettings({ installDir: "/mnt/games/Tervak" }));
        await settle();
        assert.equal(state().installDirInput, "/mnt/games/Tervak");
        assert.equal(state().noticeMessage, "Сохранение...", "saved only once the state is back");
        bridge.answer("get_launcher_state", launcherState({ installedVersion: "1.4.0", currentPath: "/mnt/games/Tervak" }));
        await done;
        assert.deepEqual([state().noticeMessage, state().launcherState.installedVersion], ["Изменение сохранено", "1.4.0"]);
    });
});
