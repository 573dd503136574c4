#!/usr/bin/env bash
# The whole install road as the player's button runs it: `install_or_update`
# of the real command host (manifest fetch, file checks and downloads, the
# final check, the commit with the installed manifest, every progress event
# printed) from a local nginx over loopback HTTPS, beside
# `curl --parallel --parallel-max 3` fetching the same files followed by
# `openssl dgst -sha256` over them, in the same run; then `verify_game_files`
# of the installed tree. Three games: 2 GiB in 200 files, 1 GiB in 20,000
# files, 2 GiB in 200,000 files, one at a time, each deleted before the next.
# Run by hand, never in CI:
#
#     scripts/build release && bench/game/command_host_install.sh [build folder] [games] [scale]
#
# `games` (default "200 20000 200000") picks games by their file count (3 is
# a game of 1 MiB for a quick trace);
# `scale` (default 1) shrinks their sizes for a quick look, e.g. 0.05.
# TERVAK_BENCH_WRAP puts a tool in front of the install, e.g.
# TERVAK_BENCH_WRAP="strace -c -f -o /tmp/install.strace" to count its system
# calls (the times then measure the tool too).
# Targets: wall time at most curl + openssl's on each game; CPU at most 1.3
# times theirs on the two small-file games; peak resident memory of install
# and verify under 48 MiB for the first two games, and at most 24 MiB plus
# 1 KiB per manifest entry for the third.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(realpath "${1:-$root/build/release}")
games=${2:-200 20000 200000}
scale=${3:-1}
host_bin=$build/programs/command_host/command_host
[[ -x $host_bin ]] || { echo "build first: scripts/build release (missing $host_bin)" >&2; exit 2; }
for tool in curl openssl python3; do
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

# A fresh launcher home: HOME and the XDG folders, the executable's folder,
# a Windows folder with the DirectX files, a test sign-in.
make_home() {
  home=$work/home-$1
  rm -rf "$home"
  mkdir -p "$home"/{exe,home,data,cache,config} "$home/runtime" "$home/windows/System32"
  chmod 700 "$home/runtime"
  for dll in d3dcompiler_43 d3dx9_43 d3dx11_43 xinput1_3 xaudio2_7 x3daudio1_7 xapofx1_5; do
    echo dll > "$home/windows/System32/$dll.dll"
  done
  host_env=(env -i PATH="$PATH" HOME="$home/home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache"
    XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/runtime" SystemRoot="$home/windows" TERVAK_WINE=
    TERVAK_MANIFEST_URL="$base/$1/manifest.json")
  "${host_env[@]}" "$host_bin" --exe-dir "$home/exe" --ca-file "$nginx_ca" set_mock_auth \
    '{"userName":"Bench","token":"bench-token"}' > /dev/null
}

# Runs a command under /usr/bin/time; prints "wall cpu peak_kib".
measure() {
  local report=$work/time.txt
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

report() {
  python3 - "$@" <<'PY'
import sys
name, count, gib, ref, inst, ver = sys.argv[1], int(sys.argv[2]), float(sys.argv[3]), *(s.split() for s in sys.argv[4:7])
entries = count + 2
mib = lambda kib: int(kib) / 1024
rw, rc, rm = float(ref[0]), float(ref[1]), ref[2]
iw, ic, im = float(inst[0]), float(inst[1]), inst[2]
vw, vc, vm = float(ver[0]), float(ver[1]), ver[2]
limit = 48 if count < 100000 else 24 + entries / 1024
print(f"  curl + openssl : {rw:7.2f} s  {rc / gib:6.2f} CPU-s/GiB  peak {mib(rm):7.1f} MiB")
print(f"  install        : {iw:7.2f} s  {ic / gib:6.2f} CPU-s/GiB  peak {mib(im):7.1f} MiB"
      f"   wall {iw / rw:.2f}x  CPU {ic / max(rc, 1e-9):.2f}x")
print(f"  verify         : {vw:7.2f} s  {vc / gib:6.2f} CPU-s/GiB  peak {mib(vm):7.1f} MiB")
print(f"  targets: wall <= 1.0x {'met' if iw <= rw else 'MISSED'}"
      + ("" if count >= 100000 else f"; CPU <= 1.3x {'met' if ic <= 1.3 * rc else 'MISSED'}")
      + f"; peak RSS < {limit:.0f} MiB {'met' if max(mib(im), mib(vm)) < limit else 'MISSED'}")
print(f"| {name} | {rw:.2f} s / {rc / gib:.1f} / {mib(rm):.0f} MiB | {iw:.2f} s ({iw / rw:.2f}x) / {ic / gib:.1f} ({ic / max(rc, 1e-9):.2f}x) / {mib(im):.0f} MiB | {vw:.2f} s / {mib(vm):.0f} MiB |")
PY
}

run_game() {
  local count=$1 total_mib=$2 name=game-$1
  echo "== $name: $count files (+2), $total_mib MiB"
  make_game "$name" "$count" "$total_mib"
  # The sources are read once so both sides find them in the page cache.
  find "$work/www/$name" -type f -print0 | xargs -0 cat > /dev/null
  local reference install verify
  reference=$(curl_and_openssl "$name")
  make_home "$name"
  local wrap=()
  [[ -n ${TERVAK_BENCH_WRAP:-} ]] && read -ra wrap <<< "$TERVAK_BENCH_WRAP"
  install=$(measure "${wrap[@]}" "${host_env[@]}" "$host_bin" --exe-dir "$home/exe" --ca-file "$nginx_ca" install_or_update)
  grep -q '"answer"' "$work/out.txt" || { echo "install failed:" >&2; tail -3 "$work/out.txt" >&2; return 1; }
  verify=$(measure "${host_env[@]}" "$host_bin" --exe-dir "$home/exe" --ca-file "$nginx_ca" verify_game_files)
  grep -q '"answer"' "$work/out.txt" || { echo "verify failed:" >&2; tail -3 "$work/out.txt" >&2; return 1; }
  rm -rf "$home" "$work/www/$name"
  report "$name" "$count" "$(python3 -c "print($total_mib / 1024)")" "$reference" "$install" "$verify"
}

for count in $games; do
  case $count in
    3) mib=1 ;;
    200) mib=2048 ;;
    20000) mib=1024 ;;
    200000) mib=2048 ;;
    *) echo "unknown game: $count files" >&2; exit 2 ;;
  esac
  run_game "$count" "$(python3 -c "print($mib * $scale)")"
done
