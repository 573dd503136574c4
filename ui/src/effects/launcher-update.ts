import { failureText } from "../bridge";
import { describeFailure, launcherUpdateVerb } from "../state/failure-text";
import type { PageContext } from "./page-context";

// A successful install ends the application, so the page goes away with it;
// coming back from the install means it was not started.
export async function updateLauncherFromPage({ store, bridge }: PageContext): Promise<void> {
    store.dispatch({ type: "launcher-update-started" });
    try {
        const status = await bridge.invoke("check_launcher_update");
        if (!status.updateAvailable) {
            store.dispatch({ type: "launcher-update-notice", status, notice: status.message ?? "" });
            return;
        }
        store.dispatch({
            type: "launcher-update-notice",
            status,
            notice: "Найдена новая версия. Лаунчер скачает обновление, запустит установку и закроется.",
        });
        const installed = await bridge.invoke("install_launcher_update");
        store.dispatch({ type: "launcher-update-notice", status: installed, notice: installed.message ?? "" });
    } catch (reason) {
        store.dispatch({ type: "launcher-update-failed", text: describeFailure(failureText(reason), launcherUpdateVerb) });
    } finally {
        store.dispatch({ type: "launcher-update-finished" });
    }
}
