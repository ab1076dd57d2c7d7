#!/usr/bin/env python3
"""Run the commands that README.md shows and compare the output it shows.

Usage: tools/check_readme.py [--quick] [--keep] [--reuse DIR] [README.md]

The README's command blocks follow one convention, so that they can be run
as written:

- A fenced block with the info string `sh` holds commands only, one a line
  (a line ending in a backslash continues on the next; comment lines are
  skipped): each must exit with status 0, and the first that does not ends
  the block. What they print is not compared (the README does not show it).
- A block with the info string `console` is a terminal session: a line that
  starts with "$ " is a command (a line ending in a backslash continues it
  on the next line), and the lines after it, up to the next command, are
  its output, standard output and standard error as one stream, compared
  exactly. A line "..." stands for any number of lines (the README shows a
  long output shortened). The exit status is not compared: where it
  matters, the command shows it (`; echo "exit status $?"`).
- A block whose info string has a word `file=PATH` (```make
  file=layouts/Makefile) is written to PATH, relative to the source tree,
  when the blocks before it have run; it is not run itself.
- Any other block is text, and is left alone.

Only the blocks of the sections named in SECTIONS below (a "## " heading
and its "### " subsections) are run; each must exist. Every block runs in a
new bash in the root of a fresh copy of the source tree (the files git
tracks, as they are in the working tree), in README order, with the copy's
build/ first in PATH, as the quick start tells its reader to do; a "cd"
holds to the end of its block. So the quick start's own commands build the
programs that later sections use.

--quick leaves out the commands that run the test suite (those that call
ctest). --keep keeps the copy and prints its path; --reuse DIR runs in a
copy that --keep kept, replacing everything in it but build/, so that only
what changed is built again.

Exit status: 0 when every block did as shown, 1 otherwise, 2 on a setup
problem.
"""
import argparse
import difflib
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

SECTIONS = [
    "Quick start",
    "Command line",
    "Warnings, and what differs from loadkeys",
    "Compressed keymaps",
    "Using mapsmith in a build",
    "vmapdump",
]

FENCE = re.compile(r"^```(.*)$")
# Marks a copy made here: --reuse empties only such a folder.
MARKER = ".readme-check-copy"


class Block:
    def __init__(self, section, line, info, text):
        self.section, self.line, self.info, self.text = section, line, info, text
        words = info.split()
        self.lang = words[0] if words else ""
        self.file = next((w[5:] for w in words if w.startswith("file=")), None)


def read_blocks(path):
    """The fenced blocks of the sections in SECTIONS, in order."""
    blocks, section, seen = [], None, set()
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    i = 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("## "):
            section = line[3:].strip()
            seen.add(section)
        m = FENCE.match(line)
        if m:
            start, info, body = i + 1, m.group(1).strip(), []
            i += 1
            while i < len(lines) and lines[i] != "```":
                body.append(lines[i])
                i += 1
            if section in SECTIONS:
                blocks.append(Block(section, start, info, "\n".join(body) + "\n"))
        i += 1
    missing = [s for s in SECTIONS if s not in seen]
    return blocks, missing


def console_steps(text):
    """The (command, expected output lines) pairs of a console block."""
    steps, lines = [], text.rstrip("\n").split("\n")
    i = 0
    while i < len(lines):
        if not lines[i].startswith("$ "):
            raise ValueError("output before the first command: %r" % lines[i])
        cmd = [lines[i][2:]]
        while cmd[-1].endswith("\\") and i + 1 < len(lines):
            i += 1
            cmd.append(lines[i])
        i += 1
        out = []
        while i < len(lines) and not lines[i].startswith("$ "):
            out.append(lines[i])
            i += 1
        steps.append(("\n".join(cmd), out))
    return steps


def sh_commands(text):
    """The commands of an sh block: lines joined at trailing backslashes,
    without blank and comment lines."""
    cmds, cur = [], []
    for line in text.split("\n"):
        if not cur and (not line.strip() or line.lstrip().startswith("#")):
            continue
        cur.append(line)
        if not line.endswith("\\"):
            cmds.append("\n".join(cur))
            cur = []
    if cur:
        cmds.append("\n".join(cur))
    return cmds


def matches(expected, actual):
    """Whether ACTUAL (text) is EXPECTED (lines, "..." for any lines)."""
    pattern = "".join("(?:.*\n)*?" if line == "..." else re.escape(line + "\n")
                      for line in expected)
    text = actual if actual.endswith("\n") or not actual else actual + "\n"
    return re.fullmatch(pattern, text) is not None


# A person never types two commands within one tick of the clock that
# stamps files (Linux takes it from a coarse clock, a few milliseconds), so
# whatever a command writes is newer than what the commands before it
# wrote, and the README's examples rely on that ("touch x && make y"
# rebuilds y). A script runs commands faster than that tick, so before each
# command it waits until a file touched now is stamped later than the same
# file touched just after the previous command ended.
TICK = r"""__readme_tick() {
    local probe=%s before
    touch -- "$probe" && before=$(stat -c %%y -- "$probe") || return 0
    while touch -- "$probe" && [ "$(stat -c %%y -- "$probe")" = "$before" ]; do sleep 0.001; done
}
"""


def run_script(script, root, env, timeout):
    script = TICK % shlex.quote(os.path.join(root, MARKER)) + script
    return subprocess.run(["bash", "-c", script], cwd=root, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=timeout)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    source = os.path.dirname(here)
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("readme", nargs="?", default=os.path.join(source, "README.md"))
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--reuse")
    args = ap.parse_args()

    blocks, missing = read_blocks(args.readme)
    if missing:
        print("README.md has no section %s" % ", ".join(repr(s) for s in missing))
        return 1

    if args.reuse:
        root = os.path.abspath(args.reuse)
        if not os.path.isfile(os.path.join(root, MARKER)):
            print("%s is no copy that --keep kept; nothing is removed" % root)
            return 2
        for name in os.listdir(root):
            p = os.path.join(root, name)
            if name in ("build", MARKER):
                continue
            if os.path.isdir(p) and not os.path.islink(p):
                shutil.rmtree(p)
            else:
                os.remove(p)
    else:
        root = tempfile.mkdtemp(prefix="mapsmith-readme.")
        open(os.path.join(root, MARKER), "w").close()
    try:
        files = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True,
                               stdout=subprocess.PIPE).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        print("cannot list the files of the source tree: %s" % e)
        return 2
    for rel in files.decode().split("\0"):
        src = os.path.join(source, rel)
        if rel and os.path.lexists(src):
            dst = os.path.join(root, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy2(src, dst, follow_symlinks=False)
    print("README commands in a copy of the source tree: %s" % root)

    env = dict(os.environ)
    env["PATH"] = os.path.join(root, "build") + os.pathsep + env.get("PATH", "")
    env.pop("MAPSMITH_DEPFILE", None)
    # Messages of other programs (make) as the README shows them.
    env["LC_ALL"] = "C.UTF-8"
    env.pop("LANGUAGE", None)
    failures = 0
    for b in blocks:
        where = "README.md:%d (%s)" % (b.line, b.section)
        if b.file:
            path = os.path.join(root, b.file)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(b.text)
            print("%s: wrote %s" % (where, b.file))
        elif b.lang == "sh":
            cmds = [c for c in sh_commands(b.text) if not (args.quick and "ctest" in c)]
            # Each command on its own, so that a failure inside a list
            # joined by && is not lost: `set -e` would let it pass.
            script = "".join("__readme_tick\n{\n%s\n} || { s=$?; printf '\\n%%s\\n' %s; exit $s; }\n"
                             % (c, shlex.quote("FAILED: " + c)) for c in cmds)
            print("%s: %d commands" % (where, len(cmds)), flush=True)
            r = run_script(script, root, env, 3600)
            lines = r.stdout.decode("utf-8", "replace").splitlines()
            if r.returncode != 0:
                failures += 1
                print("FAILED with exit status %d:\n  %s" % (r.returncode, "\n  ".join(lines[-30:])))
            else:
                # The test command's own verdict stays in the log.
                for line in lines:
                    if re.match(r"\d+% tests passed|Total Test time", line):
                        print("  " + line)
        elif b.lang == "console":
            try:
                steps = console_steps(b.text)
            except ValueError as e:
                print("FAILED %s: %s" % (where, e))
                failures += 1
                continue
            with tempfile.TemporaryDirectory() as outs:
                script = []
                for k, (cmd, _) in enumerate(steps):
                    out = os.path.join(outs, str(k))
                    script.append("__readme_tick\n{\n%s\n} >%s 2>&1" % (cmd, out))
                print("%s: %d commands" % (where, len(steps)), flush=True)
                run_script("\n".join(script), root, env, 600)
                for k, (cmd, expected) in enumerate(steps):
                    with open(os.path.join(outs, str(k)), encoding="utf-8",
                              errors="replace") as f:
                        actual = f.read()
                    if not matches(expected, actual):
                        failures += 1
                        diff = difflib.unified_diff(
                            [l + "\n" for l in expected], actual.splitlines(keepends=True),
                            "README.md", "output")
                        print("FAILED: $ %s\n%s" % (cmd, "".join(diff)))
    print("%s: %d of the README's blocks ran, %s" % (
        "FAILED" if failures else "OK", len(blocks),
        "%d differ" % failures if failures else "all as shown"))
    if args.keep or args.reuse:
        print("kept %s" % root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
