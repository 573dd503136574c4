// The saves of the settings dialog: one command per setting, each answering
// the whole settings record, which replaces the page's copy.

import { failureText } from "../bridge";
import type { CommandArguments } from "../bridge-catalogue";
import type { LauncherSettings } from "../native-records";
import { filesOperationRunning } from "../state/derived";
import { savedText, savingText, typedSpeedLimit } from "../state/settings";
import type { PageContext } from "./page-context";
import { refreshState } from "./refresh";

export type GeneralSetter =
    | { name: "set_launch_at_startup"; args: CommandArguments<"set_launch_at_startup"> }
    | { name: "set_reopen_after_game_exit"; args: CommandArguments<"set_reopen_after_game_exit"> }
    | { name: "set_close_action"; args: CommandArguments<"set_close_action"> };

export async function saveGeneralSetting({ store, bridge }: PageContext, setter: GeneralSetter): Promise<void> {
    store.dispatch({ type: "general-save-started" });
    try {
        const settings: LauncherSettings = await bridge.invoke(setter.name, setter.args);
        store.dispatch({ type: "general-save-answered", settings });
    } catch (reason) {
        store.dispatch({ type: "general-save-failed", text: failureText(reason) });
    }
}

export async function saveSpeedLimit({ store, bridge }: PageContext, downloadSpeedLimitKbps: number | null): Promise<void> {
    store.dispatch({ type: "download-save-started" });
    try {
        const settings = await bridge.invoke("set_download_speed_limit", { downloadSpeedLimitKbps });
        store.dispatch({ type: "download-save-answered", settings });
    } catch (reason) {
        store.dispatch({ type: "download-save-failed", text: failureText(reason) });
    }
}

export function applySpeedLimitInput(context: PageContext): Promise<void> {
    const limit = typedSpeedLimit(context.store.getState().speedLimitInput);
    if (limit === null) {
        context.store.dispatch({ type: "speed-limit-refused" });
        return Promise.resolve();
    }
    return saveSpeedLimit(context, limit);
}

// Leaving the speed field, or Enter in it, sends it only while a limit is in
// force and the field asks for another one; never beside a save that runs.
export function leaveSpeedLimitInput(context: PageContext): Promise<void> {
    const { launcherSettings, speedLimitInput, downloadSaving } = context.store.getState();
    const limit = launcherSettings?.downloadSpeedLimitKbps ?? null;
    if (downloadSaving || limit === null || speedLimitInput === String(limit))
        return Promise.resolve();
    return applySpeedLimitInput(context);
}

export async function saveInstallDir(context: PageContext, installDir: string): Promise<void> {
    const { store, bridge } = context;
    store.dispatch({ type: "notice-set", text: savingText });
    try {
        const settings = await bridge.invoke("set_install_dir", { installDir });
        store.dispatch({ type: "install-dir-answered", settings });
    } catch (reason) {
        store.dispatch({ type: "install-dir-refused", text: failureText(reason) });
        return;
    }
    // The native side has set or cleared the installed game with the folder.
    await refreshState(context);
    store.dispatch({ type: "notice-set", text: savedText });
}

export async function chooseInstallDir(context: PageContext): Promise<void> {
    const { store, bridge } = context;
    if (filesOperationRunning(store.getState())) {
        store.dispatch({ type: "notice-set", text: "Нельзя изменить путь во время установки игры" });
        return;
    }
    let chosen: string | null;
    try {
        const defaultPath = await bridge.invoke("folder_picker_default_path", { path: store.getState().installDirInput });
        chosen = await bridge.openFolderDialog({ title: "Выберите папку установки игры", defaultPath });
    } catch (reason) {
        store.dispatch({ type: "notice-set", text: failureText(reason) });
        return;
    }
    if (typeof chosen === "string")
        await saveInstallDir(context, chosen);
}
