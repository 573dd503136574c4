// The operations the main button and its controls start on the game files and
// the game process. The native side does the work and reports progress events;
// these steer it and follow its answers.

import { failureText } from "../bridge";
import { mainButtonDisabled } from "../state/derived";
import { describeFailure, isRefusedCheckText, isUserCancelText, mainActionVerb } from "../state/failure-text";
import { delay } from "./clock";
import { updateLauncherFromPage } from "./launcher-update";
import type { PageContext } from "./page-context";
import { loadSettings, refreshState } from "./refresh";
import { signIn } from "./sign-in";
import { advanceUpdateGeneration, refreshUpdateChecks, settle } from "./update-checks";

// The last progress stays on screen this long after an answer, while the main
// button already follows the answered state.
export const progressLingerMs = 350;

// Branches of the main action that other screens own: the sign-in and the
// debug-QA game-source dialog.
export interface MainActionBranches {
    signIn: (context: PageContext, skipOAuthChoice: boolean) => Promise<void>;
    openSourceDialog: (context: PageContext) => void;
}

const screenBranches: MainActionBranches = {
    signIn,
    openSourceDialog: ({ store }) => store.dispatch({ type: "source-dialog-opened" }),
};

async function lingerThenClear(context: PageContext): Promise<void> {
    await delay(context.clock, progressLingerMs);
    context.store.dispatch({ type: "progress-cleared" });
}

// The checks after an install, unless the player started something newer in
// the meantime (a launch takes checks of its own): a pair taken now would void
// that operation's answers and leave it waiting for good.
async function refreshUpdateChecksAfter(context: PageContext, installGeneration: number): Promise<void> {
    if (context.store.getState().updateCheckGeneration === installGeneration)
        await refreshUpdateChecks(context);
}

// The exit count is taken before the call: a game that ends before the call
// answers has sent its game://exited already.
async function launch(context: PageContext, message: string, variant?: "shipping" | "development"): Promise<void> {
    const { store, bridge } = context;
    store.dispatch({ type: "phase-set", phase: "launching", message });
    const exitsBefore = store.getState().gameExitCount;
    await bridge.invoke("launch_game", variant === undefined ? {} : { variant });
    store.dispatch({ type: "game-launched", exitsBefore });
}

export async function afterUserCancel(context: PageContext): Promise<void> {
    context.store.dispatch({ type: "operation-flags-reset", clearProgress: true });
    await refreshState(context);
    void refreshUpdateChecks(context);
}

export async function installOrUpdateGame(context: PageContext): Promise<void> {
    const { store, bridge } = context;
    const generation = advanceUpdateGeneration(context);
    store.dispatch({ type: "phase-set", phase: "checking_updates", message: "Проверка обновлений" });
    try {
        const launcherState = await bridge.invoke("install_or_update");
        store.dispatch({ type: "launcher-state-answered", launcherState });
    } catch (reason) {
        if (!isUserCancelText(failureText(reason)))
            throw reason;
        await afterUserCancel(context);
        return;
    }
    store.dispatch({ type: "game-update-status-cleared" });
    await lingerThenClear(context);
    await loadSettings(context);
    await refreshUpdateChecksAfter(context, generation);
}

async function checkThenLaunch(context: PageContext): Promise<void> {
    const { store, bridge } = context;
    const state = store.getState();
    if (state.launcherState.debqaEnabled && state.launcherState.debqaIgnoreManifestExecutable) {
        store.dispatch({ type: "executable-dialog-toggled", open: true });
        return;
    }
    store.dispatch({ type: "phase-set", phase: "checking_updates", message: "Проверка обновлений" });
    const generation = advanceUpdateGeneration(context);
    const [launcher, game] = await Promise.all([
        settle(bridge.invoke("check_launcher_update")),
        settle(bridge.invoke("check_game_update")),
    ]);
    if (store.getState().updateCheckGeneration !== generation)
        return;
    const refused = [launcher, game].find((check) => !check.ok && isRefusedCheckText(check.text));
    if (refused && !refused.ok) {
        store.dispatch({ type: "failed", text: refused.text });
        return;
    }
    if (!launcher.ok || !game.ok) {
        store.dispatch({ type: "offline-launch-offered" });
        return;
    }
    store.dispatch({ type: "update-checks-settled", generation, launcher, game });
    if (launcher.value.updateAvailable) {
        await updateLauncherFromPage(context);
        store.dispatch({ type: "phase-set", phase: "ready", message: store.getState().launcherState.message });
        return;
    }
    if (game.value.updateAvailable) {
        const updateGeneration = advanceUpdateGeneration(context);
        store.dispatch({ type: "phase-set", phase: "checking_updates", message: "Обновление игры" });
        const launcherState = await bridge.invoke("install_or_update");
        store.dispatch({ type: "launcher-state-answered", launcherState });
        store.dispatch({ type: "game-update-status-cleared" });
        await lingerThenClear(context);
        await refreshUpdateChecksAfter(context, updateGeneration);
        return;
    }
    await launch(context, "Запуск игры");
}

// The action of the main button and of the sign-in button.
export async function mainAction(context: PageContext, skipOAuthChoice = false, branches: MainActionBranches = screenBranches): Promise<void> {
    const { store } = context;
    const state = store.getState();
    if (mainButtonDisabled(state))
        return;
    const signingIn = !state.launcherState.isAuthenticated;
    store.dispatch({ type: "operation-flags-reset", clearProgress: true });
    try {
        if (signingIn)
            await branches.signIn(context, skipOAuthChoice);
        else if (state.launcherUpdateStatus?.updateAvailable === true && state.launcherState.phase !== "ready")
            await updateLauncherFromPage(context);
        else if (state.launcherState.phase === "ready")
            await checkThenLaunch(context);
        else if (state.launcherState.debqaEnabled)
            branches.openSourceDialog(context);
        else
            await installOrUpdateGame(context);
    } catch (reason) {
        await mainActionFailed(context, failureText(reason), signingIn);
    } finally {
        // The sign-in runs no download, and its wait may end up to a poll
        // after a deep link signed the player in, when an install started
        // since owns these flags.
        if (!signingIn)
            store.dispatch({ type: "operation-flags-reset", clearProgress: false });
    }
}

async function mainActionFailed(context: PageContext, text: string, signingIn: boolean): Promise<void> {
    context.store.dispatch({ type: "progress-cleared" });
    if (isUserCancelText(text))
        await afterUserCancel(context);
    else if (signingIn)
        context.store.dispatch({ type: "sign-in-failed", text: describeFailure(text, mainActionVerb) });
    else
        failInstall(context, text);
}

// The common failure path of the main action for anything but the sign-in.
export function failInstall({ store }: PageContext, text: string): void {
    store.dispatch({ type: "failed", text: describeFailure(text, mainActionVerb) });
}

// An install or update that a page loaded again follows, as the main action
// that started it would have: the same command follows the run under way.
export async function followInstall(context: PageContext): Promise<void> {
    try {
        await installOrUpdateGame(context);
    } catch (reason) {
        await mainActionFailed(context, failureText(reason), false);
    } finally {
        context.store.dispatch({ type: "operation-flags-reset", clearProgress: false });
    }
}

// Runs `step`; a failure's text goes unchanged to `failure`: "failed" shows it
// in phase "error", "control-failed" (a control of the running operation)
// beside the operation, which goes on.
async function reportingFailure(context: PageContext, failure: "failed" | "control-failed", step: () => Promise<void>): Promise<void> {
    try {
        await step();
    } catch (reason) {
        context.store.dispatch({ type: failure, text: failureText(reason) });
    }
}

export function togglePause(context: PageContext): Promise<void> {
    return reportingFailure(context, "control-failed", async () => {
        const paused = await context.bridge.invoke("toggle_game_download_pause");
        context.store.dispatch({ type: "download-pause-answered", paused });
    });
}

// The running install or check then ends with the cancel text, which its
// caller handles.
export async function confirmCancelDownload({ store, bridge }: PageContext): Promise<void> {
    store.dispatch({ type: "cancel-confirmed" });
    try {
        await bridge.invoke("cancel_game_download");
    } catch (reason) {
        store.dispatch({ type: "cancel-failed", text: failureText(reason) });
    }
}

export function skipComponents(context: PageContext): Promise<void> {
    return reportingFailure(context, "control-failed", async () => {
        await context.bridge.invoke("skip_component_installation");
        context.store.dispatch({ type: "components-skip-accepted" });
    });
}

export function launchOffline(context: PageContext): Promise<void> {
    context.store.dispatch({ type: "offline-launch-closed" });
    return reportingFailure(context, "failed", () => launch(context, "Запуск игры без проверки обновлений"));
}

export function launchWithVariant(context: PageContext, variant: "shipping" | "development"): Promise<void> {
    context.store.dispatch({ type: "executable-dialog-toggled", open: false });
    return reportingFailure(context, "failed", () => launch(context, "Запуск игры", variant));
}

export async function verifyFromSettings(context: PageContext): Promise<void> {
    const { store, bridge } = context;
    store.dispatch({ type: "verify-started" });
    try {
        const launcherState = await bridge.invoke("verify_game_files");
        store.dispatch({ type: "verify-answered", launcherState });
        await delay(context.clock, progressLingerMs);
        store.dispatch({ type: "progress-cleared" });
    } catch (reason) {
        await refreshState(context);
        store.dispatch({ type: "verify-failed", text: failureText(reason) });
    } finally {
        store.dispatch({ type: "verify-finished" });
    }
}
