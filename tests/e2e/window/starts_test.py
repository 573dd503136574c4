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
4. A crowd of 16, then 40 more starts of the downloaded launcher during its
   hand-over (a session restored, an impatient player): more than it owes
   answers to at once, and more than its socket's queue holds. Every start
   ends with 0 and the installed copy is the one launcher.
5. The downloaded launcher ended by the system (`kill -9`) right after it
   started the installed copy: that copy has the channel all the same, the
   one launcher left, and the starts that waited reach it.
6. A start made while the updater replaces the launcher (a new release
   served by the demo's HTTPS server; the updater held before it replaces
   the file, as by a launcher still running from it): it waits and reaches
   the new launcher, which shows its window for it.
7. `--uninstall` on an installation whose last update was cut off before the
   new launcher confirmed: the update is settled, the uninstall overlay shows
   in that start's own window and names the install folder, and «Удалить»
   removes the folder and its installed-programs entry.

    starts_test.py --launcher BINARY --screenshots FOLDER
"""

import fcntl
import hashlib
import json
import os
import resource
import shutil
import signal
import socket
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import (  # noqa: E402
    STEP_SECONDS, Timeout, end_process, process_alive, processes_running, wait_until, window_on_screen)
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
# The starts of item 4: as many as a launcher owes answers to at once, and
# more than that and its socket's queue together hold.
CROWDS = (16, 40)
OWED_ANSWERS = 16
# The version a new release of the launcher is offered as in item 7.
NEW_RELEASE = "9.0.0"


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


def connected_sockets():
    """The inodes of every connected Unix stream socket on the system."""
    connected = set()
    with open("/proc/net/unix") as source:
        next(source)
        for line in source:
            fields = line.split()
            # "Num RefCount Protocol Flags Type St Inode [Path]"; St 03 is connected.
            if fields[4] == "0001" and fields[5] == "03":
                connected.add(fields[6])
    return connected


def reached_the_channel(process, connected):
    """Whether the start `process` holds a connected socket: a start opens
    none but the one to the running launcher's channel, accepted or still in
    its queue."""
    try:
        links = [os.readlink("/proc/%d/fd/%s" % (process.pid, fd)) for fd in os.listdir("/proc/%d/fd" % process.pid)]
    except OSError:
        return False
    return any(link.startswith("socket:[") and link[8:-1] in connected for link in links)


def wait_for_starts_at_the_channel(starts, count):
    """Until `count` of `starts` have reached the channel."""
    wait_until(lambda: sum(reached_the_channel(each, connected_sockets()) for each in starts) >= count
               or any(each.poll() is not None for each in starts),
               "%d starts at the channel" % count)
    ended = [each for each in starts if each.poll() is not None]
    assert not ended, "a start ended while the channel was held: %s" % log_of(ended[0])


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


def crowd_during_a_hand_over(player, count):
    """The downloaded launcher hands over to an older installed copy on a
    slow desktop, and `count` more starts of it come meanwhile."""
    make_installed_copy_older(player)
    desktop = SlowDesktop(player)
    try:
        first = start(player, player.first_launcher, log="first")
        wait_for_channel(player, first)
        crowd = [start(player, player.first_launcher, log="crowd") for _ in range(count)]
        # Held until the first launcher owes every answer it owes at once.
        wait_for_starts_at_the_channel(crowd, min(count, OWED_ANSWERS))
    finally:
        desktop.let_go()
    ended_with(first, 0)
    for each in crowd:
        ended_with(each, 0)
    the_one_launcher(player, player.installed_launcher)
    print("%d starts during a hand-over: all reached the installed copy, which runs alone" % count, flush=True)
    end_launchers(player)


def kill_right_after_the_successor_starts(player):
    """The downloaded launcher ended by the system the moment the installed
    copy it started shows in the process list."""
    make_installed_copy_older(player)
    desktop = SlowDesktop(player)
    try:
        first = start(player, player.first_launcher, log="first")
        wait_for_channel(player, first)
        waiting = [start(player, player.first_launcher, log="waiting") for _ in range(2)]
        wait_for_starts_at_the_channel(waiting, len(waiting))
    finally:
        desktop.let_go()
    successor = wait_until(lambda: processes_running(player.installed_launcher), "the installed copy to start",
                           interval=0.002)
    os.kill(first.pid, signal.SIGKILL)
    first.wait(STEP_SECONDS)
    for each in waiting:
        ended_with(each, 0)
    assert the_one_launcher(player, player.installed_launcher) in successor
    print("the first launcher killed at the hand-over: the installed copy runs alone", flush=True)
    end_launchers(player)


def uninstall_after_an_interrupted_update(player):
    """Ends the road: the installation is gone afterwards."""
    record_unconfirmed_update(player)
    window = player.open_window(player.installed_launcher, ["--uninstall"])
    window.wait_text("УДАЛЕНИЕ ИГРЫ")
    assert os.path.exists(player.installed_launcher + ".failed-update"), "the update was settled"
    assert not os.path.exists(os.path.join(player.install_dir, "launcher", "launcher-update.json"))
    # The previous launcher now lies where this one was started from: this
    # one still knows that folder as the one it removes.
    window.wait_element_text(".uninstall-confirm-card .uninstall-path", player.install_dir)
    # Nor does it take the installed copy for another launcher («ЛАУНЧЕР УЖЕ УСТАНОВЛЕН»).
    looked_up = window.wait(lambda: (window.page_state() or {}).get("installationLookupDone") and window.page_state(),
                            "the page to look for another installation", STEP_SECONDS)
    assert looked_up["otherInstallation"] is None, "another installation shown: %s" % looked_up["otherInstallation"]
    player.shot(window, "uninstall-after-an-interrupted-update")
    window.click_button("Удалить")
    wait_until(lambda: not process_alive(window.pid) or window.texts_of(".uninstall-confirm-card .first-run-error"),
               "the launcher to end or the uninstallation to fail")
    refused = window.texts_of(".uninstall-confirm-card .first-run-error")
    assert not refused, "the uninstallation was refused: %s" % refused
    window.wait_ended()
    wait_until(lambda: not os.path.exists(player.install_dir), "the uninstaller to remove the install folder")
    wait_until(lambda: "Uninstall\\\\TervakLauncher" not in player.registry_text(),
               "the installed-programs entry to go")
    print("--uninstall after an interrupted update removed the installation", flush=True)


def publish_launcher_release(player, program):
    """Offers `program` as a new release of the launcher on the demo's CDN;
    answers its bytes."""
    root = player.demo["cdn"]["root"]
    manifest_path = os.path.join(root, *urllib.parse.urlparse(player.demo["launcherUpdateManifestUrl"]).path.split("/"))
    with open(manifest_path, encoding="utf-8") as source:
        manifest = json.load(source)
    with open(program, "rb") as source:
        release = source.read()
    release_path = os.path.join(root, *urllib.parse.urlparse(manifest["downloadUrl"]).path.split("/"))
    os.makedirs(os.path.dirname(release_path), exist_ok=True)
    with open(release_path, "wb") as out:
        out.write(release)
    manifest.update(launcherVersion=NEW_RELEASE, installerSha256=hashlib.sha256(release).hexdigest())
    with open(manifest_path + ".new", "w", encoding="utf-8") as out:
        json.dump(manifest, out)
    os.replace(manifest_path + ".new", manifest_path)
    return release


def hold_executable(player, executable):
    """The shared lock that each launcher running from `executable` holds,
    taken as one more would: an updater cannot replace the file meanwhile."""
    status = os.stat(executable)
    path = os.path.join(player.env["XDG_RUNTIME_DIR"], "tervak", "launcher-%d-%d.lock" % (status.st_dev, status.st_ino))
    fd = os.open(path, os.O_RDWR | os.O_CREAT, 0o600)
    fcntl.flock(fd, fcntl.LOCK_SH)
    return fd


def start_while_the_updater_works(player):
    make_installed_copy_older(player)
    release = publish_launcher_release(player, player.launcher_binary)
    updater = os.path.join(player.install_dir, "launcher", "TervakUpdater.exe")
    held = hold_executable(player, player.installed_launcher)
    try:
        window = player.open_window()
        window.wait_text("Войдите, чтобы скачать игру")
        old = window.pid
        # As the page's launcher-update action calls it.
        window.invoke_ending_command("install_launcher_update")
        wait_until(lambda: not process_alive(old) and processes_running(updater), "the updater to take over")
        window.close()
        later = start(player, player.installed_launcher, log="during-the-update")
        wait_for_starts_at_the_channel([later], 1)
    finally:
        os.close(held)
    ended_with(later, 0)
    new = the_one_launcher(player, player.installed_launcher)
    with open(player.installed_launcher, "rb") as installed:
        assert installed.read() == release, "the new release is in place"
    wait_until(lambda: window_on_screen(new), "the new launcher to show its window for the later start")
    wait_until(lambda: not processes_running(updater), "the updater to end")
    print("a start made while the updater worked reached the new launcher", flush=True)
    end_launchers(player)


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
    for count in CROWDS:
        crowd_during_a_hand_over(player, count)
    kill_right_after_the_successor_starts(player)
    start_while_the_updater_works(player)
    uninstall_after_an_interrupted_update(player)


if __name__ == "__main__":
    player_steps.run_as_test("starts", road)
