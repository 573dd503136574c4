#!/usr/bin/env python3
"""Starts of the launcher made around another one's set-up, as players make
them, on a desktop that is slow: the registry store's lock is held as a busy
desktop holds it, and the set-up waits for it.

1. A double-click on a newer downloaded launcher: the first start brings the
   installed copy up to date and hands over to it, the second comes 0.3, 0.6
   or 1.0 s after the first. Each time the installed copy is the one launcher
   left, and the second start ends with 0, its command line taken by it. The
   same for a start made while the installed copy puts a previous launcher
   back after an update that never confirmed.
2. A start made while the set-up is held up for longer than a start waits for
   a launcher that is still starting: it ends with its failure, and the
   launcher, once it goes on, does nothing of it (its hidden window stays
   hidden until a later start shows it).
3. A flood of connections, each with a whole command line and left open,
   while the set-up is held up, under the usual limit of 1024 descriptors: the
   launcher lives on, and a later start hands over to it.

    starts_test.py --launcher BINARY --screenshots FOLDER
"""

import fcntl
import json
import os
import resource
import shutil
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import (  # noqa: E402
    STEP_SECONDS, Timeout, end_process, process_alive, wait_until, window_on_screen)
import player_steps  # noqa: E402

CHANNEL = "ru.tervak.launcher.sock"
# As long as the desktop is slow in the double-click of item 1.
SLOW_DESKTOP_SECONDS = 4
DOUBLE_CLICK_GAPS = (0.3, 0.6, 1.0)
# Longer than a start could take before it gives up on a launcher that is
# still starting (30 s) on a loaded machine; only a start that never ends
# runs into it.
GIVE_UP_BOUND = 120
# What a program of the player's opens at the launcher's channel.
FLOOD_CONNECTIONS = 3000
# The flood ends once the channel has taken no connection for this long.
FLOOD_QUIET_SECONDS = 2.0
DESKTOP_DESCRIPTOR_LIMIT = 1024
# How long the launcher is watched for acting on a start it must not act on,
# once it has demonstrably gone on: it acts on a start within milliseconds.
NOTHING_DONE_SECONDS = 5


class SlowDesktop:
    """The registry store's lock, held by this process as a busy desktop
    holds it; a launcher's set-up waits until it is let go."""

    def __init__(self, player):
        folder = os.path.join(player.env["XDG_CONFIG_HOME"], "tervak", "registry")
        os.makedirs(folder, exist_ok=True)
        self.fd = os.open(os.path.join(folder, "HKEY_CURRENT_USER.lock"), os.O_RDWR | os.O_CREAT, 0o600)
        fcntl.flock(self.fd, fcntl.LOCK_EX)

    def let_go(self):
        if self.fd is not None:
            os.close(self.fd)
            self.fd = None


def launchers_running(player):
    """{pid: program} of every launcher of the player's, whatever name its
    file has by now (a put-back renames the running launcher's file)."""
    found = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            program = os.readlink("/proc/%s/exe" % entry)
        except OSError:
            continue
        if program.startswith(player.root + os.sep) and process_alive(int(entry)):
            found[int(entry)] = program
    return found


def start(player, executable, arguments=(), limit_descriptors=False, log="start"):
    """A start of the launcher as the desktop makes it, without the driver."""
    output = open(os.path.join(player.root, "%s-%d.log" % (log, time.monotonic_ns())), "w")

    def desktop_limit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (DESKTOP_DESCRIPTOR_LIMIT, DESKTOP_DESCRIPTOR_LIMIT))

    process = subprocess.Popen([executable, *arguments], env=player.env, cwd=player.root,
                               stdout=output, stderr=subprocess.STDOUT,
                               preexec_fn=desktop_limit if limit_descriptors else None)
    process.log = output.name
    output.close()
    return process


def ended_with(process, code, timeout=STEP_SECONDS):
    try:
        process.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Timeout("the start %d still runs after %d s: %s" % (process.pid, timeout, log_of(process))) from None
    assert process.returncode == code, "the start ended with %d, not %d: %s" % (process.returncode, code,
                                                                               log_of(process))


def log_of(process):
    with open(process.log, encoding="utf-8", errors="replace") as source:
        return source.read().strip()


def channel_of(player):
    return os.path.join(player.env["XDG_RUNTIME_DIR"], "tervak", CHANNEL)


def holds_channel(player, pid):
    """Whether the process `pid` holds the channel's lock, as the system lists
    the locks (a look that takes nothing from the launcher)."""
    try:
        lock = os.stat(os.path.join(os.path.dirname(channel_of(player)), CHANNEL.replace(".sock", ".lock")))
    except FileNotFoundError:
        return False
    with open("/proc/locks") as source:
        for line in source:
            fields = line.split()
            # "1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF"
            if fields[1:4] == ["FLOCK", "ADVISORY", "WRITE"] and fields[4] == str(pid) \
                    and int(fields[5].rsplit(":", 1)[1]) == lock.st_ino:
                return True
    return False


def wait_for_channel(player, process):
    """Until the launcher `process` holds the channel (it still waits in its set-up)."""
    wait_until(lambda: holds_channel(player, process.pid) or process.poll() is not None, "the launcher's channel")
    assert process.poll() is None, "the launcher ended: %s" % log_of(process)


def end_launchers(player):
    for pid in launchers_running(player):
        end_process(pid)
    wait_until(lambda: not launchers_running(player), "every launcher to end")


def the_one_launcher(player, program):
    """Waits until exactly one launcher runs and answers its pid; it must run `program`."""
    running = wait_until(lambda: launchers_running(player) if len(launchers_running(player)) == 1 else None,
                         "exactly one launcher")
    (pid, running_program), = running.items()
    assert running_program == os.path.realpath(program), "the one launcher runs %s" % running_program
    return pid


def make_installed_copy_older(player):
    """What the installed copy looks like to a newer launcher: its file and
    its installed-programs entry name an older release."""
    # Written beside it and renamed over it: the threads of a launcher that
    # was just ended may still be going, and its file still busy.
    older = player.installed_launcher + ".older"
    subprocess.run(["objcopy", "--remove-section", ".tervak_version", player.installed_launcher, older], check=True)
    os.replace(older, player.installed_launcher)
    path = os.path.join(player.env["XDG_CONFIG_HOME"], "tervak", "registry", "HKEY_CURRENT_USER.json")
    with open(path, encoding="utf-8") as source:
        document = json.load(source)
    changed = 0
    for key in document["keys"]:
        for value in key["values"]:
            if value["name"] == "DisplayVersion":
                value["data"] = "1.0.0"
                changed += 1
    assert changed == 1, "the registry holds %d DisplayVersion values" % changed
    with open(path, "w", encoding="utf-8") as out:
        json.dump(document, out)


def double_click_on_the_download(player, gap):
    make_installed_copy_older(player)
    desktop = SlowDesktop(player)
    try:
        first = start(player, player.first_launcher, log="first")
        time.sleep(gap)
        second = start(player, player.first_launcher, log="second")
        time.sleep(max(0, SLOW_DESKTOP_SECONDS - gap))
    finally:
        desktop.let_go()
    ended_with(first, 0)
    ended_with(second, 0)
    the_one_launcher(player, player.installed_launcher)
    with open(player.installed_launcher, "rb") as installed, open(player.first_launcher, "rb") as downloaded:
        assert installed.read() == downloaded.read(), "the installed copy was brought up to date"
    print("double-click %.1f s apart: the installed copy runs alone" % gap, flush=True)
    end_launchers(player)


def record_unconfirmed_update(player):
    """What an update of the installed copy leaves when its new launcher
    never confirmed its start: the previous launcher kept as the backup and
    the updater's record of both."""
    installed = player.installed_launcher
    backup = installed + ".previous"
    shutil.copyfile(installed, backup)
    os.chmod(backup, 0o755)

    def identity(path):
        status = os.stat(path)
        return {"device": status.st_dev, "inode": status.st_ino}

    data_dir = os.path.join(player.install_dir, "launcher")
    record = {"target": installed, "backup": backup,
              "confirmation": os.path.join(data_dir, "update-confirmed-4242.marker"),
              "previousLauncher": identity(backup), "newLauncher": identity(installed)}
    with open(os.path.join(data_dir, "launcher-update.json"), "w", encoding="utf-8") as out:
        json.dump(record, out)


def double_click_while_a_previous_launcher_is_put_back(player):
    record_unconfirmed_update(player)
    desktop = SlowDesktop(player)
    try:
        first = start(player, player.installed_launcher, log="first")
        time.sleep(DOUBLE_CLICK_GAPS[0])
        second = start(player, player.installed_launcher, log="second")
        time.sleep(SLOW_DESKTOP_SECONDS - DOUBLE_CLICK_GAPS[0])
    finally:
        desktop.let_go()
    ended_with(first, 0)
    ended_with(second, 0)
    previous = the_one_launcher(player, player.installed_launcher)
    assert previous not in (first.pid, second.pid)
    assert os.path.exists(player.installed_launcher + ".failed-update"), "the new launcher was kept aside"
    print("double-click while the previous launcher is put back: it runs alone", flush=True)
    end_launchers(player)


def start_during_a_long_setup(player):
    desktop = SlowDesktop(player)
    try:
        running = start(player, player.installed_launcher, ["--autostart"], log="autostarted")
        wait_for_channel(player, running)
        # The set-up is held until the start has given up on it.
        later = start(player, player.installed_launcher, log="later")
        ended_with(later, 101, GIVE_UP_BOUND)
    finally:
        desktop.let_go()
    # Once a start from the autostart value (which shows nothing) is taken,
    # the launcher has gone on and has done whatever it does with the start
    # that gave up.
    ended_with(start(player, player.installed_launcher, ["--autostart"], log="autostart-again"), 0)
    deadline = time.monotonic() + NOTHING_DONE_SECONDS
    while time.monotonic() < deadline:
        assert not window_on_screen(running.pid), "the launcher showed its window for a start that failed"
        time.sleep(0.2)
    assert "still starting" in log_of(later), log_of(later)
    ended_with(start(player, player.installed_launcher, log="shows"), 0)
    wait_until(lambda: window_on_screen(running.pid), "a plain start to show the window")
    assert running.poll() is None
    print("a start that gave up on a long set-up had nothing done", flush=True)
    end_launchers(player)


def flood(path):
    """Connections as a program of the player's opens them, each with a whole
    empty command line and left open, until the channel takes no more."""
    opened = []
    last_taken = time.monotonic()
    while len(opened) < FLOOD_CONNECTIONS and time.monotonic() - last_taken < FLOOD_QUIET_SECONDS:
        connection = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        connection.setblocking(False)
        try:
            connection.connect(path)
        except (BlockingIOError, ConnectionRefusedError):
            connection.close()
            time.sleep(0.001)
            continue
        connection.setblocking(True)
        connection.sendall(b"/\0")
        connection.shutdown(socket.SHUT_WR)
        opened.append(connection)
        last_taken = time.monotonic()
    return opened


def flood_during_the_setup(player):
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, min(hard, FLOOD_CONNECTIONS + 256)), hard))
    desktop = SlowDesktop(player)
    connections = []
    try:
        running = start(player, player.installed_launcher, ["--autostart"], limit_descriptors=True, log="flooded")
        wait_for_channel(player, running)
        connections = flood(channel_of(player))
        print("the flood opened %d connections" % len(connections), flush=True)
        desktop.let_go()
        later = start(player, player.installed_launcher, log="after-the-flood")
        try:
            ended_with(later, 0)
        finally:
            assert running.poll() is None, "the flood ended the launcher (%s): %s" % (running.returncode,
                                                                                   log_of(running))
        assert the_one_launcher(player, player.installed_launcher) == running.pid
    finally:
        desktop.let_go()
        for connection in connections:
            connection.close()
    print("the launcher lived through the flood", flush=True)
    end_launchers(player)


def road(player, launcher, _):
    player_steps.first_run(player).close()
    end_launchers(player)
    for gap in DOUBLE_CLICK_GAPS:
        double_click_on_the_download(player, gap)
    double_click_while_a_previous_launcher_is_put_back(player)
    start_during_a_long_setup(player)
    flood_during_the_setup(player)


if __name__ == "__main__":
    player_steps.run_as_test("starts", road)
