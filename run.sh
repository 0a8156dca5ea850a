#!/usr/bin/env bash
# Installs what is missing, builds the application and starts it. Without a display it runs on
# Qt's offscreen platform. APPDATA chooses the data folder (for example APPDATA=/tmp/x ./run.sh).
set -euo pipefail
cd "$(dirname "$0")"
./scripts/install-deps.sh
BUILD_DIR="${BUILD_DIR:-build}"
cmake -S . -B "$BUILD_DIR" -G Ninja >/dev/null
cmake --build "$BUILD_DIR" -j "$(nproc)" --target pellamon
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    export QT_QPA_PLATFORM=offscreen
fi
exec "$BUILD_DIR/src/app/pellamon" "$@"
