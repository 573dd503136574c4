// What the debug-QA dialogs and the DEBQA tab do. The native side checks every
// address and folder; the page sends what the tester chose.

import { failureText } from "../bridge";
import type { GameSourceSelection, OAuthEnvironment } from "../native-records";
import type { PageState } from "../state/page-state";
import { failInstall, installOrUpdateGame, mainAction } from "./game-operations";
import type { PageContext } from "./page-context";

export async function confirmOAuthEnvironment(context: PageContext): Promise<void> {
    const { store, bridge } = context;
    store.dispatch({ type: "oauth-dialog-error-set", text: "" });
    try {
        const launcherState = await bridge.invoke("set_debqa_oauth_environment", { environment: store.getState().oauthChoice });
        store.dispatch({ type: "oauth-environment-confirmed", launcherState });
    } catch (reason) {
        store.dispatch({ type: "oauth-dialog-error-set", text: failureText(reason) });
        return;
    }
    await mainAction(context, true);
}

export async function chooseLocalGameDir({ store, bridge }: PageContext): Promise<void> {
    const { localDirInput, launcherSettings } = store.getState();
    try {
        const defaultPath = await bridge.invoke("folder_picker_default_path", { path: localDirInput || launcherSettings?.installDir || "" });
        const chosen = await bridge.openFolderDialog({ title: "Выберите папку с локальной игрой", defaultPath });
        if (typeof chosen === "string")
            store.dispatch({ type: "local-dir-chosen", path: chosen });
    } catch (reason) {
        store.dispatch({ type: "source-message-set", text: failureText(reason) });
    }
}

// Only the keys that apply to the chosen source are sent.
export function sourceSelection({ sourceChoice, customUrlInput, localDirInput }: PageState): GameSourceSelection {
    if (sourceChoice === "custom")
        return { source: sourceChoice, customUrl: customUrlInput };
    if (sourceChoice === "local")
        return { source: sourceChoice, localDir: localDirInput };
    return { source: sourceChoice };
}

// A local game is installed as it stands; any other source is installed or
// updated from at once.
export async function applySourceSelection(context: PageContext): Promise<void> {
    const { store, bridge } = context;
    store.dispatch({ type: "source-message-set", text: "" });
    const selection = sourceSelection(store.getState());
    try {
        const launcherState = await bridge.invoke("select_game_source", { selection });
        store.dispatch({ type: "source-selected", launcherState });
    } catch (reason) {
        store.dispatch({ type: "source-message-set", text: failureText(reason) });
        return;
    }
    if (selection.source === "local")
        return;
    try {
        // The player's cancel ends it normally.
        await installOrUpdateGame(context);
    } catch (reason) {
        store.dispatch({ type: "progress-cleared" });
        failInstall(context, failureText(reason));
        store.dispatch({ type: "operation-flags-reset", clearProgress: false });
    }
}

export async function changeOAuthEnvironment({ store, bridge }: PageContext, environment: OAuthEnvironment): Promise<void> {
    try {
        const launcherState = await bridge.invoke("set_debqa_oauth_environment", { environment });
        store.dispatch({ type: "oauth-environment-changed", launcherState });
    } catch (reason) {
        store.dispatch({ type: "notice-set", text: failureText(reason) });
    }
}

async function setDebqaSwitch(
    { store, bridge }: PageContext,
    name: "set_debqa_check_updates" | "set_debqa_ignore_manifest_executable",
    enabled: boolean,
): Promise<void> {
    try {
        const launcherState = await bridge.invoke(name, { enabled });
        store.dispatch({ type: "launcher-state-answered", launcherState });
    } catch (reason) {
        store.dispatch({ type: "notice-set", text: failureText(reason) });
    }
}

export const setCheckUpdates = (context: PageContext, enabled: boolean) => setDebqaSwitch(context, "set_debqa_check_updates", enabled);

export const setIgnoreManifestExecutable = (context: PageContext, enabled: boolean) =>
    setDebqaSwitch(context, "set_debqa_ignore_manifest_executable", enabled);
