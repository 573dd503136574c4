// What the first-run, already-installed and uninstall overlays do.

import { failureText } from "../bridge";
import { delay } from "./clock";
import type { PageContext } from "./page-context";
import { loadSettings } from "./refresh";

export const uninstallGoal = "LauncherUninstallFinished";
// Time the web-analytics tag gets to send the goal before the process ends.
export const uninstallGoalGraceMs = 250;

// Ends the launcher at once; a failure has nowhere to be shown.
export async function exitLauncher({ bridge }: PageContext): Promise<void> {
    try {
        await bridge.invoke("exit_launcher");
    } catch {
        // The overlay stays; the player may press again.
    }
}

export async function chooseFirstRunFolder({ store, bridge }: PageContext): Promise<void> {
    try {
        const defaultPath = await bridge.invoke("folder_picker_default_path", { path: store.getState().firstRunPath });
        const chosen = await bridge.openFolderDialog({ title: "Выберите папку игры", defaultPath });
        if (typeof chosen === "string")
            store.dispatch({ type: "first-run-folder-chosen", path: chosen });
    } catch (reason) {
        store.dispatch({ type: "first-run-failed", text: failureText(reason) });
    }
}

export async function runFirstRunSetup(context: PageContext): Promise<void> {
    const { store, bridge, analytics } = context;
    const { firstRunPath, firstRunCreateShortcut } = store.getState();
    store.dispatch({ type: "first-run-setup-started" });
    try {
        // Sent as typed: the native side trims it.
        const launcherState = await bridge.invoke("complete_initial_setup", {
            installDir: firstRunPath,
            createShortcut: firstRunCreateShortcut,
        });
        store.dispatch({ type: "launcher-state-answered", launcherState });
        await analytics.load();
        for (const goal of await bridge.invoke("consume_pending_analytics_goals"))
            analytics.reachGoal(goal);
        await loadSettings(context);
    } catch (reason) {
        store.dispatch({ type: "first-run-failed", text: failureText(reason) });
    } finally {
        store.dispatch({ type: "first-run-setup-settled" });
    }
}

// On success the overlay stays busy until the process ends.
export async function runUninstall({ store, bridge, clock, analytics }: PageContext): Promise<void> {
    store.dispatch({ type: "uninstall-started" });
    try {
        await bridge.invoke("confirm_uninstall");
        analytics.reachGoal(uninstallGoal);
        await delay(clock, uninstallGoalGraceMs);
        await bridge.invoke("exit_launcher");
    } catch (reason) {
        store.dispatch({ type: "uninstall-failed", text: failureText(reason) });
    }
}
