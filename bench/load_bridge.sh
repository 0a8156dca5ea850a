#!/usr/bin/env bash
# Load figures for the bridge server with wrk (Debian package): "/addin-version" and
# "/email-context" against 1,000 cases, 4 connections for 10 s each, latency percentiles included.
#   bench/load_bridge.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
port=15055
root="$(mktemp -d)"
trap 'kill $server 2>/dev/null; rm -rf "$root"' EXIT
"$build/bench/bench_bridge_server" "$root" "$port" &
server=$!
for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$port/addin-version" -X POST -H 'Content-Type: application/json' -d '{}' && break
    sleep 0.2
done
lua="$root/post.lua"
for endpoint in /addin-version /email-context; do
    body='{}'
    [ "$endpoint" = /email-context ] && body='{"sender": "client@example.com", "outlook_entry_id": "AAMk-load"}'
    cat > "$lua" <<LUA
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Origin"] = "https://127.0.0.1:5056"
wrk.body = '$body'
LUA
    echo "== $endpoint"
    wrk -t2 -c4 -d10s --latency -s "$lua" "http://127.0.0.1:$port$endpoint" | sed -n '1,20p'
done
