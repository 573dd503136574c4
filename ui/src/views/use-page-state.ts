import { useEffect, useState } from "preact/hooks";
import type { PageState } from "../state/page-state";
import type { Store } from "../state/store";

// Re-renders the calling view whenever the page state changes.
export function usePageState(store: Store): PageState {
    const [state, setState] = useState(store.getState());
    useEffect(() => {
        setState(store.getState());
        return store.subscribe(() => setState(store.getState()));
    }, [store]);
    return state;
}
