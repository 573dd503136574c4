"""Records what the page hears of the real command host's runs, as the
compact fixtures the page's progress tests replay (ui/test/fixtures/):

  progress-patch-update.json        the demo game's update to its second
                                    version through the delta patch
  progress-patch-update-paced.json  the same on the paced demo (scripts/run)
  progress-many-files-install.json  the install of the demo game with COUNT
                                    files of 2 KiB, from a local nginx
  progress-many-files-repair.json   its verify with one file damaged in
                                    place, which the final check fetches again

Each line the host prints is stamped as it arrives; then the window's
delivery is played over them as its event queue does it: one delivery at
most every 16 ms, in which a progress event that a newer one of the same
step (workflow, stage and activity) follows at once is dropped, and that
ends after a step's newest progress when another step's progress follows,
the rest waiting for the next delivery. A fixture holds one row a delivered
progress event:
[ms since the first, phase, workflow, stage, activity, indeterminate,
progress, completedBytes, totalBytes, speedBytesPerSecond,
estimatedRemainingSeconds, message], null for what the payload leaves out.

Run by hand after a change to what the core reports, never in CI:

    scripts/build release
    /usr/bin/python3 bench/game/record_progress.py [--build build/release] [--files 20000] [--out ui/test/fixtures]
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
DEMO = os.path.join(ROOT, "tools", "demo", "demo_servers.py")
sys.path.insert(0, HERE)

from window_install import LocalNginx, publish_game  # noqa: E402

DELIVERY_MS = 16
FIELDS = ("phase", "workflow", "stage", "activity", "indeterminate", "progress", "completedBytes", "totalBytes",
          "speedBytesPerSecond", "estimatedRemainingSeconds", "message")


def demo_tool(demo_dir, *arguments):
    return subprocess.run([sys.executable, DEMO, *arguments, "--dir", demo_dir], check=True,
                          stdout=subprocess.PIPE, text=True).stdout


class Host:
    """The command host in a launcher folder and a home of its own, set up as the demo's launcher."""

    def __init__(self, command_host, demo_dir, demo, work, name):
        folder = os.path.join(work, name)
        self.exe = demo_tool(demo_dir, "prepare-launcher", "--launcher", command_host, "--into",
                             os.path.join(folder, "launcher")).strip()
        self.env = dict(os.environ, **demo["environment"])
        for variable in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            self.env[variable] = os.path.join(folder, variable.lower())
            os.makedirs(self.env[variable], mode=0o700)
        self.run("set_mock_auth", {"userName": "Player", "token": "token-1"})

    def run(self, command, arguments=None):
        """(answer, [(arrival seconds, line)]); fails on a failure answer."""
        process = subprocess.Popen([self.exe, "--exe", self.exe, command, json.dumps(arguments or {})],
                                   stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        lines = [(time.monotonic(), json.loads(line)) for line in process.stdout if line.startswith(b"{")]
        process.wait()
        answers = [line["answer"] for _, line in lines if "answer" in line]
        if process.returncode != 0 or len(answers) != 1:
            raise AssertionError("%s failed: %s" % (command, lines[-1:]))
        return answers[0], lines


def step_of(event):
    payload = event["payload"]
    return tuple(payload.get(field) for field in ("workflow", "stage", "activity"))


def replaces(older, newer):
    progress = "launcher://progress"
    return older["event"] == progress and newer["event"] == progress and step_of(older) == step_of(newer)


def delivered(lines):
    """The progress payloads the page is handed, each with its delivery time."""
    events = [(arrived, line) for arrived, line in lines if "event" in line]
    handed = []
    waiting = []
    came = 0
    at = float("-inf")
    while came < len(events) or waiting:
        at = max(at + DELIVERY_MS / 1000, events[came][0] if not waiting else at)
        while came < len(events) and events[came][0] <= at:
            event = events[came][1]
            if waiting and replaces(waiting[-1], event):
                waiting[-1] = event
            else:
                waiting.append(event)
            came += 1
        end = len(waiting)
        last_progress = None
        for index, event in enumerate(waiting):
            if event["event"] != "launcher://progress":
                continue
            if last_progress is not None and not replaces(waiting[last_progress], event):
                end = last_progress + 1
                break
            last_progress = index
        handed.extend((at, event["payload"]) for event in waiting[:end] if event["event"] == "launcher://progress")
        waiting = waiting[end:]
    return handed


def write_fixture(path, what, lines):
    handed = delivered(lines)
    start = handed[0][0]
    rows = []
    for at, payload in handed:
        row = [round((at - start) * 1000)]
        for field in FIELDS:
            value = payload.get(field)
            row.append(round(value, 3) if field == "progress" else value)
        rows.append(row)
    with open(path, "w", encoding="utf-8") as out:
        out.write('{"recorded": %s,\n "fields": %s,\n "events": [\n' % (json.dumps(what, ensure_ascii=False),
                                                                       json.dumps(["ms", *FIELDS])))
        out.write(",\n".join(json.dumps(row, ensure_ascii=False, separators=(",", ":")) for row in rows))
        out.write("\n]}\n")
    print("%s: %d of %d events, %.1f s" % (os.path.basename(path), len(rows), len(lines), handed[-1][0] - start))


def record_patch(command_host, work, out, paced):
    demo_dir = os.path.join(work, "demo-paced" if paced else "demo")
    demo_tool(demo_dir, "start", *(["--paced"] if paced else []))
    try:
        with open(os.path.join(demo_dir, "demo.json"), encoding="utf-8") as source:
            demo = json.load(source)
        host = Host(command_host, demo_dir, demo, work, "patch-paced" if paced else "patch")
        host.run("install_or_update")
        demo_tool(demo_dir, "switch-version", "2")
        _, lines = host.run("install_or_update")
        name = "progress-patch-update-paced.json" if paced else "progress-patch-update.json"
        what = "the demo game's update %s -> %s through its patch%s, command host" % (
            demo["versions"][0], demo["versions"][1], " on the paced demo" if paced else "")
        write_fixture(os.path.join(out, name), what, lines)
    finally:
        demo_tool(demo_dir, "stop")


class DemoPlayer:
    """What publish_game reads of a player: the demo's description."""

    def __init__(self, demo):
        self.demo = demo


def record_many_files(command_host, work, out, count):
    demo_dir = os.path.join(work, "demo-files")
    demo_tool(demo_dir, "start")
    nginx = None
    try:
        with open(os.path.join(demo_dir, "demo.json"), encoding="utf-8") as source:
            demo = json.load(source)
        www = os.path.join(work, "www")
        nginx = LocalNginx(work, www, os.path.join(demo_dir, "certs"))
        demo = dict(demo, environment=dict(demo["environment"]))
        demo["environment"]["TERVAK_MANIFEST_URL"] = publish_game(DemoPlayer(demo), www, nginx.url, count)
        host = Host(command_host, demo_dir, demo, work, "files")
        answer, lines = host.run("install_or_update")
        with open(os.path.join(www, "big", "manifest.json"), encoding="utf-8") as source:
            total = len(json.load(source)["files"])
        write_fixture(os.path.join(out, "progress-many-files-install.json"),
                      "the install of %d files (the demo game and %d of 2 KiB), command host" % (total, count), lines)
        damaged = os.path.join(answer["currentPath"], "Tervak", "Content", "Paks", "000", "file000500.pak")
        size = os.path.getsize(damaged)
        with open(damaged, "wb") as target:
            target.write(b"x" * size)
        _, lines = host.run("verify_game_files")
        write_fixture(os.path.join(out, "progress-many-files-repair.json"),
                      "the verify of those files with one damaged in place, command host", lines)
    finally:
        if nginx:
            nginx.stop()
        demo_tool(demo_dir, "stop")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--files", type=int, default=20000)
    parser.add_argument("--out", default=os.path.join(ROOT, "ui", "test", "fixtures"))
    arguments = parser.parse_args()
    command_host = os.path.join(os.path.abspath(arguments.build), "programs", "command_host", "command_host")
    os.makedirs(arguments.out, exist_ok=True)
    work = tempfile.mkdtemp(prefix="tervak-record-progress-")
    try:
        with open("/proc/loadavg") as source:
            print("load at start: %s" % source.read().split()[0])
        record_patch(command_host, work, arguments.out, paced=False)
        record_patch(command_host, work, arguments.out, paced=True)
        record_many_files(command_host, work, arguments.out, arguments.files)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
