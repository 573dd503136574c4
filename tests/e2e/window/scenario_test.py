#!/usr/bin/env python3
"""A player's whole road through the real launcher window, against the demo
CDN and OAuth stand-in: the first window's frames from its map on (never
black), first run, sign-in through the browser and the deep link, install
with pause, resume and cancel, the keyboard kept inside the first-run overlay
and the cancel question, the sign-in and the install started with Enter and
their controls worked from the keyboard, a check that repairs a damaged file,
the offer of a launch without the checks while the game's manifest is out of
reach, a game start and the window's return when it ends, the title bar's
close, which minimises the window on this desktop without a tray host until
a second start brings it back, settings (left
by Escape and by a press beside them with the focus back on their button,
and with the focus kept through every save from the keyboard itself), deletion of the game (the results of
the check and the deletion in view), a start in the debug-QA mode (Escape
under its game-source dialog) and uninstallation (its «Отмена» minimising
the window first).

    scenario_test.py --launcher BINARY --screenshots FOLDER
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from selenium.common.exceptions import WebDriverException  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

from launcher_window import NEXT_FRAMES_SCRIPT, STEP_SECONDS, WINDOW_TITLE, Timeout, process_alive, wait_until  # noqa: E402
import player_steps  # noqa: E402
from player_steps import MAIN_PAK, assert_game_is, game_dir  # noqa: E402
from screen_colours import FirstFrames, close_to, contrast, hex_colour, painted  # noqa: E402

PAUSED = "обновление приостановлено"
FIRST_RUN = ".first-run-install"
CANCEL_QUESTION = ".cancel-download-confirmation"
KEEP_DOWNLOAD = ".cancel-download-actions .secondary-button:not(.launcher-update-button)"
ENVIRONMENT_LIST = "#oauth-environment"
UNTICKED_CHOICE = ".game-source-option input:not(:checked)"
TICKED_CHOICE = ".game-source-option input:checked"
# The gold line of radio accents.
GOLD_LINE = (0xF0, 0xB6, 0x54)
# A window on a loaded machine may show a new look some seconds after the page has it.
PAINT_SECONDS = 30
AUTOSTART = "Запускать лаунчер вместе с Windows"
MINIMIZE = "Свернуть в область уведомлений"
EXIT = "Выйти из лаунчера"
NO_LIMIT = "Без ограничений"
LIMITED = "Ограничение скорости"
SPEED_FIELD = ".settings-speed-input"
OFFLINE_MODAL = ".offline-launch-modal"
SETTINGS = ".settings-dialog"
SETTINGS_BUTTON = ".hero-settings-button"
SOURCE_CARD = ".game-source-card"
# The input of the innermost label that reads arguments[0].
LABEL_INPUT = """
const labels = Array.from(document.querySelectorAll("label")).filter(label =>
    label.innerText.includes(arguments[0]) && label.querySelectorAll("label").length === 0);
return labels.length === 0 ? null : labels[0].querySelector("input");
"""
# Whether a focused control shows its ring: on itself (the speed field's
# glow) or on what the page draws for it right after it (a switch's track, a
# radio's mark).
FOCUS_RING_SCRIPT = """
const drawn = [arguments[0], arguments[0].nextElementSibling].filter(Boolean).map(element => getComputedStyle(element));
return drawn.some(style => style.outlineStyle === "solid" || style.boxShadow !== "none");
"""
# Whether the focused control shows the page's amber ring (--amber, #ffb000).
AMBER_RING_SCRIPT = """
const style = getComputedStyle(document.activeElement);
return style.outlineStyle === "solid" && style.outlineColor === "rgb(255, 176, 0)";
"""
# Whether the first `arguments[0]` lies wholly in the visible part of the
# settings' open tab (to the pixel: the tab scrolls by whole ones).
IN_TAB_VIEW_SCRIPT = """
const element = document.querySelector(arguments[0]);
const shown = element.getBoundingClientRect();
const panel = element.closest(".settings-tab-panel").getBoundingClientRect();
return shown.height > 0 && shown.top >= panel.top - 1 && shown.bottom <= panel.bottom + 1;
"""


def road(player, launcher, _):
    # Watched from before the downloaded copy's first start: a new player's.
    first_frames = FirstFrames(WINDOW_TITLE, STEP_SECONDS)
    first_frames.start()
    window = player_steps.first_run(player, install=install_from_keyboard)
    assert_first_frames(first_frames.result())
    sign_in_from_keyboard(player, window)
    run_install(player, window)
    run_verify(player, window)
    run_offline_offer(player, window)
    run_game(player, window)
    run_close_without_a_tray(player, window)
    run_settings(player, window)
    run_delete(player, window)
    window = run_debqa(player, window)
    run_uninstall(player, window)


def assert_first_frames(kinds):
    """From the map of the first window to its first screen, every frame
    shows the page frame's fill: none is black."""
    seen = "".join(kind[0] for kind in kinds)
    assert kinds and kinds[-1] == "screen", "the first window showed no screen, only %r" % seen
    assert "black" not in kinds, "the first window was black before its first screen: %r (b black, f fill, s screen)" % seen


def sign_in_from_keyboard(player, window):
    """Enter on «Войти через Яндекс» keeps the focus on the busy button
    while the browser signs in; the signed-in window has it on «Скачать
    игру»."""
    for box in window.driver.find_elements("css selector", ".privacy-policy-consent-row input"):
        window.script("arguments[0].click()", box)
    player.shot(window, "sign-in")
    window.script("document.querySelector('.yandex-login-button').focus()")
    window.key("Return")
    window.wait(lambda: window.script("return document.querySelector('.yandex-login-button[data-waiting]') !== null"),
                "the sign-in button to wait for the browser", STEP_SECONDS)
    window.driver.execute_async_script(NEXT_FRAMES_SCRIPT)
    assert_focus_on(window, ".yandex-login-button", "while the sign-in waits")
    player.play_browser_sign_in()
    window.wait_text("Скачать игру")
    window.wait_focus_on(".download-button")
    player.shot(window, "signed-in")


def assert_focus_on(window, selector, when):
    focused = window.script("return document.activeElement.outerHTML.slice(0, 120)")
    assert window.script("return document.activeElement.matches(arguments[0])", selector), \
        "%s the focus is on %s, not on %s" % (when, focused, selector)


def assert_amber_ring(window, selector, what):
    """The focus is on `selector` and shows the amber ring."""
    window.wait_focus_on(selector)
    window.wait(lambda: window.script(AMBER_RING_SCRIPT), "%s to show the amber focus ring" % what, STEP_SECONDS)


def download_controls_from_keyboard(player, window, pak):
    """Enter on «Скачать игру» leaves the focus on the pause button once it
    shows; Space pauses and resumes there and Tab reaches the cancel
    button, each with the amber ring of every other control."""
    window.key("Return")
    window.wait_text("Загружаем файлы игры")
    player.shot(window, "downloading")
    assert_amber_ring(window, ".pause-download-button", "the pause button")
    window.key("space")
    window.wait_text(PAUSED)
    assert_amber_ring(window, ".pause-download-button", "the resume button")
    window.key("Tab")
    assert_amber_ring(window, ".cancel-download-button", "the cancel button")
    player.shot(window, "paused-keyboard")
    window.key("shift+Tab")
    window.wait_focus_on(".pause-download-button")
    requested = player.requests_of(pak)
    window.key("space")
    window.wait_gone(PAUSED)
    wait_until(lambda: player.requests_of(pak) > requested, "the download to go on after Space")


def install_from_keyboard(window):
    """The first-run overlay owns the keyboard: Tab and Shift+Tab go round
    its five controls and never reach the title bar's window buttons it
    covers, and Enter in the folder field starts the install."""
    window.wait_focus_on("#first-run-path")
    window.tab_around(FIRST_RUN, 7)
    window.press(Keys.TAB)
    window.wait_focus_on(FIRST_RUN + " .path-input-action")
    window.player.shot(window, "first-run-keyboard")
    window.press(Keys.TAB, shift=True)
    window.wait_focus_on("#first-run-path")
    try:
        window.press(Keys.ENTER)
    except WebDriverException:
        # The launcher handed over to its installed copy under the press.
        pass


def keyboard_stays_in(player, window, modal, first, shot):
    """A modal opened by the pointer has the focus on `first`; Tab and
    Shift+Tab stay inside it, and the shot shows the focus back there."""
    window.wait_focus_on(first)
    player.shot(window, shot)
    window.tab_around(modal, 5)
    window.wait_focus_on(first)
    player.shot(window, shot + "-keyboard")


def keep_download_from_keyboard(player, window):
    """The cancel question owns the keyboard: the focus is on «Продолжить»,
    Tab and Shift+Tab go round its two buttons and never reach the pause
    button behind it, and Enter there keeps the download paused and gives
    the focus back to the cancel button."""
    window.wait_focus_on(KEEP_DOWNLOAD)
    window.tab_around(CANCEL_QUESTION, 4)
    window.wait_focus_on(KEEP_DOWNLOAD)
    player.shot(window, "cancel-confirmation-keyboard")
    window.press(Keys.ENTER)
    window.wait_absent(CANCEL_QUESTION)
    window.wait_focus_on(".cancel-download-button")
    assert PAUSED in window.text(), "«Продолжить» keeps the download paused"


def run_install(player, window):
    # The main pak trickles in so slowly (its 1.5 MiB would take over three
    # minutes) that the pause, the resume and the cancel all come before its
    # end, however long each step takes on a loaded machine.
    pak = player.cdn_path("1.0.0", MAIN_PAK)
    player.set_faults({pak: {"drip_bytes_per_second": 8 * 1024}})
    download_controls_from_keyboard(player, window, pak)
    pause(window)
    assert_tooltip(window, ".pause-download-button", "Продолжить загрузку")
    player.shot(window, "paused")
    requested = player.requests_of(pak)
    window.click(".pause-download-button")
    window.wait_gone(PAUSED)
    wait_until(lambda: player.requests_of(pak) > requested, "the download to go on after the pause")
    player.shot(window, "resumed")
    pause(window)
    window.click(".cancel-download-button")
    window.find(".cancel-download-actions .launcher-update-button")
    player.shot(window, "cancel-confirmation")
    keep_download_from_keyboard(player, window)
    window.click(".cancel-download-button")
    window.click(".cancel-download-actions .launcher-update-button")
    window.wait_text("Скачать игру")
    player.shot(window, "cancelled")
    assert not os.path.exists(os.path.join(game_dir(player), MAIN_PAK)), "a cancelled install leaves no game"
    player.set_faults({})
    window.click(".download-button")
    window.wait_text("Играть", timeout=60)
    window.wait_absent(".hero-status")
    player.shot(window, "installed")
    assert_game_is(player, "1.0.0")


def assert_tooltip(window, selector, text):
    """The tooltip over the button under the pointer, which has not moved
    since the press, names what the button does now."""
    window.wait(lambda: window.script(
        "const shown = getComputedStyle(document.querySelector(arguments[0]), '::after');"
        "return shown.visibility === 'visible' && shown.content === JSON.stringify(arguments[1]);",
        selector, text), "the tooltip %r over %s" % (text, selector), PAINT_SECONDS)


def pause(window):
    window.click(".pause-download-button")
    window.wait_text(PAUSED)


def run_verify(player, window):
    damaged = os.path.join(game_dir(player), MAIN_PAK)
    with open(damaged, "r+b") as out:
        out.write(b"damaged")
    player_steps.open_settings_tab(window, "Игра")
    window.click_button("Проверить")
    # The dialog steps aside for the progress and comes back with the result.
    window.wait_element_text(".settings-dialog", "Проверка завершена: файлы игры в порядке", timeout=60)
    assert_result_in_view(window)
    player.shot(window, "verified")
    assert_game_is(player, "1.0.0")
    player_steps.close_settings(window)


def assert_result_in_view(window):
    """The result of «Проверить» or «Удалить», below the maintenance card,
    is in view without a scroll."""
    window.wait(lambda: window.script(IN_TAB_VIEW_SCRIPT, ".settings-game-section > .settings-message"),
                "the result to be in view", STEP_SECONDS)


def run_offline_offer(player, window):
    """With the game's manifest answering 503, «Играть» pressed with Enter
    offers the installed game without the checks; «Отмена» leaves the
    launcher ready, with the focus back on «Играть», which the checks had
    disabled, so that the next Enter asks again."""
    manifest = urllib.parse.urlparse(player.demo["manifestUrl"]).path
    player.set_faults({manifest: {"status_sequence": [503] * 20}})
    window.script("document.querySelector('.download-button').focus()")
    window.key("Return")
    window.wait_text("Запустить установленную игру?")
    keyboard_stays_in(player, window, ".offline-launch-backdrop", ".offline-launch-modal .settings-choose-folder-button",
                      "offline-launch")
    window.script("document.querySelector(arguments[0]).focus()", OFFLINE_MODAL + " .action-row .secondary-button")
    window.key("Return")
    window.wait_absent(OFFLINE_MODAL)
    window.wait_focus_on(".download-button")
    window.wait_text("Играть")
    player.shot(window, "offline-launch-cancelled-keyboard")
    player.set_faults({manifest: {"status_sequence": [503] * 20}})
    window.key("Return")
    window.wait_text("Запустить установленную игру?")
    window.click(OFFLINE_MODAL + " .action-row .secondary-button")
    window.wait_absent(OFFLINE_MODAL)
    window.wait_text("Играть")
    assert window.visible_on_screen(), "no game was started"
    player.set_faults({})


def run_game(player, window):
    window.click(".download-button")
    window.wait_text("Игра запущена")
    # No tray host draws the launcher's icon on this desktop: the window
    # steps aside into the task list.
    wait_until(lambda: not window.visible_on_screen() and window.state_on_desktop() == "Iconic",
               "the window to step aside for the game, minimised")
    wait_until(window.visible_on_screen, "the window to come back when the game ends")
    window.wait_text("Играть")
    player.shot(window, "game-ended")


def run_close_without_a_tray(player, window):
    """The title bar's «Закрыть» with the close action at its default, on a
    desktop where no tray host runs: the window is minimised, not hidden
    where no icon could bring it back, and the launcher goes on; a second
    start brings it back."""
    window.click_on_screen(".window-control[aria-label='Закрыть']")
    minimised_until_a_second_start(player, window, "the title bar's «Закрыть»")
    window.wait_text("Играть")
    player.shot(window, "back-after-close-without-a-tray")


def minimised_until_a_second_start(player, window, what):
    """After `what`, the window is minimised, in the task list, with the
    launcher running; a second start shows it again."""
    wait_until(lambda: window.state_on_desktop() == "Iconic", "%s to minimise the window" % what)
    assert not window.visible_on_screen(), "the minimised window is still on the screen"
    assert process_alive(window.pid), "the launcher ended on %s" % what
    player.start_plain(player.installed_launcher, [])
    wait_until(lambda: window.visible_on_screen() and window.state_on_desktop() == "Normal",
               "a second start to bring the window back")


# The ways out of the settings by the keyboard and the pointer themselves;
# each gives the focus back to the button that opened them. (The close
# button, which the page's tests press too, closes them in run_settings.)
SETTINGS_WAYS_OUT = (
    ("Escape", lambda window: window.key("Escape")),
    # Beside the dialog, on the backdrop over the hero's copy.
    ("a press on the backdrop", lambda window: window.click_at(120, 450)),
)


def settings_ways_out(player, window):
    for way, leave in SETTINGS_WAYS_OUT:
        window.script("document.querySelector(arguments[0]).focus()", SETTINGS_BUTTON)
        window.key("Return")
        window.find(SETTINGS)
        leave(window)
        window.wait_absent(SETTINGS)
        window.wait(lambda: window.script("return document.activeElement.matches(arguments[0])", SETTINGS_BUTTON),
                    "the focus back on the settings button after %s" % way, STEP_SECONDS)


def run_settings(player, window):
    settings_ways_out(player, window)
    player_steps.open_settings_tab(window, "Общие")
    assert os.path.exists(player.autostart_entry), "first-run setup turned autostart on"
    window.click_label("Запускать лаунчер вместе с Windows")
    wait_until(lambda: not os.path.exists(player.autostart_entry), "the autostart entry to go")
    window.wait_text("Изменение сохранено")
    player.shot(window, "settings-autostart-off")
    general_from_keyboard(player, window)
    window.click_button("Загрузка")
    window.type_into(".settings-speed-input", "2048")
    window.click_label("Ограничение скорости")
    wait_until(lambda: player.state().get("downloadSpeedLimitKbps") == 2048, "the speed limit to be kept")
    player.shot(window, "settings-speed-limit")
    download_from_keyboard(player, window)
    player_steps.close_settings(window)


def focus_label(window, text):
    """Puts the focus on the control of the label that reads `text`, as Tab
    presses would bring it there."""
    window.script("arguments[0].focus()", window.script(LABEL_INPUT, text))


def saved_with_focus_on(window, label, what):
    """Waits until the saves of the settings have ended; the focus must then
    be on the control of `label` (or on `label` itself, a selector), still
    inside the dialog."""
    window.wait(lambda: not any((window.page_state() or {"generalSaving": True}).get(name)
                                for name in ("generalSaving", "downloadSaving")),
                "the save of %s to end" % what, STEP_SECONDS)
    focused = window.script("const active = document.activeElement;"
                            "return active === null ? '' : active.outerHTML.slice(0, 120);")
    control = window.script(LABEL_INPUT, label) if not label.startswith(".") else \
        window.script("return document.querySelector(arguments[0])", label)
    assert window.script("return document.activeElement === arguments[0]", control), \
        "after %s the focus is on %s, not on %r" % (what, focused, label)
    assert window.script(FOCUS_RING_SCRIPT, control), "after %s the focused %r shows no focus ring" % (what, label)


def general_from_keyboard(player, window):
    """Space on the autostart switch six times, a save that fails between
    them, and the arrow keys in «Закрытие лаунчера», pressed on the keyboard
    itself: each save, done or failed, leaves the focus on the control the
    player used, so the next press goes on where the last one was."""
    focus_label(window, AUTOSTART)
    for press in range(1, 7):
        wanted = press % 2 == 1
        window.key("space")
        wait_until(lambda: os.path.exists(player.autostart_entry) == wanted,
                   "Space #%d to turn autostart %s" % (press, "on" if wanted else "off"))
        saved_with_focus_on(window, AUTOSTART, "Space #%d on the autostart switch" % press)
    # The autostart folder is a file now: turning autostart on fails.
    folder = os.path.dirname(player.autostart_entry)
    os.rename(folder, folder + ".aside")
    with open(folder, "w") as out:
        out.write("in the way\n")
    window.key("space")
    window.wait(lambda: (window.page_state() or {}).get("generalMessage") not in (None, "", "Изменение сохранено")
                and not window.page_state()["generalSaving"], "the failed save's text", STEP_SECONDS)
    saved_with_focus_on(window, AUTOSTART, "a failed save of the autostart switch")
    player.shot(window, "settings-autostart-failed-keyboard")
    os.remove(folder)
    os.rename(folder + ".aside", folder)
    for press, wanted in ((1, True), (2, False)):
        window.key("space")
        window.wait(lambda: ((window.page_state() or {}).get("launcherSettings") or {}).get("launchAtStartup") == wanted
                    and os.path.exists(player.autostart_entry) == wanted,
                    "Space #%d after the failed save to turn autostart %s" % (press, "on" if wanted else "off"),
                    STEP_SECONDS)
        saved_with_focus_on(window, AUTOSTART, "Space #%d after the failed save" % press)
    assert not os.path.exists(player.autostart_entry), "autostart ends off"

    focus_label(window, MINIMIZE)
    for key, label, action in (("Down", EXIT, "exit"), ("Up", MINIMIZE, "minimize-to-tray")):
        window.key(key)
        wait_until(lambda: player.state().get("closeAction") == action, "%s to choose %r" % (key, label))
        saved_with_focus_on(window, label, "%s in «Закрытие лаунчера»" % key)
    player.shot(window, "settings-general-keyboard")


def download_from_keyboard(player, window):
    """In «Загрузка», from the keyboard itself: the arrow keys between «Без
    ограничений» and «Ограничение скорости», then a new limit typed into the
    field and Enter; the focus stays where the player pressed through every
    save."""
    focus_label(window, LIMITED)
    window.key("Up")
    wait_until(lambda: player.state().get("downloadSpeedLimitKbps") is None, "Up to choose no limit")
    saved_with_focus_on(window, NO_LIMIT, "Up in «Загрузка»")
    window.key("Down")
    wait_until(lambda: player.state().get("downloadSpeedLimitKbps") == 2048, "Down to bring the limit back")
    saved_with_focus_on(window, LIMITED, "Down in «Загрузка»")
    window.key("Tab")
    window.wait_focus_on(SPEED_FIELD)
    window.key("ctrl+a")
    window.type_keys("4096")
    window.key("Return")
    wait_until(lambda: player.state().get("downloadSpeedLimitKbps") == 4096, "Enter in the field to keep 4096")
    saved_with_focus_on(window, SPEED_FIELD, "Enter in the speed field")
    player.shot(window, "settings-download-keyboard")


def run_delete(player, window):
    player_steps.open_settings_tab(window, "Игра")
    window.click(".settings-danger-button")
    keyboard_stays_in(player, window, ".game-delete-confirmation", ".game-delete-actions .secondary-button",
                      "delete-confirmation")
    window.click(".game-delete-confirm-button")
    window.wait_element_text(".settings-dialog .settings-message", "Игра удалена. Лаунчер и его настройки сохранены")
    assert_result_in_view(window)
    player.shot(window, "deleted")
    player_steps.close_settings(window)
    assert not os.path.exists(os.path.join(game_dir(player), MAIN_PAK))


def run_debqa(player, window):
    """A tester's start with "debqa": true in state.json: the DEBQA tab's
    environment list and the game-source dialog's choices, which the page
    draws itself. The web view would draw the desktop theme's light combo
    box under the page's white text, and an unticked choice as a dark dot on
    the dark card. Answers the new window."""
    window.close()
    player_steps.write_state(os.path.join(player.install_dir, "launcher"), {"debqa": True})
    window = player.open_window()
    window.wait_text("Скачать игру")
    player_steps.open_settings_tab(window, "DEBQA")
    window.wait_text("Окружение авторизации")
    player.shot(window, "settings-debqa")
    assert_list_legible(window)
    escape_under_the_source_dialog(player, window)
    # In the debug-QA mode the main button asks where the game comes from.
    window.click(".download-button")
    window.find(".game-source-card")
    keyboard_stays_in(player, window, ".game-source-dialog", ".game-source-card input:checked", "debqa-game-source")
    assert_choices_seen(window)
    window.click_button("Отмена")
    window.wait_absent(".game-source-card")
    return window


def escape_under_the_source_dialog(player, window):
    """Escape with the game-source dialog open over the settings closes
    neither; once the dialog is gone, Escape closes the settings."""
    window.click(".settings-debqa-source button")
    window.wait_focus_on(SOURCE_CARD + " input:checked")
    window.key("Escape", "Tab")
    # The Tab after it has moved the focus: the Escape has been handled.
    window.wait(lambda: window.script("return !document.activeElement.matches(arguments[0])",
                                      SOURCE_CARD + " input:checked"), "the Tab after Escape", STEP_SECONDS)
    assert window.script("return document.querySelector(arguments[0]) !== null", SOURCE_CARD), \
        "Escape closed the game-source dialog"
    assert window.script("return document.querySelector(arguments[0]) !== null", SETTINGS), \
        "Escape closed the settings under the game-source dialog"
    player.shot(window, "debqa-source-escape")
    window.click_button("Отмена")
    window.wait_absent(SOURCE_CARD)
    window.key("Escape")
    window.wait_absent(SETTINGS)


def shown_until(window, look, good, what):
    """Reads what the window shows with `look` until `good` holds for it;
    fails with what it showed last."""
    seen = []
    def holds():
        seen[:] = [look()]
        return good(*seen[0])
    try:
        wait_until(holds, what, PAINT_SECONDS)
    except Timeout:
        raise AssertionError("%s; the window shows %s" % (what, ", ".join(hex_colour(colour) for colour in seen[0]))) from None


def assert_list_legible(window):
    """The list shows the fill the page gives it, and its text reads on it."""
    def look():
        rows = window.element_pixels(ENVIRONMENT_LIST)
        width = len(rows[0])
        # Beside the short label, clear of the arrow at the right end.
        fill = rows[len(rows) // 2][width * 2 // 3]
        text = max((pixel for row in rows[8:-8] for pixel in row[8:width // 3]), key=sum)
        return fill, text
    expected = painted(window.fills_under(ENVIRONMENT_LIST))
    shown_until(window, look, lambda fill, text: close_to(fill, expected) and contrast(text, fill) >= 4.5,
                "the environment list on its fill %s with legible text" % hex_colour(expected))


def assert_choices_seen(window):
    """An unticked choice shows its ring on the card; a ticked one its dot in the gold line."""
    def unticked():
        rows = window.element_pixels(UNTICKED_CHOICE)
        # The corner lies outside the round mark.
        return rows[0][0], max((pixel for row in rows for pixel in row), key=sum)
    card = painted(window.fills_under(UNTICKED_CHOICE))
    shown_until(window, unticked, lambda corner, ring: close_to(corner, card) and contrast(ring, corner) >= 3,
                "an unticked choice's ring to show on the card %s" % hex_colour(card))
    def ticked():
        rows = window.element_pixels(TICKED_CHOICE)
        return (rows[len(rows) // 2][len(rows[0]) // 2],)
    shown_until(window, ticked, lambda dot: close_to(dot, GOLD_LINE), "the ticked choice's dot in %s" % hex_colour(GOLD_LINE))


def run_uninstall(player, window):
    # The desktop's uninstall action starts the installed launcher so; the
    # running one hears of it and asks the player.
    player.start_plain(player.installed_launcher, ["--uninstall"])
    window.wait_text("УДАЛЕНИЕ ИГРЫ")
    keyboard_stays_in(player, window, ".first-run:has(.uninstall-confirm-card)",
                      ".uninstall-confirm-actions .secondary-button:not(.launcher-update-button)", "uninstall-confirmation")
    # «Отмена» closes the window as the title bar does: minimised here, and
    # a second start shows the same question, still asking.
    window.click_on_screen(".uninstall-confirm-actions .secondary-button:not(.launcher-update-button)")
    minimised_until_a_second_start(player, window, "the uninstall overlay's «Отмена»")
    window.wait_text("УДАЛЕНИЕ ИГРЫ")
    player.shot(window, "uninstall-still-asking")
    window.click_button("Удалить")
    window.wait_ended()
    wait_until(lambda: not os.path.exists(player.install_dir), "the uninstaller to remove the folder")
    assert not os.path.exists(player.desktop_shortcut), "the desktop shortcut is gone"
    # The entry goes right after the folder, by the same removal program.
    wait_until(lambda: "Uninstall\\\\TervakLauncher" not in player.registry_text(),
               "the installed-programs entry to go")


if __name__ == "__main__":
    player_steps.run_as_test("scenario", road)
