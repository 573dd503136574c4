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

sudo_cmd=()
[[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
if ! command -v nginx >/dev/null && [[ ! -x /usr/sbin/nginx ]]; then
  # The package must not start the system's own nginx on port 80.
  policy_added=0
  if [[ ! -e /usr/sbin/policy-rc.d ]]; then
    printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
    "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
    policy_added=1
  fi
  "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx >/dev/null
  [[ $policy_added -eq 1 ]] && "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
fi
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

work=$(mktemp -d)
cleanup() {
  [[ -f $work/nginx.pid ]] && "$nginx_bin" -p "$work" -c "$work/nginx.conf" -s stop 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 "$root/tests/support/cdn_server.py" make-certs "$work/certs"
mkdir -p "$work/www" "$work/tmp"
truncate -s 1G "$work/www/big.bin"
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
user_line=""
[[ $(id -u) -eq 0 ]] && user_line="user root;"
cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  sendfile on;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/certs/server.pem;
    ssl_certificate_key $work/certs/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $work/www;
  }
}
CONF
"$nginx_bin" -p "$work" -c "$work/nginx.conf"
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
