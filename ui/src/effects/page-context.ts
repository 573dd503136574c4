// What every page operation works with: the state, the native side, time and
// web analytics.

import type { WebAnalytics } from "../analytics/web-analytics";
import type { Bridge } from "../bridge";
import type { Store } from "../state/store";
import type { Clock } from "./clock";

export interface PageContext {
    store: Store;
    bridge: Bridge;
    clock: Clock;
    analytics: WebAnalytics;
}
