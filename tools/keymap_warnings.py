#!/usr/bin/env python3
"""Measure how Debian's console keymaps fare with mapsmith: the figures that
docs/warnings.md quotes ("Warnings, and what differs from loadkeys").

Usage: tools/keymap_warnings.py [--root DIR] [--top N] [path/to/mapsmith]

Converts every *.kmap(.gz) under DIR (default /usr/share/keymaps, as the
console-data package installs it) as a user would who names it by its
absolute path from another folder: from an empty temporary folder, with
`mapsmith /usr/share/keymaps/.../x.kmap.gz x.vmap`. mapsmith defaults to
build/mapsmith in the source tree, or $MAPSMITH. Prints, in a stable order:

- how many keymaps convert without a warning, with warnings, or not at all
  (by exit status);
- each kind of warning (the message up to its first ": ") with the number of
  keymaps that give it and the number of warning lines;
- the symbol names that could not be parsed, by the number of keymaps that
  use them (the --top N most common; 0 for all);
- the constructs that mapsmith reads differently from loadkeys, by the
  number of keymaps that hold them (in the keymap file itself or in a
  fragment it includes): backslash line continuations, "compose as usual",
  key codes that end the file (0, or not decimal such as 0x1e), key codes
  with a leading zero, numeric key symbols, and keymaps that read a fragment
  twice because the fragment's folder is also its own ../include.

Only Python's standard library is used. Exit status: 0, or 2 on a setup
problem (no mapsmith, no keymaps: apt-get install console-data).
"""
import argparse
import collections
import gzip
import os
import re
import subprocess
import sys
import tempfile

WARN = re.compile(r"^Warning: keymap file '(?P<file>.*)', line (?P<line>\d+): (?P<msg>.*)$")
TOKEN = re.compile(rb'"[^"]*"?|[^\s"]+')


def read_text(path):
    """The bytes of PATH, decompressed when it starts with gzip's magic."""
    with open(path, "rb") as f:
        data = f.read()
    return gzip.decompress(data) if data[:2] == b"\x1f\x8b" else data


def tokens(line):
    """The tokens of one keymap line: comments cut, quotes dropped."""
    out = []
    for m in TOKEN.finditer(line):
        t = m.group()
        if t.startswith(b"#"):
            break
        out.append(t.strip(b'"'))
    return out


def include_candidates(including, name):
    """Where mapsmith looks for `include NAME` in the file INCLUDING: beside
    it, in its parent's include folder, then in the current folder (which is
    an empty folder here, so it is left out). A name that cannot be opened is
    tried with .gz appended."""
    if not (name.endswith(".kmap") or name.endswith(".inc")):
        name += ".inc"
    d = os.path.dirname(including)
    dirs = [d]
    up = os.path.join(d, "..", "include")
    if os.path.isdir(up):
        dirs.append(up)
    found = []
    for folder in dirs:
        path = os.path.join(folder, name)
        if not os.path.isfile(path) and os.path.isfile(path + ".gz"):
            path += ".gz"
        if os.path.isfile(path):
            found.append(path)
    return found


def files_read(kmap, depth=0):
    """Every file that mapsmith reads for KMAP, in order, repeats included:
    (path, lines) pairs."""
    lines = read_text(kmap).split(b"\n")
    out = [(kmap, lines)]
    if depth > 16:
        return out
    for line in lines:
        t = tokens(line)
        if len(t) == 2 and t[0] == b"include":
            for path in include_candidates(kmap, t[1].decode("latin-1")):
                out += files_read(path, depth + 1)
    return out


KEYCODE = re.compile(rb"^\s*(?:\w+\s+)*keycode\s+(\S+)\s*=")


def constructs(kmap):
    """The constructs of the table in docs/warnings.md that KMAP holds, itself or
    in the fragments it includes, as a set of their names."""
    found = set()
    read = files_read(kmap)
    real = [os.path.realpath(p) for p, _ in read]
    if len(real) != len(set(real)):
        found.add("a fragment read twice (its folder is its own ../include)")
    for _, lines in read:
        for line in lines:
            body = line.split(b"#", 1)[0].rstrip()
            if body.endswith(b"\\"):
                found.add("backslash line continuation")
            t = tokens(line)
            if t[:3] == [b"compose", b"as", b"usual"]:
                found.add("compose as usual")
            m = KEYCODE.match(body)
            if m:
                code = m.group(1)
                if not code.isdigit() or int(code) == 0:
                    found.add("key code 0 or not decimal (ends the file)")
                elif code.startswith(b"0"):
                    found.add("key code with a leading zero (decimal all the same)")
                rest = body[m.end():].split()
                if any(s[:1].isdigit() for s in rest):
                    found.add("numeric key symbol (such as 0xa2)")
    return found


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("mapsmith", nargs="?",
                    default=os.environ.get("MAPSMITH", os.path.join(here, "..", "build", "mapsmith")))
    ap.add_argument("--root", default="/usr/share/keymaps")
    ap.add_argument("--top", type=int, default=12)
    args = ap.parse_args()

    mapsmith = os.path.abspath(args.mapsmith)
    if not os.access(mapsmith, os.X_OK):
        print("not an executable: %s (build mapsmith or pass its path)" % args.mapsmith,
              file=sys.stderr)
        return 2
    kmaps = sorted(os.path.join(d, f) for d, _, fs in os.walk(args.root) for f in fs
                   if f.endswith(".kmap") or f.endswith(".kmap.gz"))
    if not kmaps:
        print("no keymaps under %s (apt-get install console-data)" % args.root, file=sys.stderr)
        return 2

    statuses = collections.Counter()
    clean = 0
    kinds = collections.defaultdict(lambda: [set(), 0])    # kind -> [keymaps, lines]
    symbols = collections.defaultdict(set)                 # symbol -> keymaps
    held = collections.defaultdict(set)                    # construct -> keymaps
    with tempfile.TemporaryDirectory() as cwd:
        for kmap in kmaps:
            r = subprocess.run([mapsmith, kmap, "out.vmap"], cwd=cwd, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            statuses[r.returncode] += 1
            warnings = 0
            for line in r.stderr.decode("utf-8", "replace").splitlines():
                m = WARN.match(line)
                if not m:
                    continue
                warnings += 1
                kind, _, detail = m["msg"].partition(": ")
                kinds[kind][0].add(kmap)
                kinds[kind][1] += 1
                if kind == "symbol could not be parsed":
                    symbols[detail].add(kmap)
            if r.returncode == 0 and warnings == 0:
                clean += 1
            for name in constructs(kmap):
                held[name].add(kmap)

    n = len(kmaps)
    print("%d keymaps under %s" % (n, args.root))
    print("  converted without a warning: %d" % clean)
    print("  converted with warnings: %d" % (statuses[0] - clean))
    for status in sorted(s for s in statuses if s != 0):
        print("  not converted, exit status %d: %d" % (status, statuses[status]))
    print()
    print("Warnings by kind: keymaps, warning lines")
    for kind, (where, lines) in sorted(kinds.items(), key=lambda kv: (-len(kv[1][0]), kv[0])):
        print("  %-44s %4d %6d" % (kind, len(where), lines))
    print()
    top = sorted(symbols.items(), key=lambda kv: (-len(kv[1]), kv[0]))
    shown = top if args.top == 0 else top[:args.top]
    print("Symbols that could not be parsed: %d names; by keymaps" % len(symbols))
    for sym, where in shown:
        print("  %-44s %4d" % (sym, len(where)))
    if len(shown) < len(top):
        print("  ... %d more (--top 0 lists all)" % (len(top) - len(shown)))
    print()
    print("Constructs read differently from loadkeys: keymaps")
    for name, where in sorted(held.items(), key=lambda kv: (-len(kv[1]), kv[0])):
        print("  %-56s %4d" % (name, len(where)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
