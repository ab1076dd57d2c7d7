#!/usr/bin/env python3
"""mapsmith-catalog on hostile names: a rules registry whose texts carry
markup, quotes, control characters and great length, and a console keymap
whose file name does.

    catalog_hostile.py MAPSMITH_CATALOG WORK_DIR

The page made of them must have exactly the elements of the page made of
plain texts (none of theirs), keep the texts intact inside its data, and
every file must stay inside the output folder under a safe name. A
registry that declares entities is refused with its file and line named.
"""

import html.parser
import json
import os
import pathlib
import shutil
import subprocess
import sys
import xml.etree.ElementTree as ET

MARKUP = "</script><script>alert(\"x\")</script><!-- <img src=x onerror=alert(1)> & 'q' \"dq\" \u2028\u2029"
LONG = "L" * 100000


def registry(description, short, language, bad_name):
    esc = lambda s: s.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
    return """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE xkbConfigRegistry SYSTEM "xkb.dtd">
<xkbConfigRegistry version="1.1">
  <layoutList>
    <layout>
      <configItem>
        <name>us</name>
        <shortDescription>%s</shortDescription>
        <description>%s</description>
        <languageList><iso639Id>%s</iso639Id></languageList>
      </configItem>
      <variantList>
        <variant><configItem><name>intl</name><description>%s</description></configItem></variant>
      </variantList>
    </layout>
    <layout><configItem><name>%s</name><description>left out</description></configItem></layout>
  </layoutList>
</xkbConfigRegistry>
""" % (esc(short), esc(description), esc(language), esc(description + LONG), esc(bad_name))


class Elements(html.parser.HTMLParser):
    """The page's elements in order, and the text of each script element."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tags, self.scripts, self.in_script = [], [], False

    def handle_starttag(self, tag, attrs):
        self.tags.append((tag, sorted(name for name, _ in attrs)))
        if tag == "script":
            self.in_script = True
            self.scripts.append("")

    def handle_endtag(self, tag):
        self.tags.append(("/" + tag, []))
        if tag == "script":
            self.in_script = False

    def handle_data(self, data):
        if self.in_script:
            self.scripts[-1] += data


def make(program, work, name, description, short, language, bad_name, keymap_name):
    root = work / name
    shutil.rmtree(root, ignore_errors=True)
    keymaps = root / "keymaps" / "i386"
    keymaps.mkdir(parents=True)
    (keymaps / (keymap_name + ".kmap")).write_bytes(b"keymaps 0-1\nkeycode 30 = a A\nkeycode 16 = q\n")
    rules = root / "rules.xml"
    rules.write_text(registry(description, short, language, bad_name), encoding="utf-8")
    out = root / "out"
    run = subprocess.run([program, "--rules-xml", str(rules), "--keymaps", str(root / "keymaps"),
                          "--jobs", "2", "--xkb-data-version", short, "--console-data-version", "1",
                          str(out)], capture_output=True)
    return run, out


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, work = sys.argv[1], pathlib.Path(sys.argv[2])
    work.mkdir(parents=True, exist_ok=True)
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL:", message)

    hostile_key = b"<img src=x onerror=alert(1)>'\"\x01\x1b[2J" + b"k" * 150
    plain, plain_out = make(program, work, "plain", "English (US)", "en", "eng", "bad", "us")
    check(plain.returncode == 0, "plain texts: exit status %d: %s" % (plain.returncode, plain.stderr))
    hostile, out = make(program, work, "hostile", MARKUP, "</script><!--", "\"><b>x</b>",
                        "<b>bad</b>", os.fsdecode(hostile_key))
    check(hostile.returncode == 0, "hostile texts: exit status %d: %s" % (hostile.returncode, hostile.stderr))
    if failures:
        return 1

    # A layout name that is no XKB name is left out with a message that
    # carries none of its bytes' control characters.
    check(b"<b>bad</b>" in hostile.stderr and b"left out" in hostile.stderr,
          "the unusable layout name is not reported: %r" % hostile.stderr[:300])
    check(b"\x1b" not in hostile.stderr and b"\x01" not in hostile.stderr,
          "control characters reach standard error")

    pages = {}
    for name, folder in (("plain", plain_out), ("hostile", out)):
        parser = Elements()
        parser.feed((folder / "index.html").read_text(encoding="utf-8"))
        parser.close()
        pages[name] = parser
    check(pages["hostile"].tags == pages["plain"].tags,
          "the hostile page's elements differ from the plain page's")
    data_script = pages["hostile"].scripts[0]
    check("<" not in data_script, "markup characters in the page's data")
    index = json.loads((out / "index.json").read_text(encoding="utf-8"))
    check(json.loads(data_script) == index, "the page's data is not index.json")
    by_name = {l["name"]: l for l in index["layouts"]}
    check(set(by_name) == {"us", "us(intl)", "i386/" + os.fsdecode(hostile_key).replace("\x01", "\ufffd").replace("\x1b", "\ufffd")},
          "layouts: %s" % sorted(by_name))
    if "us" in by_name:
        check(by_name["us"]["description"] == MARKUP, "the description is not kept intact")
        check(by_name["us"]["languages"] == ["\"><b>x</b>"], "the language is not kept intact")
        check(by_name["us(intl)"]["description"] == MARKUP + LONG, "the long description is cut")
    check(index["xkbData"]["version"] == "</script><!--", "the version is not kept intact")

    # Every file inside the output folder, under a plain name; the pictures
    # are well-formed and hold no element of a name.
    for entry in index["layouts"]:
        for kind, rel in entry["files"].items():
            path = (out / rel).resolve()
            check(path.is_relative_to(out.resolve()) and path.is_file(), "%s file %r" % (kind, rel))
            check(all(c.isalnum() or c in "/._+-~" for c in rel), "unsafe file name %r" % rel)
        svg = ET.parse(out / entry["files"]["svg"])
        names = {e.tag.split("}")[-1] for e in svg.iter()}
        check(not names & {"script", "img", "b", "foreignObject"}, "markup in the picture: %s" % names)

    # A registry that declares entities is refused, naming file and line.
    bad = work / "entities.xml"
    bad.write_text('<!DOCTYPE x [\n<!ENTITY a "aaaa">\n]>\n<x/>\n', encoding="utf-8")
    run = subprocess.run([program, "--rules-xml", str(bad), "--no-console", str(work / "refused")],
                         capture_output=True, text=True)
    check(run.returncode == 2 and str(bad) in run.stderr and "line 1" in run.stderr,
          "a registry with entity declarations: status %d, %r" % (run.returncode, run.stderr))

    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("hostile names give a page of the template's elements only")
    return 0


if __name__ == "__main__":
    sys.exit(main())
