#!/usr/bin/env python3
"""The demo of scripts/run holds together: through the command host, against
the demo servers, a sign-in through the stand-in's page, an install of the
first version and an update to the second through the delta patch.

    demo_test.py COMMAND_HOST
"""

import contextlib
import hashlib
import io
import json
import os
import shutil
import socket
import ssl
import subprocess
import sys
import tempfile
import unittest
import unittest.mock
import urllib.error
import urllib.parse
import urllib.request

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
DEMO = os.path.join(ROOT, "tools", "demo")
sys.path.insert(0, DEMO)

import demo_game  # noqa: E402
import demo_servers  # noqa: E402

COMMAND_HOST = None


class NoRedirect(urllib.request.HTTPRedirectHandler):
    def redirect_request(self, *arguments):
        return None


def tree_digests(folder):
    digests = {}
    for directory, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(directory, name)
            with open(path, "rb") as source:
                digests[os.path.relpath(path, folder)] = hashlib.sha256(source.read()).hexdigest()
    return digests


class DemoTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="tervak-demo-test-")
        self.addCleanup(self.work.cleanup)
        self.dir = os.path.join(self.work.name, "demo")
        self.demo_tool("start", "--dir", self.dir)
        self.addCleanup(self.demo_tool, "stop", "--dir", self.dir)
        with open(os.path.join(self.dir, "demo.json"), encoding="utf-8") as source:
            self.demo = json.load(source)
        # The host is hard-linked into a demo launcher folder, as scripts/run
        # does with the launcher, and reads the configuration beside it.
        self.exe = self.demo_tool("prepare-launcher", "--dir", self.dir, "--launcher", COMMAND_HOST, "--into",
                                  os.path.join(self.work.name, "launcher")).strip()
        home = os.path.join(self.work.name, "home")
        runtime = os.path.join(self.work.name, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        self.environment = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=runtime,
                                XDG_DATA_HOME=os.path.join(home, ".local", "share"),
                                XDG_CONFIG_HOME=os.path.join(home, ".config"),
                                XDG_CACHE_HOME=os.path.join(home, ".cache"), **self.demo["environment"])

    def demo_tool(self, *arguments):
        completed = subprocess.run([sys.executable, os.path.join(DEMO, "demo_servers.py"), *arguments],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=60)
        self.assertEqual(completed.returncode, 0, completed.stderr)
        return completed.stdout

    def host(self, command, arguments=None):
        """(answer, events, standard error); fails the test on a failure answer."""
        completed = subprocess.run([self.exe, "--exe", self.exe, command, json.dumps(arguments or {})],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                   env=self.environment, timeout=60)
        lines = [json.loads(line) for line in completed.stdout.splitlines() if line.startswith("{")]
        self.assertEqual(completed.returncode, 0, completed.stdout + completed.stderr)
        answers = [line["answer"] for line in lines if "answer" in line]
        self.assertEqual(len(answers), 1, completed.stdout)
        return answers[0], [line for line in lines if "event" in line], completed.stderr

    def play_the_browser(self, address):
        """Opens the sign-in page as a browser would: answers the deep link it redirects to."""
        context = ssl.create_default_context(cafile=self.demo["caFile"])
        opener = urllib.request.build_opener(NoRedirect, urllib.request.HTTPSHandler(context=context))
        with self.assertRaises(urllib.error.HTTPError) as redirect:
            opener.open(address, timeout=10)
        self.assertEqual(redirect.exception.code, 302)
        return redirect.exception.headers["Location"]

    def cdn_paths_requested(self):
        return [request["path"] for request in demo_servers.cdn_requests(self.demo)]

    def test_signs_in_installs_the_first_version_and_updates_to_the_second_through_the_patch(self):
        start, _, _ = self.host("start_yandex_login")
        self.assertTrue(start["authUrl"].startswith(self.demo["oauth"]["serverUrl"] + "/start?state="))
        link = self.play_the_browser(start["authUrl"])
        self.assertEqual(link, "tervak://oauth/yandex/complete?state=" + start["state"])
        signed_in, _, _ = self.host("finish_yandex_login", {"state": start["state"]})
        self.assertTrue(signed_in["ok"])

        trees = demo_game.game_trees()
        digests = {version: {path: hashlib.sha256(data).hexdigest() for path, data in tree.items()}
                   for version, tree in trees.items()}
        first, second = demo_game.VERSIONS
        installed, _, _ = self.host("install_or_update")
        self.assertEqual(installed["installedVersion"], first)
        game_folder = installed["currentPath"]
        self.assertEqual(tree_digests(game_folder), digests[first])

        self.demo_tool("switch-version", "2", "--dir", self.dir)
        status, _, _ = self.host("check_game_update")
        self.assertEqual(status, {"updateAvailable": True, "latestVersion": second})
        downloads_before = len(self.cdn_paths_requested())
        updated, events, errors = self.host("install_or_update")
        self.assertEqual(updated["installedVersion"], second)
        self.assertEqual(tree_digests(game_folder), digests[second])

        self.assertIn("Patch selected (fast path): %s -> %s" % (first, second), errors)
        activities = {event["payload"].get("activity") for event in events if event["event"] == "launcher://progress"}
        self.assertTrue({"downloading_update", "extracting_update", "applying_update"} <= activities, activities)
        fetched = self.cdn_paths_requested()[downloads_before:]
        self.assertTrue(any(path.endswith(".tvpak.001") for path in fetched), fetched)
        # The patched files come from the package, never whole from the CDN.
        self.assertNotIn("/%s/files/%s/Tervak/Tervak/Content/Paks/Tervak-Windows.pak" % (demo_game.SOURCE, second),
                         fetched)

    def test_a_run_brings_the_installed_launcher_up_to_the_build_unless_a_launcher_runs_from_it(self):
        folder = os.path.join(self.work.name, "Tervak")
        os.makedirs(os.path.join(folder, "launcher"))
        installed = os.path.join(folder, demo_servers.INSTALLED_LAUNCHER)
        shutil.copy2(COMMAND_HOST, installed)
        built = os.path.join(self.work.name, "built")
        with open(built, "wb") as out:
            out.write(b"#!/bin/sh\n# the launcher just built\n")
        # The installed copy runs, held up by a launcher manifest that never comes: the host
        # holds its executable's lock from its start, as the launcher does.
        silent = socket.create_server(("127.0.0.1", 0))
        self.addCleanup(silent.close)
        silent.settimeout(60)
        environment = dict(self.environment,
                           TERVAK_LAUNCHER_MANIFEST_URL="https://127.0.0.1:%d/manifest.json" % silent.getsockname()[1])
        running = subprocess.Popen([installed, "--exe", installed, "check_launcher_update", "{}"], env=environment,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        folders = {name: self.environment[name] for name in ("HOME", "XDG_RUNTIME_DIR", "XDG_CACHE_HOME")}
        with unittest.mock.patch.dict(os.environ, folders):
            try:
                connection, _ = silent.accept()
                with connection:
                    demo_servers.refresh_installation(folder, self.demo, built)
                    with open(installed, "rb") as running_file, open(COMMAND_HOST, "rb") as host_file:
                        self.assertEqual(running_file.read(), host_file.read(), "the running launcher's file stays")
            finally:
                running.kill()
                running.wait()
            demo_servers.refresh_installation(folder, self.demo, built)
        with open(installed, "rb") as refreshed:
            self.assertEqual(refreshed.read(), b"#!/bin/sh\n# the launcher just built\n")
        with open(os.path.join(folder, "launcher", "launcher-config.json"), encoding="utf-8") as source:
            self.assertEqual(json.load(source), self.demo["launcherConfig"])


class DemoToolTest(unittest.TestCase):
    """The demo tool's own reading of its logs and states, without servers."""

    def setUp(self):
        self.work = tempfile.TemporaryDirectory(prefix="tervak-demo-tool-test-")
        self.addCleanup(self.work.cleanup)

    def test_analytics_calls_keep_each_page_load_together_and_the_latest_run_last(self):
        log = os.path.join(self.work.name, "requests.jsonl")
        calls_path = "/metrika/collect"

        def call(sequence, load, seq, method):
            query = urllib.parse.urlencode({"load": load, "seq": seq, "call": json.dumps([1, method])})
            return {"sequence": sequence, "path": calls_path, "query": query}
        # Two starts of the CDN, each numbering its requests from 1 again;
        # the second run's page loads twice, its calls arriving out of order.
        first_run = [call(1, "a", 1, "init"), {"sequence": 2, "path": "/other", "query": ""},
                     call(3, "a", 2, "reachGoal")]
        second_run = [call(1, "b", 2, "reachGoal"), call(2, "b", 1, "init"), call(3, "c", 1, "init"),
                      call(4, "b", 3, "reachGoal")]
        with open(log, "w", encoding="utf-8") as out:
            for request in first_run + second_run:
                out.write(json.dumps(request) + "\n")
        demo = {"cdn": {"requestLog": log}, "analytics": {"callsPath": calls_path}}
        self.assertEqual([(entry["load"], entry["seq"], entry["call"][1]) for entry in demo_servers.analytics_calls(demo)],
                         [("a", 1, "init"), ("a", 2, "reachGoal"), ("b", 1, "init"), ("b", 2, "reachGoal"),
                          ("b", 3, "reachGoal"), ("c", 1, "init")])

    def test_a_run_says_what_is_published_and_what_is_installed(self):
        launcher = os.path.join(self.work.name, "Tervak.exe")
        self.assertIsNone(demo_servers.installed_game_version(launcher))
        os.makedirs(os.path.join(self.work.name, "launcher"))
        with open(os.path.join(self.work.name, "launcher", "state.json"), "w", encoding="utf-8") as out:
            json.dump({"installedVersion": "1.1.0"}, out)
        self.assertEqual(demo_servers.installed_game_version(launcher), "1.1.0")
        demo = {"versions": ["1.0.0", "1.1.0"], "publishedVersion": "1.0.0"}
        tool = os.path.join(DEMO, "demo_servers.py")
        self.assertEqual(demo_servers.versions_line(demo, None, "build/demo"),
                         "demo: game 1.0.0 published, none installed; publish 1.1.0 with\n"
                         "  %s switch-version 2 --dir build/demo" % tool)
        self.assertEqual(demo_servers.versions_line(demo, "1.1.0", "build/demo"),
                         "demo: game 1.0.0 published, 1.1.0 installed; 1.1.0 is installed already: to see the "
                         "update again, delete the game in the launcher's settings («Игра», «Удалить»), download "
                         "1.0.0 with the main button, then publish 1.1.0 with\n"
                         "  %s switch-version 2 --dir build/demo" % tool)
        self.assertEqual(demo_servers.versions_line(demo, "1.0.0", "build/demo"),
                         "demo: game 1.0.0 published, 1.0.0 installed; publish 1.1.0 with\n"
                         "  %s switch-version 2 --dir build/demo" % tool)
        demo["publishedVersion"] = "1.1.0"
        self.assertEqual(demo_servers.versions_line(demo, "1.1.0", "build/demo"),
                         "demo: game 1.1.0 published, 1.1.0 installed; publish 1.0.0 with\n"
                         "  %s switch-version 1 --dir build/demo" % tool)
        # After Ctrl+C, whose ^C the terminal shows where the cursor was, the
        # word on a launcher left running starts a line of its own.
        said = io.StringIO()
        with unittest.mock.patch.object(demo_servers, "launcher_holds_lock", return_value=True), \
                unittest.mock.patch.object(demo_servers, "processes_running", return_value=[4321]), \
                contextlib.redirect_stderr(said):
            demo_servers.say_left_running({launcher})
        self.assertEqual(said.getvalue(), "\ndemo: the servers are stopped, but the launcher keeps running without "
                                          "them; end it with «Закрыть» in its tray icon's menu, or kill 4321\n")


if __name__ == "__main__":
    COMMAND_HOST = os.path.abspath(sys.argv.pop(1))
    unittest.main()
