"""The install and the verify of a game of many small files in the real
window, against the command host's own time for the same game, in one run.

The game is the demo game's files plus COUNT files of 2 KiB, served by a
local nginx with the demo's certificates. For each build given, and each
count: the command host installs and verifies the game in a fresh home, then
a player starts the build's launcher (first run, sign-in), presses «Скачать
игру» and waits for «Играть», then presses «Проверить» in the settings and
waits for its result, then deletes the game there. While the window works, a
probe asks the page every 0.25 s for its text: the longest wait for an
answer is the page's silence. The web process's resident memory is read at
each probe; its growth is the peak over what it held before the press. The
probes of the install also read the progress panel: how often its stage,
main line and detail line changed, and how often the download's line showed
the speed and the time left (screenshots of it after 1 to 12 s with
--screenshots). The command host's deletion of its game is timed beside
`rm -rf` of a copy of the same tree.

Targets, as ratios within one run so that they hold on a loaded machine as
on an idle one: the window's time at most twice the command host's plus 3 s;
the page never silent for 1 s or more; the web process grows by less than
150 MiB. Each is printed as "met" or "MISSED".

Run by hand, never in CI (each build and count takes about a minute):

    scripts/build release
    tests/support/with-display /usr/bin/python3 bench/game/window_install.py \\
        [--build build/release] [--build OTHER] [--files 2000 20000] [--screenshots DIR]

With two --build folders (say the branch point's and the change's) the
figures stand side by side, under the same machine load.
"""

import argparse
import hashlib
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))

import player_steps  # noqa: E402
from launcher_window import Player  # noqa: E402
from selenium.webdriver.remote.remote_connection import RemoteConnection  # noqa: E402

# A page that stays silent longer than the tests' bound is measured, not failed.
RemoteConnection.set_timeout(900)

PROBE_SECONDS = 0.25
FILE_BYTES = 2 * 1024
EXTRA_SECONDS = 3.0
SILENCE_LIMIT = 1.0
GROWTH_LIMIT_MIB = 150

# Each probe answers whether the step is done and what the progress panel
# shows: its stage, its main line's words (without the figures, the speed
# and the time left), whether
# the speed and the time left show, and its detail line.
PANEL_SCRIPT = """
const panel = document.querySelector(".hero-status");
if (panel === null)
    return {done: %s, panel: null};
const label = panel.querySelector(".hero-progress-label");
return {done: %s, panel: {
    stage: panel.querySelector(".hero-progress-stage").innerText.trim(),
    line: label.firstChild === null ? "" : label.firstChild.textContent.split(":")[0].trim(),
    speed: panel.querySelector(".hero-progress-speed") !== null,
    remaining: panel.querySelector(".hero-progress-remaining") !== null,
    detail: panel.querySelector(".hero-progress-checking").innerText.trim()}};
"""
INSTALLED = 'document.body.innerText.includes("Играть") && document.querySelector(".hero-status") === null'
INSTALLED_SCRIPT = PANEL_SCRIPT % (INSTALLED, INSTALLED)
VERIFIED = ('document.querySelector(".settings-dialog") !== null'
            ' && document.querySelector(".settings-dialog").innerText.includes("Проверка завершена")')
VERIFIED_SCRIPT = PANEL_SCRIPT % (VERIFIED, VERIFIED)
DELETED = ('document.querySelector(".settings-dialog") !== null'
           ' && document.querySelector(".settings-dialog").innerText.includes("Игра удалена")')
DELETED_SCRIPT = PANEL_SCRIPT % (DELETED, DELETED)
# The main line of a download, which should stand while files are fetched.
DOWNLOADING_LINE = "Загружаем файлы игры"
# Screenshots of the panel: seconds after the press.
SHOT_SECONDS = (1, 2, 3, 5, 8, 12)


def descendants(pid):
    found = []
    pending = [pid]
    while pending:
        parent = pending.pop()
        try:
            for task in os.listdir("/proc/%d/task" % parent):
                with open("/proc/%d/task/%s/children" % (parent, task)) as source:
                    children = [int(child) for child in source.read().split()]
                    found += children
                    pending += children
        except OSError:
            continue
    return found


def web_process_mib(launcher_pid):
    """Resident memory of the launcher's web content processes, in MiB."""
    total = 0
    for pid in descendants(launcher_pid):
        try:
            with open("/proc/%d/comm" % pid) as source:
                if not source.read().startswith("WebKitWebProces"):
                    continue
            with open("/proc/%d/status" % pid) as source:
                for line in source:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            continue
    return total / 1024


class LocalNginx:
    """nginx on an ephemeral port of 127.0.0.1, serving `www` with the demo's certificate."""

    def __init__(self, work, www, certs):
        self.work = work
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        os.makedirs(os.path.join(work, "tmp"), exist_ok=True)
        user = "user root;" if os.getuid() == 0 else ""
        self.conf = os.path.join(work, "nginx.conf")
        with open(self.conf, "w") as out:
            out.write("""%s
worker_processes 3;
pid %s/nginx.pid;
error_log %s/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path %s/tmp/body;
  proxy_temp_path %s/tmp/proxy;
  fastcgi_temp_path %s/tmp/fastcgi;
  uwsgi_temp_path %s/tmp/uwsgi;
  scgi_temp_path %s/tmp/scgi;
  server {
    listen 127.0.0.1:%d ssl;
    ssl_certificate %s/server.pem;
    ssl_certificate_key %s/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root %s;
  }
}
""" % (user, work, work, work, work, work, work, work, self.port, certs, certs, www))
        self.binary = shutil.which("nginx") or "/usr/sbin/nginx"
        subprocess.run([self.binary, "-p", work, "-c", self.conf], check=True)
        self.url = "https://127.0.0.1:%d" % self.port

    def stop(self):
        subprocess.run([self.binary, "-p", self.work, "-c", self.conf, "-s", "stop"], check=False)


def publish_game(player, www, base_url, count):
    """The demo's published files and `count` files of 2 KiB under www/big/;
    answers the manifest's address."""
    cdn_root = player.demo["cdn"]["root"]
    with open(os.path.join(cdn_root, "tervak", "demo", "manifest.json"), encoding="utf-8") as source:
        demo_manifest = json.load(source)
    files = []
    for entry in demo_manifest["files"]:
        relative = entry["url"].split("/", 3)[3]
        target = os.path.join(www, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        if not os.path.exists(target):
            shutil.copyfile(os.path.join(cdn_root, relative), target)
        files.append(dict(entry, url="%s/%s" % (base_url, relative)))
    block = os.urandom(FILE_BYTES + 64)
    for i in range(count):
        path = "Tervak/Content/Paks/%03d/file%06d.pak" % (i // 1000, i)
        data = i.to_bytes(8, "little") + block[i % 64:i % 64 + FILE_BYTES - 8]
        target = os.path.join(www, "big", path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as out:
            out.write(data)
        files.append({"path": path, "url": "%s/big/%s" % (base_url, path), "size": len(data),
                      "sha256": hashlib.sha256(data).hexdigest()})
    manifest = {"schemaVersion": 2, "gameVersion": demo_manifest["gameVersion"], "files": files,
                "executable": demo_manifest["executable"]}
    with open(os.path.join(www, "big", "manifest.json"), "w") as out:
        json.dump(manifest, out)
    # Both sides find the sources in the page cache.
    subprocess.run("find '%s' -type f -print0 | xargs -0 cat > /dev/null" % www, shell=True, check=True)
    return "%s/big/manifest.json" % base_url


def timed(arguments, env):
    """Runs a program; answers (wall seconds, CPU seconds, its standard output)."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    started = time.monotonic()
    done = subprocess.run(arguments, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    wall = time.monotonic() - started
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = after.ru_utime - before.ru_utime + after.ru_stime - before.ru_stime
    last = done.stdout.splitlines()[-1:]
    if not last or not last[0].startswith(b'{"answer"'):
        raise AssertionError("%s failed: %s %s" % (arguments[-1], done.stdout[-300:], done.stderr[-300:]))
    return wall, cpu, done.stdout


def command_host_run(player, command_host, manifest_url, work):
    home = tempfile.mkdtemp(prefix="host-", dir=work)
    env = {"PATH": os.environ["PATH"], "TERVAK_WINE": "", "TERVAK_MANIFEST_URL": manifest_url,
           "SystemRoot": player.demo["environment"]["SystemRoot"]}
    for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
        env[name] = os.path.join(home, name.lower())
        os.makedirs(env[name], mode=0o700)
    base = [command_host, "--exe-dir", os.path.join(home, "exe"), "--ca-file", player.demo["caFile"]]
    timed(base + ["set_mock_auth", '{"userName":"Bench","token":"bench-token"}'], env)
    install = timed(base + ["install_or_update"], env)
    verify = timed(base + ["verify_game_files"], env)
    lines = install[2].count(b"\n")
    # The deletion beside rm -rf of a copy of the same tree, each after the
    # copy has reached the disk.
    game = os.path.join(env["HOME"], "Games", "Tervak", "tervak")
    copy = os.path.join(work, "copy-of-the-game")
    subprocess.run(["cp", "-a", game, copy], check=True)
    subprocess.run(["sync"], check=True)
    started = time.monotonic()
    subprocess.run(["rm", "-rf", copy], check=True)
    removal = time.monotonic() - started
    delete = timed(base + ["delete_game"], env)
    shutil.rmtree(home, ignore_errors=True)
    return install[:2], verify[:2], lines, (delete[0], delete[1], removal)


def probe_until(window, started, done_script, shots=None, panels=None):
    """Asks the page every 0.25 s until `done_script` says done; what the
    progress panel shows at each probe goes to `panels`. Answers (seconds
    since `started`, the longest wait for an answer, the web process's peak MiB)."""
    longest = 0.0
    peak = 0.0
    shot = 0
    while True:
        asked = time.monotonic()
        answer = window.script(done_script)
        answered = time.monotonic()
        longest = max(longest, answered - asked)
        peak = max(peak, web_process_mib(window.pid))
        if answer["done"]:
            return answered - started, longest, peak
        if panels is not None and answer["panel"] is not None:
            panels.append(answer["panel"])
        if answered - started > 900:
            raise AssertionError("the window did not finish in 900 s")
        if shots and shot < len(SHOT_SECONDS) and answered - started > SHOT_SECONDS[shot]:
            # A screenshot takes the driver a while: its time is not the window's.
            window.driver.save_screenshot(os.path.join(shots, "progress-%d.png" % SHOT_SECONDS[shot]))
            started += time.monotonic() - answered
            shot += 1
        time.sleep(max(0.0, PROBE_SECONDS - (time.monotonic() - asked)))


def changes(panels, field):
    return sum(1 for before, after in zip(panels, panels[1:]) if before[field] != after[field])


def panel_summary(panels):
    """How the panel read while the window worked: how often its stage, main
    line and detail line changed, and in how many of the probes that showed
    the download's line the speed and the time left showed too."""
    downloading = [panel for panel in panels if panel["line"] == DOWNLOADING_LINE]
    return ("%d probes: stage changed %d times, main line %d, detail line %d; download line in %d probes, "
            "speed shown in %d of them, time left in %d"
            % (len(panels), changes(panels, "stage"), changes(panels, "line"), changes(panels, "detail"),
               len(downloading), sum(panel["speed"] for panel in downloading),
               sum(panel["remaining"] for panel in downloading)))


def window_run(player, shots):
    window = player_steps.first_run(player)
    player_steps.sign_in(player, window)
    window.wait_text("Скачать игру")
    baseline = web_process_mib(window.pid)
    pressed = time.monotonic()
    window.click(".download-button")
    panels = []
    install = probe_until(window, pressed, INSTALLED_SCRIPT, shots, panels)
    player_steps.open_settings_tab(window, "Игра")
    verify_baseline = web_process_mib(window.pid)
    pressed = time.monotonic()
    window.click_button("Проверить")
    verify = probe_until(window, pressed, VERIFIED_SCRIPT)
    window.wait_text("Проверка завершена")
    window.click(".settings-danger-button")
    window.click(".game-delete-confirm-button")
    pressed = time.monotonic()
    delete = probe_until(window, pressed, DELETED_SCRIPT)
    if shots:
        window.driver.save_screenshot(os.path.join(shots, "deleted.png"))
    return ((install[0], install[1], install[2] - baseline), (verify[0], verify[1], verify[2] - verify_baseline),
            delete[0], panel_summary(panels))


def verdict(ok):
    return "met" if ok else "MISSED"


def measure(build, count, screenshots):
    launcher = os.path.join(build, "programs", "tervak-launcher", "tervak-launcher")
    command_host = os.path.join(build, "programs", "command_host", "command_host")
    name = "bench-%d" % count
    label = build.replace(os.sep, "_").strip("_")
    shots = os.path.join(screenshots, "%s-%d" % (label, count)) if screenshots else None
    if shots:
        os.makedirs(shots, exist_ok=True)
    player = Player(launcher, shots or tempfile.mkdtemp(), name)
    work = tempfile.mkdtemp(prefix="tervak-window-bench-")
    nginx = None
    try:
        player.start()
        www = os.path.join(work, "www")
        nginx = LocalNginx(work, www, os.path.join(player.demo_dir, "certs"))
        manifest_url = publish_game(player, www, nginx.url, count)
        host_install, host_verify, lines, host_delete = command_host_run(player, command_host, manifest_url, work)
        player.env["TERVAK_MANIFEST_URL"] = manifest_url
        window_install, window_verify, window_delete, panels = window_run(player, shots)
        installed = os.path.join(player_steps.game_dir(player), "Tervak", "Content", "Paks", "000", "file000000.pak")
        assert not os.path.exists(installed), "the window deleted the game it installed from the local nginx"
    finally:
        if nginx:
            nginx.stop()
        player.close()
        shutil.rmtree(work, ignore_errors=True)
    print("== %s, %d + demo files (%d event lines from the command host)" % (build, count, lines - 1))
    rows = []
    for what, host, window in (("install", host_install, window_install), ("verify", host_verify, window_verify)):
        seconds, silence, growth = window
        print("  %-7s command host %6.2f s (CPU %6.2f s) | window %6.2f s = %.2fx | longest silence %.2f s"
              " | web process +%.0f MiB" % (what, host[0], host[1], seconds, seconds / host[0], silence, growth))
        print("          targets: window <= 2x + %.0f s %s; silence < %.0f s %s; growth < %d MiB %s"
              % (EXTRA_SECONDS, verdict(seconds <= 2 * host[0] + EXTRA_SECONDS), SILENCE_LIMIT,
                 verdict(silence < SILENCE_LIMIT), GROWTH_LIMIT_MIB, verdict(growth < GROWTH_LIMIT_MIB)))
        rows.append("| %s | %d | %s | %.2f s | %.2f s (%.2fx) | %.2f s | +%.0f MiB |"
                    % (build, count, what, host[0], seconds,
                       seconds / host[0], silence, growth))
    print("  install panel: %s" % panels)
    print("  delete  command host %6.2f s (CPU %6.2f s) | rm -rf of a copy %6.2f s | window %6.2f s"
          % (host_delete[0], host_delete[1], host_delete[2], window_delete))
    return rows


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", action="append", default=[])
    parser.add_argument("--files", type=int, nargs="+", default=[2000, 20000])
    parser.add_argument("--screenshots", default=None)
    arguments = parser.parse_args()
    builds = [os.path.abspath(build) for build in arguments.build] or [os.path.join(ROOT, "build", "release")]
    with open("/proc/loadavg") as source:
        print("load at start: %s" % source.read().split()[0])
    rows = []
    for count in arguments.files:
        for build in builds:
            rows += measure(build, count, arguments.screenshots)
    with open("/proc/loadavg") as source:
        print("load at end: %s" % source.read().split()[0])
    print("| build | files | operation | command host | window | longest silence | web process |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))


if __name__ == "__main__":
    main()
