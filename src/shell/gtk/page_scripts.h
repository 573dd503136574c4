#pragma once

#include <string_view>

// The two scripts that carry the page's calls. The message handler lives in
// an isolated script world of its own and only the app's own top frame gets
// the script that uses it, so no other frame (the analytics frame, anything
// it loads) can reach the commands. The page's world gets a stand-in
// `window.webkit.messageHandlers.tervak` whose postMessage hands each call
// over as a DOM event of the top document.
namespace tervak::shell::gtk {

inline constexpr char const* bridge_world = "tervak-bridge";
inline constexpr char const* message_handler_name = "tervak";
// A world of its own, without the message handler, for the frames' script.
inline constexpr char const* frame_world = "tervak-frames";

inline constexpr std::string_view bridge_world_script = R"js((() => {
  const handler = window.webkit.messageHandlers.tervak;
  document.addEventListener("tervak:call", (event) => {
    let call;
    try {
      call = JSON.parse(event.detail);
    } catch {
      return;
    }
    const settle = (reply) =>
      document.dispatchEvent(new CustomEvent("tervak:reply", { detail: JSON.stringify({ id: call.id, reply }) }));
    handler.postMessage(JSON.stringify(call.envelope)).then(settle, (reason) =>
      settle(JSON.stringify({ ok: false, error: String(reason && reason.message ? reason.message : reason) })));
  });
})();)js";

inline constexpr std::string_view page_world_script = R"js((() => {
  const pending = new Map();
  let next = 0;
  document.addEventListener("tervak:reply", (event) => {
    let answer;
    try {
      answer = JSON.parse(event.detail);
    } catch {
      return;
    }
    const settle = pending.get(answer.id);
    if (settle) {
      pending.delete(answer.id);
      settle(answer.reply);
    }
  });
  const tervak = Object.freeze({
    postMessage(envelope) {
      return new Promise((resolve) => {
        const id = ++next;
        pending.set(id, resolve);
        document.dispatchEvent(new CustomEvent("tervak:call", { detail: JSON.stringify({ id, envelope }) }));
      });
    },
  });
  Object.defineProperty(window, "webkit", {
    value: Object.freeze({ messageHandlers: Object.freeze({ tervak }) }),
    configurable: false,
    writable: false,
  });
})();)js";

// Every frame inside the window's page gets this one: a link that the player
// clicks there is not followed, so it never reaches the system's opener. It
// runs before any of the frame's own scripts, as the first listener of the
// window's capture phase, which a later listener cannot keep it from. A
// script's clicks carry no user gesture, and the shell refuses those itself
// (unless the page lent the frame one by a window message while it handled
// the player's input; the page never does, see ui/src/analytics).
inline constexpr std::string_view frame_link_script = R"js((() => {
  if (window === window.top)
    return;
  const isLink = (node) =>
    node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement || node instanceof SVGAElement;
  const stop = (event) => {
    if (event.isTrusted && event.composedPath().some(isLink))
      event.preventDefault();
  };
  window.addEventListener("click", stop, true);
  window.addEventListener("auxclick", stop, true);
})();)js";

} // namespace tervak::shell::gtk
