#!/usr/bin/env python3
"""The real launcher window when the web process of its page ends (a crash,
an out-of-memory kill), against the demo servers: signed in, the page comes
back at once with its controls working, and its analytics tag starts again
with no goal of the page before; during a download it comes back with the
download's progress, its pause answers, and the install ends on screen;
while the game runs it comes back showing the game running; a page that
ends three times within a minute is not loaded again, and the window's own
message ends the launcher. On the way, the game and the browser get the
player's environment: the switch that makes the web view paint on the
processor only when the player's start had it.

    web_process_test.py --launcher BINARY --screenshots FOLDER
"""

import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import gi  # noqa: E402

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

from launcher_window import Player, STEP_SECONDS, children_of, process_alive, wait_until, windows_on_screen  # noqa: E402
import player_steps  # noqa: E402
from player_steps import MAIN_PAK, assert_game_is, game_dir  # noqa: E402
from screen_colours import close_to  # noqa: E402

PAINTING_SWITCH = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"
PAUSED = "обновление приостановлено"
GAME_EXECUTABLE = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe"
# The gold of the native message's button.
BUTTON_GOLD = (0xda, 0xa6, 0x4c)
# How many ends within how long the window gives up on its page, and how
# many ends the test makes at most to see it give up: on a loaded machine a
# page may take long enough to come back that three ends need more than a
# minute.
ENDS_TO_GIVE_UP = 3
GIVE_UP_WINDOW = 60
MOST_ENDS = 6


class WebProcessPlayer(Player):
    reattachable_windows = True


def road(player, launcher, _):
    window = player_steps.first_run(player)
    player_steps.sign_in(player, window)
    assert player.browser_painting_switches() == ["unset"], \
        "the browser got the web view's painting switch: %r" % player.browser_painting_switches()
    ends = []
    run_reload_signed_in(player, window, ends)
    run_reload_during_download(player, window, ends)
    run_game_environment(player, window, expected=None)
    # A start of the player's that sets the switch itself: every child gets it.
    window.close()
    # Its game runs until the test ends it, so that the page can end while
    # it runs.
    window = player.open_window(environment={PAINTING_SWITCH: "1", "TERVAK_DEMO_GAME_SECONDS": "600"})
    window.wait_text("Играть")
    ends = []
    run_game_environment(player, window, expected="1", ends=ends)
    run_page_that_keeps_ending(player, window, ends)


def web_processes(pid):
    """The page's web processes, children of the launcher process `pid`."""
    found = []
    for child in children_of(pid):
        try:
            if os.path.basename(os.readlink("/proc/%d/exe" % child)) == "WebKitWebProcess":
                found.append(child)
        except OSError:
            pass
    return found


def end_web_processes(window, ends):
    """Kills the page's web processes, as the kernel's out-of-memory killer
    would; answers those killed."""
    killed = wait_until(lambda: web_processes(window.pid), "the page's web process")
    for pid in killed:
        os.kill(pid, signal.SIGKILL)
    ends.append(time.monotonic())
    return killed


def page_back(window, killed):
    """Waits for the window to load its page again in a new web process,
    and attaches the driver to it."""
    wait_until(lambda: [pid for pid in web_processes(window.pid) if pid not in killed],
               "a new web process for the page")
    window.reattach()


def tag_runs(player):
    """The stand-in analytics tag's calls, by its run."""
    runs = {}
    for entry in player.analytics_calls():
        runs.setdefault(entry["load"], []).append(entry["call"])
    return runs


def run_reload_signed_in(player, window, ends):
    # The runs of the tag so far: the killed page's never reports again.
    runs_before = set(wait_until(lambda: tag_runs(player), "the tag's first run"))
    killed = end_web_processes(window, ends)
    page_back(window, killed)
    window.wait_text("Скачать игру")
    # The page works: the gear opens the settings, and they close.
    window.click(".hero-settings-button")
    window.find(".settings-modal-close")
    player_steps.close_settings(window)
    window.wait_absent(".settings-modal-close")
    player.shot(window, "back-signed-in")
    # The new page starts the tag again, and it reports no goal the page
    # before reported.
    new_runs = wait_until(lambda: [run for load, run in tag_runs(player).items() if load not in runs_before],
                          "the tag's run on the new page")
    assert [[call[1] for call in run] for run in new_runs] == [["init"]], new_runs


def run_reload_during_download(player, window, ends):
    # The main pak trickles in, so that the download still runs whatever a
    # reload takes on a loaded machine.
    pak = player.cdn_path("1.0.0", MAIN_PAK)
    player.set_faults({pak: {"drip_bytes_per_second": 8 * 1024}})
    window.click(".download-button")
    window.find(".pause-download-button")
    wait_until(lambda: (window.page_state() or {}).get("currentProgress", {}).get("completedBytes", 0) > 0,
               "bytes of the download")
    killed = end_web_processes(window, ends)
    page_back(window, killed)
    # The page comes back showing the download with its controls.
    window.find(".pause-download-button")
    state = window.page_state()
    assert state["currentProgress"] is not None and state["launcherState"]["phase"] == "downloading", state
    window.wait(lambda: "Установка игры" in window.text() or "Загрузка" in window.text(), "the download's text",
                STEP_SECONDS)
    player.shot(window, "download-after-reload")
    # Its pause answers: the launcher pauses, and the cancel is offered.
    window.click(".pause-download-button")
    window.wait_text(PAUSED)
    window.find(".cancel-download-button")
    requested = player.requests_of(pak)
    player.shot(window, "paused-after-reload")
    player.set_faults({})
    window.click(".pause-download-button")
    window.wait_gone(PAUSED)
    wait_until(lambda: player.requests_of(pak) > requested, "the download to go on after the pause")
    # The install that the page before started ends on this page's screen.
    window.wait_text("Играть", timeout=120)
    window.wait_absent(".hero-status")
    player.shot(window, "installed-after-reload")
    assert_game_is(player, "1.0.0")


def game_process(player, launcher_pid):
    executable = os.path.join(game_dir(player), GAME_EXECUTABLE)
    for child in children_of(launcher_pid):
        try:
            with open("/proc/%d/cmdline" % child, "rb") as source:
                if executable.encode() in source.read().split(b"\0"):
                    return child
        except OSError:
            pass
    return None


def environment_of(pid):
    with open("/proc/%d/environ" % pid, "rb") as source:
        entries = [entry.decode(errors="replace") for entry in source.read().split(b"\0") if entry]
    return dict(entry.split("=", 1) for entry in entries if "=" in entry)


def without_render_node():
    try:
        return not any(name.startswith("renderD") for name in os.listdir("/dev/dri"))
    except FileNotFoundError:
        return True


def run_game_environment(player, window, expected, ends=None):
    """Starts the game: it gets the painting switch only as the player's
    start gave it (`expected`, None for none), while the web view's own
    processes paint on the processor where there is no graphics device.
    With `ends`, the page ends while the game runs and comes back showing
    it, and the test ends the game."""
    if without_render_node():
        for pid in web_processes(window.pid):
            assert environment_of(pid).get(PAINTING_SWITCH) == (expected or "1"), \
                "the web view's processes paint on the processor"
    window.click(".download-button")
    window.wait_text("Игра запущена")
    game = wait_until(lambda: game_process(player, window.pid), "the game's process")
    assert environment_of(game).get(PAINTING_SWITCH) == expected, \
        "the game got %s=%r" % (PAINTING_SWITCH, environment_of(game).get(PAINTING_SWITCH))
    if ends is not None:
        killed = end_web_processes(window, ends)
        page_back(window, killed)
        window.wait_text("Игра запущена")
        assert process_alive(game), "the game goes on"
        os.kill(game, signal.SIGTERM)
    wait_until(lambda: not process_alive(game), "the game to end")
    wait_until(window.visible_on_screen, "the window to come back when the game ends")
    window.wait_text("Играть")


def window_picture(window):
    """What the screen shows of the launcher's window, as a picture."""
    shown = wait_until(lambda: next(iter(windows_on_screen(window.pid)), None), "the launcher's window on screen")
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", shown], stdout=subprocess.PIPE,
                              env=window.player.env, text=True, check=True).stdout
    place = dict(line.split("=", 1) for line in geometry.split())
    picture = Gdk.pixbuf_get_from_window(Gdk.get_default_root_window(), int(place["X"]), int(place["Y"]),
                                         int(place["WIDTH"]), int(place["HEIGHT"]))
    return picture


def gold_button_centre(picture):
    """The centre of the gold pixels of the picture, none when it has none."""
    data, stride, step = picture.get_pixels(), picture.get_rowstride(), picture.get_n_channels()
    xs, ys = [], []
    for y in range(0, picture.get_height(), 4):
        for x in range(0, picture.get_width(), 4):
            if close_to(tuple(data[y * stride + x * step:y * stride + x * step + 3]), BUTTON_GOLD, 6):
                xs.append(x)
                ys.append(y)
    if len(xs) < 20:
        return None
    return (min(xs) + max(xs)) // 2, (min(ys) + max(ys)) // 2


def answers_to_ends(window):
    """How many ends of its page the window has answered, by loading it
    again or by giving up on it."""
    output = window.launcher_output()
    return output.count("loading the page again") + output.count("the page keeps ending")


def run_page_that_keeps_ending(player, window, ends):
    killed = []
    while "the page keeps ending" not in window.launcher_output():
        assert len(ends) < MOST_ENDS, "the window loaded its page again after %d ends" % len(ends)
        if killed:
            # The page is back before it ends again: a web process killed in
            # its first moments, before it told the window its number, takes
            # the web engine and the launcher down with it.
            page_back(window, killed)
            window.wait_text("Играть")
        killed += end_web_processes(window, ends)
        window.wait(lambda: answers_to_ends(window) == len(ends), "the window's answer to the end", STEP_SECONDS)
    # It gave up at the first three ends within a minute (a second either
    # way for the test's own clock).
    assert len(ends) >= ENDS_TO_GIVE_UP and ends[-1] - ends[-ENDS_TO_GIVE_UP] < GIVE_UP_WINDOW + 1, ends
    assert all(ends[i] - ends[i - ENDS_TO_GIVE_UP + 1] > GIVE_UP_WINDOW - 1
               for i in range(ENDS_TO_GIVE_UP - 1, len(ends) - 1)), ends
    centre = wait_until(lambda: gold_button_centre(window_picture(window)), "the native message's button")
    picture = window_picture(window)
    player.step += 1
    picture.savev(os.path.join(player.screenshots, "%02d-native-message.png" % player.step), "png", [], [])
    assert not [pid for pid in web_processes(window.pid) if pid not in killed], "the page was loaded again"
    assert process_alive(window.pid), "the launcher goes on under its message"
    window.click_at(*centre)
    window.wait_ended()


if __name__ == "__main__":
    player_steps.run_as_test("web_process", road, player_class=WebProcessPlayer)
