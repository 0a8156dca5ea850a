# Shared by fuzz-ci.sh and fuzz.sh: the clang build of the harnesses and their limits.
# shellcheck shell=bash
QV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
FUZZ_BUILD_DIR="${FUZZ_BUILD_DIR:-$QV_ROOT/build-fuzz}"
# Sanitizer reports end the run; leaks count as faults too.
export ASAN_OPTIONS="${ASAN_OPTIONS:-abort_on_error=1:detect_leaks=1:allocator_may_return_null=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

# Configures the build folder and builds the given harness targets (all when none is given).
fuzz_build() {
    local targets=("$@")
    if [ "${#targets[@]}" -eq 0 ]; then
        targets=(fuzzers)
    fi
    CC=clang-14 CXX=clang++-14 cmake -S "$QV_ROOT" -B "$FUZZ_BUILD_DIR" -G Ninja \
        -DQV_FUZZ=ON -DCMAKE_BUILD_TYPE=Fuzz >/dev/null
    cmake --build "$FUZZ_BUILD_DIR" -j "$(nproc)" --target "${targets[@]}"
}

# The names of all harnesses, in the order of fuzz/targets.txt.
fuzz_names() {
    awk '!/^#/ && NF { print $1 }' "$QV_ROOT/fuzz/targets.txt"
}

# "max_len timeout" of one harness; fails for an unknown name.
fuzz_limits() {
    local line
    line="$(awk -v n="$1" '!/^#/ && $1 == n { print $2, $3 }' "$QV_ROOT/fuzz/targets.txt")"
    [ -n "$line" ] || { echo "Unknown harness: $1 (see fuzz/targets.txt)" >&2; return 1; }
    echo "$line"
}

# Prints what a failed run left behind: the end of its log and the input that failed, as hex.
fuzz_show_failure() {
    local name="$1" log="$2" artifacts="$3"
    echo "---- fuzz_$name failed; end of its output:"
    tail -n 60 "$log"
    local found=0
    for file in "$artifacts"/*; do
        [ -f "$file" ] || continue
        found=1
        echo "---- reproducer $file ($(stat -c %s "$file") bytes; run: $FUZZ_BUILD_DIR/fuzz/fuzz_$name $file):"
        head -c 4096 "$file" | od -A d -c | head -n 80
    done
    [ "$found" -eq 1 ] || echo "---- (no input was saved)"
}
