import type { Remover } from "../bridge";
import type { Store } from "../state/store";

// Page-wide input: the browser's context menu never opens, and Escape is the
// one key the page handles everywhere (the settings dialog decides what it does).
export function attachPageInput(target: Pick<Document, "addEventListener" | "removeEventListener">, store: Store): Remover {
    const onContextMenu = (event: Event) => event.preventDefault();
    const onKey = (event: KeyboardEvent) => {
        if (event.key === "Escape" && store.getState().settingsOpen)
            store.dispatch({ type: "escape-pressed" });
    };
    target.addEventListener("contextmenu", onContextMenu);
    target.addEventListener("keydown", onKey as EventListener);
    return () => {
        target.removeEventListener("contextmenu", onContextMenu);
        target.removeEventListener("keydown", onKey as EventListener);
    };
}
