// The wire between the page and the native shell. This file is the one place
// that fixes it; the shell's page bridge implements the other end.
//
// Calls (page -> native). The page posts one envelope object to the script
// message handler "tervak", registered with a reply:
//
//   window.webkit.messageHandlers.tervak.postMessage(envelope) -> Promise
//
//   { kind: "invoke", name: "get_launcher_state", args: {} }
//       an application command: `name` is one of the dispatcher's command
//       names, `args` its argument object with camelCase keys. A command
//       without arguments gets {}; a key whose value is absent is left out,
//       at every depth (never sent as null or undefined).
//   { kind: "plugin", name: "plugin:window|minimize", args: {} }
//       a framework service; `name` is "plugin:<group>|<command>". The page
//       uses exactly these:
//         plugin:window|minimize                 {}
//         plugin:window|close                    {}  (a close request for the
//                                                    launcher's close handler)
//         plugin:window|start_dragging           {}  (primary press on a drag region)
//         plugin:window|internal_toggle_maximize {}  (double press on a drag region)
//         plugin:dialog|open    { options: { directory: true, multiple: false,
//                                            title: string, defaultPath: string } }
//                               answers the chosen folder (string) or null
//         plugin:opener|open_url { url: string }
//
// Replies (native -> page). The handler answers every envelope exactly once
// with a reply envelope, either as a JSON object or as its JSON text:
//
//   { ok: true, value: <any JSON value, null for nothing> }
//   { ok: false, error: "<failure text>" }
//
// The page rejects the call with the bare failure text. A reply the page
// cannot read, or a rejected postMessage promise (for instance
// webkit_script_message_reply_return_error_message), also rejects the call
// with its text.
//
// Events (native -> page). The native side evaluates, in the page's top frame:
//
//   window.__TERVAK__.emit(eventName, payload)
//
// with `payload` a JSON literal (null for events without payload). The names:
//   launcher://progress            ProgressPayload
//   analytics://goal               { goal: string }
//   launcher://oauth-deep-link     string (the OAuth state)
//   launcher://uninstall-requested null
//   game://exited                  null
//   window://focus-changed         boolean: true when window "main" gains the
//                                  keyboard focus, false when it loses it
// The entry point exists as soon as the page's script has run; an event sent
// earlier, or one nobody listens to, is lost. emit never throws back into the
// native side. Listening is the page's own bookkeeping: the page sends no
// plugin:event|listen or unlisten, so the native side simply emits every event.
//
// Serving. The entry page names its files by absolute paths ("/assets/...")
// and loads its script as a module with `crossorigin`, so the page must come
// from a hierarchical origin (for instance tervak://localhost/index.html) whose
// scheme the web view treats as secure and CORS-enabled.

export const messageHandlerName = "tervak";
export const eventEntryPointName = "__TERVAK__";

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

export type CallEnvelope =
    | { kind: "invoke"; name: string; args: JsonObject }
    | { kind: "plugin"; name: `plugin:${string}|${string}`; args: JsonObject };

export type ReplyEnvelope = { ok: true; value: JsonValue } | { ok: false; error: string };

export interface EventEntryPoint {
    emit(eventName: string, payload: unknown): void;
}

export interface ScriptMessageHandler {
    postMessage(envelope: CallEnvelope): Promise<unknown>;
}

// What the shell adds to the page's global object.
export interface NativeGlobals {
    webkit?: { messageHandlers?: { [name: string]: ScriptMessageHandler | undefined } };
    [eventEntryPointName]?: EventEntryPoint;
}
