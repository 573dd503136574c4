"""The demo game: two versions of a small game tree, their manifests and the
delta patch between them, published below one CDN folder.

Everything is made the way the maker's pipeline makes it: the deltas with the
xdelta3 tool (VCDIFF), the package with 7-Zip as a multi-volume LZMA2 archive
("tvpak" volumes), the catalogue and the index as JSON documents beside the
manifest. The bytes are seeded, so two runs publish the same game; only the
addresses (the CDN's port) differ.

Layout below the CDN root (SOURCE is "tervak/demo"):
    SOURCE/manifest.json             the published version (switch_version)
    SOURCE/game-version-order.json   both versions and their order
    SOURCE/patch-catalog.json        the one transition 1.0.0 -> 1.1.0
    SOURCE/launcher-manifest.json    the launcher update manifest: no update
    SOURCE/versions/<v>/manifest.json
    SOURCE/files/<v>/<game path>
    SOURCE/patches/<base>-<target>/patch-index.json and its tvpak volumes
"""

import hashlib
import json
import os
import random
import shutil
import subprocess
import tempfile
import urllib.parse

SOURCE = "tervak/demo"
VERSIONS = ("1.0.0", "1.1.0")
EXECUTABLE = "Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe"
VOLUME_KIB = 64

SEVEN_ZIP = "/usr/bin/7zz"
XDELTA3 = "/usr/bin/xdelta3"

# The game: a native program stands in for the Windows executable, since a
# file that is not a Windows program starts directly. It stays up a few
# seconds (or until it is ended), so the launcher shows the game running.
GAME_SCRIPT = """#!/bin/sh
# Орвилия, demo build {version}. Started by the launcher with -UserId= and
# -Auth=; the arguments are not printed, they hold the player's token.
trap 'exit 0' TERM INT HUP
sleep "${{TERVAK_DEMO_GAME_SECONDS:-8}}" &
wait $!
exit 0
"""

# The Visual C++ runtime installer that the launcher runs from the game tree
# after an install: the demo's one succeeds at once.
VC_REDIST_SCRIPT = "#!/bin/sh\nexit 0\n"


def seeded_bytes(size, seed):
    return random.Random(seed).randbytes(size)


def game_trees():
    """The two versions: game path -> bytes."""
    pak = seeded_bytes(1536 * 1024, 1)
    audio = seeded_bytes(512 * 1024, 2)
    first = {
        EXECUTABLE: GAME_SCRIPT.format(version=VERSIONS[0]).encode(),
        "Tervak/Tervak/Content/Paks/Tervak-Windows.pak": pak,
        "Tervak/Tervak/Content/Paks/Tervak-Windows-Audio.pak": audio,
        "Tervak/Tervak/Content/Movies/Intro.txt": "Вступительный ролик демо-версии.\n".encode(),
        "Tervak/Engine/Extras/Redist/en-us/vc_redist.x64.exe": VC_REDIST_SCRIPT.encode(),
        "Tervak/readme.txt": "Орвилия, демо-версия 1.0.0.\n".encode(),
    }
    # 1.1.0 rewrites a block of the main package and grows it, drops the
    # intro, adds a package and changes the program and the readme: every
    # kind of entry a patch index can hold.
    new_pak = pak[: 512 * 1024] + seeded_bytes(192 * 1024, 3) + pak[704 * 1024 :] + seeded_bytes(4096, 4)
    second = dict(first)
    del second["Tervak/Tervak/Content/Movies/Intro.txt"]
    second[EXECUTABLE] = GAME_SCRIPT.format(version=VERSIONS[1]).encode()
    second["Tervak/Tervak/Content/Paks/Tervak-Windows.pak"] = new_pak
    second["Tervak/Tervak/Content/Paks/Tervak-Windows-Patch1.pak"] = seeded_bytes(64 * 1024, 5)
    second["Tervak/readme.txt"] = "Орвилия, демо-версия 1.1.0: новая глава.\n".encode()
    return {VERSIONS[0]: first, VERSIONS[1]: second}


def sha256_hex(data):
    return hashlib.sha256(data).hexdigest()


def write_file(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".tmp-")
    with os.fdopen(handle, "wb") as out:
        out.write(data)
    os.replace(temporary, path)


def write_json(path, document):
    write_file(path, (json.dumps(document, ensure_ascii=False, indent=2) + "\n").encode())


class Publisher:
    """Writes below `root` and names what it writes by its address below `base_url`."""

    def __init__(self, root, base_url):
        self.root = root
        self.base_url = base_url.rstrip("/")

    def path(self, relative):
        return os.path.join(self.root, *relative.split("/"))

    def url(self, relative):
        return self.base_url + "/" + urllib.parse.quote(relative)

    def put(self, relative, data):
        write_file(self.path(relative), data)
        return self.url(relative)

    def put_json(self, relative, document):
        write_json(self.path(relative), document)
        return self.url(relative)


def manifest_of(publisher, version, tree, patch_catalog_url=None):
    files = []
    for path, data in sorted(tree.items()):
        url = publisher.put("%s/files/%s/%s" % (SOURCE, version, path), data)
        # Large files come in ranges, as the real packages do.
        chunk = 256 * 1024 if len(data) > 256 * 1024 else None
        files.append({"path": path, "url": url, "size": len(data), "sha256": sha256_hex(data), "chunkSize": chunk})
    return {
        "schemaVersion": 3 if patch_catalog_url else 2,
        "gameVersion": version,
        "files": files,
        "executable": EXECUTABLE,
        "requiredLauncherVersion": None,
        "patchCatalogUrl": patch_catalog_url,
    }


def descriptor(path, data):
    return {"path": path, "size": len(data), "sha256": sha256_hex(data)}


def run(arguments, cwd):
    completed = subprocess.run(arguments, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               env=dict(os.environ, LC_ALL="C.UTF-8"))
    if completed.returncode != 0:
        raise RuntimeError("%s failed: %s" % (arguments[0], completed.stdout.decode(errors="replace")))


def make_deltas(work, base_tree, target_tree):
    """game path -> (delta name, delta bytes) for every changed file."""
    deltas = {}
    changed = [path for path in sorted(target_tree) if path in base_tree and base_tree[path] != target_tree[path]]
    for number, path in enumerate(changed, start=1):
        base = os.path.join(work, "base-%d" % number)
        target = os.path.join(work, "target-%d" % number)
        delta = os.path.join(work, "deltas", "%03d.vcdiff" % number)
        write_file(base, base_tree[path])
        write_file(target, target_tree[path])
        os.makedirs(os.path.dirname(delta), exist_ok=True)
        run([XDELTA3, "-e", "-f", "-s", base, target, delta], work)
        with open(delta, "rb") as source:
            deltas[path] = ("deltas/%03d.vcdiff" % number, source.read())
    return deltas


def make_volumes(work, deltas, stem):
    """The 7z package of the deltas cut into VOLUME_KIB volumes: [(name, bytes)]."""
    run([SEVEN_ZIP, "a", "-t7z", "-m0=lzma2", "-v%dk" % VOLUME_KIB, "-bd", "-y", "package.7z",
         *sorted(name for name, _ in deltas.values())], work)
    volumes = []
    number = 1
    while os.path.exists(os.path.join(work, "package.7z.%03d" % number)):
        with open(os.path.join(work, "package.7z.%03d" % number), "rb") as source:
            volumes.append(("%s.tvpak.%03d" % (stem, number), source.read()))
        number += 1
    return volumes


def publish_patch(publisher, base_version, target_version, trees):
    base_tree, target_tree = trees[base_version], trees[target_version]
    folder = "%s/patches/%s-%s" % (SOURCE, base_version, target_version)
    with tempfile.TemporaryDirectory(prefix="tervak-demo-patch-") as work:
        deltas = make_deltas(work, base_tree, target_tree)
        volumes = make_volumes(work, deltas, "tervak-%s-%s" % (base_version, target_version))
    entries = []
    for path in sorted(set(base_tree) | set(target_tree)):
        entry = {"path": path}
        if path not in target_tree:
            entry.update(operation="deleted", base=descriptor(path, base_tree[path]))
        elif path not in base_tree:
            entry.update(operation="added", target=descriptor(path, target_tree[path]))
        elif path in deltas:
            name, data = deltas[path]
            entry.update(operation="changed", base=descriptor(path, base_tree[path]),
                         target=descriptor(path, target_tree[path]),
                         patch={"algorithm": "xdelta3-vcdiff-3.2.0", "relativePath": name,
                                "size": len(data), "sha256": sha256_hex(data)})
        else:
            entry.update(operation="unchanged", base=descriptor(path, base_tree[path]),
                         target=descriptor(path, target_tree[path]))
        entries.append(entry)
    index = {
        "schemaVersion": 2,
        "baseVersion": base_version,
        "targetVersion": target_version,
        "includeRoots": ["Tervak"],
        "minSavingsPercent": 10,
        "archive": {
            "format": "7z",
            "fileExtension": "tvpak",
            "volumeSize": VOLUME_KIB * 1024,
            "volumes": [{"relativePath": name, "url": publisher.put("%s/%s" % (folder, name), data),
                         "size": len(data), "sha256": sha256_hex(data)} for name, data in volumes],
        },
        "entries": entries,
    }
    index_bytes = (json.dumps(index, ensure_ascii=False, indent=2) + "\n").encode()
    return {"baseVersion": base_version, "targetVersion": target_version,
            "indexUrl": publisher.put("%s/patch-index.json" % folder, index_bytes),
            "indexSize": len(index_bytes), "indexSha256": sha256_hex(index_bytes)}


def publish_demo_game(root, base_url):
    """Publishes both versions below `root`, as served at `base_url`, with the
    first one as the source's manifest. Answers the addresses the launcher
    needs."""
    publisher = Publisher(root, base_url)
    trees = game_trees()
    catalog_url = publisher.url(SOURCE + "/patch-catalog.json")
    transition = publish_patch(publisher, VERSIONS[0], VERSIONS[1], trees)
    publisher.put_json(SOURCE + "/patch-catalog.json", {"schemaVersion": 1, "transitions": [transition]})
    for number, version in enumerate(VERSIONS):
        manifest = manifest_of(publisher, version, trees[version], catalog_url if number > 0 else None)
        publisher.put_json("%s/versions/%s/manifest.json" % (SOURCE, version), manifest)
    order = {"schemaVersion": 1,
             "versions": [{"gameVersion": version, "order": number} for number, version in enumerate(VERSIONS, 1)]}
    # The launcher's own update manifest offers nothing newer than any build.
    launcher = {"launcherVersion": "0.0.0", "downloadUrl": publisher.url(SOURCE + "/launcher/Tervak.exe"),
                "installerSha256": "0" * 64, "notes": None}
    addresses = {
        "manifestUrl": publisher.url(SOURCE + "/manifest.json"),
        "gameVersionOrderUrl": publisher.put_json(SOURCE + "/game-version-order.json", order),
        "patchCatalogUrl": catalog_url,
        "launcherUpdateManifestUrl": publisher.put_json(SOURCE + "/launcher-manifest.json", launcher),
    }
    switch_version(root, VERSIONS[0])
    return addresses


def version_name(wanted):
    """"1" or "2" (the version's number) or the version's own name."""
    if wanted in VERSIONS:
        return wanted
    if wanted.isdigit() and 1 <= int(wanted) <= len(VERSIONS):
        return VERSIONS[int(wanted) - 1]
    raise ValueError("unknown demo version %r: one of %s, or 1 to %d" % (wanted, ", ".join(VERSIONS), len(VERSIONS)))


def switch_version(root, wanted):
    """Publishes version `wanted` as the source's manifest; answers its name."""
    version = version_name(wanted)
    source = os.path.join(root, *SOURCE.split("/"))
    with open(os.path.join(source, "versions", version, "manifest.json"), "rb") as manifest:
        write_file(os.path.join(source, "manifest.json"), manifest.read())
    return version


def published_version(root):
    with open(os.path.join(root, *SOURCE.split("/"), "manifest.json"), encoding="utf-8") as manifest:
        return json.load(manifest)["gameVersion"]


def remove_published(root):
    shutil.rmtree(os.path.join(root, *SOURCE.split("/")), ignore_errors=True)
