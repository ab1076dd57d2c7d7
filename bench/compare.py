#!/usr/bin/env python3
"""Time mapsmith beside kbd's `loadkeys -u -b` on the same inputs.

Called by bench/run.sh, which installs the tools and builds the binaries;
see there for the options. Everything is measured with `hyperfine -N` (no
shell in between; wall-clock medians) and peak memory with
`/usr/bin/time -f %M`.

The group "loadkeys" times mapsmith's own two readings side by side:
`--like-loadkeys` beside the default reading, on every input where the flag
applies (the maximal table, the ckbcomp-style layout, short lines, mixed
lines, ckbcomp's real layouts and the console-data tree), in alternating
hyperfine rounds; the target is at most 1.2x the default reading on each.

With --reference (a build of an earlier commit, 76a537a by default in
run.sh), two more groups of inputs are timed against that build rather than
loadkeys, which rejects them: "real", ckbcomp's own output for every layout
of base.lst (made here, as ckbcomp writes it, warnings and all), and "mixed",
a long keymap of the kinds of lines people write. Their outputs (the vmap, the
messages and the exit status) must be the same bytes from both builds.

Both programs write their output to /dev/null in the timed runs (loadkeys
writes to standard output, which hyperfine discards), so neither pays for a
file the other does not write. Before anything is timed, every input is
converted once by each program to real files, and the run stops unless
loadkeys exits 0 and mapsmith exits 0 without a warning: otherwise one of
them would skip part of the work and the comparison would flatter it.
"""

import argparse
import contextlib
import copy
import gzip
import io
import json
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
GENERATOR = os.path.join(HERE, "gen_keymap.py")

# loadkeys always runs with -u: without a console it assumes an 8-bit
# character set and rejects code points such as U+03A0 ("unknown keysym"),
# which the generated layouts use.
LOADKEYS = ["loadkeys", "-u", "-b"]

# mapsmith warnings after which it reads less than the whole file (or skips
# an include), so a real keymap that draws one is left out of the timing.
STOPPING_WARNINGS = (
    "keycode out of range",
    "line has modifiers, but more than one keycode",
    "could not locate keymap include",
    "could not parse keymap include",
    "recursive keymap include",
    "too many keymap includes",
)

SCALES = (1, 2, 4)

GROUPS = ("ckbcomp", "maximal", "lines", "tree", "real", "mixed", "loadkeys")
BASE_LST = "/usr/share/X11/xkb/rules/base.lst"
# At most this many times the reference build's time, on each input timed
# against it.
REFERENCE_TARGET = 1.05
# At most this many times the default reading's time, for --like-loadkeys on
# each input it is timed on.
FLAG_TARGET = 1.2
FLAG = "--like-loadkeys"


class Input:
    def __init__(self, name, path, series=None, scale=1, note=""):
        self.name = name
        self.path = path
        self.series = series  # name of the 1x/2x/4x series, if any
        self.scale = scale
        self.note = note
        self.size = os.path.getsize(path) if path and os.path.exists(path) else 0
        self.files = []  # real keymap tree: the keymaps that are timed
        self.results = {}  # tool -> dict(median, runs, user, system, rss)
        self.rss = {}  # tool -> peak KiB of the checked run
        # mapsmith's result from the rounds that timed it beside the floor
        self.floor_mapsmith = None
        self.scale_mapsmith = None  # mapsmith timed beside the other sizes
        self.reference_only = False  # timed against the reference build alone
        self.reference = None  # {"mapsmith": ..., "reference": ...} from rounds
        self.differing = None  # files whose output differs from the reference's
        self.flag = None  # {"default": ..., "flag": ...} from rounds
        self.statuses = None  # exit statuses of (default, flag) when not both 0


def die(message):
    print("compare.py: " + message, file=sys.stderr)
    sys.exit(2)


def generate(work, name, args):
    path = os.path.join(work, "inputs", name + ".kmap")
    subprocess.run([sys.executable, GENERATOR, *args, path], check=True)
    return path


def make_inputs(work, groups, lines_count):
    inputs = []
    os.makedirs(os.path.join(work, "inputs"), exist_ok=True)
    if "ckbcomp" in groups:
        for k in SCALES:
            path = generate(work, "ckbcomp-%dx" % k, ["--style", "ckbcomp", "--repeat", str(k)])
            inputs.append(Input("ckbcomp-style %dx" % k, path, "ckbcomp-style", k,
                                "127 keys x 128 keymaps"))
    if "maximal" in groups:
        for k in SCALES:
            path = generate(work, "maximal-767-%dx" % k, ["--repeat", str(k)])
            inputs.append(Input("maximal 767 %dx" % k, path, "maximal 767", k,
                                "767 key codes x 256 keymaps"))
        for top in (255, 127):
            path = generate(work, "maximal-%d" % top, ["--max-keycode", str(top)])
            inputs.append(Input("maximal %d" % top, path, None, 1,
                                "%d key codes x 256 keymaps" % top))
    if "mixed" in groups:
        path = generate(work, "mixed", ["--style", "mixed", "--lines", str(lines_count)])
        inputs.append(Input("mixed lines", path, None, 1,
                            "%d lines as people write them" % lines_count))
        inputs[-1].reference_only = True
    if "lines" in groups:
        for k in SCALES:
            path = generate(work, "lines-%dx" % k,
                            ["--style", "lines", "--lines", str(lines_count), "--repeat", str(k)])
            inputs.append(Input("short lines %dx" % k, path, "short lines", k,
                                "%d lines" % (lines_count * k)))
    return inputs


def base_layouts():
    """The layouts (not the variants) that base.lst lists."""
    layouts, section = [], None
    with open(BASE_LST, encoding="utf-8") as f:
        for line in f:
            words = line.split()
            if not words:
                continue
            if words[0] == "!":
                section = words[1] if len(words) > 1 else None
            elif section == "layout":
                layouts.append(words[0])
    return layouts


_real_inputs = {}


def make_real_inputs(work):
    """ckbcomp's output for every layout of base.lst, one file each, as it
    writes it: these keymaps draw warnings (symbols mapsmith does not know),
    which is part of what is timed. Written once per run."""
    if work not in _real_inputs:
        _real_inputs[work] = write_real_inputs(work)
    return [copy.copy(inp) for inp in _real_inputs[work]]


def write_real_inputs(work):
    folder = os.path.join(work, "inputs", "ckbcomp-real")
    os.makedirs(folder, exist_ok=True)
    files, failed = [], []
    for layout in base_layouts():
        path = os.path.join(folder, layout + ".kmap")
        with open(path, "wb") as out:
            p = subprocess.run(["ckbcomp", layout], stdout=out, stderr=subprocess.DEVNULL)
        if p.returncode != 0 or os.path.getsize(path) == 0:
            failed.append(layout)
            os.remove(path)
        else:
            files.append(layout + ".kmap")
    if not files:
        die("ckbcomp wrote no layout of %s" % BASE_LST)
    print("  ckbcomp: %d layouts of base.lst%s" % (
        len(files), ", not written by ckbcomp: " + " ".join(failed) if failed else ""))
    us = Input("ckbcomp us (real)", os.path.join(folder, "us.kmap"), None, 1,
               "ckbcomp's own output")
    every = Input("ckbcomp base.lst", None, None, 1, "%d layouts, one run each" % len(files))
    every.files = files
    every.tree = folder
    every.size = sum(os.path.getsize(os.path.join(folder, f)) for f in files)
    return ([us] if "us.kmap" in files else []) + [every]


def same_output(work, inp, mapsmith, reference):
    """Converts each file of `inp` with both builds; returns the files whose
    vmap, messages or exit status differ."""
    differing = []
    folder = inp.tree if inp.files else os.path.dirname(inp.path)
    for rel in inp.files or [os.path.basename(inp.path)]:
        results = []
        for n, binary in enumerate((mapsmith, reference)):
            out = os.path.join(work, "out", "reference-%d.vmap" % n)
            p = subprocess.run([binary, rel, out], cwd=folder, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
            with open(out, "rb") as f:
                results.append((p.returncode, p.stdout, p.stderr, f.read()))
            os.remove(out)
        if results[0] != results[1]:
            differing.append(rel)
    return differing


def make_flag_inputs(work, lines_count, keymap_root):
    """The inputs that --like-loadkeys is timed on beside the default
    reading: the generated ones at 1x (written again only if another group
    has not), ckbcomp's real layouts where ckbcomp is installed, and every
    keymap of the console-data tree, as a user would convert it."""
    inputs = []
    os.makedirs(os.path.join(work, "inputs"), exist_ok=True)

    def generated(name, args):
        path = os.path.join(work, "inputs", name + ".kmap")
        return path if os.path.exists(path) else generate(work, name, args)

    inputs.append(Input("maximal 767", generated("maximal-767-1x", ["--repeat", "1"]), None, 1,
                        "767 key codes x 256 keymaps"))
    inputs.append(Input("ckbcomp-style", generated("ckbcomp-1x", ["--style", "ckbcomp",
                                                                  "--repeat", "1"]),
                        None, 1, "127 keys x 128 keymaps"))
    inputs.append(Input("short lines", generated("lines-1x", [
        "--style", "lines", "--lines", str(lines_count), "--repeat", "1"]), None, 1,
        "%d lines" % lines_count))
    inputs.append(Input("mixed lines", generated("mixed", [
        "--style", "mixed", "--lines", str(lines_count)]), None, 1,
        "%d lines as people write them" % lines_count))
    if shutil.which("ckbcomp") and os.path.exists(BASE_LST):
        inputs += make_real_inputs(work)
    else:
        print("  ckbcomp or %s missing: ckbcomp's layouts left out" % BASE_LST)
    tree = os.path.join(work, "keymaps")
    if not os.path.isdir(tree):
        unpack_tree(keymap_root, tree)
    kmaps = sorted(os.path.relpath(os.path.join(d, n), tree)
                   for d, _, names in os.walk(tree) for n in names if n.endswith(".kmap"))
    if kmaps:
        every = Input("console-data tree", None, None, 1, "%d keymaps, one run each" % len(kmaps))
        every.files = kmaps
        every.tree = tree
        every.size = sum(os.path.getsize(os.path.join(tree, f)) for f in kmaps)
        inputs.append(every)
    else:
        print("  no keymaps under %s: the console-data tree left out" % keymap_root)
    return inputs


def flag_loop(work, inp, tool, argv):
    """A shell script that converts every file of `inp` with one reading; a
    file that draws a warning or a non-zero status does not stop it."""
    path = os.path.join(work, "flag-%s-%s.sh" % (tool, inp.name.split()[0]))
    with open(path, "w") as f:
        f.write("cd %s || exit 1\n" % shlex.quote(inp.tree))
        for rel in inp.files:
            f.write(shlex.join(argv + [rel, "/dev/null"]) + " >/dev/null 2>&1\n")
        f.write("exit 0\n")
    return path


def time_flag(work, tag, inp, mapsmith, args):
    """Times mapsmith with --like-loadkeys beside its default reading on
    `inp`, in alternating hyperfine rounds."""
    readings = (("default", [mapsmith]), ("flag", [mapsmith, FLAG]))
    if inp.files:
        pair = [(n, ["sh", flag_loop(work, inp, n, argv)]) for n, argv in readings]
    else:
        pair = [(n, argv + [inp.path, "/dev/null"]) for n, argv in readings]
        statuses = tuple(run(argv, cwd=os.path.dirname(inp.path))[0] for _, argv in pair)
        inp.statuses = statuses if statuses != (0, 0) else None
    print("=== %s (%s, %.2f MB): %s beside the default reading, %d alternating rounds%s" % (
        inp.name, inp.note, inp.size / 1e6, FLAG, args.flag_rounds,
        "; exit statuses %d and %d" % inp.statuses if inp.statuses else ""))
    # A run of a few milliseconds gets more runs per round, so that a moment
    # of noise cannot decide a round's median; a long one two.
    if inp.files or inp.size > 20e6:
        runs = 2
    elif inp.size < 1e6:
        runs = max(2, args.fast_runs // max(1, args.flag_rounds))
    else:
        runs = max(2, args.runs // max(1, args.flag_rounds))
    rounds = hyperfine_rounds(work, tag + "-flag",
                              [("%s (%s)" % (n, inp.name), c) for n, c in pair],
                              args.flag_rounds, runs, min(args.warmup, 1))
    inp.flag = dict(zip((n for n, _ in pair), rounds.values()))
    print()


def print_flag(flag_inputs):
    """The inputs timed with and without --like-loadkeys: a table, and the
    targets as (text, met, value, CPU value)."""
    rows, targets = [], []
    for inp in flag_inputs:
        if not inp.flag:
            continue
        d, f = inp.flag["default"], inp.flag["flag"]
        cells, paired, cpu = side_by_side(inp, f, d)
        # The default reading's column comes first.
        cells[3], cells[4] = cells[4], cells[3]
        rows.append(cells)
        targets.append(("%s: %s <= %.1fx the default reading" % (inp.name, FLAG, FLAG_TARGET),
                        paired <= FLAG_TARGET, "%.3fx" % paired, "%.3fx" % cpu))
    if rows:
        print()
        print("%s beside the default reading (the same binary and inputs, in alternating"
              " hyperfine rounds; ratio: of the pooled medians; paired: the median of each"
              " round's quotient, the one the target takes)" % FLAG)
        print_table(["input", "content", "MB", "default ms", "flag ms", "ratio", "paired",
                     "CPU ratio"], rows)
    return targets


def run(argv, stdout_path=None, cwd=None):
    """Runs argv; returns (exit status, stderr text)."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    try:
        p = subprocess.run(argv, stdout=out, stderr=subprocess.PIPE, cwd=cwd)
    finally:
        if stdout_path:
            out.close()
    return p.returncode, p.stderr.decode("latin-1")


def run_measured(argv, stdout_path=None, cwd=None):
    """Runs argv under /usr/bin/time; returns (exit status, stderr text, peak
    resident set size in KiB or None)."""
    fd, rss_path = tempfile.mkstemp(prefix="mapsmith-bench-rss.")
    os.close(fd)
    try:
        rc, err = run(["/usr/bin/time", "-q", "-o", rss_path, "-f", "%M", *argv],
                      stdout_path, cwd)
        with open(rss_path) as f:
            text = f.read().split()
    finally:
        os.remove(rss_path)
    return rc, err, int(text[-1]) if text and text[-1].isdigit() else None


def check_input(work, inp, mapsmith):
    """Converts `inp` once with each tool, measuring peak memory on the way;
    stops the run if either falls short."""
    base = os.path.join(work, "out", os.path.basename(inp.path)[:-5])
    rc, err, ms_rss = run_measured([mapsmith, inp.path, base + ".vmap"])
    problems = []
    if rc != 0 or err:
        problems.append("mapsmith exited %d%s" % (rc, ", with output on stderr" if err else ""))
        problems += ["  " + line for line in err.splitlines()[:5]]
    lrc, lerr, lk_rss = run_measured(LOADKEYS + [inp.path], stdout_path=base + ".bin")
    inp.rss = {"mapsmith": ms_rss, "loadkeys": lk_rss}
    if lrc != 0:
        problems.append("loadkeys exited %d" % lrc)
        problems += ["  " + line for line in lerr.splitlines()[:5]]
    if problems:
        die("%s (%s) is not a fair input:\n%s" % (inp.name, inp.path, "\n".join(problems)))
    print("  %-18s %9.2f MB  mapsmith -> %d bytes, loadkeys -> %d bytes%s" % (
        inp.name, inp.size / 1e6, os.path.getsize(base + ".vmap"),
        os.path.getsize(base + ".bin"), "  (loadkeys: " + lerr.strip() + ")" if lerr else ""))


def unpack_tree(root, dest):
    """Decompresses the keymaps under `root` into `dest`, keeping the folder
    layout so that includes such as ../include/qwerty-layout.inc resolve."""
    for folder, _, names in os.walk(root):
        for name in names:
            src = os.path.join(folder, name)
            rel = os.path.relpath(src, root)
            target = os.path.join(dest, rel[:-3] if rel.endswith(".gz") else rel)
            if not target.endswith((".kmap", ".inc")):
                continue
            os.makedirs(os.path.dirname(target), exist_ok=True)
            opener = gzip.open if src.endswith(".gz") else open
            with opener(src, "rb") as fin, open(target, "wb") as fout:
                shutil.copyfileobj(fin, fout)


def make_tree(work, mapsmith, keymap_root):
    tree = os.path.join(work, "keymaps")
    unpack_tree(keymap_root, tree)
    kmaps = sorted(os.path.relpath(os.path.join(d, n), tree)
                   for d, _, names in os.walk(tree) for n in names if n.endswith(".kmap"))
    if not kmaps:
        die("no *.kmap(.gz) under %s (apt-get install console-data)" % keymap_root)
    chosen, left_out, warned, warnings = [], [], 0, 0
    vmap = os.path.join(work, "out", "tree.vmap")
    for rel in kmaps:
        lrc, lerr = run(LOADKEYS + [rel], cwd=tree)
        rc, err = run([mapsmith, rel, vmap], cwd=tree)
        stopping = [w for w in STOPPING_WARNINGS if w in err]
        if lrc != 0:
            left_out.append("%s: loadkeys exits %d (%s)" % (
                rel, lrc, (lerr.strip().splitlines() or [""])[0][:70]))
        elif rc != 0 or stopping:
            left_out.append("%s: mapsmith exits %d%s" % (
                rel, rc, " (" + stopping[0] + ")" if stopping else ""))
        else:
            chosen.append(rel)
            n = err.count("Warning: ")
            warned += n > 0
            warnings += n
    if not chosen:
        die("no keymap of %s converts with both tools" % keymap_root)
    inp = Input("console-data tree", None, None, 1,
                "%d of %d keymaps" % (len(chosen), len(kmaps)))
    inp.files = chosen
    inp.size = sum(os.path.getsize(os.path.join(tree, f)) for f in chosen)
    inp.tree = tree
    print("  console-data: %d keymaps; timing the %d that both tools convert in full" % (
        len(kmaps), len(chosen)))
    print("    left out (%d):" % len(left_out))
    for line in left_out:
        print("      " + line)
    print("    mapsmith warns on %d of the timed keymaps (%d warnings: symbols it does not"
          " know are skipped, the rest of the line is read)" % (warned, warnings))
    return inp


def write_loop(work, tree, files, tool, argv_of):
    """A shell script that converts every file of the tree with one tool."""
    path = os.path.join(work, "tree-%s.sh" % tool)
    with open(path, "w") as f:
        f.write("cd %s || exit 1\n" % shlex.quote(tree))
        for rel in files:
            f.write(shlex.join(argv_of(rel)) + " >/dev/null 2>&1 || exit 1\n")
    return path


def hyperfine(work, tag, commands, runs, min_runs, warmup):
    """Times the named commands (list of (name, argv)); returns name -> result."""
    json_path = os.path.join(work, "hyperfine-%s.json" % tag)
    argv = ["hyperfine", "-N", "--style", "basic", "--warmup", str(warmup),
            "--min-runs", str(min_runs), "--max-runs", str(runs),
            "--export-json", json_path,
            "--export-markdown", os.path.join(work, "hyperfine-%s.md" % tag)]
    for name, cmd in commands:
        argv += ["-n", name, shlex.join(cmd)]
    subprocess.run(argv, check=True)
    with open(json_path) as f:
        results = json.load(f)["results"]
    out = {}
    for (name, _), r in zip(commands, results):
        times = sorted(r["times"])
        out[name] = {"median": r.get("median", times[len(times) // 2]), "runs": len(times),
                     "user": r["user"], "system": r["system"], "times": times}
    return out


def hyperfine_rounds(work, tag, commands, rounds, runs, warmup):
    """Times the named commands in `rounds` hyperfine runs of `runs` runs each,
    the order of the commands turned round each time, and pools the times.

    One hyperfine run times its commands one after the other, so a change in
    the machine's speed between the two blocks shows up as a difference
    between the commands; alternating short rounds spread such changes over
    both, which matters when the quotient of two millisecond timings is the
    result."""
    pooled = {name: {"times": [], "user": 0.0, "system": 0.0, "rounds": []}
              for name, _ in commands}
    for k in range(rounds):
        order = commands if k % 2 == 0 else list(reversed(commands))
        results = hyperfine(work, "%s-round%02d" % (tag, k), order, runs, runs, warmup)
        for name, r in results.items():
            pooled[name]["times"] += r["times"]
            pooled[name]["user"] += r["user"] / rounds
            pooled[name]["system"] += r["system"] / rounds
            pooled[name]["rounds"].append(median_of(r["times"]))
    out = {}
    for name, _ in commands:
        times = sorted(pooled[name]["times"])
        out[name] = {"median": median_of(times), "runs": len(times),
                     "user": pooled[name]["user"], "system": pooled[name]["system"],
                     "times": times, "round_medians": pooled[name]["rounds"]}
    return out


def median_of(values):
    v = sorted(values)
    n = len(v)
    return v[n // 2] if n % 2 else (v[n // 2 - 1] + v[n // 2]) / 2


def paired_ratio(later, earlier):
    """The median, over the rounds, of the quotient of two commands' medians
    in the same round: timed a second apart, both share the machine's speed
    of the moment, which the quotient of the pooled medians does not."""
    quotients = [a / b for a, b in zip(later["round_medians"], earlier["round_medians"]) if b]
    return median_of(quotients) if quotients else float("nan")


def side_by_side(inp, a, b):
    """The cells that a row of two timed commands on one input shares, `a`
    over `b`: name, note, size, both medians with their runs, the quotient of
    the pooled medians, the paired one and the CPU one; and the last two as
    numbers, for the targets."""
    paired = paired_ratio(a, b)
    cpu = (a["user"] + a["system"]) / max(1e-12, b["user"] + b["system"])
    cells = [inp.name, inp.note, "%.2f" % (inp.size / 1e6),
             "%s [%d]" % (fmt_ms(a["median"]), a["runs"]),
             "%s [%d]" % (fmt_ms(b["median"]), b["runs"]),
             "%.3fx" % (a["median"] / b["median"]), "%.3fx" % paired, "%.3fx" % cpu]
    return cells, paired, cpu


def fmt_ms(seconds):
    return "%.2f" % (seconds * 1e3)


def print_table(header, rows):
    widths = [max(len(str(x)) for x in col) for col in zip(header, *rows)]
    line = lambda cells: " | ".join(str(c).rjust(w) if i else str(c).ljust(w)
                                    for i, (c, w) in enumerate(zip(cells, widths)))
    print(line(header))
    print("-+-".join("-" * w for w in widths))
    for row in rows:
        print(line(row))


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mapsmith", required=True)
    ap.add_argument("--empty", help="empty-main program built like mapsmith (for the ckbcomp"
                    " and tree groups)")
    ap.add_argument("--plain", help="`int main() {}` built with the compiler's defaults")
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=20)
    ap.add_argument("--min-runs", type=int, default=5)
    ap.add_argument("--fast-runs", type=int, default=200,
                    help="runs of each command on the ckbcomp-style inputs, which take a "
                         "millisecond or two: a few runs would be at the mercy of any "
                         "moment of noise")
    ap.add_argument("--warmup", type=int, default=3)
    ap.add_argument("--floor-rounds", type=int, default=40,
                    help="alternating hyperfine rounds that time mapsmith beside the floor")
    ap.add_argument("--scale-rounds", type=int, default=10,
                    help="alternating hyperfine rounds that time mapsmith on the 1x, 2x and "
                         "4x inputs of a series side by side, for the doubling ratios")
    ap.add_argument("--scale-runs", type=int, default=5,
                    help="least runs of each size in one of those rounds: a round's median "
                         "of two runs is their mean, which one slow run moves")
    ap.add_argument("--lines", type=int, default=2000000)
    ap.add_argument("--only", default="ckbcomp,maximal,lines,tree")
    ap.add_argument("--keymap-root", default="/usr/share/keymaps")
    ap.add_argument("--reference", help="an earlier build of mapsmith, which the real and "
                    "mixed inputs are timed against")
    ap.add_argument("--reference-name", default="reference",
                    help="what to call it in the tables (its commit, say)")
    ap.add_argument("--reference-rounds", type=int, default=20,
                    help="alternating hyperfine rounds that time mapsmith beside the "
                         "reference build on each of those inputs")
    ap.add_argument("--flag-rounds", type=int, default=20,
                    help="alternating hyperfine rounds that time --like-loadkeys beside the "
                         "default reading on each input of the loadkeys group")
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args(argv)

    groups = set(args.only.split(","))
    unknown = groups - set(GROUPS)
    if unknown:
        die("unknown input group(s): " + ", ".join(sorted(unknown)))
    if groups & {"ckbcomp", "tree"} and not args.empty:
        die("the ckbcomp and tree groups are timed beside an --empty floor")
    if groups & {"real", "mixed"} and not args.reference:
        die("the real and mixed inputs are timed against a --reference build")
    min_runs = max(1, min(args.min_runs, args.runs))
    work, mapsmith, empty = args.work, args.mapsmith, args.empty
    os.makedirs(os.path.join(work, "out"), exist_ok=True)

    print("Generating inputs and checking that both tools convert them in full")
    started = time.time()
    inputs = make_inputs(work, groups, args.lines)
    for inp in inputs:
        if not inp.reference_only:
            check_input(work, inp, mapsmith)
    if "tree" in groups:
        inputs.append(make_tree(work, mapsmith, args.keymap_root))
    if "real" in groups:
        for inp in make_real_inputs(work):
            inp.reference_only = True
            inputs.append(inp)
    flag_inputs = []
    if "loadkeys" in groups:
        flag_inputs = make_flag_inputs(work, args.lines, args.keymap_root)
    print("  (%.0f s)" % (time.time() - started))
    print()

    for i, inp in enumerate(inputs):
        tag = "%02d" % i
        if inp.reference_only:
            time_against_reference(work, tag, inp, mapsmith, args)
            continue
        if inp.files:
            commands = [(tool, ["sh", write_loop(work, inp.tree, inp.files, tool, fn)])
                        for tool, fn in (
                            ("mapsmith", lambda rel: [mapsmith, rel, "/dev/null"]),
                            ("loadkeys", lambda rel: LOADKEYS + [rel]),
                            ("empty", lambda rel: [empty, rel, "/dev/null"]))]
        else:
            commands = [("mapsmith", [mapsmith, inp.path, "/dev/null"]),
                        ("loadkeys", LOADKEYS + [inp.path])]
        print("=== %s (%s, %.2f MB)" % (inp.name, inp.note, inp.size / 1e6))
        # Slow commands get fewer runs: hyperfine adds runs up to --max-runs
        # only while they fit in about 3 s. The large inputs need no warm-up:
        # the checked runs have already brought them into the page cache.
        warmup = args.warmup if inp.size < 20e6 else 0
        runs, least = args.runs, min_runs
        if inp.series == "ckbcomp-style" and args.fast_runs > 0:
            runs = least = args.fast_runs
        results = hyperfine(work, tag, [(f"{n} ({inp.name})", c) for n, c in commands],
                            runs, least, warmup)
        for (name, cmd), r in zip(commands, results.values()):
            r["rss"] = inp.rss[name] if name in inp.rss else run_measured(cmd)[2]
            inp.results[name] = r
        if inp.series == "ckbcomp-style" and inp.scale == 1 and not inp.files:
            # The floor: the cost of starting a program built like mapsmith
            # that does nothing, timed in alternating rounds with mapsmith;
            # these pooled medians give the quotient.
            print("=== %s beside the floor, %d alternating rounds" % (inp.name, args.floor_rounds))
            pair = [("mapsmith", [mapsmith, inp.path, "/dev/null"]),
                    ("empty", [empty, inp.path, "/dev/null"])]
            if args.plain:
                pair.append(("plain", [args.plain, inp.path, "/dev/null"]))
            rounds = hyperfine_rounds(
                work, tag + "-floor", [(f"{n} ({inp.name})", c) for n, c in pair],
                args.floor_rounds, max(2, runs // args.floor_rounds), min(warmup, 1))
            floor = dict(zip((n for n, _ in pair), rounds.values()))
            for name, cmd in pair[1:]:
                floor[name]["rss"] = run_measured(cmd)[2]
                inp.results[name] = floor[name]
            inp.floor_mapsmith = floor["mapsmith"]
        print()

    # The doubling ratios: mapsmith on the three sizes of each series, timed
    # in alternating rounds, so that a change of the machine's speed between
    # the runs above cannot pass for growth.
    if args.scale_rounds > 0:
        by_series = {}
        for inp in inputs:
            if inp.series:
                by_series.setdefault(inp.series, {})[inp.scale] = inp
        for name, by_scale in by_series.items():
            if not all(k in by_scale for k in SCALES):
                continue
            steps = [by_scale[k] for k in SCALES]
            print("=== %s 1x, 2x, 4x side by side, %d alternating rounds" % (
                name, args.scale_rounds))
            runs = steps[0].results["mapsmith"]["runs"]
            trio = [("mapsmith (%s)" % inp.name, [mapsmith, inp.path, "/dev/null"])
                    for inp in steps]
            warmup = min(args.warmup, 1) if steps[-1].size < 20e6 else 0
            rounds = hyperfine_rounds(work, "scale-" + name.split()[0], trio,
                                      args.scale_rounds,
                                      max(args.scale_runs, runs // args.scale_rounds),
                                      warmup)
            for inp, r in zip(steps, rounds.values()):
                inp.scale_mapsmith = r
            print()

    for i, inp in enumerate(flag_inputs):
        time_flag(work, "lk%02d" % i, inp, mapsmith, args)

    report = summarize(inputs, args.reference_name, flag_inputs)
    summary_path = os.path.join(work, "summary.txt")
    with open(summary_path, "w") as f:
        f.write(report["text"])
    if os.path.exists("/proc/loadavg"):
        load = open("/proc/loadavg").read().split()[:3]
        busy = float(load[0]) > (os.cpu_count() or 1) * 0.5
        print("Load average at the end: %s on %d CPU(s)%s" % (
            " ".join(load), os.cpu_count() or 1,
            ": the machine was busy, so take the wall-clock figures as rough (the CPU"
            " speed-up is steadier)" if busy else ""))
    if args.check and report["failed"]:
        print("--check: %d target(s) missed" % report["failed"])
        return 1
    return 0


def reference_loop(work, inp, tool, binary):
    """A shell script that converts every file of `inp` with one build; a
    file that draws a warning or a non-zero status does not stop it."""
    path = os.path.join(work, "reference-%s.sh" % tool)
    with open(path, "w") as f:
        f.write("cd %s || exit 1\n" % shlex.quote(inp.tree))
        for rel in inp.files:
            f.write(shlex.join([binary, rel, "/dev/null"]) + " >/dev/null 2>&1\n")
        f.write("exit 0\n")
    return path


def time_against_reference(work, tag, inp, mapsmith, args):
    """Checks that mapsmith and the reference build write the same bytes for
    `inp`, then times the two in alternating hyperfine rounds."""
    inp.differing = same_output(work, inp, mapsmith, args.reference)
    print("=== %s (%s, %.2f MB) beside %s, %d alternating rounds; output %s" % (
        inp.name, inp.note, inp.size / 1e6, args.reference_name, args.reference_rounds,
        "the same" if not inp.differing else "DIFFERS for " + " ".join(inp.differing[:10])))
    if inp.files:
        pair = [(n, ["sh", reference_loop(work, inp, n, b)])
                for n, b in (("mapsmith", mapsmith), ("reference", args.reference))]
    else:
        # mapsmith's messages go where hyperfine sends output, like its vmap.
        pair = [("mapsmith", [mapsmith, inp.path, "/dev/null"]),
                ("reference", [args.reference, inp.path, "/dev/null"])]
    # A run of a few milliseconds gets more runs per round, so that a moment
    # of noise cannot decide a round's median.
    single = not inp.files and inp.size < 1e6
    runs = max(2, args.fast_runs // max(1, args.reference_rounds)) if single else 2
    rounds = hyperfine_rounds(work, tag + "-reference",
                              [("%s (%s)" % (n, inp.name), c) for n, c in pair],
                              args.reference_rounds, runs, min(args.warmup, 1))
    inp.reference = dict(zip((n for n, _ in pair), rounds.values()))
    print()


def print_reference(inputs, reference_name):
    """The inputs timed against the reference build: a table, and the
    targets as (text, met, value, CPU value)."""
    rows, targets = [], []
    timed = [inp for inp in inputs if inp.reference_only and inp.reference]
    for inp in timed:
        ms, ref = inp.reference["mapsmith"], inp.reference["reference"]
        cells, paired, cpu = side_by_side(inp, ms, ref)
        rows.append(cells + ["yes" if not inp.differing else "NO (%d)" % len(inp.differing)])
        targets.append(("%s: mapsmith <= %.2fx %s" % (inp.name, REFERENCE_TARGET, reference_name),
                        paired <= REFERENCE_TARGET, "%.3fx" % paired, "%.3fx" % cpu))
    if timed:
        print()
        print("Beside %s (the same inputs, in alternating hyperfine rounds; ratio: of the"
              " pooled medians; paired: the median of each round's quotient, the one the"
              " target takes)" % reference_name)
        print_table(["input", "content", "MB", "mapsmith ms", reference_name + " ms", "ratio",
                     "paired", "CPU ratio", "same output"], rows)
        differing = sum(len(inp.differing or []) for inp in timed)
        targets.append(("output byte-identical to %s on these inputs" % reference_name,
                        differing == 0, "%d differing" % differing, "-"))
    return targets


def summarize(inputs, reference_name="reference", flag_inputs=()):
    """Prints the summary tables and targets; returns (text, targets missed)."""
    buf = io.StringIO()
    with contextlib.redirect_stdout(buf):
        failed = print_summary(inputs, reference_name, flag_inputs)
    sys.stdout.write(buf.getvalue())
    return {"text": buf.getvalue(), "failed": failed}


def print_summary(inputs, reference_name="reference", flag_inputs=()):
    """Prints the tables and the targets; returns the number of targets missed.

    Every figure is computed from wall-clock medians, as the targets are
    stated; the CPU figures beside them (mean user+system time) are steadier
    on a busy machine and show whether a miss is noise."""

    def wall(inp, tool):
        return inp.results[tool]["median"]

    def cpu(inp, tool):
        r = inp.results[tool]
        return r["user"] + r["system"]

    def ratio(a, b):
        return a / b if b > 0 else float("inf")

    def kib(inp, tool):
        rss = inp.results[tool]["rss"]
        return rss if rss is not None else "?"

    print("=== Summary: medians of wall-clock time [runs]")
    against_reference = [inp for inp in inputs if inp.reference_only]
    inputs = [inp for inp in inputs if not inp.reference_only]
    rows = []
    if inputs:
        print("Beside loadkeys (speed-up = loadkeys / mapsmith)")
    for inp in inputs:
        ms, lk = inp.results["mapsmith"], inp.results["loadkeys"]
        rows.append([
            inp.name, inp.note, "%.2f" % (inp.size / 1e6),
            "%s [%d]" % (fmt_ms(ms["median"]), ms["runs"]),
            "%s [%d]" % (fmt_ms(lk["median"]), lk["runs"]),
            "%.1fx" % ratio(wall(inp, "loadkeys"), wall(inp, "mapsmith")),
            "%.1fx" % ratio(cpu(inp, "loadkeys"), cpu(inp, "mapsmith")),
            "%.0f" % ratio(inp.size / 1e6, wall(inp, "mapsmith")) if not inp.files else "-",
            kib(inp, "mapsmith"), kib(inp, "loadkeys"),
        ])
    if rows:
        print_table(["input", "content", "MB", "mapsmith ms", "loadkeys ms", "speed-up",
                     "CPU speed-up", "mapsmith MB/s", "mapsmith KiB", "loadkeys KiB"], rows)
        print("CPU: mean user+system time. KiB: peak resident memory of one run. loadkeys"
              " drops key codes above 255, so only the maximal 255 and 127 rows are like"
              " for like among the maximal tables.")

    floor_rows = []
    for inp in inputs:
        if "empty" in inp.results:
            beside = inp.floor_mapsmith or inp.results["mapsmith"]
            floor_rows.append([
                inp.name, "%s [%d]" % (fmt_ms(beside["median"]), beside["runs"]),
                "%s [%d]" % (fmt_ms(wall(inp, "empty")), inp.results["empty"]["runs"]),
                "%.2fx" % ratio(beside["median"], wall(inp, "empty")),
                "%.2fx" % ratio(beside["user"] + beside["system"], cpu(inp, "empty")),
                kib(inp, "empty")])
            plain = ["-", "-"]
            if "plain" in inp.results:
                plain = ["%s [%d]" % (fmt_ms(wall(inp, "plain")), inp.results["plain"]["runs"]),
                         "%.2fx" % ratio(beside["median"], wall(inp, "plain"))]
            floor_rows[-1][3:3] = plain
    if floor_rows:
        print()
        print("Floors, timed beside mapsmith (the ckbcomp-style layout: in alternating"
              " hyperfine rounds, pooled): empty, a main() that does nothing built and linked"
              " like mapsmith; plain, `int main() {}` built with the compiler's defaults")
        print_table(["input", "mapsmith ms", "empty ms", "plain ms", "mapsmith / plain",
                     "mapsmith / empty", "CPU mapsmith / empty", "empty KiB"], floor_rows)

    series = {}
    for inp in inputs:
        if inp.series:
            series.setdefault(inp.series, {})[inp.scale] = inp
    series = {name: [by_scale[k] for k in SCALES]
              for name, by_scale in series.items() if all(k in by_scale for k in SCALES)}

    def doublings(steps, measure, tool):
        t = [measure(inp, tool) for inp in steps]
        return t, [ratio(t[1], t[0]), ratio(t[2], t[1])]

    # The wall-clock doublings of mapsmith, where its sizes were timed in
    # rounds: from the quotients within each round.
    def wall_doublings(steps, tool):
        t, d = doublings(steps, scaled(wall), tool)
        if tool == "mapsmith" and all(inp.scale_mapsmith for inp in steps):
            r = [inp.scale_mapsmith for inp in steps]
            d = [paired_ratio(r[1], r[0]), paired_ratio(r[2], r[1])]
        return t, d

    # mapsmith's own figures from the rounds that timed the sizes side by
    # side, where there are any.
    def scaled(measure):
        def get(inp, tool):
            if tool == "mapsmith" and inp.scale_mapsmith:
                r = inp.scale_mapsmith
                return r["median"] if measure is wall else r["user"] + r["system"]
            return measure(inp, tool)
        return get

    scale_rows = []
    for name, steps in series.items():
        for tool in ("mapsmith", "loadkeys"):
            t, d = wall_doublings(steps, tool)
            _, dc = doublings(steps, scaled(cpu), tool)
            scale_rows.append([name, tool] + [fmt_ms(x) for x in t] +
                              ["%.2f" % x for x in d] + ["%.2f" % x for x in dc])
    if scale_rows:
        print()
        print("Scaling: median ms at 1x, 2x, 4x input, and the time ratio of each doubling"
              " (mapsmith: the three sizes timed in alternating rounds; the medians"
              " pooled, the ratios the median of each round's quotients)")
        print_table(["series", "tool", "1x ms", "2x ms", "4x ms", "2x/1x", "4x/2x",
                     "CPU 2x/1x", "CPU 4x/2x"], scale_rows)

    targets = []  # (text, met, value, CPU value)
    by_name = {inp.name: inp for inp in inputs}
    if "maximal 767 1x" in by_name:
        inp = by_name["maximal 767 1x"]
        s, c = (ratio(m(inp, "loadkeys"), m(inp, "mapsmith")) for m in (wall, cpu))
        targets.append(("maximal table: mapsmith <= 1/20 of loadkeys", s >= 20,
                        "1/%.1f" % s, "1/%.1f" % c))
    if "ckbcomp-style 1x" in by_name:
        inp = by_name["ckbcomp-style 1x"]
        s, c = (ratio(m(inp, "loadkeys"), m(inp, "mapsmith")) for m in (wall, cpu))
        targets.append(("ckbcomp-style: mapsmith <= 1/10 of loadkeys", s >= 10,
                        "1/%.1f" % s, "1/%.1f" % c))
        beside = inp.floor_mapsmith or inp.results["mapsmith"]
        f = ratio(beside["median"], wall(inp, "empty"))
        c = ratio(beside["user"] + beside["system"], cpu(inp, "empty"))
        targets.append(("ckbcomp-style: mapsmith <= 2x the empty-main floor", f <= 2.0,
                        "%.2fx" % f, "%.2fx" % c))
        if "plain" in inp.results:
            f = ratio(beside["median"], wall(inp, "plain"))
            c = ratio(beside["user"] + beside["system"], cpu(inp, "plain"))
            targets.append(("ckbcomp-style: mapsmith <= 2.5x a plain int main() {}", f <= 2.5,
                            "%.2fx" % f, "%.2fx" % c))
    if "short lines 1x" in by_name:
        inp = by_name["short lines 1x"]
        mbs, c = (ratio(inp.size / 1e6, m(inp, "mapsmith")) for m in (wall, cpu))
        targets.append(("2M short lines: mapsmith >= 200 MB/s", mbs >= 200,
                        "%.0f MB/s" % mbs, "%.0f MB/s" % c))
    for name, steps in series.items():
        worst = max(wall_doublings(steps, "mapsmith")[1])
        c = max(doublings(steps, scaled(cpu), "mapsmith")[1])
        targets.append(("%s: doubling the input at most doubles mapsmith's time" % name,
                        worst <= 2.0, "worst %.2fx" % worst, "%.2fx" % c))
    targets += print_reference(against_reference, reference_name)
    targets += print_flag(flag_inputs)
    failed = 0
    if targets:
        print()
        print("Targets, on wall-clock medians (CPU time in brackets); informational unless"
              " bench/run.sh --check")
        width = max(len(t[0]) for t in targets)
        for text, ok, value, cpu_value in targets:
            failed += not ok
            print("  %s  %-*s  %s (%s)" % ("pass" if ok else "FAIL", width, text, value,
                                           cpu_value))
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
