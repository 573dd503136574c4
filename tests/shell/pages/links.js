// Links in the page and in a frame of it. Once both have loaded, the page's
// own script clicks each of them, and one that is in no document, as a
// script can; then `probe` tells the test where the links are, in the page's
// coordinates, for the clicks the player makes.
addEventListener("load", () => {
  const frame = document.getElementById("frame");
  const topLink = document.getElementById("top-link");
  const frameLink = frame.contentDocument.getElementById("frame-link");
  topLink.click();
  frameLink.click();
  const detached = document.createElement("a");
  detached.href = "https://links.example/detached";
  detached.click();

  const centre = (element, offset = { x: 0, y: 0 }) => {
    const box = element.getBoundingClientRect();
    return { x: Math.round(offset.x + box.left + box.width / 2), y: Math.round(offset.y + box.top + box.height / 2) };
  };
  const frameBox = frame.getBoundingClientRect();
  window.probe = { top: centre(topLink), frame: centre(frameLink, { x: frameBox.left, y: frameBox.top }) };
});
