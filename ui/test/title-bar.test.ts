// Log-out and the window services of the title bar, and the links that open
// in the browser: what each answer and each failure leaves in the page.

import assert from "node:assert/strict";
import { describe, test } from "node:test";
import type { PageContext } from "../src/effects/page-context";
import { logOut } from "../src/effects/sign-out";
import { closeWindow, minimizeWindow, openLink } from "../src/effects/window";
import type { LauncherState } from "../src/native-records";
import { initialPageState } from "../src/state/page-state";
import { createStore } from "../src/state/store";
import { FakeAnalytics } from "./support/fake-analytics";
import { FakeBridge } from "./support/fake-bridge";
import { FakeClock, settle } from "./support/fake-clock";
import { launcherState } from "./support/records";

type Service = "minimizeWindow" | "closeWindow" | "openUrl";

// A shell whose window services and opener refuse with the texts the test gives.
class RefusingBridge extends FakeBridge {
    readonly refusals = new Map<Service, string>();
    readonly used: Service[] = [];
    private serve(service: Service): Promise<void> {
        this.used.push(service);
        const refusal = this.refusals.get(service);
        return refusal === undefined ? Promise.resolve() : Promise.reject(refusal);
    }
    override minimizeWindow() {
        return this.serve("minimizeWindow");
    }
    override closeWindow() {
        return this.serve("closeWindow");
    }
    override openUrl() {
        return this.serve("openUrl");
    }
}

function page(fields: Partial<LauncherState> = {}) {
    const bridge = new RefusingBridge();
    const store = createStore({ ...initialPageState, launcherState: launcherState({ installedVersion: "1.4.0", setupCompleted: true, ...fields }) });
    const context: PageContext = { store, bridge, clock: new FakeClock(), analytics: new FakeAnalytics() };
    return { bridge, context, state: () => store.getState() };
}

describe("log-out", () => {
    test("signs out and brings back the state the launcher answers", async () => {
        const { bridge, context, state } = page();
        const done = logOut(context);
        bridge.answer("logout", null);
        await settle();
        bridge.answer("get_launcher_state", launcherState({ isAuthenticated: false, phase: "unauthorized", installedVersion: "1.4.0" }));
        await done;
        assert.deepEqual([state().launcherState.isAuthenticated, state().launcherState.phase], [false, "unauthorized"]);
    });

    test("a refused log-out shows its text and keeps the player signed in", async () => {
        const { bridge, context, state } = page();
        const done = logOut(context);
        bridge.fail("logout", "Не удалось сохранить state.json: нет места");
        await done;
        assert.deepEqual(
            [state().launcherState.phase, state().launcherState.message, state().launcherState.isAuthenticated],
            ["error", "Не удалось сохранить state.json: нет места", true],
        );
        assert.equal(bridge.count("get_launcher_state"), 0, "nothing is reloaded");
    });
});

describe("window services and links", () => {
    const services: [Service, (context: PageContext) => Promise<void>][] = [
        ["minimizeWindow", minimizeWindow],
        ["closeWindow", closeWindow],
        ["openUrl", (context) => openLink(context, "https://tervak.example/eula")],
    ];
    for (const [service, use] of services)
        test(`${service}: done, nothing changes; refused, its text shows in phase "error" and the rest of the state stays`, async () => {
            const { bridge, context, state } = page();
            const before = state().launcherState;
            const refusal = `${service} refused by the shell`;
            await use(context);
            assert.equal(state().launcherState, before);
            bridge.refusals.set(service, refusal);
            await use(context);
            assert.deepEqual(state().launcherState, { ...before, phase: "error", message: refusal });
            assert.deepEqual(bridge.used, [service, service]);
        });
});
