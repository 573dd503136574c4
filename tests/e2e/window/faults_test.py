#!/usr/bin/env python3
"""The real launcher window when things go wrong, against the demo servers:
the launcher killed in the middle of the install and started again, the
disk filling up in the middle of an update, and the network cut in the
middle of a download and restored.

The full disk is a small tmpfs at the player's install folder, mounted in a
mount namespace of this test's own (the test is root there): the launcher
and the driver see it, the rest of the machine does not.

    faults_test.py --launcher BINARY --screenshots FOLDER
"""

import ctypes
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import wait_until  # noqa: E402
import player_steps  # noqa: E402
from player_steps import MAIN_PAK, assert_game_is  # noqa: E402

CLONE_NEWNS = 0x00020000
MIB = 1024 * 1024
# What the launcher keeps free beyond the update itself before it starts.
FREE_SPACE_MARGIN = 512 * MIB
CUT_AT = 16 * 1024
FULL_DISK_TEXT = "No space left on device (os error 28)"


def road(player, launcher, disk_problem):
    disk = None
    if disk_problem is None:
        disk = SmallDisk(player.install_parent, os.path.getsize(launcher))
    try:
        window = player_steps.first_run(player)
        player_steps.sign_in(player, window)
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
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", folder], check=True)
        self.folder = folder
        self.filler = os.path.join(folder, "filler")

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


def run_killed_install(player, window):
    pak = player.cdn_path("1.0.0", MAIN_PAK)
    player.set_faults({pak: {"drip_bytes_per_second": 128 * 1024}})
    window.click(".download-button")
    # Two pieces of the main pak are on disk when the launcher dies.
    wait_until(lambda: player.requests_of(pak) >= 3, "the main pak to be under way", 30)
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
    wait_until(lambda: any(player.requests_of(path) for path in volumes), "the update to download", 30)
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
    window.wait(lambda: window.choice_checked("Выйти из лаунчера"), "the exit choice to hold", 10)
    player.shot(window, "close-action-exit")
    player_steps.close_settings(window)
    window.click_ending(".window-control[aria-label='Закрыть']")
    window.wait_ended(10)


if __name__ == "__main__":
    # The namespace comes before any thread: unshare refuses a threaded process.
    player_steps.run_as_test("faults", road, before=private_mount_namespace)
