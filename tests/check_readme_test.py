#!/usr/bin/env python3
"""The README and docs/ as a reader follows them, and the file list of
tools/check_readme.py that runs their commands.

Usage: check_readme_test.py SOURCE_DIR

- Every relative link of README.md and docs/*.md reaches a file, and its
  "#anchor" a heading of that file; every docs/*.md is linked from the
  README, so nothing moved there is lost.
- The sections that check_readme.py leaves out all exist, and the README
  has its quick start.
- Without git (a source tarball), the copy holds what .gitignore does not
  name, and no build folder; in a git checkout, that listing holds every
  tracked file and nothing that git ignores.
"""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # nothing written into the source tree
SOURCE = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
sys.path.insert(0, os.path.join(SOURCE or ".", "tools"))
import check_readme  # noqa: E402

LINK = re.compile(r"\]\(([^)\s]+)\)")


def slug(heading):
    """The anchor that GitHub and most Markdown viewers give a heading."""
    text = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return text.replace(" ", "-")


def anchors(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    # Headings only outside fenced blocks ("# " starts comments there).
    text = re.sub(r"^```.*?^```$", "", text, flags=re.S | re.M)
    return {slug(m.group(1)) for m in re.finditer(r"^#+ (.*)$", text, re.M)}


class Links(unittest.TestCase):
    def test_every_link_reaches_a_file_and_heading(self):
        for doc in check_readme.documents_of(SOURCE):
            path = os.path.join(SOURCE, doc)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for target in LINK.findall(text):
                if re.match(r"[a-z]+:", target):
                    continue  # a URL
                with self.subTest(document=doc, link=target):
                    name, _, anchor = target.partition("#")
                    dest = os.path.normpath(os.path.join(os.path.dirname(path), name)) if name \
                        else path
                    self.assertTrue(os.path.exists(dest), "%s: no file %s" % (doc, name))
                    if anchor:
                        self.assertIn(anchor, anchors(dest), "%s: no heading #%s" % (doc, anchor))

    def test_readme_links_every_document_of_docs(self):
        with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
            linked = {t.partition("#")[0] for t in LINK.findall(f.read())}
        for doc in check_readme.documents_of(SOURCE)[1:]:
            with self.subTest(document=doc):
                self.assertIn(doc, linked)


class Sections(unittest.TestCase):
    def test_sections_left_out_exist(self):
        blocks, problems = check_readme.blocks_to_run(SOURCE, check_readme.documents_of(SOURCE))
        self.assertEqual(problems, [])
        self.assertTrue(blocks)

    def test_a_missing_section_is_named(self):
        with tempfile.TemporaryDirectory() as d:
            with open(os.path.join(d, "README.md"), "w") as f:
                f.write("# x\n\n## Quick start\n\n```sh\ntrue\n```\n\n## Other\n\n```sh\nfalse\n```\n")
            blocks, problems = check_readme.blocks_to_run(d, ["README.md"])
            self.assertEqual([b.section for b in blocks], ["Quick start", "Other"])
            self.assertEqual(problems, ["README.md has no section 'Install from source' "
                                        "(NOT_RUN names it)"])


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


class FilesWithoutGit(unittest.TestCase):
    # (path in the tree, whether the copy holds it)
    CASES = [
        ("CMakeLists.txt", True),
        ("src/a.cpp", True),
        ("tests/golden/kept.vmap", True),       # taken back in by "!"
        ("tests/golden/sub/x.vmap", False),     # "*" does not cross a "/"
        ("examples/us.vmap", False),            # a name at any depth
        ("us.vmap", False),
        ("build/CMakeCache.txt", False),        # anchored folder pattern
        ("build-release/mapsmith", False),
        ("src/build-notes.txt", True),          # "/build*/" is anchored at the top
        ("mybuild/CMakeCache.txt", False),      # a build folder by any name
        ("mybuild/mapsmith", False),
        ("tools/__pycache__/x.pyc", False),
        ("out/report.txt", False),
        ("docs/out/keep.md", True),             # "/out/" is anchored
        (".git/config", False),
        ("sub/.git", False),                    # a linked worktree's .git file
        (".gitignore", True),
    ]

    def test_gitignore_and_build_folders_are_left_out(self):
        with open(os.path.join(SOURCE, ".gitignore"), encoding="utf-8") as f:
            gitignore = f.read()
        with tempfile.TemporaryDirectory() as d:
            write(d, ".gitignore", gitignore)
            for rel, _ in self.CASES:
                if rel != ".gitignore":
                    write(d, rel)
            listed = set(check_readme.walk_source(d))
            for rel, kept in self.CASES:
                with self.subTest(path=rel):
                    self.assertEqual(rel in listed, kept)

    def test_listing_agrees_with_git_in_a_checkout(self):
        def git(*args):
            return subprocess.run(["git", "-C", SOURCE] + list(args), stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL)
        try:
            top = git("rev-parse", "--show-toplevel")
        except OSError:
            self.skipTest("no git")
        if top.returncode != 0 or \
                os.path.realpath(top.stdout.decode().strip()) != os.path.realpath(SOURCE):
            self.skipTest("not a git checkout")
        tracked = {f for f in git("ls-files", "-z").stdout.decode().split("\0")
                   if f and os.path.lexists(os.path.join(SOURCE, f))}
        others = set(git("ls-files", "-z", "--others", "--exclude-standard")
                     .stdout.decode().split("\0"))
        listed = set(check_readme.walk_source(SOURCE))
        self.assertEqual(sorted(tracked - listed), [], "tracked files the listing leaves out")
        self.assertEqual(sorted(listed - tracked - others), [], "files that git ignores")


if __name__ == "__main__":
    if SOURCE is None:
        sys.exit("usage: check_readme_test.py SOURCE_DIR")
    unittest.main()
