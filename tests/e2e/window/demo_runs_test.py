#!/usr/bin/env python3
"""The demo as the README starts it, through `demo_servers.py run` (what
scripts/run does), twice in a row: the first run installs the launcher; the
second starts that installed copy against its own servers, although the
sign-in stand-in's port of the first is taken by then and a launcher rebuilt
since is the one to run; a run while the CDN's port is taken refuses to
start the installed copy; and a run while the second is up joins it and
leaves its servers alone.

    demo_runs_test.py --launcher BINARY --screenshots FOLDER
"""

import json
import os
import socket
import subprocess
import sys
import urllib.parse

from selenium.common.exceptions import WebDriverException

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import DEMO, Player, end_process, processes_running, wait_until  # noqa: E402
import demo_servers  # noqa: E402
import player_steps  # noqa: E402


class DemoRunPlayer(Player):
    """A player whose every launcher window comes from `demo_servers.py run`."""

    def start(self):
        self.env = self.desktop_environment(with_demo=False)
        self.install_browser()
        # What WebKitWebDriver starts as the browser: the demo's run, which
        # hands the driver's arguments and environment to the launcher.
        self.run_program = os.path.join(self.root, "scripts-run")
        with open(self.run_program, "w") as out:
            out.write("#!/bin/sh\nexec '%s' '%s' run --dir '%s' --launcher '%s' -- \"$@\"\n"
                      % (sys.executable, DEMO, self.demo_dir, self.launcher_binary))
        os.chmod(self.run_program, 0o755)
        self.first_launcher = os.path.join(self.demo_dir, "launcher", os.path.basename(self.launcher_binary))

    def demo_of_run(self, earlier=None):
        """demo.json once a run other than `earlier` has started its servers."""
        def started():
            try:
                with open(os.path.join(self.demo_dir, "demo.json"), encoding="utf-8") as source:
                    demo = json.load(source)
            except (OSError, ValueError):
                return None
            if earlier is not None and demo["cdn"]["pid"] == earlier["cdn"]["pid"]:
                return None
            return demo if servers_run(demo) else None
        self.demo = wait_until(started, "the demo's servers", 60)
        return self.demo


def servers_run(demo):
    return (demo_servers.is_ours(demo["cdn"]["pid"], demo["cdn"]["stateDir"])
            and demo_servers.is_ours(demo["oauth"]["pid"], demo["oauth"]["stateDir"]))


def ports_of(demo):
    """The CDN's and the sign-in stand-in's HTTPS ports, as the launcher is told them."""
    return (urllib.parse.urlsplit(demo["cdn"]["url"]).port, urllib.parse.urlsplit(demo["oauth"]["serverUrl"]).port)


def taken(port):
    """A listening socket on `port`, as another program that took it meanwhile."""
    holder = socket.socket()
    # The first run's connections may linger in TIME_WAIT on the port.
    holder.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    holder.bind(("127.0.0.1", port))
    holder.listen()
    return holder


def read_bytes(path):
    with open(path, "rb") as source:
        return source.read()


def road(player, launcher, _):
    first = player.open_window(player.run_program)
    first_demo = player.demo_of_run()
    player_steps.fill_first_run(player, first)
    try:
        first.click(".first-run-submit")
    except WebDriverException:
        # The downloaded copy ended under the click; the run goes on.
        pass
    for pid in wait_until(lambda: processes_running(player.installed_launcher), "the installed launcher"):
        end_process(pid)
    # With its launchers gone the run stops its servers and ends.
    first.wait_ended(60)
    assert not servers_run(first_demo), "the first run stopped its servers"

    # The installed copy keeps the game's address in its state: while another
    # program holds the CDN's port, a run says so and starts nothing.
    cdn_port, oauth_port = ports_of(first_demo)
    holder = taken(cdn_port)
    refused = subprocess.run([sys.executable, DEMO, "run", "--dir", player.demo_dir, "--launcher", launcher],
                             env=player.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                             timeout=120)
    holder.close()
    assert refused.returncode == 1 and "takes the game from port %d" % cdn_port in refused.stderr, refused.stderr
    assert not processes_running(player.installed_launcher), "a refused run starts no launcher"

    # Another program took the sign-in stand-in's port meanwhile, and the
    # launcher was built again.
    holder = taken(oauth_port)
    with open(player.installed_launcher, "ab") as out:
        out.write(b"\0")
    second = player.open_window(player.run_program)
    demo = player.demo_of_run(first_demo)
    assert ports_of(demo) != (cdn_port, oauth_port) and ports_of(demo)[0] == cdn_port, ports_of(demo)
    second.wait_text("Войдите, чтобы скачать игру", timeout=60)
    player.shot(second, "second-run")
    assert processes_running(player.installed_launcher), "the second run started the installed copy"
    assert read_bytes(player.installed_launcher) == read_bytes(launcher), "the installed copy is the built launcher"

    # A run while this one is up joins it: its launcher hands over and ends,
    # the servers stay.
    joined = subprocess.run([sys.executable, DEMO, "run", "--dir", player.demo_dir, "--launcher", launcher],
                            env=player.env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                            timeout=60)
    assert joined.returncode == 0 and "joins it" in joined.stderr, joined.stderr
    assert "demo: game 1.0.0 published, none installed" in joined.stderr, joined.stderr
    assert servers_run(demo), "a joined run leaves the servers running"

    player_steps.sign_in(player, second)
    second.click(".download-button")
    second.wait_text("Играть", timeout=90)
    player.shot(second, "installed")
    player_steps.assert_game_is(player, "1.0.0")
    holder.close()


if __name__ == "__main__":
    player_steps.run_as_test("demo-runs", road, player_class=DemoRunPlayer)
