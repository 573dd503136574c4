import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { FolderDialogOptions } from "../src/bridge";
import { chooseFirstRunFolder, runFirstRunSetup, runUninstall } from "../src/effects/overlays";
import type { PageContext } from "../src/effects/page-context";
import { firstRunOverlayShown, firstRunSubmitDisabled, installedOverlayShown, uninstallFolder } from "../src/state/overlays";
import { initialPageState, type PageState } from "../src/state/page-state";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock, settle } from "./support/fake-clock";
import { launcherSettings, launcherState } from "./support/records";

// A folder dialog that answers what the test queued, or fails with it.
class DialogBridge extends FakeBridge {
    readonly dialogs: FolderDialogOptions[] = [];
    dialogAnswer: string | null | Error = null;
    override async openFolderDialog(options: FolderDialogOptions): Promise<string | null> {
        this.dialogs.push(options);
        if (this.dialogAnswer instanceof Error)
            throw this.dialogAnswer.message;
        return this.dialogAnswer;
    }
}

function overlayPage(fields: Partial<PageState> = {}) {
    const bridge = new DialogBridge();
    const clock = new FakeClock();
    const analytics = new FakeAnalytics();
    const store = createStore({ ...initialPageState, ...fields });
    const context: PageContext = { store, bridge, clock, analytics };
    return { bridge, clock, analytics, store, context, state: () => store.getState() };
}

const other = { installDir: "C:\\Games\\Tervak", launcherPath: "C:\\Games\\Tervak\\launcher.exe", version: "2.8.0" };

describe("which overlay is due", () => {
    const cases: { name: string; fields: Partial<PageState>; installed: boolean; firstRun: boolean }[] = [
        { name: "nothing until the installation check settles", fields: {}, installed: false, firstRun: false },
        { name: "first run once the check found nothing", fields: { installationLookupDone: true }, installed: false, firstRun: true },
        {
            name: "no first run once setup is completed",
            fields: { installationLookupDone: true, launcherState: launcherState({ setupCompleted: true }) },
            installed: false,
            firstRun: false,
        },
        { name: "only the already-installed one when another installation exists", fields: { installationLookupDone: true, otherInstallation: other }, installed: true, firstRun: false },
        {
            name: "already installed whatever setup says",
            fields: { installationLookupDone: true, otherInstallation: other, launcherState: launcherState({ setupCompleted: true }) },
            installed: true,
            firstRun: false,
        },
    ];
    for (const { name, fields, installed, firstRun } of cases)
        test(name, () => {
            const state = { ...initialPageState, ...fields };
            assert.equal(installedOverlayShown(state), installed);
            assert.equal(firstRunOverlayShown(state), firstRun);
        });

    test("the install button needs a folder that is more than spaces, and no setup running", () => {
        for (const [firstRunPath, firstRunBusy, disabled] of [
            ["", false, true],
            ["  \t ", false, true],
            [" D:\\Games ", false, false],
            ["D:\\Games", true, true],
        ] as const)
            assert.equal(firstRunSubmitDisabled({ ...initialPageState, firstRunPath, firstRunBusy }), disabled, JSON.stringify(firstRunPath));
    });

    test("the uninstall folder is the launcher's own folder, never a guess; unknown, the words say so", () => {
        const withSettings = { ...initialPageState, launcherSettings: launcherSettings({ installDir: "/games/tervak" }) };
        assert.equal(uninstallFolder(withSettings), "папка установки игры");
        assert.equal(uninstallFolder({ ...withSettings, launcherState: launcherState({ currentPath: "/games/tervak/game", launcherDir: "" }) }), "папка установки игры");
        assert.equal(uninstallFolder({ ...withSettings, launcherState: launcherState({ launcherDir: "/opt/tervak" }) }), "/opt/tervak");
    });
});

describe("choosing the first-run folder", () => {
    test("opens the dialog where the native side says and takes the chosen folder, clearing the error", async () => {
        const { bridge, context, state } = overlayPage({ firstRunPath: " /typed ", firstRunError: "old" });
        bridge.dialogAnswer = "/chosen";
        const done = chooseFirstRunFolder(context);
        assert.deepEqual(bridge.calls[0]!.args, { path: " /typed " });
        bridge.answer("folder_picker_default_path", "/typed");
        await done;
        assert.deepEqual(bridge.dialogs, [{ title: "Выберите папку игры", defaultPath: "/typed" }]);
        assert.equal(state().firstRunPath, "/chosen");
        assert.equal(state().firstRunError, "");
    });

    test("a cancelled dialog changes nothing", async () => {
        const { bridge, context, store } = overlayPage({ firstRunPath: "/typed", firstRunError: "old" });
        const before = store.getState();
        const done = chooseFirstRunFolder(context);
        bridge.answer("folder_picker_default_path", "/home");
        await done;
        assert.equal(store.getState(), before);
    });

    test("a failure of either step goes to the error line and keeps the field", async () => {
        for (const failing of ["default path", "dialog"]) {
            const { bridge, context, state } = overlayPage({ firstRunPath: "/typed" });
            bridge.dialogAnswer = new Error("dialog broke");
            const done = chooseFirstRunFolder(context);
            if (failing === "default path")
                bridge.fail("folder_picker_default_path", "no home");
            else
                bridge.answer("folder_picker_default_path", "/home");
            await done;
            assert.equal(state().firstRunError, failing === "default path" ? "no home" : "dialog broke");
            assert.equal(state().firstRunPath, "/typed");
        }
    });
});

describe("first-run setup", () => {
    test("sends the folder as typed and the shortcut choice, then reports the queued goals and reloads settings", async () => {
        const { bridge, analytics, context, state } = overlayPage({ firstRunPath: " /games ", firstRunCreateShortcut: false, firstRunError: "old" });
        const done = runFirstRunSetup(context);
        assert.equal(state().firstRunBusy, true);
        assert.equal(state().firstRunError, "");
        assert.deepEqual(bridge.calls[0]!.args, { installDir: " /games ", createShortcut: false });
        bridge.answer("complete_initial_setup", launcherState({ setupCompleted: true }));
        await settle();
        assert.equal(state().launcherState.setupCompleted, true);
        assert.deepEqual(bridge.names(), ["complete_initial_setup"], "goals wait for web analytics");
        analytics.loaded();
        await settle();
        bridge.answer("consume_pending_analytics_goals", ["LauncherInstallFinished", "Other"]);
        await settle();
        assert.deepEqual(analytics.goals, ["LauncherInstallFinished", "Other"]);
        bridge.answer("get_launcher_settings", launcherSettings({ installDir: "/games" }));
        await done;
        assert.equal(state().firstRunBusy, false);
        assert.equal(state().firstRunPath, "/games");
    });

    test("a refused setup keeps the overlay with the player's input and shows the text", async () => {
        const { bridge, context, state } = overlayPage({ installationLookupDone: true, firstRunPath: "/nowhere" });
        const done = runFirstRunSetup(context);
        bridge.fail("complete_initial_setup", "Install directory does not exist");
        await done;
        assert.equal(firstRunOverlayShown(state()), true);
        assert.deepEqual([state().firstRunBusy, state().firstRunError, state().firstRunPath, state().firstRunCreateShortcut], [false, "Install directory does not exist", "/nowhere", true]);
        assert.deepEqual(bridge.names(), ["complete_initial_setup"]);
    });
});

describe("uninstallation", () => {
    test("confirms, reports the goal, waits 250 ms and only then exits; stays busy", async () => {
        const { bridge, clock, analytics, context, state } = overlayPage({ uninstallRequested: true, uninstallError: "old" });
        const done = runUninstall(context);
        assert.deepEqual([state().uninstallBusy, state().uninstallError], [true, ""]);
        assert.deepEqual(bridge.names(), ["confirm_uninstall"]);
        assert.deepEqual(analytics.goals, [], "no goal before the native side agreed");
        bridge.answer("confirm_uninstall", null);
        await settle();
        assert.deepEqual(analytics.goals, ["LauncherUninstallFinished"]);
        await clock.advance(249);
        assert.deepEqual(bridge.names(), ["confirm_uninstall"]);
        await clock.advance(1);
        assert.deepEqual(bridge.names(), ["confirm_uninstall", "exit_launcher"]);
        bridge.answer("exit_launcher", null);
        await done;
        assert.equal(state().uninstallBusy, true);
    });

    test("a refusal of either call shows its text and lets the player press again", async () => {
        for (const failing of ["confirm_uninstall", "exit_launcher"] as const) {
            const { bridge, clock, analytics, context, state } = overlayPage({ uninstallRequested: true });
            const done = runUninstall(context);
            if (failing === "exit_launcher") {
                bridge.answer("confirm_uninstall", null);
                await settle();
                await clock.advance(250);
            }
            bridge.fail(failing, "Uninstall was not requested");
            await done;
            assert.deepEqual([state().uninstallBusy, state().uninstallError, state().uninstallRequested], [false, "Uninstall was not requested", true]);
            assert.deepEqual(analytics.goals, failing === "exit_launcher" ? ["LauncherUninstallFinished"] : []);
        }
    });

    test("a second request while the overlay is shown changes nothing", () => {
        const { store } = overlayPage({ uninstallRequested: true, uninstallBusy: true });
        const before = store.getState();
        store.dispatch({ type: "uninstall-requested" });
        assert.deepEqual(store.getState(), before);
    });
});
