// The only module that talks to the native side. Everything else in the page
// receives a `Bridge` and never touches the globals of the shell.

import type { CommandAnswer, CommandArguments, CommandName, EventCatalogue, EventName } from "./bridge-catalogue";
import {
    eventEntryPointName,
    messageHandlerName,
    type CallEnvelope,
    type JsonObject,
    type JsonValue,
    type NativeGlobals,
} from "./bridge-protocol";

export type Remover = () => void;

export interface FolderDialogOptions {
    title: string;
    defaultPath: string;
}

export interface Bridge {
    // Answers the command's value, or rejects with the failure text (a string).
    invoke<Name extends CommandName>(name: Name, args?: CommandArguments<Name>): Promise<CommandAnswer<Name>>;
    // Registers a handler; the remover stops it. Rejects with a text when the
    // handler cannot be registered.
    listen<Name extends EventName>(name: Name, handler: (payload: EventCatalogue[Name]) => void): Promise<Remover>;
    minimizeWindow(): Promise<void>;
    // A close request: the launcher's close handler decides what follows.
    closeWindow(): Promise<void>;
    onFocusChanged(handler: (focused: boolean) => void): Promise<Remover>;
    // The chosen folder, or null when the dialog was cancelled.
    openFolderDialog(options: FolderDialogOptions): Promise<string | null>;
    openUrl(url: string): Promise<void>;
    startDragging(): Promise<void>;
    toggleMaximize(): Promise<void>;
}

// Carries one envelope and settles with the reply's value, or rejects with
// the failure text.
export type Transport = (envelope: CallEnvelope) => Promise<JsonValue>;

export const bridgeMissingText = "Нет связи с лаунчером: обработчик команд недоступен";
export const unreadableReplyText = "Некорректный ответ лаунчера";

// The page works with the text form of every failure, never with codes.
export function failureText(reason: unknown): string {
    if (typeof reason === "string")
        return reason;
    if (reason instanceof Error)
        return reason.message;
    if (reason !== null && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string")
        return (reason as { message: string }).message;
    return String(reason);
}

// Drops keys whose value is absent, at every depth, so that an optional
// argument is left out instead of being sent as null.
export function withoutAbsentKeys(value: unknown): JsonValue {
    if (value === undefined || value === null)
        return null;
    if (Array.isArray(value))
        return value.map(withoutAbsentKeys);
    if (typeof value === "object") {
        const object: JsonObject = {};
        for (const [key, item] of Object.entries(value as Record<string, unknown>)) {
            if (item !== undefined)
                object[key] = withoutAbsentKeys(item);
        }
        return object;
    }
    return value as JsonValue;
}

function readReply(reply: unknown): JsonValue {
    let envelope = reply;
    if (typeof envelope === "string") {
        try {
            envelope = JSON.parse(envelope);
        } catch {
            throw unreadableReplyText;
        }
    }
    if (envelope === null || typeof envelope !== "object" || typeof (envelope as { ok?: unknown }).ok !== "boolean")
        throw unreadableReplyText;
    const answer = envelope as { ok: boolean; value?: JsonValue; error?: unknown };
    if (answer.ok)
        return answer.value === undefined ? null : answer.value;
    throw failureText(answer.error ?? unreadableReplyText);
}

// The shell's script message handler with reply. The handler is looked up at
// each call, so a page that starts before the shell has wired it still works
// once it has.
export function nativeTransport(globals: NativeGlobals = globalThis as NativeGlobals): Transport {
    return async (envelope) => {
        const handler = globals.webkit?.messageHandlers?.[messageHandlerName];
        if (!handler)
            throw bridgeMissingText;
        let reply: unknown;
        try {
            reply = await handler.postMessage(envelope);
        } catch (reason) {
            throw failureText(reason);
        }
        return readReply(reply);
    };
}

type AnyHandler = (payload: unknown) => void;

export interface EventHub {
    emit(name: string, payload: unknown): void;
    add(name: string, handler: AnyHandler): Remover;
}

export function createEventHub(): EventHub {
    const handlers = new Map<string, Set<AnyHandler>>();
    return {
        emit(name, payload) {
            for (const handler of [...(handlers.get(name) ?? [])]) {
                // One failing handler must not keep the event from the others,
                // nor throw back into the native side.
                try {
                    handler(payload);
                } catch (error) {
                    console.error(`handler of ${name} failed`, error);
                }
            }
        },
        add(name, handler) {
            let set = handlers.get(name);
            if (!set)
                handlers.set(name, (set = new Set()));
            // A wrapper per registration, so the same function registered twice
            // is removed one registration at a time.
            const registration: AnyHandler = (payload) => handler(payload);
            set.add(registration);
            return () => {
                set.delete(registration);
            };
        },
    };
}

// The global function through which the native side delivers events.
export function installEventEntryPoint(hub: EventHub, globals: NativeGlobals = globalThis as NativeGlobals): void {
    globals[eventEntryPointName] = { emit: (name, payload) => hub.emit(name, payload) };
}

export function createBridge(transport: Transport, hub: EventHub): Bridge {
    const plugin = async (name: `plugin:${string}|${string}`, args: JsonObject = {}) =>
        transport({ kind: "plugin", name, args });
    return {
        invoke(name, args) {
            const envelope: CallEnvelope = { kind: "invoke", name, args: withoutAbsentKeys(args ?? {}) as JsonObject };
            return transport(envelope) as Promise<never>;
        },
        async listen(name, handler) {
            return hub.add(name, handler as AnyHandler);
        },
        async minimizeWindow() {
            await plugin("plugin:window|minimize");
        },
        async closeWindow() {
            await plugin("plugin:window|close");
        },
        async onFocusChanged(handler) {
            return hub.add("window://focus-changed", (payload) => handler(payload === true));
        },
        async openFolderDialog({ title, defaultPath }) {
            const chosen = await plugin("plugin:dialog|open", {
                options: { directory: true, multiple: false, title, defaultPath },
            });
            // Anything but a string counts as no choice.
            return typeof chosen === "string" ? chosen : null;
        },
        async openUrl(url) {
            await plugin("plugin:opener|open_url", { url });
        },
        async startDragging() {
            await plugin("plugin:window|start_dragging");
        },
        async toggleMaximize() {
            await plugin("plugin:window|internal_toggle_maximize");
        },
    };
}

export const dragRegionAttribute = "data-drag-region";

// A primary press on an element marked as a drag region itself (not on a
// button inside it) moves the window; a double press toggles maximising,
// which the window's size limits then govern.
export function attachWindowDragging(
    target: Pick<Document, "addEventListener" | "removeEventListener">,
    bridge: Bridge,
): Remover {
    const onPress = (event: MouseEvent) => {
        const element = event.target as Element | null;
        if (event.button !== 0 || !element?.hasAttribute?.(dragRegionAttribute))
            return;
        event.preventDefault();
        const move = event.detail === 2 ? bridge.toggleMaximize() : bridge.startDragging();
        move.catch(() => {});
    };
    target.addEventListener("mousedown", onPress as EventListener);
    return () => target.removeEventListener("mousedown", onPress as EventListener);
}

// The bridge of the running launcher: the shell's message handler and the
// global event entry point.
export function nativeBridge(globals: NativeGlobals = globalThis as NativeGlobals): Bridge {
    const hub = createEventHub();
    installEventEntryPoint(hub, globals);
    return createBridge(nativeTransport(globals), hub);
}
