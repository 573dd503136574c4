#!/usr/bin/env bash
# verify_game_files over a generated installed game (every file linked into
# staging unread, read once by the final check, then the commit) beside
# `xargs -P3 -n50 openssl dgst -sha256` hashing the same files once, in the
# same run, the page cache warm for both. A game of 2,000 files, 2 GiB
# together. Run by hand:
#
#     scripts/build release && bench/game/verify_throughput.sh [build folder] [scale] [files]
#
# `scale` (default 1) shrinks the game's size for a quick look, e.g. 0.05;
# `files` (default 2000) spreads the same size over another number of files,
# e.g. 200000 for a game of many small files. Target: verify_game_files at
# most 1.1 times openssl's wall time (both read every byte once).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
scale=${2:-1}
bench=$build/bench/game/game_verify_bench
[[ -x $bench ]] || { echo "build first: scripts/build release (missing $bench)" >&2; exit 2; }
command -v openssl >/dev/null || { echo "openssl is missing" >&2; exit 2; }

source "$root/bench/support/local_nginx.sh"
make_bench_workspace
count=${3:-2000}
total_mib=$(python3 -c "print(2048 * $scale)")
game=$work/game

# COUNT files of TOTAL_MIB MiB together in the game folder, their manifest
# in WORK/manifest.json and their paths, one a line, in WORK/files.txt.
python3 - "$work" "$game" "$count" "$total_mib" <<'PY'
import hashlib, json, os, sys
work, game, count, total_mib = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
size = int(total_mib * 1024 * 1024) // count
files = []
with open(os.path.join(work, "files.txt"), "w") as listing:
    for i in range(count):
        path = f"Tervak/Content/Paks/{i // 500:02d}/file{i:05d}.pak"
        full = os.path.join(game, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        data = os.urandom(size)
        with open(full, "wb") as out:
            out.write(data)
        listing.write(full + "\n")
        files.append({"path": path, "url": f"https://127.0.0.1/{path}", "size": size,
                      "sha256": hashlib.sha256(data).hexdigest()})
json.dump({"schemaVersion": 2, "gameVersion": "1", "executable": files[0]["path"], "files": files},
          open(os.path.join(work, "manifest.json"), "w"))
PY
echo "== $count files, $total_mib MiB"
# Read once so both sides find every file in the page cache.
xargs -a "$work/files.txt" -d '\n' cat > /dev/null

openssl_seconds() {
  local started ended
  started=$(date +%s.%N)
  xargs -a "$work/files.txt" -d '\n' -P3 -n50 openssl dgst -sha256 > /dev/null
  ended=$(date +%s.%N)
  python3 -c "print($ended - $started)"
}

# Two rounds, alternating, the better of each side counting: the machine may
# be shared, and a round another job slowed says nothing about either side.
reference=()
verify=()
for round in 1 2; do
  reference+=("$(openssl_seconds)")
  verify+=("$("$bench" "$work/manifest.json" "$game" "$work/launcher")")
done
python3 - "${reference[@]}" "${verify[@]}" <<'PY'
import json, sys
reference = [float(value) for value in sys.argv[1:3]]
verify = [json.loads(value)["seconds"] for value in sys.argv[3:5]]
best_reference, best_verify = min(reference), min(verify)
ratio = best_verify / best_reference
print("  openssl dgst -sha256, 3 at a time: " + ", ".join(f"{value:.2f} s" for value in reference))
print("  verify_game_files:                 " + ", ".join(f"{value:.2f} s" for value in verify))
print(f"  best verify / best openssl: {ratio:.2f}")
print("  target: " + ("met (at most 1.1)" if ratio <= 1.1 else "MISSED (more than 1.1)"))
PY
