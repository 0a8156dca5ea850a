#!/usr/bin/env bash
# Builds the libFuzzer harnesses (clang-14, fuzz/) and runs each for a short fixed time from its
# seed corpus, two at a time on two cores. New inputs found go to a temporary folder, never into
# the repository. Any crash, sanitizer report, broken property or slow input fails the run,
# which prints the failing input. FUZZ_SECONDS sets the time per harness (default 15).
set -euo pipefail
source "$(dirname "$0")/fuzz-common.sh"
SECONDS_EACH="${FUZZ_SECONDS:-15}"
JOBS="${FUZZ_JOBS:-$(nproc)}"

fuzz_build
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

run_one() {
    local name="$1" limits max_len timeout
    limits="$(fuzz_limits "$name")"
    read -r max_len timeout <<<"$limits"
    mkdir -p "$work/$name/new" "$work/$name/artifacts"
    if "$FUZZ_BUILD_DIR/fuzz/fuzz_$name" -max_total_time="$SECONDS_EACH" -max_len="$max_len" \
        -timeout="$timeout" -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$work/$name/artifacts/" \
        "$work/$name/new" "$QV_ROOT/fuzz/corpus/$name" >"$work/$name/log" 2>&1; then
        echo "fuzz_$name: $(grep -m1 -o 'stat::number_of_executed_units: *[0-9]*' "$work/$name/log" |
            grep -o '[0-9]*$') runs, no fault"
    else
        fuzz_show_failure "$name" "$work/$name/log" "$work/$name/artifacts"
        return 1
    fi
}
export -f run_one fuzz_limits fuzz_show_failure
export work SECONDS_EACH QV_ROOT FUZZ_BUILD_DIR

echo "Fuzzing each harness for ${SECONDS_EACH}s, $JOBS at a time"
if fuzz_names | xargs -P "$JOBS" -I{} bash -c 'run_one "$@"' _ {}; then
    echo "Fuzzing found no fault."
else
    echo "Fuzzing found a fault (see above)." >&2
    exit 1
fi
