// The demo's stand-in for the web-analytics tag script, served by the demo's
// CDN as /metrika/tag.js. It takes over the page's `ym` queue as the
// service's tag does and reports every call it receives, the queued ones
// first and in their order, to the host it was loaded from: one request to
// /metrika/collect for each, with `load` (this run of the tag), `seq` (the
// call's place) and `call` (its arguments as JSON), which the CDN writes down
// in its request log (demo_servers.py analytics-calls reads them back).
(function () {
    "use strict";
    var script = document.currentScript;
    var collect = new URL("/metrika/collect", script ? script.src : location.href);
    var load = Date.now().toString(36) + "-" + Math.random().toString(36).slice(2, 10);
    var seq = 0;
    function record(args) {
        var address = new URL(collect.href);
        address.searchParams.set("load", load);
        address.searchParams.set("seq", String(seq++));
        address.searchParams.set("call", JSON.stringify(Array.prototype.slice.call(args)));
        fetch(address.href, { mode: "no-cors", cache: "no-store", keepalive: true }).catch(function () {});
    }
    var queued = (window.ym && window.ym.a) || [];
    for (var i = 0; i < queued.length; i++)
        record(queued[i]);
    window.ym = function () {
        record(arguments);
    };
})();
