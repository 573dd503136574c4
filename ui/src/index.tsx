import { render } from "preact";
import "./styles/index.css";
import { createWebAnalytics, deployedAnalyticsHost } from "./analytics/web-analytics";
import { attachWindowDragging, nativeBridge } from "./bridge";
import { systemClock } from "./effects/clock";
import type { PageContext } from "./effects/page-context";
import { attachPageInput } from "./effects/page-input";
import { startPage } from "./effects/start-up";
import { loadFirstScreenAssets } from "./first-screen-assets";
import { pageSettings } from "./page-settings";
import { createStore } from "./state/store";
import { App } from "./views/App";
import { topModalClosesOnEscape } from "./views/modal-focus";

const bridge = nativeBridge();
const context: PageContext = {
    store: createStore(),
    bridge,
    clock: systemClock,
    analytics: createWebAnalytics({
        counter: pageSettings.analyticsCounter,
        host: deployedAnalyticsHost(location.search, pageSettings.analyticsHost),
        document,
        clock: systemClock,
    }),
};

const root = document.getElementById("root")!;
const removers = [attachWindowDragging(document, bridge), attachPageInput(document, context.store, () => topModalClosesOnEscape(document))];
render(<App context={context} />, root);
removers.push(startPage(context, loadFirstScreenAssets(document)));

// Tearing the view down stops the timers and removes every handler.
window.addEventListener(
    "pagehide",
    () => {
        for (const remove of removers.splice(0))
            remove();
        render(null, root);
    },
    { once: true },
);
