#!/usr/bin/env python3
"""Mutation check: how many single-point faults in src/ does the test suite catch?

Samples N faults from every place in src/ where one can be planted (a
relational or logical operator flipped, an integer constant nudged by one, a
boolean constant inverted, a simple statement deleted), with a fixed seed, so
that two runs on the same code plant the same faults. For each fault it
rebuilds a private copy of the tree and runs ctest on it; a fault that no test
fails on is a survivor, listed with its file and line at the end.

The working tree is never touched: the tracked files are copied into
BUILD_DIR/tree and built in BUILD_DIR/tree/build. Not part of CI; a fault costs a
rebuild of the files it touches and one run of the suite (about a minute and
a half on two cores), so 25 faults take about forty minutes.

    tools/mutate.py -n 25                      # 25 faults, seed 19
    tools/mutate.py -n 60 --seed 7 --jobs 4
    tools/mutate.py --list                     # every site, numbered; plants nothing
    tools/mutate.py --site 123 --site 456      # the listed sites 123 and 456
    tools/mutate.py --fault src/mapsmith/keymaptables.cpp '{"greater", 0x3E}' '{"greater", 0x3F}'

By default the valgrind tests are left out (-E valgrind): they run the same
conversions as the end-to-end tests, only slower; and ctest stops at the
first failing test (--stop-on-failure), since one is enough to catch a fault.
--ctest-args replaces both.
Exit status: 0 when every fault that compiled was caught, 1 when some
survived, 2 on a usage or setup error.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent

# Files that are data produced by a generator: a fault in one of their
# hundreds of table entries says little about the tests of the code.
SKIPPED_FILES = {"src/framework/charsets_generated.cpp"}
# Helpers that only the tests, benchmarks and fuzz targets use.
SKIPPED_DIRS = ("src/testing/",)

RELATIONAL = {"<": "<=", "<=": "<", ">": ">=", ">=": ">", "==": "!=", "!=": "=="}
LOGICAL = {"&&": "||", "||": "&&"}
BOOLEAN = {"true": "false", "false": "true"}

# clang-format puts one space on each side of a binary operator; templates,
# includes and shifts do not match this.
OPERATOR_RE = re.compile(r"(?<= )(<=|>=|==|!=|<|>|&&|\|\|)(?= )")
INTEGER_RE = re.compile(r"(?<![\w.])(0[xX][0-9A-Fa-f]+|\d+)([uUlL]*)(?![\w.])")
BOOLEAN_RE = re.compile(r"\b(true|false)\b")
# A statement that only has an effect: an assignment, an increment or a call.
# Declarations (a type before the name) do not match.
STATEMENT_RE = re.compile(
    r"^\s+(?:[A-Za-z_][\w.]*(?:->\w+|\[[^\]]*\]|\.\w+)*\s*(?:[-+|&^]?=|<<=|>>=)\s.*;"
    r"|(?:\+\+|--)[A-Za-z_][\w.>-]*;"
    r"|[A-Za-z_][\w.]*(?:->\w+|\.\w+)*(?:\+\+|--);"
    r"|[A-Za-z_][\w:]*(?:(?:\.|->)\w+)*\(.*\);)\s*$")


class Site:
    """One fault: in `path` (relative to the root), line `line` (from 1),
    the text `old` at column `col` becomes `new`."""

    def __init__(self, path, line, col, old, new, kind):
        self.path, self.line, self.col = path, line, col
        self.old, self.new, self.kind = old, new, kind

    def describe(self):
        if self.kind == "delete":
            return "%s:%d: statement deleted: %s" % (self.path, self.line, self.old.strip())
        return "%s:%d: %s: %s -> %s" % (self.path, self.line, self.kind, self.old, self.new)


def code_mask(text):
    """The text with comments, string and character literals blanked out
    (same length, newlines kept), so that sites are found in code only."""
    out = list(text)
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
        elif c == "R" and text.startswith('R"', i) and (i == 0 or not text[i - 1].isalnum()):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i)
            j = n if j < 0 else j + len(end)
        elif c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            j += 1
        else:
            i += 1
            continue
        for k in range(i, min(j, n)):
            if out[k] != "\n":
                out[k] = " "
        i = j
    return "".join(out)


def sites_in(path):
    text = (ROOT / path).read_text(encoding="utf-8")
    masked = code_mask(text).split("\n")
    lines = text.split("\n")
    sites = []
    for number, (line, code) in enumerate(zip(lines, masked), start=1):
        stripped = code.strip()
        if not stripped or stripped.startswith("#") or "static_assert" in code:
            continue
        for m in OPERATOR_RE.finditer(code):
            op = m.group(1)
            new = RELATIONAL.get(op) or LOGICAL[op]
            sites.append(Site(path, number, m.start(), op, new, "operator"))
        for m in INTEGER_RE.finditer(code):
            literal, suffix = m.group(1), m.group(2)
            value = int(literal, 0) if literal.lower().startswith("0x") else int(literal)
            if literal.lower().startswith("0x"):
                new = "0x%0*X" % (len(literal) - 2, value + 1)
            else:
                new = str(value + 1)
            sites.append(Site(path, number, m.start(), literal + suffix, new + suffix, "constant"))
        for m in BOOLEAN_RE.finditer(code):
            sites.append(Site(path, number, m.start(), m.group(1), BOOLEAN[m.group(1)], "boolean"))
        if STATEMENT_RE.match(code) and not re.match(r"^\s+(return|break|continue)\b", code):
            sites.append(Site(path, number, 0, line, "", "delete"))
    return sites


def all_sites():
    files = subprocess.run(["git", "ls-files", "src"], cwd=ROOT, check=True, text=True,
                           capture_output=True).stdout.split()
    sites = []
    for f in sorted(files):
        if f.endswith((".cpp", ".h")) and f not in SKIPPED_FILES and not f.startswith(SKIPPED_DIRS):
            sites.extend(sites_in(f))
    return sites


def apply(site, tree):
    """Plants the fault in the copy; returns the original text to restore."""
    target = tree / site.path
    original = target.read_text(encoding="utf-8")
    lines = original.split("\n")
    line = lines[site.line - 1]
    if site.kind == "delete":
        # An empty statement, so that an if or loop around it keeps its body.
        lines[site.line - 1] = line[:len(line) - len(line.lstrip())] + ";"
    else:
        assert line[site.col:site.col + len(site.old)] == site.old, site.describe()
        lines[site.line - 1] = line[:site.col] + site.new + line[site.col + len(site.old):]
    target.write_text("\n".join(lines), encoding="utf-8")
    return original


def copy_tree(tree):
    files = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True,
                           capture_output=True).stdout.split(b"\0")
    for f in files:
        if not f:
            continue
        src = ROOT / os.fsdecode(f)
        dst = tree / os.fsdecode(f)
        if not src.is_file():
            continue
        dst.parent.mkdir(parents=True, exist_ok=True)
        if not dst.exists() or dst.read_bytes() != src.read_bytes():
            shutil.copy2(src, dst)


def nice_cmd(cmd):
    return ["nice", "-n", "10"] + cmd


def build(build_dir, jobs, log):
    r = subprocess.run(nice_cmd(["cmake", "--build", str(build_dir), "-j", str(jobs)]),
                       stdout=log, stderr=subprocess.STDOUT)
    return r.returncode == 0


def run_tests(build_dir, ctest_args, timeout, log):
    """Returns (passed, names of the failed tests or a reason)."""
    cmd = nice_cmd(["ctest", "--test-dir", str(build_dir), "--timeout", str(timeout)] + ctest_args)
    try:
        r = subprocess.run(cmd, capture_output=True, text=True, timeout=timeout * 5)
    except subprocess.TimeoutExpired:
        return False, ["(the whole run timed out)"]
    log.write(r.stdout)
    log.flush()
    failed = re.findall(r"^\s*\d+ - (\S+) \(", r.stdout, re.M)
    if r.returncode == 0:
        return True, []
    return False, failed or ["(ctest exit status %d)" % r.returncode]


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("-n", type=int, default=25, help="number of faults to sample (default 25)")
    ap.add_argument("--seed", type=int, default=19, help="sampling seed (default 19)")
    ap.add_argument("--build-dir", default=str(ROOT / "build-mutate"),
                    help="scratch folder for the copy and its build (default build-mutate)")
    ap.add_argument("--jobs", type=int, default=2, help="parallel build and test jobs")
    ap.add_argument("--timeout", type=int, default=120, help="seconds per test (default 120)")
    ap.add_argument("--ctest-args", default="-E valgrind --stop-on-failure",
                    help='extra ctest arguments (default "-E valgrind --stop-on-failure")')
    ap.add_argument("--list", action="store_true", help="list every site, numbered, and stop")
    ap.add_argument("--site", type=int, action="append", default=[],
                    help="plant the site with this number from --list (repeatable)")
    ap.add_argument("--fault", nargs=3, action="append", default=[], metavar=("FILE", "OLD", "NEW"),
                    help="plant a fault by hand: the one occurrence of OLD in FILE becomes NEW")
    args = ap.parse_args()

    sites = all_sites()
    if args.list:
        for i, s in enumerate(sites):
            print("%5d %s" % (i, s.describe()))
        return 0

    if args.fault:
        chosen = []
        for path, old, new in args.fault:
            text = (ROOT / path).read_text(encoding="utf-8")
            if text.count(old) != 1:
                print("mutate.py: %r occurs %d times in %s, not once" % (old, text.count(old),
                                                                       path), file=sys.stderr)
                return 2
            offset = text.index(old)
            line = text.count("\n", 0, offset) + 1
            col = offset - (text.rfind("\n", 0, offset) + 1)
            if "\n" in old:
                print("mutate.py: OLD must lie within one line", file=sys.stderr)
                return 2
            chosen.append(Site(path, line, col, old, new, "by hand"))
    elif args.site:
        chosen = [sites[i] for i in args.site]
    else:
        chosen = random.Random(args.seed).sample(sites, min(args.n, len(sites)))

    work = Path(args.build_dir).resolve()
    # The build sits inside the copy as build/ sits inside the checkout, so
    # that ccache (with CCACHE_BASEDIR above both) finds the objects of a
    # build of the checkout, and only the first build of the copy is slow.
    tree = work / "tree"
    build_dir = tree / "build"
    os.environ.setdefault("CCACHE_BASEDIR", str(ROOT))
    tree.mkdir(parents=True, exist_ok=True)
    copy_tree(tree)
    log_path = work / "mutate.log"
    ctest_args = args.ctest_args.split() + ["-j", str(args.jobs)]
    print("%d sites in src/; planting %d (seed %d); log in %s" % (len(sites), len(chosen),
                                                                 args.seed, log_path))
    with open(log_path, "w") as log:
        if not build_dir.exists():
            configure = ["cmake", "-S", str(tree), "-B", str(build_dir)]
            if shutil.which("ccache"):
                configure.append("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache")
            subprocess.run(configure, check=True, stdout=log, stderr=subprocess.STDOUT)
        if not build(build_dir, args.jobs, log):
            print("mutate.py: the unchanged tree does not build; see the log", file=sys.stderr)
            return 2
        ok, failed = run_tests(build_dir, ctest_args, args.timeout, log)
        if not ok:
            print("mutate.py: tests fail on the unchanged tree: %s" % ", ".join(failed),
                  file=sys.stderr)
            return 2

        results = {"caught": [], "survived": [], "no build": []}
        for i, site in enumerate(chosen, start=1):
            start = time.monotonic()
            log.write("\n=== fault %d: %s\n" % (i, site.describe()))
            log.flush()
            original = apply(site, tree)
            try:
                if not build(build_dir, args.jobs, log):
                    outcome, detail = "no build", ""
                else:
                    ok, failed = run_tests(build_dir, ctest_args, args.timeout, log)
                    outcome = "survived" if ok else "caught"
                    detail = "" if ok else "%d failed: %s" % (
                        len(failed), ", ".join(failed[:3]) + (", ..." if len(failed) > 3 else ""))
            finally:
                (tree / site.path).write_text(original, encoding="utf-8")
            results[outcome].append(site)
            print("[%d/%d] %-8s %s  (%.0f s) %s" % (i, len(chosen), outcome, site.describe(),
                                                   time.monotonic() - start, detail), flush=True)
        # Leave the build matching the unchanged tree for the next run.
        build(build_dir, args.jobs, log)

    compiled = len(results["caught"]) + len(results["survived"])
    print("\nSummary: %d faults planted, %d compiled, %d caught, %d survived, %d did not build"
          % (len(chosen), compiled, len(results["caught"]), len(results["survived"]),
             len(results["no build"])))
    for site in results["survived"]:
        print("  survived: " + site.describe())
    return 1 if results["survived"] else 0


if __name__ == "__main__":
    sys.exit(main())
