// ?write=VALUE stores the value; every visit reports what is stored.
const written = new URLSearchParams(location.search).get("write");
if (written !== null)
  localStorage.setItem("kept", written);
window.probe = { kept: localStorage.getItem("kept") };
