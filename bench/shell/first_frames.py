"""The window's first frames: what a player sees from the moment the
launcher's window maps until its first screen is drawn.

Each round starts the launcher as a new player (a private home and XDG
folders, and a copy of the launcher in a folder of its own, so that no
state.json, web-view data or registry entry is there), catches the map of
its window (polled every 5 ms) and then reads the window's pixels every 0.1
s for a few seconds. A frame is "black" (what an unpainted window shows),
"frame" (the page frame's flat #262626) or "screen" (anything else: the page
has drawn). The figures per round: start to map, map to the first frame that
is not black, map to the first screen, and every frame's class in order.
With --warm every round starts the same player a second time (its
state.json and web-view data there from the first start), the start of a
player who comes back.

--where adds one more round, driven through WebKitWebDriver as the window
tests drive it, that reads from the page when its navigation began and when
it first painted (performance.timeOrigin, the navigation and paint
entries), and from /proc when the web process started: the map to the web
process, the web process to the navigation, the navigation to the page's
first paint, and that paint to the first frame seen. The driver's session
costs time of its own, so the figures of that round are the split, not the
bound.

Target: no black frame, and the first screen at most 1.5 s after the map for
a new player on an idle machine.

Run by hand on a release build, never in CI, at a load below the core count
(rounds are interleaved when two builds are given):

    scripts/build release tervak-launcher
    tests/support/with-display /usr/bin/python3 bench/shell/first_frames.py \\
        [--launcher build/release/programs/tervak-launcher/tervak-launcher] [--launcher [NAME=VALUE,...@]OTHER] \\
        [--rounds 5] [--warm] [--where] [--shots DIR]

--shots DIR keeps every frame of every round as a PNG picture
(DIR/<round>-<launcher>/<milliseconds after the map>-<class>.png).
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("GdkPixbuf", "2.0")
from gi.repository import Gdk  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEFAULT_LAUNCHER = os.path.join(ROOT, "build", "release", "programs", "tervak-launcher", "tervak-launcher")
WINDOW_TITLE = "Орвилия"
FRAME_COLOUR = (0x26, 0x26, 0x26)
FRAME_INTERVAL = 0.1
MAP_POLL = 0.005
BOUND_SECONDS = 1.5
# Sample points across the window: enough to tell a flat fill from a drawn screen.
SAMPLE_COLUMNS, SAMPLE_ROWS = 48, 30


def player_environment(root):
    env = {name: value for name, value in os.environ.items()
           if not name.startswith(("XDG_", "DBUS_", "WAYLAND_", "TERVAK_"))}
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        folder = os.path.join(root, name.lower())
        os.makedirs(folder, mode=0o700, exist_ok=True)
        env[name] = folder
    env["GDK_BACKEND"] = "x11"
    # No session bus, so no tray host and no accessibility bus to wait for.
    env["NO_AT_BRIDGE"] = "1"
    return env


def visible_window(pid):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    windows = found.stdout.split() if found.returncode == 0 else []
    return windows[0] if windows else None


def geometry(window):
    shown = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], stdout=subprocess.PIPE,
                           text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in shown.split())
    return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])


def classify(pixbuf):
    data, stride, channels = pixbuf.get_pixels(), pixbuf.get_rowstride(), pixbuf.get_n_channels()
    width, height = pixbuf.get_width(), pixbuf.get_height()
    black = frame = total = 0
    for row in range(SAMPLE_ROWS):
        y = (2 * row + 1) * height // (2 * SAMPLE_ROWS)
        for column in range(SAMPLE_COLUMNS):
            x = (2 * column + 1) * width // (2 * SAMPLE_COLUMNS)
            at = y * stride + x * channels
            pixel = tuple(data[at:at + 3])
            total += 1
            if max(pixel) <= 2:
                black += 1
            elif all(abs(a - b) <= 2 for a, b in zip(pixel, FRAME_COLOUR)):
                frame += 1
    if black >= 0.95 * total:
        return "black"
    if frame >= 0.95 * total:
        return "frame"
    return "screen"


def web_processes(pid):
    """The WebKitWebProcess children of `pid`: {pid: start in seconds since boot}."""
    ticks = os.sysconf("SC_CLK_TCK")
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as source:
                fields = source.read().rsplit(")", 1)[1].split()
            if os.path.basename(os.readlink("/proc/%s/exe" % entry)) != "WebKitWebProcess":
                continue
        except OSError:
            continue
        if int(fields[1]) == pid:
            found[int(entry)] = int(fields[19]) / ticks
    return found


def web_process_start(pid):
    """Seconds since boot at which the first WebKitWebProcess below `pid` started."""
    starts = web_processes(pid).values()
    return min(starts) if starts else None


def end_launcher(process):
    """Ends a launcher the benchmark started, as a player's logout would."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


def uptime():
    with open("/proc/uptime") as source:
        return float(source.read().split()[0])


def split_launcher(spec):
    """"NAME=VALUE,...@PATH" -> (PATH, {NAME: VALUE}); a bare PATH has no extra environment."""
    settings, _, path = spec.rpartition("@")
    extra = dict(pair.split("=", 1) for pair in settings.split(",") if pair)
    return os.path.abspath(path), extra


class Round:
    def __init__(self, spec, folder, warm):
        launcher, extra = split_launcher(spec)
        self.root = folder
        self.env = player_environment(folder)
        self.env.update(extra)
        self.launcher_dir = os.path.join(folder, "launcher-folder")
        if not os.path.exists(self.launcher_dir):
            os.makedirs(self.launcher_dir)
            shutil.copy2(launcher, os.path.join(self.launcher_dir, "tervak-launcher"))
        self.executable = os.path.join(self.launcher_dir, "tervak-launcher")
        self.warm = warm

    def watch(self, seconds, shots):
        started = time.monotonic()
        process = subprocess.Popen([self.executable], env=self.env, cwd=self.root,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            window = None
            while window is None:
                if process.poll() is not None:
                    raise RuntimeError("the launcher ended with %d before its window mapped" % process.returncode)
                if time.monotonic() - started > 60:
                    raise RuntimeError("no window within 60 s")
                window = visible_window(process.pid)
                if window is None:
                    time.sleep(MAP_POLL)
            mapped = time.monotonic()
            mapped_uptime = uptime()
            x, y, width, height = geometry(window)
            root = Gdk.get_default_root_window()
            frames = []
            next_at = mapped
            while time.monotonic() - mapped < seconds:
                now = time.monotonic()
                picture = Gdk.pixbuf_get_from_window(root, x, y, width, height)
                frames.append((now - mapped, picture))
                next_at += FRAME_INTERVAL
                time.sleep(max(0.0, next_at - time.monotonic()))
            web_started = web_process_start(process.pid)
        finally:
            end_launcher(process)
        classes = [(at, classify(picture)) for at, picture in frames]
        if shots:
            os.makedirs(shots, exist_ok=True)
            for (at, picture), (_, kind) in zip(frames, classes):
                picture.savev(os.path.join(shots, "%05d-%s.png" % (round(at * 1000), kind)), "png", [], [])
        first_painted = next((at for at, kind in classes if kind != "black"), None)
        first_screen = next((at for at, kind in classes if kind == "screen"), None)
        return {
            "map": mapped - started,
            "web_process": None if web_started is None else web_started - mapped_uptime,
            "first_not_black": first_painted,
            "first_screen": first_screen,
            "black_frames": sum(1 for _, kind in classes if kind == "black"),
            "frames": "".join(kind[0] for _, kind in classes),
        }


def where_the_time_goes(launcher, folder):
    """One round under WebKitWebDriver: the page's own clock of its load."""
    sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))
    from selenium import webdriver
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.webkitgtk.options import Options
    from launcher_window import free_port, wait_until, children_of

    round_ = Round(launcher, folder, warm=False)
    port = free_port()
    driver_process = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port], env=round_.env, cwd=folder,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        endpoint = "http://127.0.0.1:%d" % port
        wait_until(lambda: subprocess.run(["curl", "-sf", endpoint + "/status"], stdout=subprocess.DEVNULL)
                   .returncode == 0, "WebKitWebDriver", 30, 0.05)
        options = Options()
        options.binary_location = round_.executable
        options.add_argument("--automation")
        options.set_capability("browserName", "ru.tervak.launcher")
        asked = time.time()
        driver = webdriver.Remote(command_executor=endpoint, options=options)
        pid = wait_until(lambda: next(iter(children_of(driver_process.pid)), None), "the launcher", 30, 0.01)
        window = wait_until(lambda: visible_window(pid), "the window", 30, MAP_POLL)
        mapped_wall, mapped_uptime = time.time(), uptime()
        x, y, width, height = geometry(window)
        root = Gdk.get_default_root_window()
        seen_wall = None
        while time.time() - mapped_wall < 10 and seen_wall is None:
            if classify(Gdk.pixbuf_get_from_window(root, x, y, width, height)) == "screen":
                seen_wall = time.time()
            else:
                time.sleep(0.02)
        timing = driver.execute_script(
            "const paint = performance.getEntriesByType('paint').map(e => [e.name, e.startTime]);"
            "const nav = performance.getEntriesByType('navigation')[0];"
            "return {origin: performance.timeOrigin, paint,"
            " domInteractive: nav ? nav.domInteractive : null, loadEnd: nav ? nav.loadEventEnd : null};")
        web_started = web_process_start(pid)
        try:
            driver.quit()
        except WebDriverException:
            # The launcher's window goes with the session; the answer may not.
            pass
    finally:
        driver_process.terminate()
        driver_process.wait()
    origin = timing["origin"] / 1000.0
    paints = dict(timing["paint"])
    painted = paints.get("first-contentful-paint", paints.get("first-paint"))
    return {
        "session_to_map": mapped_wall - asked,
        "map_to_web_process": None if web_started is None else web_started - mapped_uptime,
        "map_to_navigation": origin - mapped_wall,
        "navigation_to_dom_interactive": None if timing["domInteractive"] is None else timing["domInteractive"] / 1000,
        "navigation_to_first_paint": None if painted is None else painted / 1000,
        "first_paint_to_seen": None if painted is None or seen_wall is None else seen_wall - (origin + painted / 1000),
        "map_to_seen": None if seen_wall is None else seen_wall - mapped_wall,
    }


def print_load():
    print("load %s" % open("/proc/loadavg").read().split()[0], flush=True)


def interleaved_rounds(launchers, count, work, measure):
    """`count` rounds of `measure(launcher, folder, name)` for each of
    `launchers`, taking turns, each in a new folder below `work` that goes
    afterwards; prints each result and answers them by launcher."""
    results = {launcher: [] for launcher in launchers}
    for number in range(count):
        for index, launcher in enumerate(launchers):
            name = "%d-%d" % (number, index)
            folder = os.path.join(work, name)
            os.makedirs(folder)
            result = measure(launcher, folder, name)
            results[launcher].append(result)
            print("round %d %s: %s" % (number + 1, launcher, json.dumps(result)), flush=True)
            shutil.rmtree(folder, ignore_errors=True)
    return results


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--launcher", action="append")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--warm", action="store_true")
    parser.add_argument("--where", action="store_true")
    parser.add_argument("--shots")
    arguments = parser.parse_args()
    launchers = arguments.launcher or [DEFAULT_LAUNCHER]
    Gdk.init([])
    print_load()

    def measure(launcher, folder, name):
        round_ = Round(launcher, folder, arguments.warm)
        if arguments.warm:
            round_.watch(arguments.seconds, None)
        return round_.watch(arguments.seconds, arguments.shots and os.path.join(arguments.shots, name))

    work = tempfile.mkdtemp(prefix="tervak-first-frames-")
    try:
        results = interleaved_rounds(launchers, arguments.rounds, work, measure)
        if arguments.where:
            for index, launcher in enumerate(launchers):
                folder = os.path.join(work, "where-%d" % index)
                os.makedirs(folder)
                print("where the time goes, %s: %s" % (launcher, json.dumps(where_the_time_goes(launcher, folder))),
                      flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print_load()
    for launcher, rounds in results.items():
        screens = sorted(r["first_screen"] for r in rounds if r["first_screen"] is not None)
        black = sum(r["black_frames"] for r in rounds)
        # A round that saw no screen within its watch stands behind every
        # other, as later than the bound.
        missed = len(rounds) - len(screens)
        median = screens[len(rounds) // 2] if len(rounds) // 2 < len(screens) else None
        verdict = "met" if black == 0 and median is not None and median <= BOUND_SECONDS else "MISSED"
        listed = ", ".join("%.2f" % s for s in screens)
        if not screens:
            shown = "no round of %d reached the first screen within %.1f s" % (len(rounds), arguments.seconds)
        elif median is None:
            shown = "map to first screen median past the watch of %.1f s (%s)" % (arguments.seconds, listed)
        else:
            shown = "map to first screen median %.2f s (%s)" % (median, listed)
        if missed and screens:
            shown += ", %d of %d rounds with no screen within %.1f s" % (missed, len(rounds), arguments.seconds)
        print("%s: %s, bound %.1f s, black frames %d in %d rounds: %s" % (
            launcher, shown, BOUND_SECONDS, black, len(rounds), verdict))


if __name__ == "__main__":
    main()
