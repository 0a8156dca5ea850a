#!/usr/bin/env python3
"""Every library the CMake build finds must be in both dependency lists: the Debian packages of
scripts/install-deps.sh and the vcpkg manifest vcpkg.json (or be named there as having no port).
Exits 1 and says what is missing otherwise."""
import json
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

# How the build names each library -> (vcpkg port or None, Debian package or None).
LIBRARIES = {
    "package:Qt6": ("qtbase", "qt6-base-dev"),
    "package:SQLiteCpp": ("sqlitecpp", "libsqlitecpp-dev"),
    "package:OpenSSL": ("openssl", "libssl-dev"),
    "package:nlohmann_json": ("nlohmann-json", "nlohmann-json3-dev"),
    "package:CURL": ("curl", "libcurl4-openssl-dev"),
    "package:GTest": ("gtest", "libgtest-dev"),
    "package:benchmark": ("benchmark", "libbenchmark-dev"),
    "package:PkgConfig": ("pkgconf", "pkg-config"),
    "package:Threads": (None, None),  # the system's threads
    "package:Python3": (None, "python3"),  # runs this check; no library
    "pkg:libzip": ("libzip", "libzip-dev"),
    "pkg:libqrencode": ("libqrencode", "libqrencode-dev"),
    "pkg:cpp-httplib": ("cpp-httplib", "libcpp-httplib-dev"),
    "library:hpdf": ("libharu", "libhpdf-dev"),
    "library:csv": ("libcsv", "libcsv-dev"),  # no vcpkg port: named in vcpkg.json's comment
    "library:backtrace": (None, None),  # part of GCC, optional, never on Windows
}


def found_by_build():
    names = set()
    for cmake in ROOT.rglob("CMakeLists.txt"):
        relative = cmake.relative_to(ROOT).as_posix()
        if relative.startswith(("build", "tests/windows/", "tests/addin/node_modules/")):
            continue
        text = cmake.read_text(encoding="utf-8")
        names.update("package:" + m for m in re.findall(r"find_package\(\s*(\w+)", text))
        names.update("pkg:" + m for m in re.findall(r"pkg_check_modules\(\s*\w+[^)]*?\s([\w+-]+)\s*\)", text))
        names.update("library:" + m for m in re.findall(r"find_library\(\s*\w+\s+(\w+)", text))
    return names


def main():
    manifest = json.loads((ROOT / "vcpkg.json").read_text(encoding="utf-8"))
    ports = {d if isinstance(d, str) else d["name"] for d in manifest["dependencies"]}
    comment = manifest.get("$comment", "")
    deps_script = (ROOT / "scripts" / "install-deps.sh").read_text(encoding="utf-8")
    block = re.search(r"PACKAGES=\((.*?)\n\)", deps_script, re.S).group(1)
    debian = set(re.sub(r"#[^\n]*", "", block).split())

    problems = []
    for name in sorted(found_by_build()):
        if name not in LIBRARIES:
            problems.append(f"{name}: found by the build but not listed in {pathlib.Path(__file__).name}")
            continue
        port, package = LIBRARIES[name]
        if port and port not in ports and port not in comment:
            problems.append(f"{name}: vcpkg port '{port}' missing from vcpkg.json")
        if package and package not in debian:
            problems.append(f"{name}: Debian package '{package}' missing from scripts/install-deps.sh")
    for problem in problems:
        print(problem)
    if problems:
        return 1
    print("dependency lists in step")
    return 0


if __name__ == "__main__":
    sys.exit(main())
