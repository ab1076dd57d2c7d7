#!/usr/bin/env python3
"""Run the commands that the README and docs/ show, and compare the output
they show.

Usage: tools/check_readme.py [--quick] [--keep] [--reuse DIR] [DOCUMENT...]

The documents' command blocks follow one convention, so that they can be
run as written:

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

The documents are README.md, then every docs/*.md by name (or the
DOCUMENTs given, paths from the source folder, in that order). Every
section of them (a "## " heading with its "### " subsections, or the text
before the first one) runs, but those that NOT_RUN below names, each with
the reason why it cannot run here. Every block runs in a new bash in the
root of one fresh copy of the source tree, in document order, with the
copy's build/ first in PATH, as the quick start tells its reader to do; a
"cd" holds to the end of its block. So the README's quick start builds the
programs that the later blocks use, and a later document may use what an
earlier one wrote (the README's Makefile, say).

The copy holds the files that git tracks, as they are in the working tree.
Without git (an unpacked source tarball) it holds every file of the tree
but those that .gitignore names and build folders (with a CMakeCache.txt):
the files that the tarball was made of.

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

README = "README.md"
# The section that builds the programs: every other one needs it.
QUICK_START = (README, "Quick start")
# The sections whose commands are shown but not run here, and why: (document,
# "## " heading), or (document, None) for the whole document. Each must
# exist, so that a renamed section is not run by mistake.
NOT_RUN = {
    (README, "Install from source"): "installs into /usr/local",
    ("docs/install.md", "The Debian package and the source tarball"):
        "installs the package into the system; tools/check_package.sh checks it",
    ("docs/android.md", None): "needs the Android NDK; the shared form is built in CI",
    ("docs/platforms.md", None): "cross builds of a quarter of an hour each, run by CI itself",
    ("docs/benchmarks.md", None): "minutes of timing, for a quiet machine",
}

FENCE = re.compile(r"^```(.*)$")
# Marks a copy made here: --reuse empties only such a folder.
MARKER = ".readme-check-copy"


class Block:
    def __init__(self, document, section, line, info, text):
        self.document, self.section, self.line = document, section, line
        self.info, self.text = info, text
        words = info.split()
        self.lang = words[0] if words else ""
        self.file = next((w[5:] for w in words if w.startswith("file=")), None)


def read_blocks(path, document):
    """The fenced blocks of DOCUMENT (read from PATH) in order, and the
    sections it has (None for the text before the first "## " heading)."""
    blocks, section, seen = [], None, {None}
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
            blocks.append(Block(document, section, start, info, "\n".join(body) + "\n"))
        i += 1
    return blocks, seen


def documents_of(source):
    """README.md, then docs/*.md by name."""
    docs = os.path.join(source, "docs")
    names = sorted(n for n in os.listdir(docs) if n.endswith(".md")) if os.path.isdir(docs) else []
    return [README] + ["docs/" + n for n in names]


def blocks_to_run(source, documents):
    """The blocks of DOCUMENTS that run, in order, and the problems that
    stop the check before anything runs (a NOT_RUN entry or the quick
    start missing)."""
    blocks, problems, sections = [], [], {}
    for doc in documents:
        path = os.path.join(source, doc)
        if not os.path.isfile(path):
            problems.append("no document %s" % doc)
            continue
        found, sections[doc] = read_blocks(path, doc)
        blocks += [b for b in found
                   if (doc, None) not in NOT_RUN and (doc, b.section) not in NOT_RUN]
    for doc, section in sorted(NOT_RUN, key=str):
        if doc in sections and section not in sections[doc]:
            problems.append("%s has no section %r (NOT_RUN names it)" % (doc, section))
    if QUICK_START[0] in sections and QUICK_START[1] not in sections[QUICK_START[0]]:
        problems.append("%s has no section %r" % QUICK_START)
    return blocks, problems


def ignore_patterns(source):
    """The patterns of the top .gitignore as (regex, negated, directories
    only), in git's manner for the forms it uses: "/" anchors a pattern to
    the top, a trailing "/" matches folders only, a pattern without a "/"
    matches a name at any depth, "*" and "?" do not cross a "/", "!"
    takes a path back in."""
    patterns = []
    try:
        with open(os.path.join(source, ".gitignore"), encoding="utf-8") as f:
            lines = f.read().split("\n")
    except OSError:
        return patterns
    for line in lines:
        line = line.rstrip()
        if not line or line.startswith("#"):
            continue
        negated = line.startswith("!")
        line = line[1:] if negated else line
        dir_only = line.endswith("/")
        line = line.rstrip("/")
        anchored = "/" in line
        line = line.lstrip("/")
        body = "".join("[^/]*" if c == "*" else "[^/]" if c == "?" else re.escape(c)
                       for c in line)
        patterns.append((re.compile(("" if anchored else "(?:.*/)?") + body + "$"),
                         negated, dir_only))
    return patterns


def ignored(patterns, rel, is_dir):
    """Whether .gitignore's PATTERNS leave out the path REL (the last
    matching pattern decides)."""
    result = False
    for regex, negated, dir_only in patterns:
        if (is_dir or not dir_only) and regex.match(rel):
            result = not negated
    return result


def walk_source(source):
    """The files of a source tree without git: all but what .gitignore
    leaves out, .git itself, and build folders (a CMakeCache.txt)."""
    patterns, files = ignore_patterns(source), []
    for top, dirs, names in os.walk(source):
        rel_top = os.path.relpath(top, source)
        rel_top = "" if rel_top == "." else rel_top + "/"
        dirs[:] = sorted(d for d in dirs
                         if d != ".git" and not ignored(patterns, rel_top + d, True)
                         and not os.path.exists(os.path.join(top, d, "CMakeCache.txt")))
        # A linked worktree's .git is a file.
        files += [rel_top + n for n in sorted(names)
                  if n not in (".git", MARKER) and not ignored(patterns, rel_top + n, False)]
    return files


def source_files(source):
    """The files of the source tree: those that git tracks in a git
    checkout of this very folder, else those that walk_source() finds.
    Returns (files, how)."""
    try:
        top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"],
                             stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
    except OSError:
        top = b""
    if top and os.path.realpath(top.decode().strip()) == os.path.realpath(source):
        files = subprocess.run(["git", "-C", source, "ls-files", "-z"], check=True,
                               stdout=subprocess.PIPE).stdout
        return [f for f in files.decode().split("\0") if f], "git ls-files"
    return walk_source(source), "no git checkout: every file but those .gitignore names"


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
    ap.add_argument("documents", nargs="*",
                    help="paths from the source folder (default: README.md, then docs/*.md)")
    ap.add_argument("--quick", action="store_true")
    ap.add_argument("--keep", action="store_true")
    ap.add_argument("--reuse")
    args = ap.parse_args()

    blocks, problems = blocks_to_run(source, args.documents or documents_of(source))
    if problems:
        print("\n".join(problems))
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
        files, how = source_files(source)
    except (OSError, subprocess.CalledProcessError) as e:
        print("cannot list the files of the source tree: %s" % e)
        return 2
    for rel in files:
        src = os.path.join(source, rel)
        if rel and os.path.lexists(src):
            dst = os.path.join(root, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copy2(src, dst, follow_symlinks=False)
    print("The documents' commands in a copy of the source tree (%d files, %s): %s"
          % (len(files), how, root))

    env = dict(os.environ)
    env["PATH"] = os.path.join(root, "build") + os.pathsep + env.get("PATH", "")
    env.pop("MAPSMITH_DEPFILE", None)
    # Messages of other programs (make) as the README shows them.
    env["LC_ALL"] = "C.UTF-8"
    env.pop("LANGUAGE", None)
    failures = 0
    for b in blocks:
        where = "%s:%d (%s)" % (b.document, b.line, b.section or "top")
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
                            b.document, "output")
                        print("FAILED: $ %s\n%s" % (cmd, "".join(diff)))
    print("%s: %d of the documents' blocks ran, %s" % (
        "FAILED" if failures else "OK", len(blocks),
        "%d differ" % failures if failures else "all as shown"))
    if args.keep or args.reuse:
        print("kept %s" % root)
    else:
        shutil.rmtree(root, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
