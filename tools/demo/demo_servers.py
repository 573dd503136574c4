#!/usr/bin/env python3
"""The launcher's demo: a local CDN with a demo game in two versions and the
delta patch between them, and a stand-in for the OAuth API, both over HTTPS
on 127.0.0.1 with a throwaway CA. Python's standard library, openssl, xdelta3
and 7zz only.

    demo_servers.py start --dir D [--version N] [--paced]
        Makes the CA (once per D), starts the CDN (tests/support/cdn_server.py)
        and the OAuth stand-in on the ports of D's last start where they are
        free (so that a launcher configured then reaches them again), waits
        until both listen, publishes the demo
        game (version N published, default 1) and writes D/demo.json with
        every address, the CA file, the launcher-config.json to use and the
        environment the launcher needs. --paced makes the CDN send the game
        files and the patch volumes slowly (the CDN's faults.json), so that a
        person sees the progress of a download that loopback would finish at
        once.
    demo_servers.py switch-version N --dir D
        Publishes version N (1 or 2, or the version's name) as the game
        source's manifest: with 2 an installed 1 updates through the patch.
    demo_servers.py prepare-launcher --dir D --launcher EXE --into L
        Makes L a demo launcher folder: EXE hard-linked (copied across file
        systems) into L and L/launcher/launcher-config.json pointing at the
        demo. The launcher reads its configuration beside its real file, so a
        symbolic link would not do.
    demo_servers.py env --dir D
        Prints the launcher's environment as NAME=VALUE lines.
    demo_servers.py analytics-calls --dir D
        Prints every call the page made to the web-analytics tag, one JSON
        line each, as the CDN's stand-in tag (metrika_tag.js) reported them:
        {"load": run of the tag, "seq": place, "call": [counter, method, ...]},
        each page load's calls together in the order they were made, the
        page loads in the order they began (the latest last), across every
        start of the servers in D.
    demo_servers.py stop --dir D
        Stops the two servers that start started.
    demo_servers.py run --dir D --launcher EXE [-- ARGUMENTS...]
        start, prepare-launcher into D/launcher, then the launcher with the
        demo's environment and ARGUMENTS; stop once it has ended and no
        launcher holds the single-instance lock any more (first-run setup
        restarts the launcher from the install folder, and that copy keeps
        the demo in use). Once a demo launcher is installed (the registered
        installation's configuration names a demo game), that copy starts
        instead, with its configuration and its executable brought up to
        this run's servers and EXE; its state keeps the game's address of
        the run that installed it, so while another program holds that
        port the run refuses to start. While another run of D is under way,
        run joins it: the launcher starts with that run's environment (and
        so hands ARGUMENTS to a launcher that runs), and the servers stay
        with the other run, which stops them once nothing uses them. It
        says which game version is published and which one the launcher it
        starts has installed; after Ctrl+C, which stops the servers, it says
        when a launcher keeps running without them, and how to end it.
"""

import argparse
import fcntl
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
CDN_SERVER = os.path.join(ROOT, "tests", "support", "cdn_server.py")
sys.path.insert(0, os.path.dirname(CDN_SERVER))

import cdn_server  # noqa: E402
import demo_game  # noqa: E402

# The stand-in for the web-analytics tag, served where the service serves its
# own; the launcher's page loads it from the CDN's host (TERVAK_ANALYTICS_HOST).
TAG_STAND_IN = os.path.join(HERE, "metrika_tag.js")
TAG_PATH = "/metrika/tag.js"
TAG_CALLS_PATH = "/metrika/collect"
# The files the launcher's DirectX check looks for in the Windows system
# folder; the demo game needs no DirectX, so stand-ins count as installed.
DIRECTX_FILES = ("d3dcompiler_43.dll", "d3dx9_43.dll", "d3dx11_43.dll", "xinput1_3.dll", "xaudio2_7.dll",
                 "x3daudio1_7.dll", "xapofx1_5.dll")
START_SECONDS = 15
# Bytes a second of one paced download: the install takes some seconds, the
# much smaller patch about as long.
PACED_FILE_RATE = 320 * 1024
PACED_VOLUME_RATE = 64 * 1024


class DemoError(Exception):
    pass


def paths_of(directory):
    directory = os.path.abspath(directory)
    return {
        "dir": directory,
        "demo": os.path.join(directory, "demo.json"),
        # Held by the run that owns the servers, for as long as it runs.
        "run_lock": os.path.join(directory, "run.lock"),
        # Held shared by each run that joined it while its launcher runs.
        "join_lock": os.path.join(directory, "join.lock"),
        "certs": os.path.join(directory, "certs"),
        "cdn_root": os.path.join(directory, "cdn"),
        "cdn_state": os.path.join(directory, "cdn-state"),
        "oauth_state": os.path.join(directory, "oauth"),
        "windows": os.path.join(directory, "windows"),
    }


def read_demo(paths):
    try:
        with open(paths["demo"], encoding="utf-8") as source:
            return json.load(source)
    except FileNotFoundError:
        raise DemoError("no demo in %s: run start first" % paths["dir"])


def write_demo(paths, demo):
    cdn_server.write_atomically(paths["demo"], json.dumps(demo, ensure_ascii=False, indent=2) + "\n")


def is_ours(pid, state_dir):
    """Whether `pid` is still the server that serves `state_dir` (a pid may be reused)."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as source:
            return state_dir.encode() in source.read().split(b"\0")
    except OSError:
        return False


def spawn(arguments, log_path):
    with open(log_path, "ab") as log:
        return subprocess.Popen(arguments, stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)


def wait_for_ports(process, state_dir, log_path):
    ports_file = os.path.join(state_dir, "ports.json")
    deadline = time.monotonic() + START_SECONDS
    while time.monotonic() < deadline:
        if process.poll() is not None:
            with open(log_path, encoding="utf-8", errors="replace") as log:
                raise DemoError("%s ended with %d: %s" % (os.path.basename(state_dir), process.returncode, log.read()))
        try:
            with open(ports_file, encoding="utf-8") as source:
                return json.load(source)
        except (FileNotFoundError, ValueError):
            time.sleep(0.05)
    process.kill()
    raise DemoError("%s did not listen within %d s" % (os.path.basename(state_dir), START_SECONDS))


def remove_file(path):
    try:
        os.remove(path)
    except FileNotFoundError:
        pass


def spawn_server(arguments, state_dir, log_path):
    """Starts a server; wait_for_ports then answers its ports."""
    os.makedirs(state_dir, exist_ok=True)
    remove_file(os.path.join(state_dir, "ports.json"))
    return spawn(arguments, log_path)


def stop_pid(pid, state_dir):
    if not is_ours(pid, state_dir):
        return
    os.kill(pid, signal.SIGTERM)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline and is_ours(pid, state_dir):
        time.sleep(0.05)
    if is_ours(pid, state_dir):
        os.kill(pid, signal.SIGKILL)


def launcher_config(demo):
    return {
        "manifestUrl": demo["manifestUrl"],
        "launcherUpdateManifestUrl": demo["launcherUpdateManifestUrl"],
        "gameVersionOrderUrl": demo["gameVersionOrderUrl"],
        "yandexOAuth": {"serverUrl": demo["oauth"]["serverUrl"]},
    }


def launcher_environment(demo, paths):
    return {
        "TERVAK_ANALYTICS_HOST": demo["analytics"]["host"],
        "TERVAK_ANALYTICS_CERTIFICATE": os.path.join(paths["certs"], "server.pem"),
        "TERVAK_MANIFEST_URL": demo["manifestUrl"],
        "TERVAK_GAME_VERSION_ORDER_URL": demo["gameVersionOrderUrl"],
        "TERVAK_LAUNCHER_MANIFEST_URL": demo["launcherUpdateManifestUrl"],
        "SSL_CERT_FILE": demo["caFile"],
        "CURL_CA_BUNDLE": demo["caFile"],
        # The demo game is a native program: no Windows-program runner, and
        # the DirectX check reads the demo's own system folder.
        "TERVAK_WINE": "",
        "SystemRoot": paths["windows"],
    }


def kept_ports(old):
    """The ports of the last start, {} when it recorded none."""
    ports = old.get("ports") if old else None
    return ports if isinstance(ports, dict) else {}


def say_moved(name, wanted, got):
    if wanted and wanted != got:
        print("demo: the %s's port %d of the last start is taken; it listens on %d now, so a launcher "
              "still running from then does not reach it" % (name, wanted, got), file=sys.stderr)


def published_game(paths, cdn_url):
    """Publishes the demo game for `cdn_url` and answers its addresses. The
    game's bytes are seeded, so a game published before for the same address
    by the same demo_game.py is the same game, and stays (the deltas take
    seconds to make)."""
    stamp_file = os.path.join(paths["dir"], "published.json")
    with open(demo_game.__file__, "rb") as source:
        stamp = {"baseUrl": cdn_url, "demoGame": demo_game.sha256_hex(source.read())}
    try:
        with open(stamp_file, encoding="utf-8") as source:
            earlier = json.load(source)
        catalog = os.path.join(paths["cdn_root"], *demo_game.SOURCE.split("/"), "patch-catalog.json")
        if {name: earlier.get(name) for name in stamp} == stamp and os.path.isfile(catalog):
            return earlier["addresses"]
    except (OSError, ValueError, KeyError, AttributeError):
        pass
    remove_file(stamp_file)
    addresses = demo_game.publish_demo_game(paths["cdn_root"], cdn_url)
    cdn_server.write_atomically(stamp_file, json.dumps(dict(stamp, addresses=addresses), indent=1))
    return addresses


def start(arguments):
    paths = paths_of(arguments.dir)
    os.makedirs(paths["dir"], exist_ok=True)
    old = None
    if os.path.exists(paths["demo"]):
        old = read_demo(paths)
        if is_ours(old["cdn"]["pid"], paths["cdn_state"]) or is_ours(old["oauth"]["pid"], paths["oauth_state"]):
            raise DemoError("the demo in %s is running: stop it first" % paths["dir"])
    wanted = kept_ports(old)
    required = getattr(arguments, "required_cdn_port", None)
    if required:
        wanted["cdnHttps"] = required
    if not os.path.exists(os.path.join(paths["certs"], "ca.pem")):
        cdn_server.make_certs(paths["certs"])
    cert = os.path.join(paths["certs"], "server.pem")
    key = os.path.join(paths["certs"], "server.key")
    python = sys.executable
    # Both servers start at once: each takes a second or more to come up.
    cdn_log, oauth_log = os.path.join(paths["dir"], "cdn.log"), os.path.join(paths["dir"], "oauth.log")
    cdn = spawn_server([python, CDN_SERVER, "serve", "--root", paths["cdn_root"], "--state-dir", paths["cdn_state"],
                        "--cert", cert, "--key", key, "--https-port", str(wanted.get("cdnHttps", 0)),
                        "--http-port", str(wanted.get("cdnHttp", 0))], paths["cdn_state"], cdn_log)
    oauth = spawn_server([python, os.path.abspath(__file__), "oauth-serve", "--state-dir", paths["oauth_state"],
                          "--cert", cert, "--key", key, "--https-port", str(wanted.get("oauthHttps", 0))],
                         paths["oauth_state"], oauth_log)
    try:
        cdn_ports = wait_for_ports(cdn, paths["cdn_state"], cdn_log)
        oauth_ports = wait_for_ports(oauth, paths["oauth_state"], oauth_log)
        if required and cdn_ports["https"] != required:
            raise DemoError("the installed demo launcher in %s takes the game from port %d, which another program "
                            "holds now: end that program and run again, or uninstall the demo launcher "
                            "(%s --uninstall)"
                            % (arguments.installed, required, os.path.join(arguments.installed, INSTALLED_LAUNCHER)))
    except DemoError:
        for process in (cdn, oauth):
            process.kill()
            process.wait()
        raise
    ports = {"cdnHttps": cdn_ports["https"], "cdnHttp": cdn_ports["http"], "oauthHttps": oauth_ports["https"]}
    say_moved("CDN", wanted.get("cdnHttps"), ports["cdnHttps"])
    say_moved("sign-in stand-in", wanted.get("oauthHttps"), ports["oauthHttps"])
    try:
        os.makedirs(paths["cdn_root"], exist_ok=True)
        cdn_url = "https://127.0.0.1:%d" % cdn_ports["https"]
        addresses = published_game(paths, cdn_url)
        with open(TAG_STAND_IN, "rb") as source:
            demo_game.write_file(os.path.join(paths["cdn_root"], TAG_PATH.lstrip("/")), source.read())
        published = demo_game.switch_version(paths["cdn_root"], arguments.version)
        for name in DIRECTX_FILES:
            demo_game.write_file(os.path.join(paths["windows"], "System32", name), b"demo stand-in\n")
        if arguments.paced:
            pace_downloads(paths)
        else:
            remove_file(os.path.join(paths["cdn_state"], "faults.json"))
    except Exception:
        stop_pid(cdn_ports["pid"], paths["cdn_state"])
        stop_pid(oauth_ports["pid"], paths["oauth_state"])
        raise
    demo = {
        "cdn": {"url": cdn_url, "httpUrl": "http://127.0.0.1:%d" % cdn_ports["http"], "pid": cdn_ports["pid"],
                "root": paths["cdn_root"], "stateDir": paths["cdn_state"],
                "faultsFile": os.path.join(paths["cdn_state"], "faults.json"),
                "requestLog": os.path.join(paths["cdn_state"], "requests.jsonl")},
        "oauth": {"serverUrl": "https://127.0.0.1:%d%s" % (oauth_ports["https"], "/tervak/oauth/yandex"),
                  "pid": oauth_ports["pid"], "stateDir": paths["oauth_state"],
                  "switchesFile": os.path.join(paths["oauth_state"], "oauth.json"),
                  "requestLog": os.path.join(paths["oauth_state"], "requests.jsonl")},
        "caFile": os.path.join(paths["certs"], "ca.pem"),
        "analytics": {"host": "127.0.0.1:%d" % cdn_ports["https"], "tagPath": TAG_PATH,
                      "callsPath": TAG_CALLS_PATH},
        **addresses,
        "versions": list(demo_game.VERSIONS),
        "publishedVersion": published,
        "executable": demo_game.EXECUTABLE,
        "ports": ports,
    }
    demo["launcherConfig"] = launcher_config(demo)
    demo["environment"] = launcher_environment(demo, paths)
    write_demo(paths, demo)
    return paths["demo"]


def pace_downloads(paths):
    """Slows every game file and patch volume down through the CDN's faults."""
    faults = {}
    root = paths["cdn_root"]
    for directory, _, names in os.walk(root):
        for name in names:
            relative = "/" + os.path.relpath(os.path.join(directory, name), root).replace(os.sep, "/")
            if "/files/" in relative:
                faults[relative] = {"drip_bytes_per_second": PACED_FILE_RATE}
            elif ".tvpak." in name:
                faults[relative] = {"drip_bytes_per_second": PACED_VOLUME_RATE}
    cdn_server.write_atomically(os.path.join(paths["cdn_state"], "faults.json"),
                                json.dumps({"generation": "demo-paced", "paths": faults}, indent=1))


def switch(arguments):
    paths = paths_of(arguments.dir)
    demo = read_demo(paths)
    try:
        demo["publishedVersion"] = demo_game.switch_version(paths["cdn_root"], arguments.version)
    except ValueError as error:
        raise DemoError(str(error))
    write_demo(paths, demo)
    print(demo["publishedVersion"])


def prepare_launcher(arguments):
    demo = read_demo(paths_of(arguments.dir))
    into = os.path.abspath(arguments.into)
    os.makedirs(into, exist_ok=True)
    target = os.path.join(into, os.path.basename(arguments.launcher))
    source = os.path.realpath(arguments.launcher)
    if os.path.lexists(target):
        os.remove(target)
    try:
        os.link(source, target)
    except OSError:
        shutil.copy2(source, target)
    data = os.path.join(into, "launcher")
    os.makedirs(data, mode=0o700, exist_ok=True)
    config = os.path.join(data, "launcher-config.json")
    cdn_server.write_atomically(config, json.dumps(demo["launcherConfig"], ensure_ascii=False, indent=2) + "\n")
    os.chmod(config, 0o600)
    return target


def print_environment(arguments):
    for name, value in read_demo(paths_of(arguments.dir))["environment"].items():
        print("%s=%s" % (name, value))


def cdn_requests(demo):
    """Every request the CDN logged, in order, one record each; raises
    FileNotFoundError when there is no log."""
    with open(demo["cdn"]["requestLog"], encoding="utf-8") as source:
        return [json.loads(line) for line in source if line.strip()]


def analytics_calls(demo):
    """Every call the stand-in tag reported, in the order of the tag's runs
    (the latest last) and, within a run, of its calls: [{"load", "seq",
    "call"}]. The log grows across starts of the CDN, whose own request
    numbers start again at each, so a run's place is where its first report
    stands in the log."""
    try:
        requests = cdn_requests(demo)
    except FileNotFoundError:
        return []
    first_seen = {}
    calls = []
    for place, request in enumerate(requests):
        if request["path"] != demo["analytics"]["callsPath"]:
            continue
        query = urllib.parse.parse_qs(request["query"])
        try:
            load, seq, call = query["load"][0], int(query["seq"][0]), json.loads(query["call"][0])
        except (KeyError, ValueError):
            continue
        first_seen.setdefault(load, place)
        calls.append({"load": load, "seq": seq, "call": call})
    return sorted(calls, key=lambda entry: (first_seen[entry["load"]], entry["seq"]))


def print_analytics_calls(arguments):
    for entry in analytics_calls(read_demo(paths_of(arguments.dir))):
        print(json.dumps(entry, ensure_ascii=False))


def stop(arguments):
    paths = paths_of(arguments.dir)
    if not os.path.exists(paths["demo"]):
        return
    demo = read_demo(paths)
    stop_pid(demo["cdn"]["pid"], paths["cdn_state"])
    stop_pid(demo["oauth"]["pid"], paths["oauth_state"])


def private_folder():
    """The platform's private folder, where the launcher keeps its locks."""
    base = os.environ.get("XDG_RUNTIME_DIR")
    if not base or not os.path.isabs(base) or not os.path.isdir(base):
        base = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(base, "tervak")


def instance_lock_path():
    """The lock the running launcher holds."""
    return os.path.join(private_folder(), "ru.tervak.launcher.lock")


def executable_lock_path(executable):
    """The lock that each launcher running from `executable` holds shared,
    named by the file's device and inode; None when there is no such file."""
    try:
        info = os.stat(executable)
    except OSError:
        return None
    return os.path.join(private_folder(), "launcher-%d-%d.lock" % (info.st_dev, info.st_ino))


def held_against(lock_path, how):
    """Whether another process holds a lock on `lock_path` that keeps `how`
    (LOCK_SH or LOCK_EX) from this one; a missing file holds none."""
    try:
        descriptor = os.open(lock_path, os.O_RDONLY | os.O_NOFOLLOW | os.O_CLOEXEC)
    except OSError:
        return False
    try:
        fcntl.flock(descriptor, how | fcntl.LOCK_NB)
        return False
    except BlockingIOError:
        return True
    finally:
        os.close(descriptor)


def launcher_holds_lock(lock_path):
    """Whether a launcher holds the instance lock, which it holds exclusively."""
    return held_against(lock_path, fcntl.LOCK_SH)


def wait_for_launchers(lock_path, grace_seconds=5):
    """Until no launcher has held the instance lock for `grace_seconds`: a
    launcher that restarts frees the lock before its successor takes it."""
    free_since = time.monotonic()
    while time.monotonic() - free_since < grace_seconds:
        time.sleep(0.25)
        if launcher_holds_lock(lock_path):
            free_since = time.monotonic()


UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\TervakLauncher"
INSTALLED_LAUNCHER = "Tervak.exe"


def registered_install_folder():
    """The install folder of the user's installed-programs entry, as the
    launcher's registry store on this system holds it, when it holds the
    launcher; None otherwise."""
    config = os.environ.get("XDG_CONFIG_HOME") or os.path.join(os.path.expanduser("~"), ".config")
    store = os.path.join(config, "tervak", "registry", "HKEY_CURRENT_USER.json")
    try:
        with open(store, encoding="utf-8") as source:
            keys = json.load(source)["keys"]
        entry = next(key for key in keys if key["path"].lower() == UNINSTALL_KEY.lower())
        folder = next(value["data"] for value in entry["values"]
                      if value["name"].lower() == "installlocation" and value["type"] == "REG_SZ")
    except (OSError, ValueError, KeyError, TypeError, StopIteration):
        return None
    return folder if os.path.isfile(os.path.join(folder, INSTALLED_LAUNCHER)) else None


def names_demo_game(config_file):
    """Whether a launcher-config.json takes its game from a demo CDN on this machine."""
    try:
        with open(config_file, encoding="utf-8") as source:
            address = urllib.parse.urlsplit(json.load(source)["manifestUrl"])
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return False
    return address.hostname == "127.0.0.1" and address.path == "/%s/manifest.json" % demo_game.SOURCE


def demo_installation():
    """The install folder of a launcher that the demo installed, or None."""
    folder = registered_install_folder()
    if folder and names_demo_game(os.path.join(folder, "launcher", "launcher-config.json")):
        return folder
    return None


def in_use(executable):
    """Whether a launcher runs from `executable`: each one holds its file's lock shared."""
    lock_path = executable_lock_path(executable)
    return lock_path is not None and held_against(lock_path, fcntl.LOCK_EX)


def same_contents(first, second):
    try:
        with open(first, "rb") as one, open(second, "rb") as other:
            return one.read() == other.read()
    except OSError:
        return False


def refresh_installation(folder, demo, launcher):
    """Brings the demo's installed launcher up to this run: its configuration
    names this run's servers, and its executable is the launcher just built
    (unless a launcher runs from it, which then keeps its own)."""
    config = os.path.join(folder, "launcher", "launcher-config.json")
    cdn_server.write_atomically(config, json.dumps(demo["launcherConfig"], ensure_ascii=False, indent=2) + "\n")
    os.chmod(config, 0o600)
    installed = os.path.join(folder, INSTALLED_LAUNCHER)
    if same_contents(launcher, installed):
        return
    if in_use(installed):
        print("demo: %s runs, so it stays as it was built before" % installed, file=sys.stderr)
        return
    descriptor, temporary = tempfile.mkstemp(prefix=".Tervak.exe.", dir=folder)
    try:
        with open(launcher, "rb") as source, os.fdopen(descriptor, "wb") as out:
            shutil.copyfileobj(source, out)
        os.chmod(temporary, 0o755)
        os.replace(temporary, installed)
    except BaseException:
        remove_file(temporary)
        raise


def launcher_to_start(paths, demo, built, refresh):
    """The installed demo launcher when there is one, else the demo's
    downloaded copy of `built` in D/launcher; `refresh` brings either up to
    this run first."""
    folder = demo_installation()
    if folder is None:
        into = os.path.join(paths["dir"], "launcher")
        if not refresh:
            return os.path.join(into, os.path.basename(built))
        return prepare_launcher(argparse.Namespace(dir=paths["dir"], launcher=built, into=into))
    if refresh:
        refresh_installation(folder, demo, os.path.realpath(built))
    installed = os.path.join(folder, INSTALLED_LAUNCHER)
    print("demo: starting the installed demo launcher %s" % installed, file=sys.stderr)
    return installed


def installed_game_port(folder):
    """The CDN port that the demo launcher installed in `folder` takes the
    game from: its state keeps the game's address of the run that installed
    it, which no configuration overrides."""
    try:
        with open(os.path.join(folder, "launcher", "launcher-config.json"), encoding="utf-8") as source:
            return urllib.parse.urlsplit(json.load(source)["manifestUrl"]).port
    except (OSError, ValueError, KeyError, TypeError, AttributeError):
        return None


def try_lock(path, how):
    """An open descriptor holding `how` (LOCK_EX or LOCK_SH) on `path`, or
    None when another process holds a lock that excludes it."""
    descriptor = os.open(path, os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    try:
        fcntl.flock(descriptor, how | fcntl.LOCK_NB)
        return descriptor
    except BlockingIOError:
        os.close(descriptor)
        return None


class Ended(Exception):
    pass


def end_on_signal(number, frame):
    raise Ended()


def start_launcher(launcher, demo, arguments):
    extra = arguments.launcher_arguments
    if extra and extra[0] == "--":
        extra = extra[1:]
    launched = subprocess.Popen([launcher, *extra], env=dict(os.environ, **demo["environment"]))
    try:
        status = launched.wait()
    except (KeyboardInterrupt, Ended):
        launched.terminate()
        launched.wait()
        raise
    return status if status >= 0 else 128 - status


def running_demo(paths):
    """The demo of the run that owns D, once that run has started its servers."""
    deadline = time.monotonic() + 4 * START_SECONDS
    while True:
        try:
            demo = read_demo(paths)
            if is_ours(demo["cdn"]["pid"], paths["cdn_state"]) and is_ours(demo["oauth"]["pid"], paths["oauth_state"]):
                return demo
        except (DemoError, ValueError, KeyError):
            pass
        if time.monotonic() > deadline:
            raise DemoError("the run that owns the demo in %s started no servers" % paths["dir"])
        time.sleep(0.1)


def join_running(paths, built, arguments):
    """Starts the launcher against the servers of the run that owns them, or
    answers None when no run owns them (any more)."""
    joined = os.open(paths["join_lock"], os.O_RDWR | os.O_CREAT | os.O_CLOEXEC, 0o600)
    try:
        # Waits while the owner stops its servers; they then are no one's.
        fcntl.flock(joined, fcntl.LOCK_SH)
        owner = try_lock(paths["run_lock"], fcntl.LOCK_EX)
        if owner is not None:
            os.close(owner)
            return None
        demo = running_demo(paths)
        print("demo: the demo in %s runs already (another scripts/run started it); this start joins it, "
              "and that run stops the servers once its launchers have ended" % paths["dir"], file=sys.stderr)
        launcher = launcher_to_start(paths, demo, built, refresh=False)
        print(versions_line(demo, installed_game_version(launcher), paths["dir"]), file=sys.stderr)
        return start_launcher(launcher, demo, arguments)
    finally:
        os.close(joined)


def wait_until_unused(paths):
    """Until no launcher has run for a while and no joined run is under way;
    answers the join lock, held, so that no run joins servers about to stop."""
    while True:
        wait_for_launchers(instance_lock_path())
        held = try_lock(paths["join_lock"], fcntl.LOCK_EX)
        if held is not None:
            return held
        time.sleep(0.25)


def run_launcher(arguments):
    paths = paths_of(arguments.dir)
    os.makedirs(paths["dir"], exist_ok=True)
    # A closed terminal or a kill must not leave the servers behind.
    signal.signal(signal.SIGTERM, end_on_signal)
    signal.signal(signal.SIGHUP, end_on_signal)
    try:
        while True:
            owner = try_lock(paths["run_lock"], fcntl.LOCK_EX)
            if owner is not None:
                break
            status = join_running(paths, arguments.launcher, arguments)
            if status is not None:
                return status
    except (KeyboardInterrupt, Ended):
        return 130
    held = None
    interrupted = False
    try:
        # Servers that a run left behind when it was killed are no one's.
        stop(arguments)
        installed = demo_installation()
        start(argparse.Namespace(dir=arguments.dir, version=arguments.version, paced=True,
                                 installed=installed, required_cdn_port=installed and installed_game_port(installed)))
        demo = read_demo(paths)
        launcher = launcher_to_start(paths, demo, arguments.launcher, refresh=True)
        print(versions_line(demo, installed_game_version(launcher), paths["dir"]), file=sys.stderr)
        status = start_launcher(launcher, demo, arguments)
        held = wait_until_unused(paths)
        return status
    except (KeyboardInterrupt, Ended):
        interrupted = True
        return 130
    finally:
        stop(arguments)
        if held is not None:
            os.close(held)
        os.close(owner)
        if interrupted:
            folder = demo_installation()
            say_left_running({os.path.join(paths["dir"], "launcher", os.path.basename(arguments.launcher))}
                             | ({os.path.join(folder, INSTALLED_LAUNCHER)} if folder else set()))


def installed_game_version(launcher):
    """The game version that the launcher at `launcher` has installed, as
    the state in its data folder holds it; None when it has none."""
    try:
        with open(os.path.join(os.path.dirname(launcher), "launcher", "state.json"), encoding="utf-8") as source:
            version = json.load(source).get("installedVersion")
    except (OSError, ValueError, AttributeError):
        return None
    return version if isinstance(version, str) and version else None


def versions_line(demo, installed, directory):
    """What the CDN publishes and what the launcher has installed, and how
    to publish the next version (or the first again)."""
    published = demo["publishedVersion"]
    versions = demo["versions"]
    line = "demo: game %s published, %s" % (published, "%s installed" % installed if installed else "none installed")
    following = versions.index(published) + 1 if published in versions else 0
    other = following if following < len(versions) else 0
    if versions[other] == published:
        return line
    switch = "%s switch-version %d --dir %s" % (os.path.abspath(__file__), other + 1, directory)
    if versions[other] == installed:
        # Publishing what the launcher has changes nothing: the update shows
        # again from the published version installed anew.
        return ("%s; %s is installed already: to see the update again, delete the game in the launcher's "
                "settings («Игра», «Удалить»), download %s with the main button, then publish %s with\n  %s"
                % (line, installed, published, versions[other], switch))
    return "%s; publish %s with\n  %s" % (line, versions[other], switch)


def processes_running(executables):
    """The processes of this user that run one of `executables`."""
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink(os.path.join("/proc", name, "exe")) in executables:
                found.append(int(name))
        except OSError:
            continue
    return found


def say_left_running(launchers):
    """After Ctrl+C: a launcher that first-run setup started from the
    install folder is no child of this run, and keeps running."""
    if not launcher_holds_lock(instance_lock_path()):
        return
    how = "«Закрыть» in its tray icon's menu"
    pids = processes_running(launchers)
    if pids:
        how += ", or kill %s" % " ".join(str(pid) for pid in pids)
    # On a line of its own: the terminal shows the ^C where the cursor stood.
    print("\ndemo: the servers are stopped, but the launcher keeps running without them; end it with %s" % how,
          file=sys.stderr)


def oauth_serve(arguments):
    import oauth_server
    oauth_server.serve(arguments.state_dir, arguments.cert, arguments.key, arguments.https_port)


def printing(body):
    """The command line's form of `body`: prints what it answers. A run
    calls the body itself and prints none of it."""
    def run(arguments):
        print(body(arguments))
    return run


def main():
    parser = argparse.ArgumentParser(description="The launcher's local demo servers.")
    commands = parser.add_subparsers(dest="command", required=True)
    command = commands.add_parser("start")
    command.add_argument("--dir", required=True)
    command.add_argument("--version", default="1")
    command.add_argument("--paced", action="store_true")
    command.set_defaults(run=printing(start))
    command = commands.add_parser("switch-version")
    command.add_argument("version")
    command.add_argument("--dir", required=True)
    command.set_defaults(run=switch)
    command = commands.add_parser("prepare-launcher")
    command.add_argument("--dir", required=True)
    command.add_argument("--launcher", required=True)
    command.add_argument("--into", required=True)
    command.set_defaults(run=printing(prepare_launcher))
    command = commands.add_parser("env")
    command.add_argument("--dir", required=True)
    command.set_defaults(run=print_environment)
    command = commands.add_parser("analytics-calls")
    command.add_argument("--dir", required=True)
    command.set_defaults(run=print_analytics_calls)
    command = commands.add_parser("stop")
    command.add_argument("--dir", required=True)
    command.set_defaults(run=stop)
    command = commands.add_parser("run")
    command.add_argument("--dir", required=True)
    command.add_argument("--launcher", required=True)
    command.add_argument("--version", default="1")
    command.add_argument("launcher_arguments", nargs=argparse.REMAINDER)
    command.set_defaults(run=run_launcher)
    command = commands.add_parser("oauth-serve")
    command.add_argument("--state-dir", required=True)
    command.add_argument("--cert", required=True)
    command.add_argument("--key", required=True)
    command.add_argument("--https-port", type=int, default=0)
    command.set_defaults(run=oauth_serve)
    arguments = parser.parse_args()
    try:
        status = arguments.run(arguments)
    except DemoError as error:
        print("demo: %s" % error, file=sys.stderr)
        return 1
    return status if isinstance(status, int) else 0


if __name__ == "__main__":
    sys.exit(main())
