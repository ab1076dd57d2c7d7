#!/usr/bin/env python3
"""Writes src/mapsmith/loadkeystables_generated.cpp: the key symbol names that
kbd's loadkeys knows, each with the value loadkeys gives it, those that a
"charset" line makes it load as another character, and the compose table of
"compose as usual", as loadkeys loads it.

Every row is loadkeys's own answer: candidate names are put to
`loadkeys -u --mktable` (which prints the tables it would load, without
touching a console) and the value it prints is kept; a name it rejects is
dropped. The candidates come from well-kept lists rather than typing:
  - libxkbcommon's keysym names (xkbcommon/xkbcommon-keysyms.h);
  - the Unicode names of every character of the 8-bit character sets that
    the decoders know (tools/gen_charsets.py), written as loadkeys spells
    them: lower case, words joined by '_' ("cyrillic_small_letter_a");
  - every symbol that the keymaps of console-data use (/usr/share/keymaps),
    which brings in the console's own actions (Show_Memory, Ascii_5, ...).
A value is a 16-bit word as loadkeys prints it: below 0xF000 a Unicode
character; above, a console type in the high byte (0xF0 Latin-1 character,
0xFB letter, 0xF4 and 0xFD dead keys, others console actions) and its value
in the low byte.

Usage:
    python3 tools/gen_loadkeys_tables.py            # (re)write the file
    python3 tools/gen_loadkeys_tables.py --check    # exit 1 if the file is stale
Needs loadkeys (kbd), console-data and libxkbcommon-dev installed.
"""

import argparse
import glob
import gzip
import os
import re
import subprocess
import sys
import tempfile
import unicodedata

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT = os.path.join(ROOT, "src", "mapsmith", "loadkeystables_generated.cpp")
KEYSYMS_H = "/usr/include/xkbcommon/xkbcommon-keysyms.h"
KEYMAPS = "/usr/share/keymaps"

CODECS = ["latin_1", "iso8859_2", "iso8859_3", "iso8859_4", "iso8859_5", "iso8859_6",
          "iso8859_7", "iso8859_8", "iso8859_9", "iso8859_10", "iso8859_11", "iso8859_13",
          "iso8859_14", "iso8859_15", "iso8859_16", "cp1250", "cp1251", "cp1252", "cp1253",
          "cp1254", "cp1255", "cp1256", "cp1257", "cp1258", "cp437", "cp850", "cp852",
          "cp866", "koi8_r", "koi8_u", "tis_620"]

NAME_RE = re.compile(r"^[A-Za-z][A-Za-z0-9_]*$")


def candidates():
    names = set()
    with open(KEYSYMS_H, encoding="utf-8") as f:
        for line in f:
            m = re.match(r"#define XKB_KEY_(\w+)\s+0x", line)
            if m:
                names.add(m.group(1))
    for codec in CODECS:
        for b in range(256):
            try:
                ch = bytes([b]).decode(codec)
            except UnicodeDecodeError:
                continue
            name = unicodedata.name(ch, "")
            if name:
                names.add(re.sub(r"[ -]", "_", name.lower()))
    for path in glob.glob(os.path.join(KEYMAPS, "**", "*.gz"), recursive=True):
        with gzip.open(path, "rt", encoding="latin-1") as f:
            for line in f:
                line = line.split("#")[0].split("!")[0]
                if "=" not in line or "keycode" not in line:
                    continue
                for word in line.split("=", 1)[1].split():
                    names.add(word.lstrip("+"))
    return sorted(n for n in names if NAME_RE.match(n) and len(n) < 64)


def mktable(text, tmp):
    path = os.path.join(tmp, "probe.kmap")
    with open(path, "w", encoding="latin-1") as f:
        f.write(text)
    p = subprocess.run(["loadkeys", "-u", "--mktable", path], capture_output=True,
                       text=True, encoding="latin-1", check=False)
    return p.returncode, p.stdout, p.stderr


def plain_map(c_text):
    m = re.search(r"plain_map\[NR_KEYS\] = \{(.*?)\}", c_text, re.S)
    return [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", m.group(1))]


def probe(names, tmp, head=""):
    """The value of each name loadkeys knows: 255 names at a time, one per
    key code of the plain map; a rejected name is taken out and the batch
    tried again. `head` goes before the key lines (a charset line)."""
    known = {}
    pending = list(names)
    while pending:
        batch = pending[:255]
        taken = len(batch)
        while batch:
            text = head + "keymaps 0\n" + "".join(
                "keycode %d = %s\n" % (k + 1, n) for k, n in enumerate(batch))
            status, out, err = mktable(text, tmp)
            if status == 0:
                values = plain_map(out)
                for k, n in enumerate(batch):
                    known[n] = values[k + 1]
                break
            m = re.search(r"unknown keysym '([^']*)'", err)
            if m and m.group(1) in batch:
                batch.remove(m.group(1))
                continue
            if not head or len(batch) == 1:
                if head and m:
                    batch = []  # rejected under another name of it ("Lamda")
                    continue
                raise SystemExit("loadkeys failed on a batch: " + err)
            # Under a charset line loadkeys may name a rejected symbol by
            # another of its names: the batch is split until it is alone.
            half = len(batch) // 2
            pending[taken:taken] = batch[half:]
            batch = batch[:half]
        del pending[:taken]
    return known


def loadkeys_charsets(tmp):
    """The character sets of CODECS that loadkeys knows, as it spells them
    ("iso-8859-7", "koi8-r", "tis-620"), each with its Python codec."""
    found = []
    for codec in CODECS:
        name = "iso-8859-1" if codec == "latin_1" else codec.replace("iso8859_", "iso-8859-")
        name = name.replace("_", "-")
        status, _out, err = mktable('charset "%s"\nkeymaps 0\nkeycode 1 = a\n' % name, tmp)
        if status == 0 and "unknown charset" not in err:
            found.append((name, codec))
    return found


def meaning(value, codec):
    """What the console types for a loadkeys value: a kind and a character,
    a byte being shown in `codec`."""
    if value < 0xF000:
        return ("char", value)
    kind = {0xF0: "char", 0xFB: "letter", 0xF8: "meta"}.get(value >> 8)
    if kind is None:
        return ("raw", value)
    low = value & 0xFF
    return (kind, ord(bytes([low]).decode(codec)) if low >= 0x80 else low)


def under_charsets(known, tmp):
    """The names that a `charset` line makes loadkeys load as something else:
    for each character set it knows, the rows whose value types another
    character there than the name does without the line (under "iso-8859-1"
    a name beyond Latin-1 becomes the byte another character set holds it at,
    "euro" 0xA4; under "iso-8859-7" "mu" is the Greek letter). Rows that only
    write the same character another way (a byte in place of its Unicode
    value, a Meta key as the byte at which the character set holds the same
    character) are left out. The reader looks only at names of characters
    beyond ASCII: a row for any other name stops the generator."""
    rows = {}
    for charset, codec in loadkeys_charsets(tmp):
        if len(charset) >= 16:
            raise SystemExit("%s: longer than the table's 15 bytes" % charset)
        under = probe(list(known), tmp, 'charset "%s"\n' % charset)
        for name, value in under.items():
            if value == known[name] or meaning(value, codec) == meaning(known[name], "latin_1"):
                continue
            kind, char = meaning(known[name], "latin_1")
            if kind == "raw" or char < 0x80:
                raise SystemExit("%s under %s: a row for a name that is no character beyond"
                                 " ASCII" % (name, charset))
            rows[(charset, name)] = value
    return rows


def as_usual(tmp):
    status, out, err = mktable("keymaps 0\ncompose as usual\n", tmp)
    if status != 0:
        raise SystemExit("loadkeys: compose as usual: " + err)
    body = re.search(r"accent_table\[MAX_DIACR\] = \{(.*?)\};", out, re.S).group(1)
    rows = []
    for m in re.finditer(r"\{'((?:\\.|\\[0-7]+|[^'\\])+)', '((?:\\.|\\[0-7]+|[^'\\])+)', 0x([0-9a-f]+)\}",
                         body):
        rows.append((c_char(m.group(1)), c_char(m.group(2)), int(m.group(3), 16)))
    size = int(re.search(r"accent_table_size = (\d+);", out).group(1))
    if len(rows) != size:
        raise SystemExit("read %d compose rows, loadkeys says %d" % (len(rows), size))
    return rows


def c_char(text):
    if text.startswith("\\"):
        if text[1:].isdigit():
            return int(text[1:], 8)
        return ord(text[1])
    return ord(text.encode("latin-1").decode("latin-1"))


def render(known, charset_rows, rows):
    out = []
    out.append("// Generated by tools/gen_loadkeys_tables.py from loadkeys's own answers; do\n"
               "// not edit. The key symbol names that loadkeys knows, with the value it\n"
               "// loads for each, sorted by name; those it loads as another character\n"
               "// under a charset line, by character set and name; and its \"compose as\n"
               "// usual\" table, which is also the console's default accent table.\n\n")
    out.append('#include "mapsmith/loadkeystables.h"\n\n// clang-format off\n')
    # The names are one text, each ended by a NUL, and the rows hold their
    # offsets there: no pointer for the loader to relocate, so that a run
    # without --like-loadkeys never touches these tables' pages.
    names = sorted(known, key=lambda n: n.encode())
    offsets = {}
    out.append("const char loadkeys_symbol_names[] =\n")
    at = 0
    for name in names:
        offsets[name] = at
        out.append('    "%s\\0"\n' % name)
        at += len(name.encode()) + 1
    out.append("    ;\n\n")
    if at > 0xFFFF:
        raise SystemExit("the names take %d bytes: more than a 16-bit offset reaches" % at)
    out.append("const loadkeys_symbol_t loadkeys_symbols[] = {\n")
    for name in names:
        out.append('    {%d, 0x%04X}, // %s\n' % (offsets[name], known[name], name))
    out.append("};\n")
    out.append("const int loadkeys_symbols_size = sizeof(loadkeys_symbols) / "
               "sizeof(loadkeys_symbols[0]);\n\n")
    out.append("const loadkeys_charset_symbol_t loadkeys_charset_symbols[] = {\n")
    for charset, name in sorted(charset_rows, key=lambda k: (k[0].encode(), k[1].encode())):
        out.append('    {"%s", %d, 0x%04X}, // %s\n'
                   % (charset, offsets[name], charset_rows[(charset, name)], name))
    out.append("};\n")
    out.append("const int loadkeys_charset_symbols_size =\n"
               "    sizeof(loadkeys_charset_symbols) / sizeof(loadkeys_charset_symbols[0]);\n\n")
    out.append("const VyroKeyboardMap::Composing loadkeys_compose_as_usual[] = {\n")
    for first, second, result in rows:
        out.append("    {0x%04X, 0x%04X, 0x%04X},\n" % (first, second, result))
    out.append("};\n")
    out.append("const int loadkeys_compose_as_usual_size =\n"
               "    sizeof(loadkeys_compose_as_usual) / sizeof(loadkeys_compose_as_usual[0]);\n"
               "// clang-format on\n")
    return "".join(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--output", default=OUTPUT)
    args = ap.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        known = probe(candidates(), tmp)
        text = render(known, under_charsets(known, tmp), as_usual(tmp))
    if args.check:
        with open(args.output, encoding="utf-8") as f:
            if f.read() != text:
                print("%s is stale: run tools/gen_loadkeys_tables.py" % args.output)
                return 1
        return 0
    with open(args.output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
