import type { Remover } from "../bridge";
import type { PageContext } from "./page-context";

export const freshnessTickMs = 1000;

export function startFreshnessTimer({ store, clock }: PageContext): Remover {
    const handle = clock.setInterval(
        () => store.dispatch({ type: "freshness-ticked", now: clock.now() }),
        freshnessTickMs,
    );
    return () => clock.clearInterval(handle);
}
