#!/usr/bin/env bash
# The patch application (apply_vcdiff_patch over every file of a generated
# 1 GiB update, one file after the other, each result proved by its SHA-256)
# beside running `xdelta3 -d` on the same patches directly followed by
# `openssl dgst -sha256` over the outputs, in the same run. Each side runs
# twice, alternating, and its better time counts. Run by hand:
#
#     scripts/build release && bench/patches/patch_apply_throughput.sh [build folder] [scale]
#
# `scale` (default 1) shrinks the update for a quick look, e.g. 0.1.
# Target: the launcher's time within 10 % of xdelta3's and openssl's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
scale=${2:-1}
bench=$build/bench/patches/patch_apply_bench
[[ -x $bench ]] || { echo "build first: scripts/build release (missing $bench)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/tervak-patch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The launcher writes its tool into the private folder below this, not the user's.
mkdir -m 0700 "$work/runtime"
export XDG_RUNTIME_DIR=$work/runtime

# 16 files; each new version has 32 blocks of 64 KiB replaced and 1 MiB added.
python3 - "$work" "$scale" <<'PY'
import hashlib, json, os, random, sys
work, scale = sys.argv[1], float(sys.argv[2])
count, size = 16, int(64 * 1024 * 1024 * scale)
random.seed(1)
patches = []
for i in range(count):
    path = f"Tervak/Content/Paks/file{i:02d}.pak"
    old = bytearray(os.urandom(size))
    new = bytearray(old)
    for _ in range(32):
        at = random.randrange(0, max(1, size - 65536))
        new[at:at + 65536] = os.urandom(65536)
    new += os.urandom(1024 * 1024)
    for folder, data in (("game", old), ("new", new)):
        full = os.path.join(work, folder, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        open(full, "wb").write(data)
    patches.append({"base": os.path.join(work, "game", path), "delta": os.path.join(work, "deltas", f"{i:02d}.vcdiff"),
                    "new": os.path.join(work, "new", path), "path": path, "size": len(new),
                    "sha256": hashlib.sha256(new).hexdigest()})
os.makedirs(os.path.join(work, "deltas"))
json.dump(patches, open(os.path.join(work, "patches.json"), "w"))
PY

echo "== making the deltas"
python3 - "$work/patches.json" <<'PY' | xargs -0 -n 4 -P 4 xdelta3 -e -f
import json, sys
for p in json.load(open(sys.argv[1])):
    sys.stdout.write("\0".join(["-s", p["base"], p["new"], p["delta"]]) + "\0")
PY
rm -rf "$work/new"
total_mib=$(python3 -c "import json; print(sum(p['size'] for p in json.load(open('$work/patches.json'))) // 2**20)")
delta_mib=$(du -sm "$work/deltas" | cut -f1)
echo "   target $total_mib MiB, deltas $delta_mib MiB"
find "$work/game" "$work/deltas" -type f -print0 | xargs -0 cat > /dev/null

reference() {
  local out=$work/reference started ended
  rm -rf "$out"; mkdir -p "$out"
  started=$(date +%s.%N)
  python3 - "$work/patches.json" "$out" <<'PY' | xargs -0 -n 4 xdelta3 -d -f
import json, os, sys
for i, p in enumerate(json.load(open(sys.argv[1]))):
    sys.stdout.write("\0".join(["-s", p["base"], p["delta"], os.path.join(sys.argv[2], f"{i:02d}.out")]) + "\0")
PY
  (cd "$out" && openssl dgst -sha256 -- *.out > /dev/null)
  ended=$(date +%s.%N)
  rm -rf "$out"
  python3 -c "print($ended - $started)"
}

engine() {
  local out=$work/staging
  rm -rf "$out"
  python3 - "$work/patches.json" "$out" > "$work/engine.json" <<'PY'
import json, os, sys
patches = json.load(open(sys.argv[1]))
for p in patches:
    p["output"] = os.path.join(sys.argv[2], p["path"])
json.dump(patches, sys.stdout)
PY
  "$bench" "$work/engine.json" | python3 -c "import json, sys; print(json.load(sys.stdin)['seconds'])"
  rm -rf "$out"
}

echo "== applying"
r1=$(reference); e1=$(engine); r2=$(reference); e2=$(engine)
python3 - "$r1" "$r2" "$e1" "$e2" <<'PY'
import sys
r1, r2, e1, e2 = map(float, sys.argv[1:])
reference, engine = min(r1, r2), min(e1, e2)
print(f"  xdelta3 -d + openssl: {r1:.2f} s, {r2:.2f} s")
print(f"  apply_vcdiff_patch:   {e1:.2f} s, {e2:.2f} s")
print(f"  best: {engine:.2f} s against {reference:.2f} s ({engine / reference:.3f})")
print("  target: " + ("within 10 %" if engine <= reference * 1.10 else "MORE than 10 % slower"))
PY
