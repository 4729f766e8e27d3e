#!/usr/bin/env python3
# SPDX-License-Identifier: Zlib
"""Every C and C++ source of the library, the programs, the tests, the
benchmarks and the fuzz targets is named in a CMakeLists.txt.

The build lists its sources one by one, so a new file is a reviewed change;
the price is that a file nobody listed is silently never compiled (a test
file that never runs, say). This finds such files.

    check_sources_listed.py REPO
"""
import pathlib
import re
import sys

# Folders whose sources CMake builds, and the ones it leaves to other
# builds (libxmp's own build compiles the depackers, emscripten the web glue).
BUILT = ["src", "tools", "tests", "bench", "fuzz", "examples"]


def listed_names(repo: pathlib.Path) -> set[pathlib.Path]:
    """Every path a CMakeLists.txt names, resolved against its folder."""
    names = set()
    for cmake in repo.rglob("CMakeLists.txt"):
        if any(part.startswith("build") for part in cmake.relative_to(repo).parts):
            continue
        text = cmake.read_text(encoding="utf-8")
        for word in re.findall(r"[\w./${}-]+\.(?:cpp|c)\b", text):
            word = word.replace("${CMAKE_CURRENT_SOURCE_DIR}/", "").replace("${PROJECT_SOURCE_DIR}/", "")
            names.add((cmake.parent / word).resolve())
            names.add((repo / word).resolve())
        # The fuzz targets are listed by name: fuzz_NAME.cpp for each NAME.
        for targets in re.findall(r"set\(UNKWZ_FUZZ_TARGETS([^)]*)\)", text):
            for name in targets.split():
                names.add((cmake.parent / f"fuzz_{name}.cpp").resolve())
    return names


def main() -> int:
    repo = pathlib.Path(sys.argv[1]).resolve()
    listed = listed_names(repo)
    missing = []
    for top in BUILT:
        for path in sorted((repo / top).rglob("*")):
            if path.suffix in (".cpp", ".c") and path.resolve() not in listed:
                missing.append(path.relative_to(repo))
    for path in missing:
        print(f"{path}: not named in any CMakeLists.txt, so it is never built", file=sys.stderr)
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
