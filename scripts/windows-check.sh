#!/usr/bin/env bash
# The Windows step of ./test.sh: every source file compiled for Windows, then the Windows backends
# run under Wine. Fails when either fails.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
start=$SECONDS
"$here/windows-compile-check.sh"
compiled=$SECONDS
"$here/windows-tests.sh" --gtest_brief=1
echo "Windows step: $((SECONDS - start)) s (compile check $((compiled - start)) s, Wine tests $((SECONDS - compiled)) s)"
