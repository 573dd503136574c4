// Embeds the foreign page named by ?foreign= and keeps what it reports.
window.probe = null;
window.addEventListener("message", (event) => {
  window.probe = { frame: JSON.parse(event.data) };
});
addEventListener("DOMContentLoaded", () => {
  const frame = document.createElement("iframe");
  frame.src = new URLSearchParams(location.search).get("foreign");
  document.body.append(frame);
});
