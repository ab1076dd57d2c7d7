"""Reporting pieces shared by the on-demand scripts tools/check_*.sh.

Those scripts run mapsmith over many keymaps, record each run as one line of a
results file (see check_common.sh) and hand that file to a Python report that
imports this module. Only the standard library is used.
"""
import re
import sys

WARN = re.compile(r"^Warning: keymap file '(?P<file>.*)', line (?P<line>\d+): (?P<msg>.*)$")
SUMMARY = re.compile(r"^Parsing the specified keymap\(s\) produced (\d+) warning\(s\)\.$")
SANITIZER = re.compile(r"AddressSanitizer|LeakSanitizer|UndefinedBehaviorSanitizer|"
                       r"ThreadSanitizer|MemorySanitizer|runtime error:|"
                       r"terminate called|Segmentation fault|Aborted")

# Exit statuses mapsmith may end with on its own; anything else is a crash.
NORMAL_STATUSES = range(0, 6)


def read_runs(path):
    """The runs recorded in the results file at PATH, in file order.

    Each is a dict with name (the keymap), mode, status (int), err (the text
    the run wrote to stderr) and cmd (a command line that repeats the run).
    """
    runs = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, mode, status, err, cmd = line.rstrip("\n").split("\t")
            with open(err, encoding="utf-8", errors="replace") as e:
                text = e.read()
            runs.append(dict(name=name, mode=mode, status=int(status), err=text, cmd=cmd))
    return runs


def scan_stderr(text):
    """Split mapsmith's stderr TEXT into (warnings, stated, others).

    warnings: the WARN matches, in order; stated: the count given by the
    closing summary line, or None without one; others: the remaining lines
    that are not blank.
    """
    warnings, stated, others = [], None, []
    for line in text.splitlines():
        m, s = WARN.match(line), SUMMARY.match(line)
        if m:
            warnings.append(m)
        elif s:
            stated = int(s[1])
        elif line.strip():
            others.append(line)
    return warnings, stated, others


def by_count(groups):
    """The (key, list) items of GROUPS, longest list first, then by key."""
    return sorted(groups.items(), key=lambda kv: (-len(kv[1]), kv[0]))


def print_other(other, title, width, places, ordered=True):
    """Print the section of stderr lines that are neither warning nor summary.

    OTHER maps each line to the keymaps it came from; nothing is printed when
    it is empty. Each row is the count (WIDTH wide), the line and
    places(sorted distinct keymaps). The rows go by count when ORDERED, else
    in the order the lines were first seen.
    """
    if not other:
        return
    print()
    print(title)
    for text, where in (by_count(other) if ordered else other.items()):
        print("%*d  %s    %s" % (width, len(where), text, places(sorted(set(where)))))


def is_crash(run):
    """Whether RUN ended in a way mapsmith never ends on its own."""
    return run["status"] not in NORMAL_STATUSES or bool(SANITIZER.search(run["err"]))


def read_roundtrips(results_path):
    """The round-trip runs recorded beside the results file RESULTS_PATH
    (check_common.sh's roundtrip_kmap), or [] when there are none."""
    path = re.sub(r"\.tsv$", "", results_path) + ".roundtrip.tsv"
    try:
        return read_runs(path)
    except FileNotFoundError:
        return []


def print_roundtrips(runs, examples=5):
    """Print the round-trip section for the "kmap" and "back" RUNS of
    read_roundtrips: how many vmaps came back identical without a warning,
    and the first EXAMPLES of each other outcome with a command to repeat."""
    print()
    print("=== Round trip: vmapdump --kmap, then mapsmith on that keymap, then cmp")
    if not runs:
        print("  (not run: no vmapdump)")
        return
    by = {(r["name"], r["mode"]): r for r in runs}
    names = list(dict.fromkeys(r["name"] for r in runs))
    outcomes = {"identical, no warning": [], "vmapdump --kmap did not exit 0": [],
                "mapsmith warned or failed": [], "the vmap differs": []}
    for name in names:
        dump, back = by[(name, "kmap")], by[(name, "back")]
        if dump["status"] != 0 or dump["err"]:
            outcomes["vmapdump --kmap did not exit 0"].append(dump)
        elif "round trip: the vmap differs" in back["err"]:
            outcomes["the vmap differs"].append(back)
        elif back["status"] != 0 or back["err"]:
            outcomes["mapsmith warned or failed"].append(back)
        else:
            outcomes["identical, no warning"].append(back)
    print("vmaps: %d; %s" % (len(names), "; ".join(
        "%s: %d" % (what, len(rs)) for what, rs in outcomes.items())))
    for what, rs in outcomes.items():
        if what == "identical, no warning":
            continue
        for r in rs[:examples]:
            first = ([l for l in r["err"].splitlines() if l.strip()] or [""])[0]
            print("  %s (%s): status %d %s" % (r["name"], what, r["status"], first))
            print("    command: %s" % r["cmd"])


def finish(runs):
    """Print the closing crash section for RUNS; exit 1 when any run crashed."""
    crashes = [r for r in runs if is_crash(r)]
    print()
    if crashes:
        print("!!!!!!!! %d CRASH(ES) !!!!!!!!" % len(crashes))
        for r in crashes:
            print("!! %s (%s): exit status %d%s" % (r["name"], r["mode"], r["status"],
                                                   " (time-out)" if r["status"] == 124 else ""))
            print("!!   command: %s" % r["cmd"])
            for line in r["err"].splitlines()[-8:]:
                print("!!   | %s" % line)
        sys.exit(1)
    print("No crash.")
