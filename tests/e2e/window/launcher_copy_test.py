#!/usr/bin/env python3
"""First-run setup installs the launcher that runs, whatever has become of
the file it was started from meanwhile: here, unlike on Windows, a running
program's file can be replaced or removed while it runs.

1. While the downloaded launcher shows its first-run setup, a shell script
   is saved over its file (a download that went on, a tidy-up): «Установить»
   installs the launcher, byte for byte, the installed copy that starts is
   the launcher, and the script never runs.
2. The same with the downloaded file removed: the setup does not fail for
   want of it, and installs and starts the launcher.

    launcher_copy_test.py --launcher BINARY --screenshots FOLDER
"""

import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import end_process, process_alive, processes_running, wait_until  # noqa: E402
import player_steps  # noqa: E402


def road(player, launcher, _):
    with open(launcher, "rb") as source:
        program = source.read()
    marker = os.path.join(player.root, "replacement-ran")
    script = "#!/bin/sh\necho \"$0\" >> '%s'\n" % marker

    def replace_download():
        replacement = player.first_launcher + ".saved"
        with open(replacement, "w") as out:
            out.write(script)
        os.chmod(replacement, 0o755)
        os.replace(replacement, player.first_launcher)

    install_after(player, "replaced", replace_download, program, marker)
    start_afresh(player)
    install_after(player, "removed", lambda: os.remove(player.first_launcher), program, marker)


def install_after(player, what, change, program, marker):
    """First-run setup of the downloaded launcher, its file changed by
    `change` while the setup shows."""
    window = player.open_window(player.first_launcher)
    player_steps.fill_first_run(player, window, "first-run-before-the-download-is-%s" % what)
    change()
    player_steps.press_install(window)
    wait_until(lambda: not process_alive(window.pid) or window.texts_of(".first-run-error"),
               "the launcher to end or first-run setup to fail")
    refused = window.texts_of(".first-run-error")
    assert not refused, "first-run setup with the download %s failed: %s" % (what, refused)
    window.wait_ended()
    with open(player.installed_launcher, "rb") as installed:
        copy = installed.read()
    assert copy == program, "with the download %s the installed copy holds %d bytes, not the launcher's %d: %r" % (
        what, len(copy), len(program), copy[:60])
    successor = wait_until(lambda: processes_running(player.installed_launcher), "the installed launcher to start")
    assert not os.path.exists(marker), "the replacement ran"
    for pid in successor:
        end_process(pid)
    print("the download %s: the launcher was installed and started" % what, flush=True)


def start_afresh(player):
    """The desktop as before the first installation: no installed launcher,
    no installed-programs entry, and a freshly downloaded launcher."""
    shutil.rmtree(player.install_dir)
    shutil.rmtree(os.path.join(player.env["XDG_CONFIG_HOME"], "tervak", "registry"))
    player.demo_tool(["prepare-launcher", "--launcher", player.launcher_binary, "--into", player.download_dir])


if __name__ == "__main__":
    player_steps.run_as_test("launcher_copy", road)
