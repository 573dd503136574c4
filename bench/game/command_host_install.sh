#!/usr/bin/env bash
# The whole install road as the player's button runs it: `install_or_update`
# of the real command host (manifest fetch, file checks and downloads, the
# final check, the commit with the installed manifest, every progress event
# printed) from a local nginx over loopback HTTPS, beside
# `curl --parallel --parallel-max 3` fetching the same files followed by
# `openssl dgst -sha256` over them; the same install with the host's events
# switched off (`--no-events`: nothing printed), which tells what the events
# cost; `verify_game_files` of the installed tree beside
# `xargs -P3 -n50 openssl dgst -sha256` over the same tree, and beside the
# stronger `xargs -P3 -n500` (fewer processes). Each game takes `rounds`
# interleaved rounds of all sides after one untimed round that warms every
# side alike (page cache, nginx, the dynamic loader); every side starts after
# a `sync`, so that no side pays for the writeback of the one before; the
# medians count, and the load average is printed before and after. Three games:
# 2 GiB in 200 files, 1 GiB in 20,000 files, 2 GiB in 200,000 files, one at
# a time, each deleted before the next. The game "patch" is a patch update
# instead: 16 files of 64 MiB, each with 32 blocks of 64 KiB replaced and
# 1 MiB added, installed as version 1 and then updated by the host through
# its tvpak package (volumes of 16 MiB), beside curl fetching the volumes,
# `7zz x`, `xdelta3 -d` of each delta and `openssl dgst -sha256` over the
# results. Run by hand, never in CI:
#
#     scripts/build release && bench/game/command_host_install.sh [build folder] [games] [scale] [rounds]
#
# `games` (default "200 20000 200000 patch") picks games by their file count
# (3 is a game of 1 MiB for a quick trace);
# `scale` (default 1) shrinks their sizes for a quick look, e.g. 0.05;
# `rounds` (default 3) is the number of interleaved rounds.
# TERVAK_BENCH_EVENTS_OFF=0 leaves out the install without events (for a
# host built before it had "--no-events").
# TERVAK_BENCH_WRAP puts a tool in front of the install, e.g.
# TERVAK_BENCH_WRAP="strace -c -f -o /tmp/install.strace" to count its system
# calls (the times then measure the tool too).
# Targets: install wall at most curl + openssl's on each game, at most 0.55x
# on the 20,000-file game; CPU at most 1.3 times theirs on the two
# small-file games; the events at most 10 % of the install's wall on the
# 20,000-file game; verify at most 1.0x the `-n50` openssl's wall at 20,000
# and at 200,000 files; the patch update at most 1.25x its peer; peak resident
# memory of install and verify under 48 MiB for the first two games, and at
# most 24 MiB plus 1 KiB per manifest entry for the third.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/release}")
games=${2:-200 20000 200000 patch}
scale=${3:-1}
rounds=${4:-3}
host_bin=$build/programs/command_host/command_host
[[ -x $host_bin ]] || { echo "build first: scripts/build release (missing $host_bin)" >&2; exit 2; }
for tool in curl openssl python3 xdelta3 7zz; do
  command -v "$tool" >/dev/null || { echo "$tool is missing" >&2; exit 2; }
done

source "$root/bench/support/local_nginx.sh"
ensure_nginx
# The games are large: they go under the build folder's disk, not /tmp.
bench_tmp=${TERVAK_BENCH_TMP:-$build/bench-tmp}
mkdir -p "$bench_tmp"
export TMPDIR=$bench_tmp
make_bench_workspace
mkdir -p "$work/www"
start_local_nginx "$work" "$work/www" 3
base=https://127.0.0.1:$nginx_port
shipping=Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe
vc_redist=Tervak/Engine/Extras/Redist/en-us/vc_redist.x64.exe

# COUNT files of TOTAL_MIB MiB together under www/NAME/, plus the game's
# executable and its runtime installer (a script that succeeds), and the
# manifest at www/NAME/manifest.json.
make_game() {
  python3 - "$work" "$1" "$2" "$3" "$base" "$shipping" "$vc_redist" <<'PY'
import hashlib, json, os, sys
work, name, count, total_mib, base, shipping, vc_redist = sys.argv[1:8]
count, total_mib = int(count), float(total_mib)
size = int(total_mib * 1024 * 1024) // count
block = os.urandom(size + 64)
files = []
def add(path, data):
    full = os.path.join(work, "www", name, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)
    files.append({"path": path, "url": f"{base}/{name}/{path}", "size": len(data),
                  "sha256": hashlib.sha256(data).hexdigest()})
add(shipping, b"MZ shipping")
add(vc_redist, b"#!/bin/sh\nexit 0\n")
for i in range(count):
    # Cheap content that still differs from file to file.
    head = i.to_bytes(8, "little")
    add(f"Tervak/Content/Paks/{i // 1000:03d}/file{i:06d}.pak", head + block[i % 64:i % 64 + size - 8])
manifest = {"schemaVersion": 2, "gameVersion": "1.0", "files": files, "executable": shipping}
json.dump(manifest, open(os.path.join(work, "www", name, "manifest.json"), "w"))
PY
}

# The host's environment for the launcher home HOME and the game whose
# manifest lies at www/NAME/manifest.json.
set_host_env() {
  host_env=(env -i PATH="$PATH" HOME="$1/home" XDG_DATA_HOME="$1/data" XDG_CACHE_HOME="$1/cache"
    XDG_CONFIG_HOME="$1/config" XDG_RUNTIME_DIR="$1/runtime" SystemRoot="$1/windows" TERVAK_WINE=
    TERVAK_MANIFEST_URL="$base/$2/manifest.json" TERVAK_GAME_VERSION_ORDER_URL="$base/game-version-order.json")
}

# A fresh launcher home for the game NAME (in home-NAME, or home-FOLDER):
# HOME and the XDG folders, the executable's folder, a Windows folder with
# the DirectX files, a test sign-in.
make_home() {
  home=$work/home-${2:-$1}
  rm -rf "$home"
  mkdir -p "$home"/{exe,home,data,cache,config} "$home/runtime" "$home/windows/System32"
  chmod 700 "$home/runtime"
  for dll in d3dcompiler_43 d3dx9_43 d3dx11_43 xinput1_3 xaudio2_7 x3daudio1_7 xapofx1_5; do
    echo dll > "$home/windows/System32/$dll.dll"
  done
  set_host_env "$home" "$1"
  "${host_env[@]}" "$host_bin" --exe-dir "$home/exe" --ca-file "$nginx_ca" set_mock_auth \
    '{"userName":"Bench","token":"bench-token"}' > /dev/null
}

# The game folder that the home's state records.
installed_game_dir() {
  python3 -c "import json, sys; print(json.load(open(sys.argv[1]))['currentPath'])" "$home/exe/launcher/state.json"
}

# Runs a command under /usr/bin/time, after a sync; prints "wall cpu peak_kib".
measure() {
  local report=$work/time.txt
  sync
  /usr/bin/time -o "$report" -f "%e %U %S %M" "$@" > "$work/out.txt" 2> "$work/err.txt" \
    || { echo "failed: $*" >&2; tail -5 "$work/out.txt" "$work/err.txt" >&2; return 1; }
  python3 -c "import sys; w,u,s,m = open(sys.argv[1]).read().split()[-4:]; print(w, float(u)+float(s), m)" "$report"
}

curl_and_openssl() {
  local name=$1 out=$work/curl-$1
  write_curl_config "$work/www/$name/manifest.json" "$out" > "$work/curl.config"
  measure bash -c "curl --http1.1 -s --no-progress-meter --fail --create-dirs --cacert '$nginx_ca' \
    --parallel --parallel-max 3 -K '$work/curl.config' \
    && cd '$out' && find . -type f -print0 | xargs -0 -n 500 openssl dgst -sha256 > /dev/null"
  rm -rf "$out"
}

# openssl over the tree, three processes at a time, each given `batch` files.
verify_peer() {
  local tree=$1 batch=$2
  measure bash -c "find '$tree' -type f -print0 | xargs -0 -P3 -n$batch openssl dgst -sha256 > /dev/null"
}

host() {
  "${host_env[@]}" "$host_bin" --exe-dir "$home/exe" --ca-file "$nginx_ca" "$@"
}

# Runs the host's command under measure; fails unless it answered.
host_measured() {
  local wrap=()
  [[ -n ${TERVAK_BENCH_WRAP:-} ]] && read -ra wrap <<< "$TERVAK_BENCH_WRAP"
  local figures
  figures=$(measure "${wrap[@]}" "${host_env[@]}" "$host_bin" --exe-dir "$home/exe" --ca-file "$nginx_ca" "$@")
  grep -q '"answer"' "$work/out.txt" || { echo "$* failed:" >&2; tail -3 "$work/out.txt" "$work/err.txt" >&2; return 1; }
  echo "$figures"
}

# Medians of each side's rounds, then the ratios and the targets.
report() {
  python3 - "$@" <<'PY'
import statistics, sys
name, count, gib = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
sides = {}
for item in sys.argv[4:]:
    side, figures = item.split("=", 1)
    w, c, m = figures.split()
    sides.setdefault(side, []).append((float(w), float(c), int(m)))
med = {side: (statistics.median(r[0] for r in rounds), statistics.median(r[1] for r in rounds),
              max(r[2] for r in rounds) / 1024) for side, rounds in sides.items()}
rounds = len(next(iter(sides.values())))
def line(label, side, against=None):
    w, c, m = med[side]
    text = f"  {label:<22}: {w:7.2f} s  {c:7.2f} CPU-s  peak {m:7.1f} MiB"
    if against:
        aw, ac, _ = med[against]
        text += f"   wall {w / aw:.2f}x  CPU {c / max(ac, 1e-9):.2f}x"
    print(text)
targets = []
def target(what, ok):
    targets.append(f"{what} {'met' if ok else 'MISSED'}")
print(f"  medians of {rounds} interleaved rounds; walls per round: "
      + "; ".join(f"{side} " + " ".join(f"{r[0]:.2f}" for r in sides[side]) for side in sides))
if "patch_update" in med:
    line("peer (curl+7zz+xdelta3+openssl)", "patch_peer")
    line("patch update", "patch_update", "patch_peer")
    ratio = med["patch_update"][0] / med["patch_peer"][0]
    target("patch update wall <= 1.25x", ratio <= 1.25)
    print(f"| {name} | peer {med['patch_peer'][0]:.2f} s | update {med['patch_update'][0]:.2f} s ({ratio:.2f}x) |")
else:
    entries = count + 2
    limit = 48 if count < 100000 else 24 + entries / 1024
    line("curl + openssl", "reference")
    line("install", "install", "reference")
    if "quiet" in med:
        line("install, no events", "quiet", "reference")
    line("openssl -P3 -n50", "verify_peer")
    line("openssl -P3 -n500", "verify_peer500")
    line("verify", "verify", "verify_peer")
    line("verify against -n500", "verify", "verify_peer500")
    iw, ic, im = med["install"]; rw, rc, _ = med["reference"]; qw, qc, _ = med.get("quiet", med["install"])
    vw, _, vm = med["verify"]; pw = med["verify_peer"][0]; pw500 = med["verify_peer500"][0]
    events = (iw - qw) / iw
    if "quiet" in med:
        print(f"  events: {100 * events:.1f} % of the install's wall, {100 * (ic - qc) / ic:.1f} % of its CPU")
    target("install wall <= 1.0x", iw <= rw)
    if count == 20000:
        target("install wall <= 0.55x", iw <= 0.55 * rw)
        if "quiet" in med:
            target("events <= 10 % of wall", events <= 0.10)
    if count in (20000, 200000):
        target("verify wall <= 1.0x of -n50", vw <= pw)
    if count < 100000:
        target("CPU <= 1.3x", ic <= 1.3 * rc)
    target(f"peak RSS < {limit:.0f} MiB", max(im, vm) < limit)
    print(f"| {name} | {rw:.2f} s | {iw:.2f} s ({iw / rw:.2f}x), CPU {ic / max(rc, 1e-9):.2f}x | events {100 * events:.1f} % | verify {vw:.2f} s / openssl -n50 {pw:.2f} s ({vw / pw:.2f}x) / -n500 {pw500:.2f} s ({vw / pw500:.2f}x) |")
print("  targets: " + "; ".join(targets))
PY
}

run_game() {
  local count=$1 total_mib=$2 name=game-$1
  echo "== $name: $count files (+2), $total_mib MiB"
  make_game "$name" "$count" "$total_mib"
  # The sources are read once so both sides find them in the page cache.
  find "$work/www/$name" -type f -print0 | xargs -0 cat > /dev/null
  local figures=() round
  echo "  load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  # Round 0 warms every side alike and is not counted.
  for round in $(seq 0 "$rounds"); do
    local taken=()
    taken+=("reference=$(curl_and_openssl "$name")")
    make_home "$name"
    taken+=("install=$(host_measured install_or_update)")
    taken+=("verify_peer=$(verify_peer "$(installed_game_dir)" 50)")
    taken+=("verify=$(host_measured verify_game_files)")
    taken+=("verify_peer500=$(verify_peer "$(installed_game_dir)" 500)")
    rm -rf "$home"
    # A host from before "--no-events" (to compare builds) runs without this side.
    if [[ ${TERVAK_BENCH_EVENTS_OFF:-1} == 1 ]]; then
      make_home "$name" "$name-quiet"
      taken+=("quiet=$(host_measured --no-events install_or_update)")
      rm -rf "$home"
    fi
    [[ $round -gt 0 ]] && figures+=("${taken[@]}")
  done
  echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -rf "$work/www/$name"
  report "$name" "$count" "$(python3 -c "print($total_mib / 1024)")" "${figures[@]}"
}

# Version 1 and version 2 of a game of 16 files under www/patch-v1 and
# www/patch-v2, the deltas packed into 16 MiB volumes under www/patch, the
# patch index and catalogue beside them; version 2's manifest names the
# catalogue.
make_patch_game() {
  python3 - "$work" "$base" "$shipping" "$vc_redist" "$1" <<'PY'
import concurrent.futures, hashlib, json, os, random, subprocess, sys
work, base, shipping, vc_redist, scale = sys.argv[1:6]
size = int(64 * 1024 * 1024 * float(scale))
random.seed(1)
www = os.path.join(work, "www")
def put(folder, path, data):
    full = os.path.join(www, folder, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    open(full, "wb").write(data)
    return {"path": path, "url": f"{base}/{folder}/{path}", "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}
manifests = {"1": [], "2": []}
entries = []
deltas = os.path.join(work, "deltas")
os.makedirs(deltas, exist_ok=True)
for path, data in ((shipping, b"MZ shipping"), (vc_redist, b"#!/bin/sh\nexit 0\n")):
    one = put("patch-v1", path, data)
    manifests["1"].append(one)
    manifests["2"].append(put("patch-v2", path, data))
    same = {k: one[k] for k in ("path", "size", "sha256")}
    entries.append({"path": path, "operation": "unchanged", "base": same, "target": same, "patch": None, "fallbackReason": None})
for i in range(16):
    path = f"Tervak/Content/Paks/file{i:02d}.pak"
    old = bytearray(os.urandom(size))
    new = bytearray(old)
    for _ in range(32):
        at = random.randrange(0, max(1, size - 65536))
        new[at:at + 65536] = os.urandom(65536)
    new += os.urandom(1024 * 1024)
    one, two = put("patch-v1", path, bytes(old)), put("patch-v2", path, bytes(new))
    manifests["1"].append(one)
    manifests["2"].append(two)
    entries.append({"path": path, "operation": "changed", "base": {k: one[k] for k in ("path", "size", "sha256")},
                    "target": {k: two[k] for k in ("path", "size", "sha256")},
                    "patch": {"algorithm": "xdelta3-vcdiff-3.2.0", "relativePath": f"deltas/{i:02d}.vcdiff", "url": None},
                    "fallbackReason": None})
def encode(entry):
    delta = os.path.join(work, entry["patch"]["relativePath"])
    subprocess.run(["xdelta3", "-e", "-f", "-s", os.path.join(www, "patch-v1", entry["path"]),
                    os.path.join(www, "patch-v2", entry["path"]), delta], check=True)
    data = open(delta, "rb").read()
    entry["patch"].update({"size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
with concurrent.futures.ThreadPoolExecutor(4) as pool:
    list(pool.map(encode, [entry for entry in entries if entry["patch"]]))
package = os.path.join(www, "patch")
os.makedirs(package, exist_ok=True)
subprocess.run(["/usr/bin/env", "-C", work, "7zz", "a", "-t7z", "-mx=1", "-v16m", "-bd", "-y",
                os.path.join(package, "package.7z")] + [f"deltas/{i:02d}.vcdiff" for i in range(16)],
               check=True, stdout=subprocess.DEVNULL)
volumes = []
for name in sorted(os.listdir(package)):
    data = open(os.path.join(package, name), "rb").read()
    volumes.append({"relativePath": name, "url": f"{base}/patch/{name}", "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
index = {"schemaVersion": 2, "baseVersion": "1", "targetVersion": "2", "includeRoots": ["Tervak"],
         "minSavingsPercent": 0, "patchUrlPrefix": None,
         "archive": {"format": "7z", "fileExtension": "tvpak", "volumeSize": 16 * 1024 * 1024, "volumes": volumes},
         "entries": entries}
index_text = json.dumps(index).encode()
open(os.path.join(www, "patch-index.json"), "wb").write(index_text)
catalog = {"schemaVersion": 1, "transitions": [{"baseVersion": "1", "targetVersion": "2", "indexUrl": f"{base}/patch-index.json",
           "indexSize": len(index_text), "indexSha256": hashlib.sha256(index_text).hexdigest()}]}
json.dump(catalog, open(os.path.join(www, "patch-catalog.json"), "w"))
json.dump({"schemaVersion": 1, "versions": [{"gameVersion": "1", "order": 1}, {"gameVersion": "2", "order": 2}]},
          open(os.path.join(www, "game-version-order.json"), "w"))
for version in ("1", "2"):
    manifest = {"schemaVersion": 2, "gameVersion": version, "files": manifests[version], "executable": shipping}
    if version == "2":
        manifest["patchCatalogUrl"] = f"{base}/patch-catalog.json"
    json.dump(manifest, open(os.path.join(www, f"patch-v{version}", "manifest.json"), "w"))
os.makedirs(os.path.join(www, "patch-game"), exist_ok=True)
# The peer's list: every volume's address, then each delta's base, delta and output.
with open(os.path.join(work, "patch-peer.txt"), "w") as peer:
    for volume in volumes:
        peer.write(f"url {volume['url']}\n")
    for entry in entries:
        if entry["patch"]:
            peer.write(f"apply {os.path.join(www, 'patch-v1', entry['path'])} {entry['patch']['relativePath']}\n")
PY
}

# The peer of the patch update: the volumes with curl, `7zz x`, `xdelta3 -d`
# of each delta against the installed file, openssl over the results.
patch_peer() {
  local out=$work/patch-peer
  rm -rf "$out"; mkdir -p "$out"
  python3 - "$work/patch-peer.txt" "$out" "$nginx_ca" > "$work/patch-peer.sh" <<'PY'
import os, shlex, sys
listing, out, ca = sys.argv[1:4]
lines = [line.split() for line in open(listing)]
print("set -e")
print(f"cd {shlex.quote(out)}")
print("curl --http1.1 -s --fail --cacert " + shlex.quote(ca) + " "
      + " ".join(f"-o {shlex.quote(os.path.basename(u))} {shlex.quote(u)}" for kind, u in (l for l in lines if l[0] == "url")))
first = [os.path.basename(l[1]) for l in lines if l[0] == "url"][0]
print(f"7zz x -bd -y {shlex.quote(first)} > /dev/null")
for n, (kind, base, delta) in enumerate(l for l in lines if l[0] == "apply"):
    print(f"xdelta3 -d -f -s {shlex.quote(base)} {shlex.quote(delta)} out{n:02d}")
print("openssl dgst -sha256 out* > /dev/null")
PY
  measure bash "$work/patch-peer.sh"
  rm -rf "$out"
}

run_patch_game() {
  echo "== patch: 16 files of $(python3 -c "print(64 * $scale)") MiB, version 1 to version 2"
  make_patch_game "$scale"
  find "$work/www" -type f -print0 | xargs -0 cat > /dev/null
  # The state keeps the manifest's address of its first start: both versions
  # are published at one address, version 2 once version 1 is installed.
  cp "$work/www/patch-v1/manifest.json" "$work/www/patch-game/manifest.json"
  make_home patch-game patch
  host install_or_update > "$work/out.txt" || { echo "version 1 failed" >&2; tail -3 "$work/out.txt" >&2; return 1; }
  # Version 1 as installed, kept aside: the update never writes into a file
  # of the game tree, so each round starts from hard links of it.
  local game_dir pristine=$work/patch-pristine figures=() round
  game_dir=$(installed_game_dir)
  mkdir -p "$pristine"
  cp -al "$game_dir" "$pristine/game"
  cp -a "$home/exe/launcher" "$pristine/launcher"
  cp "$work/www/patch-v2/manifest.json" "$work/www/patch-game/manifest.json"
  echo "  load before: $(cut -d' ' -f1-3 /proc/loadavg)"
  # Round 0 warms both sides alike and is not counted.
  for round in $(seq 0 "$rounds"); do
    local peer update
    peer=$(patch_peer)
    rm -rf "$game_dir" "$home/exe/launcher"
    cp -al "$pristine/game" "$game_dir"
    cp -a "$pristine/launcher" "$home/exe/launcher"
    update=$(host_measured install_or_update)
    [[ $round -gt 0 ]] && figures+=("patch_peer=$peer" "patch_update=$update")
    # The figure counts only when the update went by its patch.
    grep -q '"message":"Применено обновление 16/16: ' "$work/out.txt" \
      || { echo "the update did not apply its patch:" >&2; cat "$work/err.txt" >&2; grep -o '"message":"[^"]*"' "$work/out.txt" | sort | uniq -c | sort -rn | head -20 >&2; return 1; }
    # A file that fell back or was fetched again makes the round no patch update.
    if grep -q "fallback\|(final check)" "$work/err.txt"; then
      echo "round $round: not every file came by its patch:" >&2
      grep "fallback\|(final check)" "$work/err.txt" | cut -c1-300 | head -5 >&2
    fi
  done
  echo "  load after: $(cut -d' ' -f1-3 /proc/loadavg)"
  rm -rf "$home" "$pristine" "$work/www"/patch* "$work/deltas"
  report patch 16 1 "${figures[@]}"
}

for count in $games; do
  case $count in
    3) mib=1 ;;
    200) mib=2048 ;;
    20000) mib=1024 ;;
    200000) mib=2048 ;;
    patch) run_patch_game; continue ;;
    *) echo "unknown game: $count files" >&2; exit 2 ;;
  esac
  run_game "$count" "$(python3 -c "print($mib * $scale)")"
done
