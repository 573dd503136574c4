import type { Remover } from "../bridge";
import type { Store } from "../state/store";

// The root element's mark while the player works the page from the keyboard:
// set by any key, taken away by the pointer. The web view does not count a
// radio button that the arrow keys reached as focused from the keyboard
// (:focus-visible), so the radio choices draw their focus ring by this mark too.
export const keyboardMark = "data-keyboard";

// Page-wide input: the browser's context menu never opens, Escape is the
// one key the page handles everywhere (the settings dialog decides what it
// does, and only while `escapeReachesSettings` says no other dialog stands
// over it), and the root element carries the keyboard mark.
export function attachPageInput(
    target: Pick<Document, "addEventListener" | "removeEventListener" | "documentElement">,
    store: Store,
    escapeReachesSettings: () => boolean = () => true,
): Remover {
    const root = target.documentElement;
    const onContextMenu = (event: Event) => event.preventDefault();
    const onKey = (event: KeyboardEvent) => {
        if (event.key === "Escape" && store.getState().settingsOpen && escapeReachesSettings())
            store.dispatch({ type: "escape-pressed" });
    };
    // Seen before any control handles the key or the pointer.
    const onAnyKey = () => root.setAttribute(keyboardMark, "");
    const onPointer = () => root.removeAttribute(keyboardMark);
    target.addEventListener("contextmenu", onContextMenu);
    target.addEventListener("keydown", onKey as EventListener);
    target.addEventListener("keydown", onAnyKey, { capture: true });
    target.addEventListener("pointerdown", onPointer, { capture: true });
    return () => {
        target.removeEventListener("contextmenu", onContextMenu);
        target.removeEventListener("keydown", onKey as EventListener);
        target.removeEventListener("keydown", onAnyKey, { capture: true });
        target.removeEventListener("pointerdown", onPointer, { capture: true });
        root.removeAttribute(keyboardMark);
    };
}
