#!/usr/bin/env bash
# The game's deletion as the settings' button runs it: `delete_game` of the
# real command host on an installed game of COUNT files of 2 KiB in folders
# of 1,000 (the layout of window_install.py and command_host_install.sh),
# beside `rm -rf` of a copy of the same tree, as window_install.py times it.
# No download: the game is written once, and each round copies it (`cp -a`)
# for both sides and flushes the copies (`sync`) before either is timed;
# the launcher's records are those an install leaves (state.json and the
# installed manifest). Each round runs `rm -rf` and then every build's host
# in turn, so that all sides share the machine's load; the medians count.
# Run by hand, never in CI:
#
#     scripts/build release && bench/game/delete_throughput.sh [count] [rounds] [build folder...]
#
# `count` defaults to 20000, `rounds` to 5, the build to build/release; with
# two builds (say the branch point's and the change's) they stand side by
# side. TERVAK_BENCH_WRAP puts a tool in front of the host, e.g.
# TERVAK_BENCH_WRAP="strace -c -f -o /tmp/delete.strace" to count its system
# calls (the times then measure the tool too). Target: the host's wall at
# most `rm -rf`'s.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-20000}
rounds=${2:-5}
shift 2 2>/dev/null || shift $#
builds=("$@")
[[ ${#builds[@]} -gt 0 ]] || builds=("$root/build/release")
for index in "${!builds[@]}"; do
  builds[index]=$(realpath "${builds[index]}")
  [[ -x ${builds[index]}/programs/command_host/command_host ]] \
    || { echo "build first: scripts/build release (missing ${builds[index]}/programs/command_host/command_host)" >&2; exit 2; }
done

# Large trees go under the first build folder's disk, not /tmp.
bench_tmp=${TERVAK_BENCH_TMP:-${builds[0]}/bench-tmp}
mkdir -p "$bench_tmp"
work=$(mktemp -d "$bench_tmp/delete-XXXXXX")
trap 'rm -rf "$work"' EXIT
shipping=Tervak/Tervak/Binaries/Win64/Tervak-Win64-Shipping.exe

python3 - "$work" "$count" "$shipping" <<'PY'
import hashlib, json, os, sys
work, count, shipping = sys.argv[1], int(sys.argv[2]), sys.argv[3]
game = os.path.join(work, "pristine")
block = os.urandom(2048 + 64)
files = []
def add(path, data):
    full = os.path.join(game, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as out:
        out.write(data)
    files.append({"path": path, "url": "https://cdn.invalid/" + path, "size": len(data),
                  "sha256": hashlib.sha256(data).hexdigest()})
add(shipping, b"MZ shipping")
for i in range(count):
    add(f"Tervak/Content/Paks/{i // 1000:03d}/file{i:06d}.pak", i.to_bytes(8, "little") + block[i % 64:i % 64 + 2040])
manifest = {"schemaVersion": 2, "gameVersion": "1.0", "files": files, "executable": shipping}
with open(os.path.join(work, "installed-game-manifest.json"), "w") as out:
    json.dump(manifest, out)
PY

# A launcher home whose state says the game is installed in $home/game.
make_home() {
  home=$work/home
  rm -rf "$home"
  mkdir -p "$home"/{exe/launcher,home,data,cache,config,runtime}
  chmod 700 "$home/runtime"
  cp -a "$work/pristine" "$home/game"
  cp "$work/installed-game-manifest.json" "$home/exe/launcher/"
  printf '{"installedVersion":"1.0","currentPath":"%s","installDir":"%s"}' "$home/game" "$home" \
    > "$home/exe/launcher/state.json"
}

# Runs a command under /usr/bin/time; prints "wall cpu".
measure() {
  /usr/bin/time -o "$work/time.txt" -f "%e %U %S" "$@" > "$work/out.txt" 2> "$work/err.txt" \
    || { echo "failed: $*" >&2; tail -n 3 "$work/out.txt" "$work/err.txt" >&2; return 1; }
  python3 -c "import sys; w,u,s = open(sys.argv[1]).read().split()[-3:]; print(w, float(u)+float(s))" "$work/time.txt"
}

delete_with() {
  local host_bin=$1/programs/command_host/command_host wrap=()
  [[ -n ${TERVAK_BENCH_WRAP:-} ]] && read -ra wrap <<< "$TERVAK_BENCH_WRAP"
  make_home
  sync
  local figures
  figures=$(measure "${wrap[@]}" env -i PATH="$PATH" HOME="$home/home" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" TERVAK_WINE= \
    "$host_bin" --exe-dir "$home/exe" delete_game)
  grep -q '"answer":{[^}]*"installedVersion":null' "$work/out.txt" \
    || { echo "delete_game failed:" >&2; tail -n 3 "$work/out.txt" "$work/err.txt" >&2; return 1; }
  [[ -z $(find "$home/game" -type f | head -1) ]] || { echo "delete_game left files" >&2; return 1; }
  echo "$figures"
}

remove_copy() {
  cp -a "$work/pristine" "$work/copy"
  sync
  measure rm -rf "$work/copy"
}

echo "load at start: $(cut -d' ' -f1-3 /proc/loadavg); $count files (+1), $rounds rounds, cores: $(nproc)"
figures=()
for round in $(seq "$rounds"); do
  figures+=("rm -rf=$(remove_copy)")
  for build in "${builds[@]}"; do
    figures+=("$build=$(delete_with "$build")")
  done
done
echo "load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "${figures[@]}" <<'PY'
import statistics, sys
sides = {}
for item in sys.argv[1:]:
    side, figures = item.split("=", 1)
    wall, cpu = figures.split()
    sides.setdefault(side, []).append((float(wall), float(cpu)))
peer = statistics.median(wall for wall, _ in sides["rm -rf"])
peer_cpu = statistics.median(cpu for _, cpu in sides["rm -rf"])
for side, rounds in sides.items():
    wall = statistics.median(w for w, _ in rounds)
    cpu = statistics.median(c for _, c in rounds)
    line = f"  {side:<40} median {wall:6.2f} s  CPU {cpu:6.2f} s   rounds: " + " ".join(f"{w:.2f}" for w, _ in rounds)
    if side != "rm -rf":
        line += f"   wall {wall / peer:.2f}x  CPU {cpu / max(peer_cpu, 1e-9):.2f}x of rm -rf  target {'met' if wall <= peer else 'MISSED'}"
    print(line)
PY
