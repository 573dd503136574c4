#!/usr/bin/env bash
# Throughput of the launcher's HTTP client beside `curl -o /dev/null`: one
# 1 GiB file over loopback HTTPS from a local nginx that this script
# configures and starts (and installs from Debian when missing). Run by hand:
#
#     scripts/build release && bench/net/nginx_throughput.sh [build folder]
#
# Target: the client within 10 % of curl.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
bench=$build/bench/net/net_throughput_bench
[[ -x $bench ]] || { echo "build first: scripts/build release (missing $bench)" >&2; exit 2; }

source "$root/bench/support/local_nginx.sh"
ensure_nginx
make_bench_workspace

mkdir -p "$work/www"
truncate -s 1G "$work/www/big.bin"
start_local_nginx "$work" "$work/www"
port=$nginx_port
url=https://127.0.0.1:$port/big.bin

echo "curl -o /dev/null, three runs:"
curl_rates=()
for _ in 1 2 3; do
  rate=$(curl --http1.1 -s -o /dev/null --cacert "$work/certs/ca.pem" -w '%{speed_download}' "$url")
  curl_rates+=("$rate")
  echo "  $(python3 -c "print(f'{$rate / 1048576:.1f} MiB/s')")"
done

echo "the launcher's client, three runs:"
"$bench" --url="$url" --ca-file="$work/certs/ca.pem" --benchmark_format=json --benchmark_out="$work/client.json" \
  --benchmark_out_format=json >/dev/null
python3 - "$work/client.json" "${curl_rates[@]}" <<'PY'
import json, statistics, sys
result = json.load(open(sys.argv[1]))["benchmarks"][0]
client = result["bytes_per_second"]
curl = statistics.median(float(r) for r in sys.argv[2:])
print(f"  {client / 1048576:.1f} MiB/s (mean of {result['iterations']})")
ratio = client / curl
print(f"client / curl = {ratio:.3f} (median curl {curl / 1048576:.1f} MiB/s)")
print("within 10 % of curl" if ratio >= 0.9 else "MORE THAN 10 % BEHIND curl")
PY
