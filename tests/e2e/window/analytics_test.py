#!/usr/bin/env python3
"""Web analytics in the real launcher window, against the demo servers: the
page's tag is the demo CDN's stand-in (tools/demo/metrika_tag.js), which
reports every call it receives, so the test sees goals arrive.

One player, three starts under the driver:
1. the downloaded copy with goals queued by earlier starts: the tag gets
   "init" and then those goals in order, and the state keeps none; first-run
   setup hands over to the installed copy, whose page reports
   «LauncherInstallFinished»;
2. the installed copy before its setup, with the tag's host not answering:
   the load fails once its bound has passed, the goals stay in the state, and
   first-run setup ends all the same;
3. the installed copy again, the host answering: the goals left by 2 arrive
   in order, and first-run setup from the installed copy, whose page lives on,
   reports «LauncherInstallFinished» and loads the settings.

    analytics_test.py --launcher BINARY --screenshots FOLDER
"""

import json
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from launcher_window import ROOT, STEP_SECONDS, end_process, wait_until  # noqa: E402
import player_steps  # noqa: E402

LOAD_FAILURE_TEXT = "Не удалось загрузить Яндекс.Метрику"
INSTALLER_OPENED = "LauncherInstallerOpened"
INSTALL_FINISHED = "LauncherInstallFinished"
# Goals an earlier start queued and could not report; the page passes any name.
EARLIER_GOALS = ["GameFirstRun", "UpdateInstallFinished"]
INIT_OPTIONS = {"webvisor": False, "clickmap": False, "accurateTrackBounce": False, "trackLinks": False}
# Far above the page's bound on the tag's load (analyticsLoadBoundMs, 10 s).
BOUND_WAIT_SECONDS = 40
# Runs of the tag in start 1: the downloaded copy's and the installed copy's.
FIRST_START_LOADS = 2


def page_counter():
    with open(os.path.join(ROOT, "ui", "page-settings.json"), encoding="utf-8") as source:
        return json.load(source)["analyticsCounter"]


def road(player, launcher, _):
    counter = page_counter()
    downloaded_copy_hands_over(player, counter)
    left = installed_copy_with_the_host_silent(player)
    installed_copy_reports_what_was_left(player, counter, left)


def expected_calls(counter, goals):
    return [[counter, "init", INIT_OPTIONS]] + [[counter, "reachGoal", goal] for goal in goals]


def calls_by_load(player):
    """The stand-in's calls, one list per run of the tag, in order."""
    loads = {}
    for entry in player.analytics_calls():
        loads.setdefault(entry["load"], []).append(entry["call"])
    return list(loads.values())


def wait_for_load(player, known, count, what):
    """Waits until a run of the tag after the `known` ones has reported
    `count` calls; answers that run's calls. The run may be that of a
    launcher just started, on a loaded machine."""
    def arrived():
        loads = calls_by_load(player)
        return loads[known] if len(loads) > known and len(loads[known]) >= count else None
    return wait_until(arrived, what, 60)


def pending_goals(data_dir):
    return player_steps.state_at(data_dir).get("pendingAnalyticsGoals", [])


def installed_data(player):
    return os.path.join(player.install_dir, "launcher")


def run_first_run_setup(window, player):
    """First-run setup from the installed copy: no hand-over, the page lives on."""
    player_steps.fill_first_run(player, window)
    window.click(".first-run-submit")


def setup_settled(window):
    state = window.page_state()
    return state if state and state["launcherState"]["setupCompleted"] and not state["firstRunBusy"] else None


def downloaded_copy_hands_over(player, counter):
    downloaded_data = os.path.join(player.download_dir, "launcher")
    player_steps.write_state(downloaded_data, {"pendingAnalyticsGoals": EARLIER_GOALS})
    window = player.open_window(player.first_launcher)
    # The start queued one more: first-run setup is not completed.
    calls = wait_for_load(player, 0, 1 + len(EARLIER_GOALS) + 1, "the first start's goals to reach the tag")
    assert calls == expected_calls(counter, EARLIER_GOALS + [INSTALLER_OPENED]), calls
    wait_until(lambda: pending_goals(downloaded_data) == [], "the reported goals to leave the state")
    # The installed copy, started on its own, reports the goal its setup queued.
    successor = player_steps.hand_over_first_run(player, window, "downloaded-first-run")
    calls = wait_for_load(player, 1, 2, "the installed copy to report the finished install")
    assert calls == expected_calls(counter, [INSTALL_FINISHED]), calls
    wait_until(lambda: pending_goals(installed_data(player)) == [], "the reported goal to leave the state")
    for pid in successor:
        end_process(pid)


def installed_copy_with_the_host_silent(player):
    # The installed copy before its own setup, as a player who copied it
    # there by hand would start it.
    player_steps.write_state(installed_data(player), {"setupCompleted": False, "pendingAnalyticsGoals": EARLIER_GOALS})
    tag = player.demo["analytics"]["tagPath"]
    player.set_faults({tag: {"stall_before_headers": True, "stall_seconds": 120}})
    asked = player.requests_of(tag)
    window = player.open_window()
    wait_until(lambda: player.requests_of(tag) > asked, "the page to ask for the tag")
    # Setup waits for the same load, which the bound ends.
    run_first_run_setup(window, player)
    state = window.wait(lambda: setup_settled(window), "first-run setup to end without the tag", BOUND_WAIT_SECONDS)
    assert state["firstRunError"] == LOAD_FAILURE_TEXT, state["firstRunError"]
    window.wait_text("Войдите, чтобы скачать игру")
    player.shot(window, "setup-ended-without-analytics")
    left = EARLIER_GOALS + [INSTALLER_OPENED, INSTALL_FINISHED]
    assert pending_goals(installed_data(player)) == left, pending_goals(installed_data(player))
    assert len(calls_by_load(player)) == FIRST_START_LOADS, "a goal reached the tag that never loaded"
    window.close()
    player.set_faults({})
    return left


def assert_tag_kept_out_of_the_page(window):
    """The tag ran in the sandboxed frame of its own, which has no bridge;
    the page itself holds no script from the tag's host."""
    frame = window.driver.find_element("css selector", "iframe.analytics-frame")
    assert frame.get_attribute("sandbox") == "allow-scripts"
    assert frame.get_attribute("src").startswith("tervak-app://localhost/analytics.html?"), frame.get_attribute("src")
    assert window.script("return document.querySelectorAll('script[src*=\"metrika\"]').length") == 0
    window.driver.switch_to.frame(frame)
    try:
        seen = window.script("return [window.origin, typeof window.webkit, typeof window.ym, "
                             "document.querySelectorAll('script[src*=\"metrika\"]').length]")
    finally:
        window.driver.switch_to.default_content()
    assert seen == ["null", "undefined", "function", 1], seen


def installed_copy_reports_what_was_left(player, counter, left):
    player_steps.write_state(installed_data(player), {"setupCompleted": False})
    window = player.open_window()
    calls = wait_for_load(player, FIRST_START_LOADS, 1 + len(left) + 1,
                          "the goals left by the silent host to reach the tag")
    assert calls == expected_calls(counter, left + [INSTALLER_OPENED]), calls
    wait_until(lambda: pending_goals(installed_data(player)) == [], "the reported goals to leave the state")
    assert_tag_kept_out_of_the_page(window)
    run_first_run_setup(window, player)
    # The page lives on: it reports the goal itself, then loads the settings.
    state = window.wait(lambda: setup_settled(window), "first-run setup to end", STEP_SECONDS)
    calls = wait_for_load(player, FIRST_START_LOADS, 1 + len(left) + 2, "the finished install to reach the tag")
    assert calls[-1] == [counter, "reachGoal", INSTALL_FINISHED], calls
    assert state["firstRunError"] == "", state["firstRunError"]
    assert state["launcherSettings"]["installDir"] == player.install_dir, state["launcherSettings"]
    # The field the player typed into holds the folder the settings name now.
    assert state["firstRunPath"] == player.install_dir, state["firstRunPath"]
    assert pending_goals(installed_data(player)) == []
    window.wait_text("Войдите, чтобы скачать игру")
    player.shot(window, "setup-reported")


if __name__ == "__main__":
    player_steps.run_as_test("analytics", road)
