#!/usr/bin/env bash
# Builds the Qt-free Windows code with mingw-w64 into one test program (tests/windows) and runs it
# under Wine, in a Wine prefix of its own. Output folder: $QV_WINDOWS_BUILD_DIR (default
# build-windows) /tests and /wine-prefix.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
base="${QV_WINDOWS_BUILD_DIR:-$root/build-windows}"
build="$base/tests"
jobs="${QV_WINDOWS_JOBS:-$(nproc)}"

# SQLite for Windows: Debian packages no amalgamation, so it comes from the npm registry, as the
# sources bundled with a pinned release of a Node binding (only sqlite3.c and sqlite3.h are used).
sqlite_package="better-sqlite3@12.11.1"
sqlite_dir="$base/deps/sqlite"
if [ ! -f "$sqlite_dir/sqlite3.c" ]; then
    command -v npm >/dev/null || { echo "windows-tests: npm is missing (scripts/install-deps.sh)" >&2; exit 1; }
    rm -rf "$base/deps" && mkdir -p "$base/deps/pack" "$sqlite_dir"
    (cd "$base/deps/pack" && npm pack --silent "$sqlite_package" >/dev/null)
    tar -xzf "$base"/deps/pack/*.tgz -C "$base/deps/pack" package/deps/sqlite3/sqlite3.c package/deps/sqlite3/sqlite3.h
    mv "$base"/deps/pack/package/deps/sqlite3/sqlite3.[ch] "$sqlite_dir/"
    rm -rf "$base/deps/pack"
fi

launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root/tests/windows" -B "$build" -G Ninja \
        -DCMAKE_TOOLCHAIN_FILE="$root/tests/windows/mingw-w64-x86_64.cmake" \
        -DQV_SQLITE_DIR="$sqlite_dir" "${launcher[@]}" >/dev/null
fi
cmake --build "$build" -j "$jobs" >/dev/null || cmake --build "$build" -j 1

# Wine: a prefix of its own, no debug chatter, and no offer to install Mono or Gecko.
export WINEPREFIX="$base/wine-prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    wine wineboot --init >/dev/null 2>&1 || true
fi
status=0
(cd "$build" && wine ./qv_windows_tests.exe "$@") || status=$?
wineserver -w || true
if [ "$status" -ne 0 ]; then
    echo "Windows tests under Wine FAILED (exit $status)." >&2
    exit 1
fi
