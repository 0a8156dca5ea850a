#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite through ctest.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh

# Windows: every source file compiled with mingw-w64, the Windows backends run under Wine.
./scripts/windows-check.sh
BUILD_DIR="${BUILD_DIR:-build}"
WERROR=OFF
if [ "${CI:-}" = "true" ]; then
    WERROR=ON
fi
cmake -S . -B "$BUILD_DIR" -G Ninja -DQV_WERROR="$WERROR" >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)"
export QT_QPA_PLATFORM=offscreen
cd "$BUILD_DIR"
ctest --output-on-failure -j "$(nproc)" --timeout 300

# Fuzzing: the libFuzzer harnesses of every parser of outside input, built with clang in their
# own folder and run briefly from their seed corpora (scripts/fuzz-ci.sh).
"$OLDPWD/scripts/fuzz-ci.sh"
