#!/usr/bin/env python3
"""Time xkb2kmap beside console-setup's ckbcomp on the same XKB layouts.

Usage: bench/xkb_vs_ckbcomp.py [--runs N] [--every K] [--check] [XKB2KMAP]

Both programs write the console keymap of a layout to standard output
(thrown away), compose rules included. Two measurements:
  one layout   de, fr and us, each program started RUNS times (default 15),
               alternating, so that a change of the machine's speed weighs on
               both alike; the medians and their quotient.
  base.lst     every layout and variant of xkb-data's base.lst (every K-th
               with --every K), one after the other, by each program; the
               totals and their quotient. Pairs that either program fails on
               are left out of both totals and named.
Processor time (user + system, from wait4) is printed beside: on a loaded
machine it is the steadier figure. Beside them, libxkbcommon alone: the time
of xkb2kmap_compile_only, the same program start and libxkbcommon compile
with nothing after it, the floor that no conversion on libxkbcommon can go
under. Target: xkb2kmap at most 1/10 of ckbcomp's
(wall-clock) time in both. The floor, xkb2kmap
--version, is timed too: where merely starting a program costs a good part
of a tenth of ckbcomp's time, the quotients less the floor are printed
beside. --check exits with status 1 when a target is missed.

XKB2KMAP defaults to build-bench/xkb2kmap, built here in Release mode when
missing, with xkb2kmap_compile_only beside it. As root it installs console-setup (for ckbcomp) when missing.
"""

import argparse
import os
import shutil
import statistics
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BASE_LST = "/usr/share/X11/xkb/rules/base.lst"


def run(argv):
    """Seconds that one run of argv took, whether it exited 0, and the
    processor seconds (user + system) that it and its children used."""
    start = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    # ckbcomp is a Perl script that starts other programs: wait4 counts
    # them too, as they were waited for.
    return wall, proc.returncode == 0, usage.ru_utime + usage.ru_stime


def base_pairs(every):
    pairs, section = [], None
    with open(BASE_LST, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "!":
                section = words[1]
            elif section == "layout":
                pairs.append((words[0], None))
            elif section == "variant" and len(words) > 1 and words[1].endswith(":"):
                pairs.append((words[1][:-1], words[0]))
    return pairs[::every]


def commands(xkb2kmap, layout, variant):
    names = [layout] + ([variant] if variant else [])
    return [xkb2kmap] + names, ["ckbcomp"] + names


def ensure_tools(xkb2kmap):
    if shutil.which("ckbcomp") is None:
        if os.geteuid() != 0:
            sys.exit("ckbcomp not found: install console-setup as root")
        subprocess.run(["apt-get", "-o", "DPkg::Lock::Timeout=900", "install", "-y", "-q",
                        "--no-install-recommends", "console-setup"], check=True,
                       stdout=subprocess.DEVNULL, env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    if not os.access(xkb2kmap, os.X_OK) or not os.access(compile_only(xkb2kmap), os.X_OK):
        build = os.path.dirname(xkb2kmap)
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DMAPSMITH_TESTS=OFF"], check=True, stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", build, "-j2", "--target", "xkb2kmap",
                        "xkb2kmap_compile_only"], check=True, stdout=subprocess.DEVNULL)


def compile_only(xkb2kmap):
    return os.path.join(os.path.dirname(xkb2kmap), "xkb2kmap_compile_only")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("xkb2kmap", nargs="?", default=os.path.join(ROOT, "build-bench", "xkb2kmap"))
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--every", type=int, default=1)
    parser.add_argument("--check", action="store_true")
    args = parser.parse_args()
    xkb2kmap = os.path.abspath(args.xkb2kmap)
    ensure_tools(xkb2kmap)
    missed = []

    # The floor: the same program doing nothing (--version), started the same
    # way. Where starting any program costs a good part of ckbcomp's tenth,
    # the quotient beside it (each time less the floor) is the one that
    # tells what xkb2kmap's work costs.
    floor = statistics.median(run([xkb2kmap, "--version"])[0] for _ in range(args.runs))
    print("floor (xkb2kmap --version): %.1f ms" % (floor * 1e3))
    print("== one layout: medians of %d alternating runs" % args.runs)
    print("%-8s %12s %12s %10s %14s %14s %22s" % ("layout", "xkb2kmap ms", "ckbcomp ms",
                                                  "quotient", "less floor", "processor",
                                                  "libxkbcommon alone"))
    for layout in ("de", "fr", "us"):
        ours, theirs = commands(xkb2kmap, layout, None)
        alone = [compile_only(xkb2kmap)] + ours[1:]
        run(ours), run(theirs), run(alone)  # warm the caches
        a, b, ca, cb, c = [], [], [], [], []
        for _ in range(args.runs):
            c.append(run(alone)[0])
            wall, _, cpu = run(ours)
            a.append(wall)
            ca.append(cpu)
            wall, _, cpu = run(theirs)
            b.append(wall)
            cb.append(cpu)
        ma, mb, mc = statistics.median(a), statistics.median(b), statistics.median(c)
        print("%-8s %12.1f %12.1f %10.3f %14.3f %14.3f %8.1f ms = %.3f" % (
            layout, ma * 1e3, mb * 1e3, ma / mb, max(ma - floor, 0) / (mb - floor),
            statistics.median(ca) / max(statistics.median(cb), 1e-9), mc * 1e3, mc / mb))
        if ma > mb / 10:
            missed.append("one layout (%s): %.3f of ckbcomp's time" % (layout, ma / mb))

    pairs = base_pairs(args.every)
    print("\n== base.lst: %d layouts and variants, one after the other" % len(pairs))
    total_a = total_b = total_c = cpu_a = cpu_b = 0.0
    skipped = []
    for layout, variant in pairs:
        ours, theirs = commands(xkb2kmap, layout, variant)
        ta, oka, pa = run(ours)
        tb, okb, pb = run(theirs)
        tc, okc, _ = run([compile_only(xkb2kmap)] + ours[1:])
        if oka and okb and okc:
            total_c += tc
            total_a += ta
            total_b += tb
            cpu_a += pa
            cpu_b += pb
        else:
            failed = "xkb2kmap" if not oka else "ckbcomp" if not okb else "xkb2kmap_compile_only"
            skipped.append("%s%s (%s)" % (layout, "(" + variant + ")" if variant else "", failed))
    counted = len(pairs) - len(skipped)
    print("xkb2kmap %.2f s, ckbcomp %.2f s: quotient %.3f, less the floor %.3f"
          % (total_a, total_b, total_a / total_b,
             max(total_a - counted * floor, 0) / (total_b - counted * floor)))
    print("processor time: xkb2kmap %.2f s, ckbcomp %.2f s: quotient %.3f"
          % (cpu_a, cpu_b, cpu_a / max(cpu_b, 1e-9)))
    print("libxkbcommon alone: %.2f s, %.3f of ckbcomp's total" % (total_c, total_c / total_b))
    if skipped:
        print("left out (a program failed): " + ", ".join(skipped))
    if total_a > total_b / 10:
        missed.append("base.lst: %.3f of ckbcomp's total" % (total_a / total_b))

    print("\n" + ("targets met (at most 1/10 of ckbcomp's time)" if not missed
                  else "targets MISSED: " + "; ".join(missed)))
    return 1 if missed and args.check else 0


if __name__ == "__main__":
    sys.exit(main())
