#!/usr/bin/env python3
"""Fails when a source file includes a header of a folder it may not use.

The layers, top to bottom, and what each may include besides its own folder. Dependencies
point down only: a folder never includes one above it or one beside it that is not listed.
The tests, benchmarks and fuzz harnesses sit above everything and are not checked.
"""
import pathlib
import re
import sys

MAY_USE = {
    # The generators run while building (the logos' check draws with the scenes' outline);
    # the preview plays the whole show, so tools sit on top beside the tests.
    "tools": ["show", "scenes", "sync", "gfx", "geom", "processes", "presentation", "outputs",
              "machine", "extractor"],
    "show": ["scenes", "sync", "gfx", "geom", "sdl", "web", "processes", "presentation",
             "outputs", "machine", "extractor"],
    "sdl": ["processes", "presentation", "outputs", "machine"],
    "web": ["processes", "presentation", "outputs", "machine", "extractor"],
    "scenes": ["sync", "gfx", "geom"],
    "processes": ["presentation", "machine"],
    "presentation": ["machine"],
    "outputs": ["machine"],
    "sync": ["machine"],
    "gfx": ["machine"],
    "machine": [],
    "geom": [],
    "extractor": [],
}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/')
SOURCES = {".h", ".hpp", ".cpp", ".cc", ".c"}


def violations(root):
    folders = set(MAY_USE)
    for folder, allowed in MAY_USE.items():
        for path in sorted((root / folder).rglob("*")):
            if path.suffix not in SOURCES or not path.is_file():
                continue
            lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
            for number, line in enumerate(lines, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                used = match.group(1)
                if used in folders and used != folder and used not in allowed:
                    yield f"{path.relative_to(root)}:{number}: {folder}/ may not include {used}/"


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(violations(root))
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} include(s) reach a folder they may not use")
        return 1
    print("every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
