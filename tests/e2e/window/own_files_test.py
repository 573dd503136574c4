#!/usr/bin/env python3
"""A launcher downloaded into a folder the player keeps other things in: a
folder "launcher" of the player's own beside it (notes, saves), and a
"downloads" and a "webview" of theirs, all beside the state an older release
left there.

1. The first start moves the older release's state into the data folder
   and leaves the player's "downloads" and "webview" where they are.
2. First-run setup in the window moves the state and the configuration into
   the install folder and takes the launcher's own files (its state, its
   configuration, its web-view folder) out of the player's folder "launcher",
   which stays with the player's files in it.
Every file of the player's is where it was, byte for byte, at each step.

    own_files_test.py --launcher BINARY --screenshots FOLDER
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import end_process, processes_running, tree_digest, wait_until  # noqa: E402
import player_steps  # noqa: E402

# Below the download folder, beside the downloaded launcher.
PLAYERS_FILES = {
    os.path.join("launcher", "notes.txt"): "Орвилия: boss at the north gate\n".encode(),
    os.path.join("launcher", "saves", "slot1"): bytes(range(256)) * 4,
    os.path.join("downloads", "holiday.zip"): b"PK\x03\x04 holiday photos",
    os.path.join("webview", "index.html"): b"<!doctype html><title>my page</title>",
}
# What an older release kept beside its executable; the player's choice of no
# autostart shows up in the installed copy's state.
OLDER_STATE = {"launchAtStartup": False, "reopenAfterGameExit": True, "pendingAnalyticsGoals": []}


def road(player, launcher, _):
    data_dir = os.path.join(player.download_dir, "launcher")
    config_path = os.path.join(data_dir, "launcher-config.json")
    with open(config_path, "rb") as source:
        config = source.read()
    for relative, content in PLAYERS_FILES.items():
        path = os.path.join(player.download_dir, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(content)
    with open(os.path.join(player.download_dir, "state.json"), "w", encoding="utf-8") as out:
        json.dump(OLDER_STATE, out)

    window = player.open_window(player.first_launcher)
    player_steps.fill_first_run(player, window, "first-start-among-the-players-files")
    assert_players_files_kept(player)
    assert not os.path.exists(os.path.join(player.download_dir, "state.json")), "the older state moved"
    with open(os.path.join(data_dir, "state.json"), encoding="utf-8") as source:
        assert json.load(source)["launchAtStartup"] is False, "the moved state is the one in use"
    assert os.path.isdir(os.path.join(data_dir, "webview")), "the launcher's own web-view folder"

    window.click_ending(".first-run-submit")
    window.wait_ended()
    successor = wait_until(lambda: processes_running(player.installed_launcher),
                           "the installed launcher to start")
    for pid in successor:
        end_process(pid)
    assert_players_files_kept(player)
    # Nothing of the launcher's is left in the player's folder, not even an empty folder.
    assert sorted(os.listdir(data_dir)) == ["notes.txt", "saves"], sorted(os.listdir(data_dir))
    assert tree_digest(data_dir) == players_files_below(os.path.join("launcher", ""))
    installed_data = os.path.join(player.install_dir, "launcher")
    with open(os.path.join(installed_data, "launcher-config.json"), "rb") as source:
        assert source.read() == config, "the configuration moved whole"
    state = player.state()
    assert state["setupCompleted"] is True and state["launchAtStartup"] is False, state
    assert not os.path.exists(player.autostart_entry), "the moved state asked for no autostart"

    window = player.open_window()
    window.wait_text("Войдите, чтобы скачать игру")
    player.shot(window, "installed-copy")
    assert_players_files_kept(player)


def players_files_below(prefix):
    return {relative[len(prefix):]: content for relative, content in PLAYERS_FILES.items()
            if relative.startswith(prefix)}


def assert_players_files_kept(player):
    for relative, content in PLAYERS_FILES.items():
        path = os.path.join(player.download_dir, relative)
        assert os.path.isfile(path), "%s is gone" % relative
        with open(path, "rb") as source:
            assert source.read() == content, "%s changed" % relative
    for folder in ("downloads", "webview"):
        kept = tree_digest(os.path.join(player.download_dir, folder))
        assert kept == players_files_below(os.path.join(folder, "")), "%s holds %s" % (folder, sorted(kept))


if __name__ == "__main__":
    player_steps.run_as_test("own_files", road)
