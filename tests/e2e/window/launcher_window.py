"""The real launcher, as a player meets it, driven from outside.

A `Player` owns one private desktop user (HOME, the XDG folders, a runtime
folder for the single-instance socket) with a stand-in browser that only
writes down the addresses it is asked to open, and the demo servers (the
CDN with the demo game, the OAuth stand-in). A `LauncherWindow` is one start
of the launcher binary under WebKitWebDriver: the test reads the page's text,
presses its buttons and keeps a screenshot of each step.

Every wait is on a condition (the page's text, a file, a process) with a
time-out; nothing sleeps for a guessed time.
"""

import ctypes
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request
import ssl

from selenium import webdriver
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.remote.remote_connection import RemoteConnection
from selenium.webdriver.webkitgtk.options import Options

from screen_colours import picture_region

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
DEMO = os.path.join(ROOT, "tools", "demo", "demo_servers.py")
sys.path.insert(0, os.path.dirname(DEMO))

import demo_servers  # noqa: E402

# The launcher's own name for itself in the automation session.
PR_SET_CHILD_SUBREAPER = 36
APPLICATION_NAME = "ru.tervak.launcher"
WINDOW_TITLE = "Орвилия"
INSTALLED_LAUNCHER = "Tervak.exe"
# How long a step may take the launcher and its page: sanitized, on two busy
# cores, a reaction that takes a blink alone can take tens of seconds. A
# passing test waits only as long as the step takes.
STEP_SECONDS = 60.0


SETTLED_SCRIPT = """
return document.getAnimations().every(animation =>
    animation.playState !== "running"
    || (animation instanceof CSSTransition && animation.effect.target.closest(".hero-status") !== null)
    || animation.effect.getComputedTiming().iterations === Infinity);
"""


NEXT_FRAMES_SCRIPT = """
const done = arguments[arguments.length - 1];
requestAnimationFrame(() => requestAnimationFrame(() => done(true)));
"""
# A busy input (its tab's save runs) keeps the focus but takes no press.
ENABLED_INPUT_SCRIPT = """
const input = arguments[0].querySelector("input");
return input !== null && !input.disabled && input.getAttribute("aria-disabled") !== "true";
"""
# The page's state, read as the framework's developer tools would: the view
# tree hangs from the root element (Preact keeps it in `__k`), and the App
# component holds the page context with its store.
PAGE_STATE_SCRIPT = """
const seen = new Set();
const walk = (node) => {
    if (!node || typeof node !== "object" || seen.has(node))
        return null;
    seen.add(node);
    const store = node.props && node.props.context && node.props.context.store;
    if (store && typeof store.getState === "function")
        return store.getState();
    for (const child of [].concat(node.__k || [])) {
        const found = walk(child);
        if (found)
            return found;
    }
    return null;
};
return walk(document.getElementById("root").__k);
"""
# The background colours under an element, the page's root first and the
# element's own last: what its fill is painted over, and the fill.
FILLS_UNDER_SCRIPT = """
const fills = [];
for (let at = document.querySelector(arguments[0]); at; at = at.parentElement)
    fills.unshift(getComputedStyle(at).backgroundColor);
return fills.filter(fill => fill !== "rgba(0, 0, 0, 0)");
"""
CHECKED_LABEL_SCRIPT = """
const labels = Array.from(document.querySelectorAll("label")).filter(label =>
    label.innerText.includes(arguments[0]) && label.querySelectorAll("label").length === 0);
return labels.length > 0 && labels.every(label => label.querySelector("input:checked") !== null);
"""
# Where the keyboard's focus is: whether inside the first element of
# `arguments[0]` (and not on the page's body), and the focused element's start.
FOCUS_SCRIPT = """
const active = document.activeElement;
const modal = document.querySelector(arguments[0]);
return {inside: modal !== null && active !== null && active !== document.body && modal.contains(active),
        focused: active === null ? "" : active.outerHTML.slice(0, 120)};
"""


class Timeout(AssertionError):
    pass


def wait_until(condition, what, timeout=STEP_SECONDS, interval=0.2):
    """Polls `condition` until it answers something true and returns that."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def process_alive(pid):
    try:
        with open("/proc/%d/stat" % pid) as source:
            return source.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False


def children_of(pid):
    found = []
    try:
        for task in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, task)) as source:
                found += [int(child) for child in source.read().split()]
    except OSError:
        pass
    return found


def processes_running(executable):
    """Process ids whose program file is `executable` (however it was started)."""
    wanted = os.path.realpath(executable)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/exe" % entry) == wanted and process_alive(int(entry)):
                found.append(int(entry))
        except OSError:
            continue
    return found


def end_process(pid, how=signal.SIGTERM, timeout=10.0):
    try:
        os.kill(pid, how)
    except ProcessLookupError:
        return
    try:
        wait_until(lambda: not process_alive(pid), "process %d to end" % pid, timeout)
    except Timeout:
        os.kill(pid, signal.SIGKILL)


def collect_orphans():
    """Ends and reaps every process that came to this one as its subreaper."""
    for child in children_of(os.getpid()):
        end_process(child)
    while True:
        try:
            pid, _ = os.waitpid(-1, os.WNOHANG)
        except ChildProcessError:
            return
        if pid == 0:
            return


def tree_digest(folder):
    """Relative path -> bytes of every regular file below `folder`."""
    tree = {}
    for base, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(base, name)
            with open(path, "rb") as source:
                tree[os.path.relpath(path, folder)] = source.read()
    return tree


# No call to the driver may hang the test past its own time-outs.
RemoteConnection.set_timeout(60)


def words_in(path):
    """The words of a file the test's stand-ins write, none while it is missing."""
    try:
        with open(path) as source:
            return source.read().split()
    except FileNotFoundError:
        return []


def run_with_deadline(seconds, body):
    """Runs `body`, ended by a Timeout after `seconds`: the test then still
    stops what it started (the servers live in sessions of their own and
    would outlive a test that the test runner kills)."""
    def expired(*_):
        raise Timeout("the test ran past its %d s" % seconds)
    signal.signal(signal.SIGALRM, expired)
    signal.alarm(seconds)
    try:
        body()
    finally:
        signal.alarm(0)


class Player:
    """One desktop user with the demo servers, in one temporary folder."""

    # Whether its windows are started so that a driver can attach to them
    # again, as one must after the window's web process has ended.
    reattachable_windows = False

    def __init__(self, launcher_binary, screenshots, name, session_bus=False):
        # What the launcher leaves behind when it is killed (its web
        # processes, the game) comes to this process, which collects it at
        # the end, so none of it outlives the test and its time is counted.
        ctypes.CDLL(None).prctl(PR_SET_CHILD_SUBREAPER, 1)
        self.started = time.monotonic()
        self.root = tempfile.mkdtemp(prefix="tervak-e2e-%s-" % name)
        self.screenshots = os.path.join(screenshots, name)
        shutil.rmtree(self.screenshots, ignore_errors=True)
        os.makedirs(self.screenshots)
        self.step = 0
        self.launcher_binary = launcher_binary
        self.demo_dir = os.path.join(self.root, "demo")
        self.opened_urls = os.path.join(self.root, "browser-opened.txt")
        self.browser_painting_switch = os.path.join(self.root, "browser-painting-switch.txt")
        # Where the player first starts the launcher: a download folder.
        self.download_dir = os.path.join(self.root, "downloads")
        self.first_launcher = os.path.join(self.download_dir, os.path.basename(launcher_binary))
        self.install_parent = os.path.join(self.root, "games")
        self.install_dir = os.path.join(self.install_parent, "Tervak")
        self.windows = []
        self.session_bus = session_bus
        self.bus = None

    def start(self):
        """Starts the demo servers and lays out the desktop; `close` undoes
        it from whatever point this reached."""
        self.demo_tool(["start"])
        with open(os.path.join(self.demo_dir, "demo.json"), encoding="utf-8") as source:
            self.demo = json.load(source)
        self.env = self.desktop_environment()
        if self.session_bus:
            self.start_session_bus()
        self.install_browser()
        self.demo_tool(["prepare-launcher", "--launcher", self.launcher_binary, "--into", self.download_dir])

    # --- the demo servers ---

    def demo_tool(self, arguments):
        subprocess.run([sys.executable, DEMO, *arguments, "--dir", self.demo_dir], check=True,
                       stdout=subprocess.DEVNULL)

    def publish_version(self, number):
        self.demo_tool(["switch-version", str(number)])

    def set_faults(self, paths):
        """Replaces the CDN's faults: {path below the CDN: fault} ({} restores the network)."""
        faults_file = self.demo["cdn"]["faultsFile"]
        try:
            with open(faults_file, encoding="utf-8") as source:
                generation = json.load(source).get("generation", 0) + 1
        except FileNotFoundError:
            generation = 1
        temporary = faults_file + ".new"
        with open(temporary, "w", encoding="utf-8") as out:
            json.dump({"generation": generation, "paths": paths}, out)
        os.replace(temporary, faults_file)

    def cdn_path(self, version, game_path):
        return "/tervak/demo/files/%s/%s" % (version, game_path)

    def cdn_requests(self):
        return demo_servers.cdn_requests(self.demo)

    def requests_of(self, path):
        return sum(1 for request in self.cdn_requests() if request["path"] == path)

    def analytics_calls(self):
        """What the stand-in analytics tag received: [{"load", "seq", "call"}]."""
        return demo_servers.analytics_calls(self.demo)

    def game_tree(self, version):
        return tree_digest(os.path.join(self.demo["cdn"]["root"], "tervak", "demo", "files", version))

    # --- the desktop ---

    def desktop_environment(self, with_demo=True):
        """The player's desktop; `with_demo` adds the demo's environment, which
        a launcher that `demo_servers.py run` starts gets from the run instead."""
        env = {name: value for name, value in os.environ.items()
               if not name.startswith(("XDG_", "DBUS_", "WAYLAND_", "TERVAK_"))}
        for name in ("HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"):
            folder = os.path.join(self.root, name.lower())
            os.makedirs(folder, mode=0o700)
            env[name] = folder
        # A player who asked the desktop for less motion: the page then
        # draws no endless animation, which would repaint the window at
        # every frame under a software-rendered display and cost CI time.
        gtk = os.path.join(env["XDG_CONFIG_HOME"], "gtk-3.0")
        os.makedirs(gtk)
        with open(os.path.join(gtk, "settings.ini"), "w") as out:
            out.write("[Settings]\ngtk-enable-animations=false\n")
        if with_demo:
            env.update(self.demo["environment"])
        # Long enough for a test on a loaded machine to see the window step
        # aside while the game runs, before it comes back.
        env["TERVAK_DEMO_GAME_SECONDS"] = "10"
        env["GDK_BACKEND"] = "x11"
        return env

    def start_session_bus(self):
        """The desktop's session bus, where the launcher's tray icon lives."""
        socket_path = os.path.join(self.root, "session-bus")
        self.bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                     "--address=unix:path=" + socket_path],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(lambda: os.path.exists(socket_path), "the session bus", 60)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + socket_path
        # No accessibility bus: the bus would start one for the window.
        self.env["NO_AT_BRIDGE"] = "1"

    def install_browser(self):
        """The player's browser: it writes each address down, and the web
        view's painting switch as it got it, and opens nothing."""
        program = os.path.join(self.root, "browser")
        with open(program, "w") as out:
            out.write("#!/bin/sh\nprintf '%%s\\n' \"$1\" >> '%s'\n"
                      "printf '%%s\\n' \"${WEBKIT_SKIA_ENABLE_CPU_RENDERING-unset}\" >> '%s'\n"
                      % (self.opened_urls, self.browser_painting_switch))
        os.chmod(program, 0o755)
        applications = os.path.join(self.env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications)
        with open(os.path.join(applications, "e2e-browser.desktop"), "w") as out:
            out.write("[Desktop Entry]\nType=Application\nName=Browser\nExec=%s %%u\n"
                      "MimeType=x-scheme-handler/http;x-scheme-handler/https;\n" % program)
        with open(os.path.join(self.env["XDG_CONFIG_HOME"], "mimeapps.list"), "w") as out:
            out.write("[Default Applications]\nx-scheme-handler/https=e2e-browser.desktop\n"
                      "x-scheme-handler/http=e2e-browser.desktop\n")

    def opened_addresses(self):
        return words_in(self.opened_urls)

    def browser_painting_switches(self):
        """The web view's painting switch as each start of the browser got
        it: "unset" for none."""
        return words_in(self.browser_painting_switch)

    def play_browser_sign_in(self):
        """Does in the browser what a player does: opens the sign-in page the
        launcher asked for and follows it to the `tervak://` link, which the
        desktop hands to a second start of the launcher."""
        server = self.demo["oauth"]["serverUrl"]
        address = wait_until(lambda: next((url for url in self.opened_addresses() if url.startswith(server)), None),
                             "the launcher to open the sign-in page in the browser")

        class NoRedirect(urllib.request.HTTPRedirectHandler):
            def redirect_request(self, *arguments):
                return None

        tls = ssl.create_default_context(cafile=self.demo["caFile"])
        opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=tls))
        try:
            opener.open(address, timeout=10)
            raise AssertionError("the sign-in page did not redirect")
        except urllib.error.HTTPError as answer:
            assert answer.code in (302, 303), answer.code
            link = answer.headers["Location"]
        assert link.startswith("tervak://oauth/yandex/complete?state="), link
        self.start_plain(self.installed_launcher, [link])
        return link

    @property
    def autostart_entry(self):
        return os.path.join(self.env["XDG_CONFIG_HOME"], "autostart", "TervakLauncher.desktop")

    @property
    def desktop_shortcut(self):
        return os.path.join(self.env["HOME"], "Desktop", WINDOW_TITLE + ".desktop")

    def state(self):
        """The installed launcher's state.json, {} while there is none."""
        try:
            with open(os.path.join(self.install_dir, "launcher", "state.json"), encoding="utf-8") as source:
                return json.load(source)
        except (FileNotFoundError, ValueError):
            return {}

    def registry_text(self):
        try:
            with open(os.path.join(self.env["XDG_CONFIG_HOME"], "tervak", "registry", "HKEY_CURRENT_USER.json"),
                      encoding="utf-8") as source:
                return source.read()
        except FileNotFoundError:
            return ""

    @property
    def installed_launcher(self):
        return os.path.join(self.install_dir, INSTALLED_LAUNCHER)

    def start_plain(self, executable, arguments, expect_code=0):
        """A start of the launcher as the desktop makes it (a link, `--uninstall`):
        with a launcher already running it hands its arguments over and ends."""
        done = subprocess.run([executable, *arguments], env=self.env, cwd=self.root, timeout=60,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        assert done.returncode == expect_code, "second start ended with %d" % done.returncode

    def open_window(self, executable=None, arguments=(), environment=None):
        """A start of the launcher under the driver; `environment` adds to
        the player's desktop for this start."""
        window = LauncherWindow(self, executable or self.installed_launcher, arguments, environment or {})
        self.windows.append(window)
        return window

    def shot(self, window, name):
        self.step += 1
        print("step %02d: %s (%.0f s)" % (self.step, name, time.monotonic() - self.started), flush=True)
        window.save_screenshot(os.path.join(self.screenshots, "%02d-%s.png" % (self.step, name)))

    def close(self):
        for window in self.windows:
            window.close()
        for executable in (self.first_launcher, self.installed_launcher):
            for pid in processes_running(executable):
                end_process(pid)
        subprocess.run([sys.executable, DEMO, "stop", "--dir", self.demo_dir], check=False)
        if self.bus is not None:
            end_process(self.bus.pid)
        collect_orphans()
        if os.environ.get("TERVAK_E2E_KEEP") != "1":
            shutil.rmtree(self.root, ignore_errors=True)


class LauncherWindow:
    """One start of the launcher with its window under WebKitWebDriver.

    Started by the driver, the launcher's automation session ends with the
    web process of its page. A player whose windows are reattachable starts
    the launcher itself, with the web engine's remote inspector on a port of
    its own, and the driver attaches to it there: once the window has loaded
    its page again, `reattach` starts a new session on the same window."""

    def __init__(self, player, executable, arguments, environment):
        self.player = player
        self.executable = executable
        self.launcher_process = None
        self.launcher_log = None
        if player.reattachable_windows:
            self.inspector = "127.0.0.1:%d" % free_port()
            self.launcher_log_path = os.path.join(player.root, "launcher-%s.log" % self.inspector.split(":")[1])
            self.launcher_log = open(self.launcher_log_path, "w")
            self.launcher_process = subprocess.Popen(
                [executable, "--automation", *arguments],
                env=dict(player.env, WEBKIT_INSPECTOR_SERVER=self.inspector, **environment), cwd=player.root,
                stdout=self.launcher_log, stderr=subprocess.STDOUT)
            self.pid = self.launcher_process.pid
            self.attach()
            return
        options = Options()
        options.binary_location = executable
        options.add_argument("--automation")
        for argument in arguments:
            options.add_argument(argument)
        self.start_driver([], dict(player.env, **environment), options)
        self.pid = wait_until(lambda: next(iter(children_of(self.driver_process.pid)), None),
                              "the launcher process", 60)
        wait_until(lambda: self.script("return document.readyState") == "complete", "the page", 60)

    def start_driver(self, driver_arguments, env, options):
        port = free_port()
        self.driver_log = open(os.path.join(self.player.root, "webdriver-%d.log" % port), "w")
        self.driver_process = subprocess.Popen(["WebKitWebDriver", "--port=%d" % port, *driver_arguments], env=env,
                                               cwd=self.player.root, stdout=self.driver_log, stderr=subprocess.STDOUT)
        endpoint = "http://127.0.0.1:%d" % port
        # Bounds for a start on a loaded machine, where a window and its web
        # processes take many times what they take alone.
        wait_until(lambda: self.driver_answers(endpoint), "WebKitWebDriver to listen", 60)
        options.set_capability("browserName", APPLICATION_NAME)
        self.driver = webdriver.Remote(command_executor=endpoint, options=options)

    def attach(self):
        """A session on the launcher's window, once its inspector listens and
        its page has loaded."""
        def attached():
            try:
                self.start_driver(["--target=" + self.inspector], self.player.env, Options())
                return True
            except WebDriverException:
                self.stop_driver()
                return False
        wait_until(attached, "a driver session on the launcher's window", 60, interval=0.5)
        wait_until(lambda: self.script("return document.readyState") == "complete", "the page", 60)

    def reattach(self):
        """A new session on the window, whose page was loaded again."""
        self.stop_driver()
        self.attach()

    def stop_driver(self):
        if self.driver_process.poll() is None:
            end_process(self.driver_process.pid)
        self.driver_log.close()

    def launcher_output(self):
        """What the launcher wrote to its standard streams so far (a
        reattachable window's only)."""
        self.launcher_log.flush()
        with open(self.launcher_log_path, encoding="utf-8", errors="replace") as source:
            return source.read()

    @staticmethod
    def driver_answers(endpoint):
        try:
            urllib.request.urlopen(endpoint + "/status", timeout=1)
            return True
        except OSError:
            return False

    def wait(self, condition, what, timeout):
        """`wait_until`, with what the page shows when it times out."""
        try:
            return wait_until(condition, what, timeout)
        except Timeout as timeout_error:
            raise Timeout("%s; the page shows:\n%s" % (timeout_error, self.text())) from None

    def script(self, text, *arguments):
        return self.driver.execute_script(text, *arguments)

    def text(self):
        try:
            return self.script("return document.body.innerText") or ""
        except WebDriverException:
            return ""

    def wait_text(self, *texts, timeout=STEP_SECONDS):
        """Waits until the page shows one of `texts`; answers the one it shows."""
        def shown():
            page = self.text()
            return next((text for text in texts if text in page), None)
        return self.wait(shown, "the page to show %r" % (texts,), timeout)

    def wait_element_text(self, selector, *texts, timeout=STEP_SECONDS):
        """Waits until an element of `selector` holds one of `texts`."""
        def shown():
            for shown_text in self.texts_of(selector):
                found = next((text for text in texts if text in shown_text), None)
                if found:
                    return found
            return None
        return self.wait(shown, "%s to show %r" % (selector, texts), timeout)

    def texts_of(self, selector):
        # Read in one script: the page re-renders under the driver's feet.
        try:
            return self.script("return Array.from(document.querySelectorAll(arguments[0]), e => e.innerText)",
                               selector)
        except WebDriverException:
            return []

    def wait_absent(self, selector, timeout=STEP_SECONDS):
        # Asked in the page itself: a handle the driver made for an element
        # that goes at that moment fails as stale.
        self.wait(lambda: self.script("return document.querySelector(arguments[0]) === null", selector),
                  "%s to go" % selector, timeout)

    def scroll_to(self, selector):
        self.script("document.querySelector(arguments[0]).scrollIntoView({block: 'center'})", selector)

    def wait_gone(self, text, timeout=STEP_SECONDS):
        self.wait(lambda: text not in self.text(), "the page to stop showing %r" % text, timeout)

    def find(self, selector, timeout=STEP_SECONDS):
        def visible():
            for element in self.driver.find_elements(By.CSS_SELECTOR, selector):
                if element.is_displayed() and usable(element):
                    return element
            return None
        return wait_until(visible, "an enabled %s" % selector, timeout)

    def click(self, selector, timeout=STEP_SECONDS):
        self.find(selector, timeout).click()

    def click_button(self, label, timeout=STEP_SECONDS):
        """Presses the visible, enabled button whose text is `label`."""
        def button():
            for element in self.driver.find_elements(By.XPATH, "//button[normalize-space(.)=%s]" % xpath_text(label)):
                if element.is_displayed() and usable(element):
                    return element
            return None
        wait_until(button, "an enabled button %r" % label, timeout).click()

    def click_label(self, text, timeout=STEP_SECONDS):
        """Presses the visible label of a switch or a choice that reads
        `text`, once its input takes presses (a save in flight disables it)."""
        def label():
            for element in self.driver.find_elements(By.XPATH, "//label[contains(., %s)]" % xpath_text(text)):
                if element.is_displayed() and self.script(ENABLED_INPUT_SCRIPT, element):
                    return element
            return None
        self.wait(label, "an enabled label %r" % text, timeout).click()

    def page_state(self):
        """The page's state record; None until the page has rendered."""
        try:
            return self.script(PAGE_STATE_SCRIPT)
        except WebDriverException:
            return None

    def choice_checked(self, text):
        """Whether the innermost label that reads `text` holds a checked input."""
        return self.script(CHECKED_LABEL_SCRIPT, text)

    def press(self, key, shift=False):
        """Presses `key` on whatever has the focus, as the keyboard does."""
        actions = ActionChains(self.driver)
        if shift:
            actions.key_down(Keys.SHIFT).send_keys(key).key_up(Keys.SHIFT)
        else:
            actions.send_keys(key)
        actions.perform()

    def key(self, *keys):
        """Presses `keys` (xdotool's names: "space", "Tab", "shift+Tab",
        "Return", "Down", "ctrl+a") on the keyboard itself: through the X
        server into the launcher's window, brought to the front first, as a
        player's keyboard reaches GTK and the web view. (WebDriver's key
        actions are handed to the page's own event loop instead.)"""
        window = wait_until(lambda: next(iter(windows_on_screen(self.pid)), None), "the launcher's window on screen")
        subprocess.run(["xdotool", "windowactivate", "--sync", window], env=self.player.env, check=True, timeout=30,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "80", *keys], env=self.player.env,
                       check=True, timeout=30)

    def click_at(self, x, y):
        """Presses the pointer's first button at (x, y) of the window, through
        the X server, as a player's mouse does."""
        window = wait_until(lambda: next(iter(windows_on_screen(self.pid)), None), "the launcher's window on screen")
        subprocess.run(["xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1"],
                       env=self.player.env, check=True, timeout=30)

    def click_on_screen(self, selector):
        """Presses `selector` with the pointer through the X server, as
        `click_at` does: for a press after which the window leaves the
        screen, which WebDriver's own click would wait out in vain."""
        rect = self.find(selector).rect
        self.click_at(round(rect["x"] + rect["width"] / 2), round(rect["y"] + rect["height"] / 2))

    def type_keys(self, text):
        """Types `text` on the keyboard itself, as `key` presses keys."""
        subprocess.run(["xdotool", "type", "--delay", "80", text], env=self.player.env, check=True, timeout=30)

    def focus(self, modal):
        return self.script(FOCUS_SCRIPT, modal)

    def wait_focus_on(self, selector):
        self.wait(lambda: self.script("return document.activeElement.matches(arguments[0])", selector),
                  "the focus on %s" % selector, STEP_SECONDS)

    def tab_around(self, modal, presses):
        """Presses Tab, then Shift+Tab, `presses` times each; the focus must
        stay inside `modal` after every press."""
        for shift in (False, True):
            for press in range(presses):
                self.press(Keys.TAB, shift)
                where = self.focus(modal)
                assert where["inside"], "%sTab #%d took the focus out of %s to %s" % (
                    "Shift+" if shift else "", press + 1, modal, where["focused"])

    def type_into(self, selector, text):
        field = self.find(selector)
        field.clear()
        field.send_keys(text)

    def save_screenshot(self, path):
        # A screenshot shows the step once its entrance animations have run;
        # endless ones (a spinner, the progress sheen) never settle, and a
        # transition of the progress panel (the bar's width) runs again at
        # every event. Two frames later the settled page has been painted.
        self.wait(lambda: self.script(SETTLED_SCRIPT), "the page's animations to settle", STEP_SECONDS)
        self.driver.execute_async_script(NEXT_FRAMES_SCRIPT)
        self.driver.save_screenshot(path)

    def element_pixels(self, selector):
        """The rows of (red, green, blue) the window shows where the first
        visible `selector` lies, once the page has settled as for a
        screenshot. (The driver's own element screenshot draws the element
        alone, without what lies under it.)"""
        rect = self.find(selector).rect
        self.wait(lambda: self.script(SETTLED_SCRIPT), "the page's animations to settle", STEP_SECONDS)
        self.driver.execute_async_script(NEXT_FRAMES_SCRIPT)
        return picture_region(self.driver.get_screenshot_as_png(), round(rect["x"]), round(rect["y"]),
                              round(rect["width"]), round(rect["height"]))

    def fills_under(self, selector):
        return self.script(FILLS_UNDER_SCRIPT, selector)

    def visible_on_screen(self):
        return window_on_screen(self.pid)

    def state_on_desktop(self):
        return window_state(self.pid)

    def choose_in_tray_menu(self, label):
        choose_in_tray_menu(self.player.env, self.pid, label)

    def invoke_ending_command(self, name):
        """Calls a command after which the launcher ends, the way the page's
        own code does, through its bridge: the reply may never come."""
        # Made once this script has answered, so that the driver's call is
        # over before the launcher may stop answering anything.
        try:
            self.script("const name = arguments[0];"
                        "setTimeout(() => window.webkit.messageHandlers.tervak.postMessage("
                        "{kind: 'invoke', name, args: {}}), 200); return true;", name)
        except WebDriverException:
            # The launcher ended under the call even so.
            pass

    def click_ending(self, selector):
        """Presses a button after which the launcher ends: the reply may never come."""
        try:
            self.click(selector)
        except WebDriverException:
            # Either the launcher ended under the click, or the click missed.
            try:
                wait_until(lambda: not process_alive(self.pid), "the launcher to end", 60)
            except Timeout:
                raise

    def kill(self):
        """Ends the launcher at once, as a power cut or the task manager would."""
        end_process(self.pid, signal.SIGKILL)
        self.close()

    def wait_ended(self, timeout=STEP_SECONDS):
        wait_until(lambda: not process_alive(self.pid), "the launcher to end", timeout)
        self.close()

    def close(self):
        self.stop_driver()
        if process_alive(self.pid):
            end_process(self.pid)
        if self.launcher_process is not None:
            self.launcher_process.wait()
            self.launcher_log.close()


def usable(element):
    """Whether a control takes presses: neither disabled nor marked
    unavailable (a busy main button keeps the focus, marked so)."""
    return element.is_enabled() and element.get_attribute("aria-disabled") != "true"


def windows_on_screen(pid):
    """The X windows of the launcher process `pid` that are mapped (openbox shows them)."""
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    return found.stdout.split() if found.returncode == 0 else []


def window_on_screen(pid):
    """Whether a window of the launcher process `pid` is mapped (openbox shows it)."""
    return bool(windows_on_screen(pid))


def window_state(pid):
    """The state that the window manager keeps for the window of the launcher
    process `pid` (its WM_STATE): "Normal", "Iconic" (minimised, in the task
    list), or None while it is withdrawn (hidden) or has no window."""
    found = subprocess.run(["xdotool", "search", "--pid", str(pid), "--name", "^%s$" % WINDOW_TITLE],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    for window in found.stdout.split():
        kept = subprocess.run(["xprop", "-id", window, "WM_STATE"],
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
        state = re.search(r"window state: (\w+)", kept)
        if state and state.group(1) != "Withdrawn":
            return state.group(1)
    return None


def tray_call(env, pid, path, method, *arguments):
    """A call to the tray objects of the launcher process `pid` on the
    session bus, as the desktop's tray host makes it; answers the reply's text."""
    done = subprocess.run(["gdbus", "call", "--session", "--dest", "org.kde.StatusNotifierItem-%d-1" % pid,
                           "--object-path", path, "--method", method, "--", *arguments],
                          env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=10)
    return done.stdout if done.returncode == 0 else None


def choose_in_tray_menu(env, pid, label):
    """What the tray host does when the player right-clicks the icon of the
    launcher process `pid` and chooses `label`: it reads the item's menu and
    sends the item's click."""
    layout = wait_until(lambda: tray_call(env, pid, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "[]"),
                        "the tray icon's menu on the session bus")
    found = re.search(r"\((\d+), \{'label': <'%s'>" % re.escape(label), layout)
    assert found, "the tray menu holds no %r: %s" % (label, layout)
    clicked = tray_call(env, pid, "/MenuBar", "com.canonical.dbusmenu.Event", found.group(1), "clicked", "<int32 0>", "0")
    assert clicked is not None, "the tray menu took no click"


def xpath_text(text):
    if "'" not in text:
        return "'%s'" % text
    return "concat('%s')" % "', \"'\", '".join(text.split("'"))
