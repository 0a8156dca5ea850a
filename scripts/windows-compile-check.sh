#!/usr/bin/env bash
# Compiles every translation unit under src/ for 64-bit Windows with mingw-w64 (syntax only, the
# project's warning flags as errors), so that the _WIN32 and Q_OS_WIN branches are checked by a
# real Windows compiler and SDK. Qt 6 for Windows is not packaged here: the Qt headers are
# Debian's, which take their Windows branches once _WIN32 is defined; the other libraries'
# headers come through a curated include folder (never all of /usr/include, whose C library
# headers are Linux's).
#
# The files run through a generated Ninja file with dependency tracking, so a second run only
# checks what changed. Output folder: $QV_WINDOWS_BUILD_DIR (default build-windows) /compile-check.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
out="${QV_WINDOWS_BUILD_DIR:-$root/build-windows}/compile-check"
cxx="${QV_MINGW_CXX:-x86_64-w64-mingw32-g++-posix}"
jobs="${QV_WINDOWS_JOBS:-$(nproc)}"

# Only these stay out of the Windows pass, as they stay out of a Windows build.
is_excluded() {
    case "$1" in
        src/platform/posix/*) return 0 ;;  # the POSIX halves of the platform interfaces
    esac
    return 1
}

command -v "$cxx" >/dev/null || { echo "windows-compile-check: $cxx is missing (scripts/install-deps.sh)" >&2; exit 1; }
command -v ninja >/dev/null || { echo "windows-compile-check: ninja is missing" >&2; exit 1; }

mkdir -p "$out/include"

# The curated include folder: platform-neutral headers of the libraries the sources use.
curated="$out/include"
link() { ln -sfn "$1" "$curated/$2"; }
link /usr/include/nlohmann nlohmann
link /usr/include/SQLiteCpp SQLiteCpp
for header in httplib.h sqlite3.h sqlite3ext.h zip.h zipconf.h qrencode.h csv.h /usr/include/hpdf*.h; do
    link "/usr/include/${header#/usr/include/}" "$(basename "$header")"
done
link /usr/include/x86_64-linux-gnu/curl curl
# OpenSSL keeps two generated headers in the multiarch folder; merge both into one folder.
mkdir -p "$curated/openssl"
for header in /usr/include/openssl/*.h /usr/include/x86_64-linux-gnu/openssl/*.h; do
    ln -sfn "$header" "$curated/openssl/$(basename "$header")"
done

qt=/usr/include/x86_64-linux-gnu/qt6
flags=(
    -std=c++20
    -Wall -Wextra -Wpedantic -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wold-style-cast -Werror
    # What Qt's and the project's CMake set for a Windows build.
    -DUNICODE -D_UNICODE -DWIN32 -DMINGW_HAS_SECURE_API=1
    -DQT_NO_KEYWORDS -DQT_USE_QSTRINGBUILDER
    -DQT_CORE_LIB -DQT_GUI_LIB -DQT_WIDGETS_LIB -DQT_NETWORK_LIB -DQT_XML_LIB
    -I"$root/src"
    -isystem "$curated"
    -isystem "$qt" -isystem "$qt/QtCore" -isystem "$qt/QtGui" -isystem "$qt/QtWidgets"
    -isystem "$qt/QtNetwork" -isystem "$qt/QtXml"
)

# Precompiled Qt headers: most of the time goes into parsing them. Only the Qt headers that the
# sources themselves include go in (never an umbrella header: QtGui's would bring in windows.h).
pch="$out/qt_pch.h"
{
    echo "// Precompiled for the Windows compile check only."
    (cd "$root" && grep -rhoE '^#include <Q[A-Za-z]+>' src | sort -u)
} >"$pch.new"
if cmp -s "$pch.new" "$pch"; then rm "$pch.new"; else mv "$pch.new" "$pch"; fi

# Files with Windows branches of their own, or including a project header that has one, are
# checked without the precompiled header: it would supply a Qt include that such a branch lacks.
branch_pattern='_WIN32|Q_OS_WIN'
branch_headers="$(cd "$root" && grep -rlE "$branch_pattern" src --include='*.h' | sed 's|^src/||')"
windows_branch_files="$(cd "$root" && {
    grep -rlE "$branch_pattern" src --include='*.cpp'
    for header in $branch_headers; do grep -rlF "\"$header\"" src --include='*.cpp' || true; done
} | sort -u | tr '\n' ' ')"

quote() { printf '%q ' "$@"; }
{
    echo "ninja_required_version = 1.10"
    echo "cxx = $cxx"
    echo "flags = $(quote "${flags[@]}" | sed 's/\$/$$/g')"
    echo "rule pch"
    echo "  command = \$cxx \$flags -x c++-header \$in -o \$out -MD -MF \$out.d"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "  description = PCH \$in"
    echo "rule check"
    echo "  command = \$cxx \$flags -fsyntax-only -include $out/qt_pch.h -MD -MF \$out.d \$in && touch \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "  description = WIN \$in"
    echo "rule check_plain"
    echo "  command = \$cxx \$flags -fsyntax-only -MD -MF \$out.d \$in && touch \$out"
    echo "  depfile = \$out.d"
    echo "  deps = gcc"
    echo "  description = WIN \$in"
    echo "build $out/qt_pch.h.gch: pch $pch"
    while IFS= read -r file; do
        if is_excluded "$file"; then
            continue
        fi
        stamp="$out/stamps/${file//\//_}.ok"
        if [[ " $windows_branch_files " == *" $file "* ]]; then
            echo "build $stamp: check_plain $root/$file"
        else
            echo "build $stamp: check $root/$file || $out/qt_pch.h.gch"
        fi
    done < <(cd "$root" && find src -name '*.cpp' | sort)
} >"$out/build.ninja.new"
if cmp -s "$out/build.ninja.new" "$out/build.ninja"; then rm "$out/build.ninja.new"; else mv "$out/build.ninja.new" "$out/build.ninja"; fi
mkdir -p "$out/stamps"

# A failing file stops nothing else: every error is listed, then the run fails.
if ninja -C "$out" -j "$jobs" -k 0 --quiet; then
    echo "Windows compile check: every translation unit under src/ passed (POSIX-only: src/platform/posix/)."
else
    echo "Windows compile check FAILED (see the errors above)." >&2
    exit 1
fi
