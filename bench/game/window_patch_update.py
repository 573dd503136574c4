"""What the progress panel of the real window shows through the demo game's
update by its delta patch: the player installs the first version, the demo
publishes the second, the player presses «Обновить игру» and waits for
«Играть». The page notes every change of the panel's stage line and main
line (the words before the figures) as it happens, with its time, and every
delivery of the shell's events. Printed: each line the panel showed, when
it came and how long it stood, the deliveries, and whether every step of
the patch route showed its line: «Подготавливаем обновление игры», the
package's download («Скачиваем пакет обновления», or its check when the
download took less than a delivery), «Распаковываем пакет обновления»,
«Применяем обновление», «Проверяем файлы игры», «Завершаем обновление».

Run by hand, never in CI:

    scripts/build-ui && scripts/build release
    tests/support/with-display /usr/bin/python3 bench/game/window_patch_update.py \\
        [--build build/release] [--paced] [--screenshots DIR] [--shots-while-updating]

--paced slows the demo's downloads as scripts/run does. Screenshots are
taken before the press and once the update ended; --shots-while-updating
takes them while it runs too, as often as they can be taken. Each holds the
page for a tenth of a second or more: the steps of a few milliseconds that
end meanwhile come to the page in one delivery, so a run with them may miss
a line that a run without them shows.
"""

import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "window"))

import player_steps  # noqa: E402
from launcher_window import Player  # noqa: E402

# Notes the panel's lines in window.__panelLines from the moment it is run:
# [ms since then, stage, main line's words] at every change, "" while no
# panel shows.
WATCH_SCRIPT = """
const started = performance.now();
const lines = window.__panelLines = [];
const read = () => {
    const panel = document.querySelector(".hero-status");
    if (panel === null)
        return ["", ""];
    const label = panel.querySelector(".hero-progress-label");
    return [panel.querySelector(".hero-progress-stage").innerText.trim(),
            label.firstChild === null ? "" : label.firstChild.textContent.split(":")[0].trim()];
};
const note = () => {
    const [stage, line] = read();
    const last = lines[lines.length - 1];
    if (last === undefined || last[1] !== stage || last[2] !== line)
        lines.push([Math.round(performance.now() - started), stage, line]);
};
new MutationObserver(note).observe(document.body, {childList: true, subtree: true, characterData: true});
note();
// Each delivery of the shell (one script, so one task): [ms, activity of
// each progress event in it].
const deliveries = window.__deliveries = [];
const emit = window.__TERVAK__.emit;
let batch = null;
window.__TERVAK__.emit = function (name, payload) {
    if (batch === null) {
        batch = [Math.round(performance.now() - started)];
        deliveries.push(batch);
        queueMicrotask(() => { batch = null; });
    }
    if (name === "launcher://progress")
        batch.push(payload.activity || payload.phase);
    return emit.apply(this, arguments);
};
// The page's frames: [ms, ms since the frame before] where no frame came
// for 50 ms or more.
const stalls = window.__stalls = [];
let frameAt = performance.now();
const frame = (at) => {
    if (at - frameAt >= 50)
        stalls.push([Math.round(frameAt - started), Math.round(at - frameAt)]);
    frameAt = at;
    requestAnimationFrame(frame);
};
requestAnimationFrame(frame);
"""
DONE = 'document.body.innerText.includes("Играть") && document.querySelector(".hero-status") === null'
# The patch route's steps in order, each with the lines that show it.
ROUTE = (("Подготавливаем обновление игры",), ("Скачиваем пакет обновления", "Проверяем пакет обновления"),
         ("Распаковываем пакет обновления",), ("Применяем обновление",), ("Проверяем файлы игры",),
         ("Завершаем обновление",))


class PacedPlayer(Player):
    """A player of the paced demo, as scripts/run starts it."""

    def demo_tool(self, arguments):
        super().demo_tool(arguments + ["--paced"] if arguments[:1] == ["start"] else arguments)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--paced", action="store_true")
    parser.add_argument("--screenshots", default=None)
    parser.add_argument("--shots-while-updating", action="store_true")
    arguments = parser.parse_args()
    launcher = os.path.join(os.path.abspath(arguments.build), "programs", "tervak-launcher", "tervak-launcher")
    shots = arguments.screenshots or tempfile.mkdtemp(prefix="tervak-patch-shots-")
    player = (PacedPlayer if arguments.paced else Player)(launcher, shots, "patch-update")
    try:
        player.start()
        window = player_steps.first_run(player)
        player_steps.sign_in(player, window)
        window.click(".download-button")
        window.wait_text("Играть", timeout=300)
        window.wait_absent(".hero-status")
        player.publish_version(2)
        # The page learns of the new version at its next check: a start does one.
        window.driver.refresh()
        window.wait_text("Обновить игру", timeout=60)
        player.shot(window, "before-update")
        window.script(WATCH_SCRIPT)
        pressed = time.monotonic()
        window.click(".download-button")
        while not window.script("return " + DONE):
            if arguments.shots_while_updating:
                player.shot(window, "update-%.1f" % (time.monotonic() - pressed))
            else:
                time.sleep(0.05)
            if time.monotonic() - pressed > 300:
                raise AssertionError("the update did not end in 300 s")
        seconds = time.monotonic() - pressed
        player.shot(window, "updated")
        player_steps.assert_game_is(player, "1.1.0")
        lines = window.script("return window.__panelLines")
        deliveries = window.script("return window.__deliveries")
        stalls = window.script("return window.__stalls")
    finally:
        player.close()
    print("update: %.2f s in the window; what the panel showed (screenshots in %s):" % (seconds, shots))
    for (at, stage, line), after in zip(lines, lines[1:] + [[round(seconds * 1000), "", ""]]):
        if stage or line:
            print("  %6d ms  %5d ms  %s / %s" % (at, after[0] - at, stage, line))
    print("the shell's deliveries: ms, then the activity of each progress event in it:")
    for at, *activities in deliveries:
        print("  %6d ms  %s" % (at, " ".join(activities) or "-"))
    print("the page drew no frame for 50 ms or more: %s" % (
        ", ".join("%d ms from %d ms" % (length, at) for at, length in stalls) or "never"))
    shown = {line for _, _, line in lines}
    missing = [" or ".join(step) for step in ROUTE if not shown.intersection(step)]
    print("every step of the patch route showed its line: %s" % ("yes" if not missing else "MISSED " + ", ".join(missing)))

if __name__ == "__main__":
    main()
