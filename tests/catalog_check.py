#!/usr/bin/env python3
"""Checks a catalog made by mapsmith-catalog against its index.json.

    catalog_check.py CATALOG_DIR MAPSMITH

Every layout's three files exist inside the catalog; the vmap has the size
and SHA-256 that the index gives and the counts of its header; the page
embeds the index as it is; and every console vmap is byte for byte what
MAPSMITH writes for the keymap it came from.
"""

import hashlib
import json
import pathlib
import struct
import subprocess
import sys
import tempfile


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    catalog, mapsmith = pathlib.Path(sys.argv[1]).resolve(), sys.argv[2]
    index = json.loads((catalog / "index.json").read_text(encoding="utf-8"))
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
            print("FAIL:", message)

    layouts = index["layouts"]
    check(index["counts"]["layouts"] == len(layouts), "the counts disagree with the list")
    check(len({l["id"] for l in layouts}) == len(layouts), "two layouts share an id")
    page = (catalog / "index.html").read_text(encoding="utf-8")
    start = page.index('<script type="application/json" id="catalog-data">') + len(
        '<script type="application/json" id="catalog-data">')
    check(json.loads(page[start:page.index("</script>", start)]) == index,
          "the page's data is not index.json")

    console = 0
    with tempfile.TemporaryDirectory() as work:
        for l in layouts:
            paths = {k: (catalog / v).resolve() for k, v in l["files"].items()}
            for kind, path in paths.items():
                check(path.is_relative_to(catalog) and path.is_file(), "%s: no %s file" % (l["name"], kind))
            if not paths["vmap"].is_file():
                continue
            vmap = paths["vmap"].read_bytes()
            magic, _, mappings, composes = struct.unpack(">4sIII", vmap[:16])
            check(magic == b"VMAP" and (mappings, composes) == (l["mappings"], l["composeRules"]),
                  "%s: header %r %d %d" % (l["name"], magic, mappings, composes))
            check(len(vmap) == l["bytes"] and hashlib.sha256(vmap).hexdigest() == l["sha256"],
                  "%s: size or checksum differs from the index" % l["name"])
            if l["kind"] != "console":
                continue
            console += 1
            out = pathlib.Path(work) / "out.vmap"
            run = subprocess.run([mapsmith, l["keymap"], str(out)], capture_output=True)
            check(run.returncode == 0 and out.read_bytes() == vmap,
                  "%s: not the bytes that mapsmith writes (exit status %d)" % (l["name"], run.returncode))
    if failures:
        print("%d checks failed" % len(failures))
        return 1
    print("%d layouts match index.json; %d console vmaps are mapsmith's bytes" % (len(layouts), console))
    return 0


if __name__ == "__main__":
    sys.exit(main())
