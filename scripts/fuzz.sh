#!/usr/bin/env bash
# Runs one libFuzzer harness for as long as asked: scripts/fuzz.sh NAME [SECONDS] [--keep].
# Starts from the repository's seed corpus (fuzz/corpus/NAME) and the inputs of earlier runs,
# kept in build-fuzz/corpus/NAME; new inputs go there. With --keep, the inputs that add
# coverage are merged into fuzz/corpus/NAME afterwards (review and commit them). Failing
# inputs are saved in build-fuzz/artifacts/NAME and printed. Default time: 600 s.
# Run it niced on a shared machine: nice -n 19 scripts/fuzz.sh NAME 600
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
if [ $# -lt 1 ]; then
    echo "usage: $0 NAME [SECONDS] [--keep]; harnesses:" >&2
    fuzz_names >&2
    exit 2
fi
name="$1"
seconds="${2:-600}"
keep="${3:-}"
read -r max_len timeout <<<"$(fuzz_limits "$name")"

fuzz_build "fuzz_$name"
corpus="$FUZZ_BUILD_DIR/corpus/$name"
artifacts="$FUZZ_BUILD_DIR/artifacts/$name"
mkdir -p "$corpus" "$artifacts"
log="$FUZZ_BUILD_DIR/fuzz-$name.log"
status=0
"$FUZZ_BUILD_DIR/fuzz/fuzz_$name" -max_total_time="$seconds" -max_len="$max_len" -timeout="$timeout" \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" \
    "$corpus" "$QV_ROOT/fuzz/corpus/$name" 2>&1 | tee "$log" || status=$?
if [ "$status" -ne 0 ]; then
    fuzz_show_failure "$name" "$log" "$artifacts"
    exit 1
fi
if [ "$keep" = "--keep" ]; then
    "$FUZZ_BUILD_DIR/fuzz/fuzz_$name" -merge=1 -max_len="$max_len" -timeout="$timeout" \
        "$QV_ROOT/fuzz/corpus/$name" "$corpus" >/dev/null 2>&1
    echo "New coverage merged into fuzz/corpus/$name."
fi
