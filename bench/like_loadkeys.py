#!/usr/bin/env python3
"""Times `mapsmith --like-loadkeys` beside the default reading on the
benchmark's generated inputs (bench/gen_keymap.py: the ckbcomp-style layout,
the maximal table, many short lines) and on Debian's fr-latin9, side by
side in one run: the two commands alternate, ROUNDS times each, and the
medians give the quotient.

Usage: bench/like_loadkeys.py [--rounds N] [--lines N] [path/to/mapsmith]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def run(cmd):
    start = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return time.perf_counter() - start


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=15)
    ap.add_argument("--lines", type=int, default=200000)
    ap.add_argument("mapsmith", nargs="?",
                    default=os.path.join(HERE, "..", "build", "mapsmith"))
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as work:
        inputs = []
        for style, extra in (("ckbcomp", []), ("maximal", []),
                             ("lines", ["--lines", str(args.lines)])):
            path = os.path.join(work, style + ".kmap")
            subprocess.run([sys.executable, os.path.join(HERE, "gen_keymap.py"), path,
                            "--style", style] + extra, check=True)
            inputs.append((style, path))
        fr = "/usr/share/keymaps/i386/azerty/fr-latin9.kmap.gz"
        if os.path.exists(fr):
            inputs.append(("fr-latin9", fr))
        out = os.path.join(work, "out.vmap")
        print("%-10s %12s %12s %8s" % ("input", "default ms", "flag ms", "flag/def"))
        for name, path in inputs:
            default, flag = [], []
            for _ in range(args.rounds):
                default.append(run([args.mapsmith, path, out]))
                flag.append(run([args.mapsmith, "--like-loadkeys", path, out]))
            d, f = statistics.median(default), statistics.median(flag)
            print("%-10s %12.2f %12.2f %8.2f" % (name, d * 1000, f * 1000, f / d))
    return 0


if __name__ == "__main__":
    sys.exit(main())
