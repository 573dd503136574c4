# Sourced by the benchmarks that download over loopback HTTPS from a local
# nginx (bash, with `set -euo pipefail` in force):
#
#   ensure_nginx                      installs nginx from Debian when missing,
#                                     without letting the package start the
#                                     system's own nginx on port 80
#   start_local_nginx WORK WWW [N]    makes the test certificates in WORK/certs
#                                     and starts nginx (N worker processes, 1
#                                     by default) on an ephemeral port of
#                                     127.0.0.1 serving WWW; sets nginx_port,
#                                     nginx_ca (the CA file a client trusts)
#   stop_local_nginx WORK             stops it again (safe when not started)
#   write_curl_config MANIFEST OUT    prints a `curl -K` file that fetches every
#                                     file of a game manifest to OUT/<path>
#   make_bench_workspace              sets work to a fresh temporary folder that
#                                     is removed, nginx stopped first, on exit

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)

ensure_nginx() {
  local sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  if ! command -v nginx >/dev/null && [[ ! -x /usr/sbin/nginx ]]; then
    local policy_added=0
    if [[ ! -e /usr/sbin/policy-rc.d ]]; then
      printf '#!/bin/sh\nexit 101\n' | "${sudo_cmd[@]}" tee /usr/sbin/policy-rc.d >/dev/null
      "${sudo_cmd[@]}" chmod +x /usr/sbin/policy-rc.d
      policy_added=1
    fi
    "${sudo_cmd[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends nginx >/dev/null
    [[ $policy_added -eq 1 ]] && "${sudo_cmd[@]}" rm -f /usr/sbin/policy-rc.d
  fi
  nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
}

start_local_nginx() {
  local work=$1 www=$2 workers=${3:-1}
  python3 "$bench_root/tests/support/cdn_server.py" make-certs "$work/certs"
  nginx_ca=$work/certs/ca.pem
  mkdir -p "$work/tmp"
  nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  local user_line=""
  [[ $(id -u) -eq 0 ]] && user_line="user root;"
  cat > "$work/nginx.conf" <<CONF
$user_line
worker_processes $workers;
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
    listen 127.0.0.1:$nginx_port ssl;
    ssl_certificate $work/certs/server.pem;
    ssl_certificate_key $work/certs/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $www;
  }
}
CONF
  "$nginx_bin" -p "$work" -c "$work/nginx.conf"
}

stop_local_nginx() {
  local work=$1
  [[ -f $work/nginx.pid ]] && "$nginx_bin" -p "$work" -c "$work/nginx.conf" -s stop 2>/dev/null || true
}

make_bench_workspace() {
  work=$(mktemp -d)
  trap 'stop_local_nginx "$work"; rm -rf "$work"' EXIT
}

write_curl_config() {
  python3 - "$1" "$2" <<'PY'
import json, os, sys
manifest, out = json.load(open(sys.argv[1])), sys.argv[2]
for f in manifest["files"]:
    print(f'url = "{f["url"]}"\noutput = "{os.path.join(out, f["path"])}"')
PY
}
