#!/usr/bin/env bash
# "/addin-version" on the bridge's loopback listener beside a bare server that answers the same
# bytes the same way (one request per connection) without any of the bridge's work, in one run:
# three rounds of wrk against each (and against a bare cpp-httplib handler when built), alternating, 4 connections for 5 s each. Prints the requests
# per second of every round, the medians and their ratio (bridge / bare).
#   bench/compare_bare_server.sh [BUILD_DIR]
set -euo pipefail
build="${1:-build}"
bridge_port=15065
bare_port=15066
httplib_port=15067
root="$(mktemp -d)"
httplib=""
trap 'kill $bridge $bare $httplib 2>/dev/null; rm -rf "$root"' EXIT
"$build/bench/bench_bridge_server" "$root" "$bridge_port" > /dev/null &
bridge=$!
for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$bridge_port/addin-version" -X POST -H 'Content-Type: application/json' -d '{}' && break
    sleep 0.2
done
# The bare server answers exactly what the bridge answers.
curl -s -i -X POST -H 'Content-Type: application/json' -d '{}' "http://127.0.0.1:$bridge_port/addin-version" > "$root/answer"
"$build/bench/bench_bare_server" "$bare_port" "$root/answer" &
bare=$!
# The second floor, when built: a bare cpp-httplib handler answering the same body.
if [ -x "$build/bench/bench_bare_httplib" ]; then
    curl -s -X POST -H 'Content-Type: application/json' -d '{}' "http://127.0.0.1:$bridge_port/addin-version" > "$root/body"
    "$build/bench/bench_bare_httplib" "$httplib_port" "$root/body" &
    httplib=$!
fi
sleep 0.5
cat > "$root/post.lua" <<'LUA'
wrk.method = "POST"
wrk.headers["Content-Type"] = "application/json"
wrk.body = '{}'
LUA
rate() {
    wrk -t2 -c4 -d5s -s "$root/post.lua" "http://127.0.0.1:$1/addin-version" | awk '/Requests\/sec/ {print $2}'
}
bridge_rates=()
bare_rates=()
httplib_rates=()
for round in 1 2 3; do
    bridge_rates+=("$(rate $bridge_port)")
    bare_rates+=("$(rate $bare_port)")
    line="round $round: bridge ${bridge_rates[-1]} req/s, bare ${bare_rates[-1]} req/s"
    if [ -n "$httplib" ]; then
        httplib_rates+=("$(rate $httplib_port)")
        line="$line, bare httplib ${httplib_rates[-1]} req/s"
    fi
    echo "$line"
done
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }
b=$(median "${bridge_rates[@]}")
f=$(median "${bare_rates[@]}")
echo "median: bridge $b req/s, bare $f req/s, ratio $(awk -v b="$b" -v f="$f" 'BEGIN {printf "%.2f", b / f}')"
if [ -n "$httplib" ]; then
    h=$(median "${httplib_rates[@]}")
    echo "median: bare httplib $h req/s, ratio bridge / bare httplib $(awk -v b="$b" -v h="$h" 'BEGIN {printf "%.2f", b / h}')"
fi
