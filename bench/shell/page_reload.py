"""What a reload of the page costs: the time from the end of the page's web
process (a crash, the kernel's out-of-memory killer) to the page's first
screen again, which the window loads at once.

Each round starts the launcher as a new player, as first_frames.py does,
waits for its first screen and lets the page settle, then kills the page's
web process (SIGKILL) and reads the window's pixels every 20 ms. Once the
engine has noticed the end, the window shows the page frame's flat colour
beneath the web view until the page loaded again draws its first screen.
The figures per round: the end to the first frame that is not the old
screen, the end to the start of the new web process (from /proc), and the
end to the new first screen. A round where the old screen stays until the
new one (no frame without it) cannot tell the new screen from the old and
counts as not measured.

No bound is set for it: the figure is for the record, and for a change that
makes a reload slower.

Run by hand on a release build, never in CI, at a load below the core count
(rounds are interleaved when two builds are given):

    scripts/build release tervak-launcher
    tests/support/with-display /usr/bin/python3 bench/shell/page_reload.py \\
        [--launcher build/release/programs/tervak-launcher/tervak-launcher] [--launcher [NAME=VALUE,...@]OTHER] \\
        [--rounds 5]
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from first_frames import (DEFAULT_LAUNCHER, Round, classify, end_launcher, geometry,  # noqa: E402
                          interleaved_rounds, print_load, uptime, visible_window, web_processes)
from gi.repository import Gdk  # noqa: E402

FRAME_INTERVAL = 0.02
# How long the page is left alone after its first screen before it is
# killed, and how long a round watches for the page to come back.
SETTLE_SECONDS = 2.0
WATCH_SECONDS = 20.0


def wait_for(condition, what, seconds, interval):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise RuntimeError("no %s within %.0f s" % (what, seconds))


def measure(spec, folder):
    round_ = Round(spec, folder, warm=False)
    process = subprocess.Popen([round_.executable], env=round_.env, cwd=folder,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        window = wait_for(lambda: process.poll() is None and visible_window(process.pid), "window", 60, 0.005)
        x, y, width, height = geometry(window)
        root = Gdk.get_default_root_window()

        def frame():
            return classify(Gdk.pixbuf_get_from_window(root, x, y, width, height))

        wait_for(lambda: frame() == "screen", "first screen", 60, 0.1)
        time.sleep(SETTLE_SECONDS)
        old = web_processes(process.pid)
        if not old:
            raise RuntimeError("the launcher has no web process")
        ended_uptime = uptime()
        ended = time.monotonic()
        for pid in old:
            os.kill(pid, signal.SIGKILL)
        gone = back = None
        classes = []
        while time.monotonic() - ended < WATCH_SECONDS and back is None:
            kind = frame()
            at = time.monotonic() - ended
            classes.append(kind)
            if gone is None and kind != "screen":
                gone = at
            elif gone is not None and kind == "screen":
                back = at
            time.sleep(max(0.0, FRAME_INTERVAL - (time.monotonic() - ended - at)))
        if process.poll() is not None:
            raise RuntimeError("the launcher ended with %d after its web process" % process.returncode)
        started = [start for pid, start in web_processes(process.pid).items() if pid not in old]
    finally:
        end_launcher(process)
    return {
        "end_to_old_screen_gone": gone,
        "end_to_web_process": min(started) - ended_uptime if started else None,
        "end_to_first_screen": back,
        "frames": "".join(kind[0] for kind in classes),
    }


def median(values):
    ordered = sorted(values)
    return ordered[len(ordered) // 2] if ordered else None


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launcher", action="append")
    parser.add_argument("--rounds", type=int, default=5)
    arguments = parser.parse_args()
    launchers = arguments.launcher or [DEFAULT_LAUNCHER]
    Gdk.init([])
    print_load()
    work = tempfile.mkdtemp(prefix="tervak-page-reload-")
    try:
        results = interleaved_rounds(launchers, arguments.rounds, work,
                                     lambda launcher, folder, _: measure(launcher, folder))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_load()
    for launcher, rounds in results.items():
        backs = [r["end_to_first_screen"] for r in rounds if r["end_to_first_screen"] is not None]
        processes = [r["end_to_web_process"] for r in rounds if r["end_to_web_process"] is not None]
        middle, process_middle = median(backs), median(processes)
        print("%s: end to first screen median %s (%s), end to the new web process median %s; %d of %d rounds "
              "measured" % (launcher, "%.2f s" % middle if middle is not None else "none",
                            ", ".join("%.2f" % s for s in sorted(backs)),
                            "%.2f s" % process_middle if process_middle is not None else "none",
                            len(backs), len(rounds)))


if __name__ == "__main__":
    main()
