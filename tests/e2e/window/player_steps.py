"""Steps every road through the window starts with, and small moves in the
page that several tests make."""

import argparse
import json
import os

from launcher_window import Player, end_process, processes_running, run_with_deadline, tree_digest, wait_until

MAIN_PAK = "Tervak/Tervak/Content/Paks/Tervak-Windows.pak"

# Below the test runner's time-out, so that a stuck test still cleans up; a
# whole road took three minutes on a loaded machine.
DEADLINE_SECONDS = 420


def run_as_test(name, road, before=None, session_bus=False, player_class=Player):
    """The command line of a window test: --launcher BINARY --screenshots
    FOLDER. `before` runs first, in a process still alone; then `road`
    runs with a fresh player of `player_class` (with a session bus for the
    tray when asked), which is cleaned up whatever happens."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--launcher", required=True)
    parser.add_argument("--screenshots", required=True)
    arguments = parser.parse_args()
    prepared = before() if before else None
    player = player_class(arguments.launcher, arguments.screenshots, name, session_bus=session_bus)
    def body():
        player.start()
        road(player, arguments.launcher, prepared)

    try:
        run_with_deadline(DEADLINE_SECONDS, body)
    finally:
        player.close()
    print("%s passed" % name)


def fill_first_run(player, window, shot="first-run"):
    """Types the player's folder into the first-run overlay and keeps a
    screenshot of it."""
    window.wait_text("Папка для установки:")
    window.type_into("#first-run-path", player.install_parent)
    player.shot(window, shot)


def press_install(window):
    window.click_ending(".first-run-submit")


def hand_over_first_run(player, window, shot="first-run", before_install=None, install=press_install):
    """Runs first-run setup in the downloaded copy's window: it installs the
    launcher into the player's folder and ends, and the installed copy starts
    on its own. `before_install` gets the window with the folder typed in,
    before `install` starts the install that succeeds. Answers the installed
    copy's process ids."""
    fill_first_run(player, window, shot)
    if before_install:
        before_install(window)
    install(window)
    window.wait_ended()
    return wait_until(lambda: processes_running(player.installed_launcher), "the installed launcher to start", 60)


def first_run(player, before_install=None, install=press_install):
    """Starts the downloaded launcher, installs it into the player's folder
    and starts the installed copy under the driver. Answers its window.
    `before_install` gets the window with the folder typed in, before
    `install` starts the install that succeeds."""
    successor = hand_over_first_run(player, player.open_window(player.first_launcher),
                                    before_install=before_install, install=install)
    # The installed copy is started again here under the driver, as the
    # desktop would start it next time.
    for pid in successor:
        end_process(pid)
    window = player.open_window()
    window.wait_text("Войдите, чтобы скачать игру")
    assert os.path.exists(player.desktop_shortcut), "first-run setup made the desktop shortcut"
    assert "Uninstall\\\\TervakLauncher" in player.registry_text(), "first-run setup wrote the installed-programs entry"
    return window


def sign_in(player, window):
    for box in window.driver.find_elements("css selector", ".privacy-policy-consent-row input"):
        window.script("arguments[0].click()", box)
    player.shot(window, "sign-in")
    window.click(".yandex-login-button")
    player.play_browser_sign_in()
    window.wait_text("Скачать игру")
    player.shot(window, "signed-in")


def state_at(data_dir):
    """The state.json of the launcher data folder `data_dir`, {} while there is none."""
    try:
        with open(os.path.join(data_dir, "state.json"), encoding="utf-8") as source:
            return json.load(source)
    except FileNotFoundError:
        return {}


def write_state(data_dir, changes):
    """Changes fields of a launcher's state.json, as one edits it while that launcher is not running."""
    state = state_at(data_dir)
    state.update(changes)
    os.makedirs(data_dir, exist_ok=True)
    with open(os.path.join(data_dir, "state.json"), "w", encoding="utf-8") as out:
        json.dump(state, out)


def open_settings_tab(window, tab):
    window.click(".hero-settings-button")
    window.click_button(tab)


def close_settings(window):
    window.click(".settings-modal-close")
    window.wait_gone("Настройки лаунчера")


def game_dir(player):
    return os.path.join(player.install_dir, "tervak")


def assert_game_is(player, version):
    installed = tree_digest(game_dir(player))
    for path, content in player.game_tree(version).items():
        assert installed.get(path) == content, "%s differs from version %s" % (path, version)
