#!/usr/bin/env bash
# The download engine installing a generated game from a local nginx over
# loopback HTTPS (check_manifest_files, three files at a time, every file
# hashed once written) beside `curl --parallel --parallel-max 3 -o` fetching
# the same files followed by `openssl dgst -sha256` over them, in the same run.
# A 2 GiB game of 200 files, then one of 20,000 files (about 2 GiB too) for
# the memory goal. Run by hand:
#
#     scripts/build release && bench/game/install_throughput.sh [build folder] [scale]
#
# `scale` (default 1) shrinks both games for a quick look, e.g. 0.1.
# Targets: the engine's wall time at most curl's plus openssl's; its peak
# resident memory under 64 MiB for both games.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
scale=${2:-1}
bench=$build/bench/game/game_install_bench
[[ -x $bench ]] || { echo "build first: scripts/build release (missing $bench)" >&2; exit 2; }

source "$root/bench/support/local_nginx.sh"
ensure_nginx
make_bench_workspace
mkdir -p "$work/www"
start_local_nginx "$work" "$work/www" 3
base=https://127.0.0.1:$nginx_port

# Writes COUNT files of TOTAL_MIB MiB together under www/NAME/ and the
# game's manifest to WORK/NAME.json.
make_game() {
  python3 - "$work" "$1" "$2" "$3" "$base" <<'PY'
import hashlib, json, os, sys
work, name, count, total_mib, base = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4]), sys.argv[5]
size = int(total_mib * 1024 * 1024) // count
files = []
for i in range(count):
    path = f"Tervak/Content/Paks/{i // 1000:02d}/file{i:05d}.pak"
    full = os.path.join(work, "www", name, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    data = os.urandom(size)
    with open(full, "wb") as out:
        out.write(data)
    files.append({"path": path, "url": f"{base}/{name}/{path}", "size": size,
                  "sha256": hashlib.sha256(data).hexdigest()})
json.dump({"schemaVersion": 2, "gameVersion": "1", "files": files}, open(os.path.join(work, name + ".json"), "w"))
PY
}

# curl three at a time, then openssl over the results; answers seconds.
curl_and_openssl() {
  local name=$1 out=$work/curl-$1
  write_curl_config "$work/$name.json" "$out" > "$work/curl.config"
  local started ended
  started=$(date +%s.%N)
  curl --http1.1 -s --no-progress-meter --fail --create-dirs --cacert "$nginx_ca" --parallel --parallel-max 3 -K "$work/curl.config"
  (cd "$out" && find . -type f -print0 | xargs -0 -n 500 openssl dgst -sha256 >/dev/null)
  ended=$(date +%s.%N)
  rm -rf "$out"
  python3 -c "print($ended - $started)"
}

run_game() {
  local name=$1 count=$2 total_mib=$3
  echo "== $name: $count files, $total_mib MiB"
  make_game "$name" "$count" "$total_mib"
  # The sources are read once so both sides find them in the page cache.
  find "$work/www/$name" -type f -print0 | xargs -0 cat > /dev/null
  local reference
  reference=$(curl_and_openssl "$name")
  local engine_json
  engine_json=$("$bench" "$work/$name.json" "$nginx_ca" "$work/engine-$name/staging")
  rm -rf "$work/engine-$name" "$work/www/$name"
  python3 - "$reference" "$engine_json" "$name" <<'PY'
import json, sys
reference, engine, name = float(sys.argv[1]), json.loads(sys.argv[2]), sys.argv[3]
rss_mib = engine["peak_rss_kib"] / 1024
print(f"  curl + openssl: {reference:.2f} s")
print(f"  engine:         {engine['seconds']:.2f} s ({engine['seconds'] / reference:.2f} of curl + openssl)")
print(f"  engine peak resident memory: {rss_mib:.1f} MiB")
if name == "game-200":
    print("  wall time: " + ("at most curl + openssl" if engine["seconds"] <= reference else "SLOWER than curl + openssl"))
print("  memory: " + ("under 64 MiB" if rss_mib < 64 else "64 MiB OR MORE"))
PY
}

total=$(python3 -c "print(2048 * $scale)")
run_game game-200 200 "$total"
run_game game-20000 20000 "$total"
