#!/usr/bin/env python3
"""The real launcher window when things go wrong, against the demo servers:
first-run setup whose restart fails, the launcher quit from its tray and by
its page in the middle of a download that hangs, killed in the middle of
the install and started again, the disk filling up in the middle of an
update, and the network cut in the middle of a download and restored.

The full disk is a small tmpfs at the player's install folder, mounted in a
mount namespace of this test's own (the test is root there): the launcher
and the driver see it, the rest of the machine does not. Until first-run
setup has failed once it holds no programs that may run (noexec).

    faults_test.py --launcher BINARY --screenshots FOLDER
"""

import ctypes
import json
import os
import subprocess
import sys
import time
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import (  # noqa: E402
    STEP_SECONDS, Timeout, choose_in_tray_menu, process_alive, processes_running, wait_until, window_on_screen)
import player_steps  # noqa: E402
from player_steps import MAIN_PAK, assert_game_is, game_dir  # noqa: E402

CLONE_NEWNS = 0x00020000
MIB = 1024 * 1024
# What the launcher keeps free beyond the update itself before it starts.
FREE_SPACE_MARGIN = 512 * MIB
CUT_AT = 16 * 1024
FULL_DISK_TEXT = "No space left on device (os error 28)"
RESTART_FAILED_TEXT = "Unable to restart launcher from game folder: Permission denied (os error 13)"
# Each request of the main pak sends this much and then hangs.
STALL_AT = 64 * 1024
# How soon a quit launcher is gone, generous for a loaded machine: the
# launcher gives the work it stops 3 s and then ends, and one that hangs
# never does.
QUIT_BOUND = 30
# How long a start may take to hand over to the running launcher and end on
# a loaded machine: one held up ends with 101, one that runs on beside the
# launcher never ends.
HAND_OVER_BOUND = 60


def road(player, launcher, disk_problem):
    disk = None
    if disk_problem is None:
        disk = SmallDisk(player.install_parent, os.path.getsize(launcher))
    try:
        if disk is not None:
            window = player_steps.first_run(player, lambda first: run_failed_restart(player, first, disk))
        else:
            print("failed restart not tried: %s" % disk_problem)
            window = player_steps.first_run(player)
        player_steps.sign_in(player, window)
        window = run_quits_during_install(player, window)
        window = run_killed_install(player, window)
        player.publish_version(2)
        if disk is not None:
            run_full_disk(player, window, disk)
        else:
            print("full disk not tried: %s" % disk_problem)
        run_network_cut(player, window)
        run_close_to_exit(player, window)
    finally:
        if disk is not None:
            disk.unmount()


def private_mount_namespace():
    """Enters a mount namespace of this process's own; answers why not, or None."""
    libc = ctypes.CDLL(None, use_errno=True)
    if libc.unshare(CLONE_NEWNS) != 0:
        return "no mount namespace: %s" % os.strerror(ctypes.get_errno())
    done = subprocess.run(["mount", "--make-rprivate", "/"], stderr=subprocess.PIPE, text=True)
    if done.returncode != 0:
        return "mounts cannot be made private: %s" % done.stderr.strip()
    return None


class SmallDisk:
    """A tmpfs with room for the installed launcher, the game and the
    launcher's free-space margin, and a filler that takes what is left."""

    def __init__(self, folder, launcher_size):
        os.makedirs(folder)
        size = launcher_size + FREE_SPACE_MARGIN + 96 * MIB
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755,noexec" % size, "tmpfs", folder],
                       check=True)
        self.folder = folder
        self.filler = os.path.join(folder, "filler")

    def allow_programs(self):
        subprocess.run(["mount", "-o", "remount,exec", self.folder], check=True)

    def fill(self):
        """Takes every free block, in big steps and then small ones."""
        with open(self.filler, "wb") as out:
            offset = 0
            for step in (MIB, 4096):
                while True:
                    try:
                        os.posix_fallocate(out.fileno(), offset, step)
                    except OSError:
                        break
                    offset += step

    def free(self):
        os.remove(self.filler)

    def unmount(self):
        # Lazily: a process of the launcher may still hold a file there.
        subprocess.run(["umount", "--lazy", self.folder], check=False)


def run_failed_restart(player, window, disk):
    """First-run setup into a folder whose programs cannot run: the copy
    does not start, and the launcher that goes on is still the one a later
    start hands over to. Then the folder may run programs again."""
    window.click(".first-run-submit")
    window.wait_text(RESTART_FAILED_TEXT, timeout=60)
    player.shot(window, "restart-failed")
    hand_over = subprocess.Popen([player.first_launcher], env=player.env, cwd=player.root,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        code = hand_over.wait(timeout=HAND_OVER_BOUND)
    except subprocess.TimeoutExpired:
        hand_over.kill()
        hand_over.wait()
        raise AssertionError("a second start ran on beside the launcher whose restart failed")
    assert code == 0, "the second start ended with %d" % code
    assert processes_running(player.first_launcher) == [window.pid], processes_running(player.first_launcher)
    disk.allow_programs()


def run_quits_during_install(player, window):
    """The tray's «Закрыть», and then the page's exit_launcher, end the
    launcher while its download hangs: each time the process is gone soon
    and never runs beside a second launcher, a start made during the second
    quit is the launcher once the quitting one has gone, and the next start
    goes on from the bytes already on disk."""
    pak = player.cdn_path("1.0.0", MAIN_PAK)
    hanging = {pak: {"stall_after_bytes": STALL_AT, "stall_seconds": 600, "stall_until_new_faults": True}}
    player.set_faults(hanging)
    window.click(".download-button")
    wait_for_partial(STALL_AT, player)
    player.shot(window, "install-hangs-before-tray-quit")
    quit_watched(player, window, lambda: window.choose_in_tray_menu("Закрыть"))

    # This time the launcher's update check hangs as well: work that a quit
    # cannot stop, which it gives up on after its patience.
    manifest = urllib.parse.urlparse(player.demo["launcherUpdateManifestUrl"]).path
    player.set_faults({**hanging, manifest: {"stall_before_headers": True, "stall_seconds": 600}})
    window = player.open_window()
    window.wait_text("Продолжить установку")
    before = len(player.cdn_requests())
    window.click(".download-button")
    wait_for_partial(2 * STALL_AT, player)
    assert_went_on(player, before, pak, STALL_AT)
    player.shot(window, "install-hangs-before-exit-command")
    quit_watched(player, window, lambda: window.invoke_ending_command("exit_launcher"), start_during_quit=True)

    player.set_faults({})
    window = player.open_window()
    window.wait_text("Продолжить установку")
    return window


def wait_for_partial(size, player):
    """Waits until the main pak's partial download holds `size` bytes."""
    name = os.path.basename(MAIN_PAK) + ".partial."

    def partial_size():
        for folder, _, files in os.walk(game_dir(player)):
            for found in files:
                if found.startswith(name):
                    return os.path.getsize(os.path.join(folder, found)) >= size
        return False
    wait_until(partial_size, "%d bytes of the main pak on disk" % size)


def assert_went_on(player, before, path, offset):
    ranges = [request["range"] for request in player.cdn_requests()[before:] if request["path"] == path]
    assert ranges and all((found or "").startswith("bytes=%d-" % offset) for found in ranges), \
        "the download did not go on from byte %d: %r" % (offset, ranges)


def quit_watched(player, window, quit, start_during_quit=False):
    """Quits the launcher through `quit` and watches it end within
    QUIT_BOUND. With `start_during_quit`, the player starts the launcher
    again at once: that start neither ends nor shows a window while the
    first one still works, and once the first has gone it is the one
    launcher, on the screen."""
    pid = window.pid
    asked = time.monotonic()
    quit()
    again = None
    if start_during_quit:
        # Once the quit is under way: the launcher leaves the screen at once.
        try:
            wait_until(lambda: not window.visible_on_screen(), "the window to leave the screen", 5)
        except Timeout:
            pass
        again = subprocess.Popen([player.installed_launcher], env=player.env, cwd=player.root,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        while process_alive(pid):
            if again is not None:
                assert again.poll() is None, \
                    "the start during the quit ended with %d while the launcher it reached quit" % again.returncode
                assert not window_on_screen(again.pid), "a second launcher shows its window beside the one that quits"
            assert time.monotonic() - asked < QUIT_BOUND, \
                "the launcher still runs %d s after it was asked to quit" % QUIT_BOUND
            time.sleep(0.05)
        print("the launcher ended %.1f s after it was asked to quit" % (time.monotonic() - asked), flush=True)
        window.close()
        if again is not None:
            assert_runs_in_place(player, again, asked)
            again = None
    finally:
        if again is not None and again.poll() is None:
            again.terminate()
            again.wait(timeout=30)
    assert not processes_running(player.installed_launcher), processes_running(player.installed_launcher)


def assert_runs_in_place(player, again, asked):
    """The start made during a quit, once the quitting launcher has gone:
    it is the one launcher and shows its window; then its tray's «Закрыть»
    ends it as it ends any launcher."""
    wait_until(lambda: again.poll() is not None or window_on_screen(again.pid),
               "the window of the start made during the quit", 60)
    assert again.poll() is None, \
        "the start during the quit ended with %d instead of showing the launcher" % again.returncode
    print("the start during the quit showed its window %.1f s after the quit" % (time.monotonic() - asked), flush=True)
    assert processes_running(player.installed_launcher) == [again.pid], processes_running(player.installed_launcher)
    choose_in_tray_menu(player.env, again.pid, "Закрыть")
    try:
        code = again.wait(timeout=QUIT_BOUND)
    except subprocess.TimeoutExpired:
        raise AssertionError("the launcher started during the quit still runs %d s after its quit" % QUIT_BOUND)
    assert code == 0, "the launcher started during the quit ended with %d" % code


def run_killed_install(player, window):
    pak = player.cdn_path("1.0.0", MAIN_PAK)
    player.set_faults({pak: {"drip_bytes_per_second": 128 * 1024}})
    window.click(".download-button")
    # Two pieces of the main pak are on disk when the launcher dies.
    wait_until(lambda: player.requests_of(pak) >= 3, "the main pak to be under way")
    player.shot(window, "install-before-kill")
    window.kill()
    player.set_faults({})
    before = len(player.cdn_requests())
    window = player.open_window()
    window.wait_text("Продолжить установку", "Скачать игру")
    player.shot(window, "restarted-after-kill")
    window.click(".download-button")
    window.wait_text("Играть", timeout=60)
    player.shot(window, "install-resumed")
    assert_game_is(player, "1.0.0")
    again = [request for request in player.cdn_requests()[before:] if request["path"] == pak]
    assert again and all(not (request["range"] or "bytes=0-").startswith("bytes=0-") for request in again), \
        "what was downloaded before the kill is fetched again: %r" % [request["range"] for request in again]
    return window


def run_full_disk(player, window, disk):
    volumes = patch_volumes(player)
    player.set_faults({path: {"drip_bytes_per_second": 64 * 1024} for path in volumes})
    window.click(".download-button")
    wait_until(lambda: any(player.requests_of(path) for path in volumes), "the update to download")
    disk.fill()
    player.set_faults({})
    window.wait_text(FULL_DISK_TEXT, timeout=60)
    window.wait_absent(".hero-status")
    player.shot(window, "disk-full")
    # The old version stays whole and installed: the update never committed.
    assert_game_is(player, "1.0.0")
    assert installed_version(player) == "1.0.0"
    disk.free()


def installed_version(player):
    with open(os.path.join(player.install_dir, "launcher", "installed-game-manifest.json"), encoding="utf-8") as source:
        return json.load(source)["gameVersion"]


def patch_volumes(player):
    folder = os.path.join(player.demo["cdn"]["root"], "tervak", "demo", "patches", "1.0.0-1.1.0")
    return ["/tervak/demo/patches/1.0.0-1.1.0/" + name for name in sorted(os.listdir(folder)) if ".tvpak." in name]


def run_network_cut(player, window):
    volumes = patch_volumes(player)
    # Every volume's connection drops a little way in, until the network is back.
    player.set_faults({path: {"cut_after_bytes": CUT_AT} for path in volumes})
    before = len(player.cdn_requests())
    window.click(".download-button")
    window.wait_text("Повторная попытка загрузки", timeout=60)
    player.shot(window, "network-cut")
    player.set_faults({})
    window.wait_text("Играть", timeout=90)
    player.shot(window, "updated-after-cut")
    assert_game_is(player, "1.1.0")
    ranges = [request["range"] for request in player.cdn_requests()[before:] if request["path"] in volumes]
    assert any((found or "").startswith("bytes=%d-" % CUT_AT) for found in ranges), "the cut volume did not go on where it stopped: %r" % ranges


def run_close_to_exit(player, window):
    """With "exit" chosen in the settings, the close button ends the launcher
    (by default it only hides the window in the tray)."""
    player_steps.open_settings_tab(window, "Общие")
    window.click_label("Выйти из лаунчера")
    window.wait(lambda: window.choice_checked("Выйти из лаунчера"), "the exit choice to hold", STEP_SECONDS)
    player.shot(window, "close-action-exit")
    player_steps.close_settings(window)
    window.click_ending(".window-control[aria-label='Закрыть']")
    window.wait_ended()


if __name__ == "__main__":
    # The namespace comes before any thread: unshare refuses a threaded process.
    player_steps.run_as_test("faults", road, before=private_mount_namespace, session_bus=True)
