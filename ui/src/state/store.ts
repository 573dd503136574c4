// Holds the current page state and tells subscribers when it changes.

import { initialPageState, type PageState } from "./page-state";
import { reducePage, type PageEvent } from "./reduce";

export interface Store {
    getState(): PageState;
    dispatch(event: PageEvent): void;
    subscribe(listener: (state: PageState) => void): () => void;
}

export function createStore(initial: PageState = initialPageState): Store {
    let state = initial;
    const listeners = new Set<(state: PageState) => void>();
    return {
        getState: () => state,
        dispatch(event) {
            const next = reducePage(state, event);
            if (next === state)
                return;
            state = next;
            for (const listener of [...listeners])
                listener(state);
        },
        subscribe(listener) {
            listeners.add(listener);
            return () => {
                listeners.delete(listener);
            };
        },
    };
}
