import type { RunningFileOperation } from "../native-records";
import { deleteFromSettings } from "./game-delete";
import { followInstall, verifyFromSettings } from "./game-operations";
import type { PageContext } from "./page-context";

// A page that starts while the native side runs an operation on the game
// files (the window's web process ended under the page that started it, and
// the window loaded the page again) shows the operation where that page did
// and follows it to its end by calling its command once more, which follows
// the run under way instead of starting one: the end shows as it would have.
export function followRunningOperation(context: PageContext, operation: RunningFileOperation): void {
    const { store } = context;
    switch (operation.command) {
        case "install_or_update":
            void followInstall(context);
            break;
        case "verify_game_files":
            void verifyFromSettings(context);
            break;
        case "delete_game":
            // The deletion runs in its confirmation over the settings' tab Игра.
            store.dispatch({ type: "settings-opened" });
            store.dispatch({ type: "settings-tab-selected", tab: "game" });
            store.dispatch({ type: "delete-confirm-opened" });
            void deleteFromSettings(context);
            break;
    }
    store.dispatch({ type: "running-operation-shown", operation });
}
