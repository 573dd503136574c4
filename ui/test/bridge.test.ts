import assert from "node:assert/strict";
import { describe, test } from "node:test";
import {
    attachWindowDragging,
    bridgeMissingText,
    createBridge,
    createEventHub,
    installEventEntryPoint,
    nativeBridge,
    nativeTransport,
    unreadableReplyText,
    type Transport,
} from "../src/bridge";
import type { CallEnvelope, NativeGlobals } from "../src/bridge-protocol";

function recordingBridge(reply: unknown = null) {
    const sent: CallEnvelope[] = [];
    const transport: Transport = async (envelope) => {
        sent.push(envelope);
        return reply as never;
    };
    return { sent, bridge: createBridge(transport, createEventHub()) };
}

// A shell whose message handler answers every envelope with `reply`.
function fakeShell(reply: (envelope: CallEnvelope) => Promise<unknown>): NativeGlobals & { posted: CallEnvelope[] } {
    const posted: CallEnvelope[] = [];
    return {
        posted,
        webkit: {
            messageHandlers: {
                tervak: {
                    postMessage: (envelope) => {
                        posted.push(envelope);
                        return reply(envelope);
                    },
                },
            },
        },
    };
}

async function rejection(promise: Promise<unknown>): Promise<unknown> {
    try {
        await promise;
    } catch (reason) {
        return reason;
    }
    assert.fail("the call did not fail");
}

describe("call envelopes", () => {
    test("a command without arguments sends an empty object and absent keys are left out at every depth", async () => {
        const { sent, bridge } = recordingBridge();
        await bridge.invoke("get_launcher_state");
        await bridge.invoke("launch_game", {});
        await bridge.invoke("launch_game", { variant: undefined });
        await bridge.invoke("select_game_source", { selection: { source: "release", customUrl: undefined } });
        await bridge.invoke("set_download_speed_limit", { downloadSpeedLimitKbps: null });
        assert.deepEqual(sent, [
            { kind: "invoke", name: "get_launcher_state", args: {} },
            { kind: "invoke", name: "launch_game", args: {} },
            { kind: "invoke", name: "launch_game", args: {} },
            { kind: "invoke", name: "select_game_source", args: { selection: { source: "release" } } },
            { kind: "invoke", name: "set_download_speed_limit", args: { downloadSpeedLimitKbps: null } },
        ]);
        assert.ok(!("variant" in sent[1]!.args));
    });

    test("the window, dialog and opener services go out as framework calls", async () => {
        const { sent, bridge } = recordingBridge();
        await bridge.minimizeWindow();
        await bridge.closeWindow();
        await bridge.startDragging();
        await bridge.toggleMaximize();
        await bridge.openUrl("https://tervak.example/eula");
        await bridge.openFolderDialog({ title: "Выберите папку игры", defaultPath: "/home/player" });
        assert.deepEqual(sent, [
            { kind: "plugin", name: "plugin:window|minimize", args: {} },
            { kind: "plugin", name: "plugin:window|close", args: {} },
            { kind: "plugin", name: "plugin:window|start_dragging", args: {} },
            { kind: "plugin", name: "plugin:window|internal_toggle_maximize", args: {} },
            { kind: "plugin", name: "plugin:opener|open_url", args: { url: "https://tervak.example/eula" } },
            {
                kind: "plugin",
                name: "plugin:dialog|open",
                args: { options: { directory: true, multiple: false, title: "Выберите папку игры", defaultPath: "/home/player" } },
            },
        ]);
    });

    test("a folder dialog counts anything but a string as no choice", async () => {
        for (const [reply, chosen] of [
            ["/games", "/games"],
            [null, null],
            [["/a", "/b"], null],
            [7, null],
        ] as const) {
            const { bridge } = recordingBridge(reply);
            assert.equal(await bridge.openFolderDialog({ title: "t", defaultPath: "" }), chosen);
        }
    });
});

describe("replies of the shell", () => {
    const cases: { name: string; reply: () => Promise<unknown>; value?: unknown; failure?: string }[] = [
        { name: "a reply object answers its value", reply: async () => ({ ok: true, value: { phase: "ready" } }), value: { phase: "ready" } },
        { name: "a reply as JSON text answers its value", reply: async () => '{"ok":true,"value":[1,2]}', value: [1, 2] },
        { name: "a reply without value answers null", reply: async () => ({ ok: true }), value: null },
        { name: "a failure rejects with the bare text", reply: async () => ({ ok: false, error: "Игра не установлена" }), failure: "Игра не установлена" },
        { name: "a failure in JSON text rejects with the bare text", reply: async () => '{"ok":false,"error":"Нет места"}', failure: "Нет места" },
        { name: "a rejected message rejects with the error's message", reply: () => Promise.reject(new Error("handler gone")), failure: "handler gone" },
        { name: "a rejected message with a text rejects with that text", reply: () => Promise.reject("refused"), failure: "refused" },
        { name: "an unreadable reply text is refused", reply: async () => "not json", failure: unreadableReplyText },
        { name: "a reply that is no envelope is refused", reply: async () => 42, failure: unreadableReplyText },
    ];
    for (const { name, reply, value, failure } of cases) {
        test(name, async () => {
            const shell = fakeShell(reply);
            const call = nativeTransport(shell)({ kind: "invoke", name: "get_launcher_state", args: {} });
            if (failure === undefined) {
                assert.deepEqual(await call, value);
            } else {
                const reason = await rejection(call);
                assert.equal(typeof reason, "string");
                assert.equal(reason, failure);
            }
            assert.deepEqual(shell.posted, [{ kind: "invoke", name: "get_launcher_state", args: {} }]);
        });
    }

    test("without the shell's message handler every call fails with one text", async () => {
        assert.equal(await rejection(nativeTransport({})({ kind: "invoke", name: "logout", args: {} })), bridgeMissingText);
    });

    test("the handler is looked up at each call, so a late shell still answers", async () => {
        const globals: NativeGlobals = {};
        const transport = nativeTransport(globals);
        await rejection(transport({ kind: "invoke", name: "logout", args: {} }));
        globals.webkit = fakeShell(async () => ({ ok: true, value: null })).webkit!;
        assert.equal(await transport({ kind: "invoke", name: "logout", args: {} }), null);
    });
});

describe("events", () => {
    test("the global entry point delivers to every listener until it is removed", async () => {
        const globals: NativeGlobals = {};
        const bridge = nativeBridge(globals);
        const seen: unknown[] = [];
        const remove = await bridge.listen("game://exited", (payload) => seen.push(["first", payload]));
        await bridge.listen("game://exited", (payload) => seen.push(["second", payload]));
        globals.__TERVAK__!.emit("game://exited", null);
        remove();
        globals.__TERVAK__!.emit("game://exited", null);
        globals.__TERVAK__!.emit("launcher://unknown", { any: 1 });
        assert.deepEqual(seen, [
            ["first", null],
            ["second", null],
            ["second", null],
        ]);
    });

    test("a failing handler neither stops the others nor throws into the native side", async () => {
        const hub = createEventHub();
        const globals: NativeGlobals = {};
        installEventEntryPoint(hub, globals);
        const seen: string[] = [];
        const quiet = console.error;
        console.error = () => {};
        try {
            hub.add("analytics://goal", () => {
                throw new Error("broken view");
            });
            hub.add("analytics://goal", (payload) => seen.push((payload as { goal: string }).goal));
            assert.doesNotThrow(() => globals.__TERVAK__!.emit("analytics://goal", { goal: "GameFirstRun" }));
        } finally {
            console.error = quiet;
        }
        assert.deepEqual(seen, ["GameFirstRun"]);
    });

    test("focus changes arrive as booleans", async () => {
        const globals: NativeGlobals = {};
        const bridge = nativeBridge(globals);
        const seen: boolean[] = [];
        const remove = await bridge.onFocusChanged((focused) => seen.push(focused));
        globals.__TERVAK__!.emit("window://focus-changed", false);
        globals.__TERVAK__!.emit("window://focus-changed", true);
        remove();
        globals.__TERVAK__!.emit("window://focus-changed", false);
        assert.deepEqual(seen, [false, true]);
    });
});

describe("window dragging", () => {
    test("only a primary press on a drag region itself moves the window; a double press toggles maximising", async () => {
        const { sent, bridge } = recordingBridge();
        let press: (event: unknown) => void = () => {};
        attachWindowDragging({ addEventListener: (_type: string, listener: unknown) => (press = listener as never) } as never, bridge);
        const element = (marked: boolean) => ({ hasAttribute: (name: string) => marked && name === "data-drag-region" });
        const event = (marked: boolean, button: number, detail: number) => ({
            target: element(marked),
            button,
            detail,
            preventDefault() {},
        });
        press(event(true, 0, 1));
        press(event(true, 0, 2));
        press(event(false, 0, 1));
        press(event(true, 2, 1));
        await new Promise((resolve) => setImmediate(resolve));
        assert.deepEqual(
            sent.map((envelope) => envelope.name),
            ["plugin:window|start_dragging", "plugin:window|internal_toggle_maximize"],
        );
    });
});
