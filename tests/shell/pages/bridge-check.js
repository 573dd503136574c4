// Calls through the page's bridge as the launcher's page does and keeps
// what came back, with every event the native side sends, for the test.
const events = [];
window.__TERVAK__ = { emit: (name, payload) => events.push([name, payload]) };

const call = async (envelope) => {
  try {
    return JSON.parse(await window.webkit.messageHandlers.tervak.postMessage(envelope));
  } catch (reason) {
    return { rejected: String(reason) };
  }
};

(async () => {
  const state = await call({ kind: "invoke", name: "get_launcher_state", args: {} });
  const focus = await call({ kind: "plugin", name: "plugin:window|set_focus", args: {} });
  window.probe = { state, focus, inlineScriptRan: window.inlineScriptRan === true, events };
})();
