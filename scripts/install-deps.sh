#!/usr/bin/env bash
# Installs every Debian 12 package that the build, the tests and the application need.
# Idempotent: packages already present are left alone, and apt is not touched when nothing is missing.
set -euo pipefail

PACKAGES=(
    build-essential cmake ninja-build ccache pkg-config git
    qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libxkbcommon-dev
    libsqlite3-dev sqlite3 libsqlitecpp-dev
    libssl-dev openssl
    libcpp-httplib-dev libcurl4-openssl-dev curl
    nlohmann-json3-dev libzip-dev libqrencode-dev libhpdf-dev libcsv-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev poppler-utils
    xvfb xauth fonts-dejavu-core zbar-tools iproute2 python3
    nodejs chromium wrk
    # The linker the build uses where it is installed (cmake/BuildSpeed.cmake).
    mold
    # The Windows compile check and the Windows tests under Wine (scripts/windows-check.sh).
    g++-mingw-w64-x86-64-posix wine wine64
    # The libFuzzer harnesses (fuzz/): clang, its fuzzer runtime, llvm-symbolizer and llvm-cov.
    clang-14 libfuzzer-14-dev llvm-14
)

missing=()
for pkg in "${PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$pkg")
    fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi

if [ "${#missing[@]}" -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The task pane's browser test drives Debian's Chromium through playwright-core (npm, no browser
# download of its own).
here="$(cd "$(dirname "$0")/.." && pwd)"
if [ ! -d "$here/tests/addin/node_modules/playwright-core" ]; then
    if ! command -v npm >/dev/null 2>&1; then
        $SUDO apt-get install -y -qq --no-install-recommends npm
    fi
    (cd "$here/tests/addin" && npm ci --no-audit --no-fund --silent)
fi
