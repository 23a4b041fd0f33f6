#!/bin/sh
# Usage: tests/sandbox/run-in-sandbox.sh bench/static.sh EXE [SECONDS] [ROUNDS] [PERF_OUT]
# The static part of panel_bench on its own, for profiling: EXE (a release
# build of tarnwick-admin) and nginx both pinned to cores 0 and 1, wrk -t2 -c32
# on cores 2-5, the same 4 KiB file, rounds alternating. With PERF_OUT, one
# more panel round is recorded with `perf record -g` into that file. Loopback
# only: run it inside the sandbox.
set -eu
exe=$1; seconds=${2:-5}; rounds=${3:-3}; perf_out=${4:-}
[ "${TARNWICK_SANDBOX:-}" = 1 ] || { echo "static.sh: run inside the sandbox" >&2; exit 2; }
base=$(mktemp -d /tmp/static-bench.XXXXXX)
chmod 755 "$base"
trap 'kill $panel $nginx 2>/dev/null; wait 2>/dev/null; rm -rf "$base"' EXIT
cp "$exe" "$base/tarnwick-admin"
mkdir -p "$base/public" "$base/nginx/tmp"
echo '<!doctype html><title>bench</title>' >"$base/public/index.html"
head -c 4096 /dev/urandom >"$base/public/bench-4k.bin"
# Old enough to be kept (a file changed within 2 s is read anew each time).
sleep 2.2
chmod -R a+rX "$base/public"
cat >"$base/nginx/nginx.conf" <<CONF
daemon off;
worker_processes 2;
pid $base/nginx/nginx.pid;
error_log $base/nginx/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  sendfile on;
  tcp_nopush on;
  default_type application/octet-stream;
  client_body_temp_path $base/nginx/tmp;
  server {
    listen 127.0.0.1:8081;
    location /static/ { alias $base/public/; }
  }
}
CONF
MAX_CONNECTIONS_PER_ADDRESS=1024 taskset -c 0,1 "$base/tarnwick-admin" >"$base/panel.log" 2>&1 &
panel=$!
taskset -c 0,1 /usr/sbin/nginx -p "$base/nginx" -c "$base/nginx/nginx.conf" &
nginx=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null http://127.0.0.1:8080/static/bench-4k.bin &&
    curl -sf -o /dev/null http://127.0.0.1:8081/static/bench-4k.bin && break
  sleep 0.1
done
rate() { taskset -c 2-5 wrk -t2 -c32 -d"${seconds}s" "$1" | sed -n 's/^Requests\/sec:[[:space:]]*//p'; }
for r in $(seq "$rounds"); do
  p=$(rate http://127.0.0.1:8080/static/bench-4k.bin)
  n=$(rate http://127.0.0.1:8081/static/bench-4k.bin)
  echo "round $r: panel $p nginx $n ratio $(echo "scale=3; $p / $n" | bc)"
done
if [ -n "$perf_out" ]; then
  perf record -g -o "$perf_out" -p "$panel" -- sleep "$seconds" >/dev/null 2>&1 &
  rec=$!
  rate http://127.0.0.1:8080/static/bench-4k.bin >/dev/null
  wait $rec
fi
