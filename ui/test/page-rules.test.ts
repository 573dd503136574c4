import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { initialPageState, type PageState } from "../src/state/page-state";
import { reducePage, type PageEvent } from "../src/state/reduce";
import { launcherState, progress } from "./support/records";

const signedIn: PageState = { ...initialPageState, launcherState: launcherState() };
const run = (state: PageState, ...events: PageEvent[]) => events.reduce(reducePage, state);

describe("page-wide rules", () => {
    test("the settings dialog closes when a files operation begins, not while one goes on", () => {
        const open = run(signedIn, { type: "settings-opened" });
        assert.equal(open.settingsOpen, true);
        const downloading = run(open, { type: "progress-received", payload: progress(), now: 1 });
        assert.equal(downloading.settingsOpen, false);
        const reopened = run({ ...downloading, settingsOpen: true }, { type: "progress-received", payload: progress({ completedBytes: 5 }), now: 2 });
        assert.equal(reopened.settingsOpen, true, "the check of the game files reopens it mid-operation");
    });

    test("the DEBQA tab falls back to Общие when debug-QA mode is off", () => {
        const onDebqa: PageState = { ...signedIn, settingsTab: "debqa", launcherState: launcherState({ debqaEnabled: true }) };
        assert.equal(run(onDebqa, { type: "game-exited" }).settingsTab, "debqa");
        const off = run(onDebqa, { type: "launcher-state-answered", launcherState: launcherState({ debqaEnabled: false }) });
        assert.equal(off.settingsTab, "general");
    });

    test("Escape closes the delete confirmation first, then the settings dialog, and does nothing while it is closed", () => {
        const cases: { name: string; state: Partial<PageState>; expected: Partial<PageState> }[] = [
            { name: "closed", state: { settingsOpen: false, noticeMessage: "x" }, expected: { settingsOpen: false, noticeMessage: "x" } },
            { name: "confirmation on top", state: { settingsOpen: true, deleteConfirmOpen: true }, expected: { settingsOpen: true, deleteConfirmOpen: false } },
            {
                name: "dialog alone",
                state: { settingsOpen: true, noticeMessage: "n", generalMessage: "g", downloadMessage: "d", maintenanceMessage: "m" },
                expected: { settingsOpen: false, noticeMessage: "", generalMessage: "", downloadMessage: "", maintenanceMessage: "m" },
            },
        ];
        for (const { name, state, expected } of cases) {
            const after = run({ ...signedIn, ...state }, { type: "escape-pressed" });
            for (const [key, value] of Object.entries(expected))
                assert.equal(after[key as keyof PageState], value, `${name}: ${key}`);
        }
    });

    test("the cancel confirmation goes when the paused operation ends on its own, not before", () => {
        const paused: PageState = {
            ...signedIn,
            launcherState: launcherState({ phase: "downloading" }),
            currentProgress: progress(),
            downloadPaused: true,
        };
        const open = run(paused, { type: "cancel-confirmation-toggled", open: true });
        assert.equal(run(open, { type: "progress-received", payload: progress({ phase: "checking_files" }), now: 1 }).cancelConfirmOpen, true);
        const endings: PageEvent[] = [
            { type: "launcher-state-answered", launcherState: launcherState() },
            { type: "verify-answered", launcherState: launcherState() },
            { type: "failed", text: "HTTP 500" },
        ];
        for (const ending of endings)
            assert.equal(run(open, ending).cancelConfirmOpen, false, ending.type);
    });

    test("the delete confirmation does not come back when the settings open again", () => {
        const confirming = run({ ...signedIn, launcherState: launcherState({ installedVersion: "1.4.0" }) }, { type: "settings-opened" }, { type: "delete-confirm-opened" });
        const ways: [string, PageEvent[]][] = [
            // An install still checking lets the settings open; its first progress closes them.
            ["a files operation began", [{ type: "progress-received", payload: progress(), now: 1 }, { type: "settings-opened" }]],
            // The check can be reached with the keyboard behind the confirmation.
            ["the check reopened them", [{ type: "verify-started" }, { type: "verify-finished" }]],
        ];
        for (const [way, events] of ways) {
            const after = run(confirming, ...events);
            assert.deepEqual([after.settingsOpen, after.deleteConfirmOpen], [true, false], way);
        }
    });

    test("a change that changes nothing keeps the same state object", () => {
        assert.equal(run(signedIn, { type: "freshness-ticked", now: 10_000 }), signedIn);
        assert.equal(run(signedIn, { type: "escape-pressed" }), signedIn);
    });
});
