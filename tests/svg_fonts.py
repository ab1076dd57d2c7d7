#!/usr/bin/env python3
"""Checks that the fonts a picture of vmapdump --svg names draw all its text.

    svg_fonts.py SVG ...

A browser draws a character that no font of the picture's font list has with
whatever font the system falls back to, or as an empty box where none has it.
So every character of every text must be in a font that the list names (not a
generic family), in its regular and its bold face (the picture draws both;
a family without a bold face is made bold from the regular one), as
fontconfig reports the installed fonts' characters. A named family that is
not installed (Verdana, for systems without DejaVu) is only reported. An
unassigned code point is left out: no font has it. Exits with 77 (ctest's
skip) when fontconfig's fc-list is not installed, and with 1 when a character
is missing.
"""

import shutil
import subprocess
import sys
import unicodedata
import xml.etree.ElementTree as ET

SKIP = 77
NS = "{http://www.w3.org/2000/svg}"
GENERIC_FAMILIES = {"serif", "sans-serif", "monospace", "cursive", "fantasy", "system-ui"}
REGULAR, BOLD = 80, 200  # fontconfig's weights
UPRIGHT, NORMAL_WIDTH = 0, 100


def parse_charset(text):
    ranges = []
    for part in text.split():
        low, _, high = part.partition("-")
        ranges.append((int(low, 16), int(high or low, 16)))
    return ranges


def installed_faces():
    """{family: {weight: [charset ranges of each upright, normal-width face]}}"""
    out = subprocess.run(
        ["fc-list", "--format", "%{family}|%{weight}|%{slant}|%{width}|%{charset}\n"],
        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True).stdout
    faces = {}
    for line in out.splitlines():
        fields = line.split("|")
        if len(fields) != 5:
            continue
        families, weight, slant, width, charset = fields
        try:
            weight, slant, width = int(weight), int(slant), int(width)
        except ValueError:  # a variable font gives ranges such as [0 210]
            continue
        if slant != UPRIGHT or width != NORMAL_WIDTH:
            continue
        for family in families.split(","):
            faces.setdefault(family, {}).setdefault(weight, []).append(
                parse_charset(charset))
    return faces


def covers(charsets, c):
    return any(low <= c <= high for ranges in charsets for low, high in ranges)


def face(faces, family, weight):
    weights = faces.get(family, {})
    return weights.get(weight) or weights.get(REGULAR) or []


def check(faces, path):
    faults = []
    root = ET.parse(path).getroot()
    families = [f.strip().strip("'\"") for f in root.get("font-family", "").split(",")]
    named = [f for f in families if f and f not in GENERIC_FAMILIES]
    absent = [f for f in named if f not in faces]
    chars = set()
    for text in root.iter(NS + "text"):
        # An unassigned code point has no glyph in any font.
        chars.update(c for c in "".join(text.itertext())
                     if not c.isspace() and unicodedata.category(c) != "Cn")
    used = {}
    for c in sorted(chars):
        for weight, name in ((REGULAR, "regular"), (BOLD, "bold")):
            first = next((f for f in named if covers(face(faces, f, weight), ord(c))), None)
            if first is None:
                faults.append("%s: no font of the list has %s U+%04X in its %s face" %
                              (path, c, ord(c), name))
            elif weight == REGULAR:
                used[first] = used.get(first, 0) + 1
    print("%s: %d characters, drawn by %s%s" % (
        path, len(chars), ", ".join("%s (%d)" % u for u in sorted(used.items())),
        "; not installed: " + ", ".join(absent) if absent else ""))
    return faults


def main():
    if shutil.which("fc-list") is None:
        print("fontconfig's fc-list is not installed: the fonts are not checked")
        return SKIP
    faces = installed_faces()
    faults = []
    for path in sys.argv[1:]:
        faults += check(faces, path)
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
