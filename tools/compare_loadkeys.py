#!/usr/bin/env python3
"""Holds a vmap that `mapsmith --like-loadkeys` wrote against the tables that
`loadkeys -u --mktable` prints for the same keymap, key by key in every state
that loadkeys defines, and the compose table against loadkeys's accent table
(or the console's default one, when the keymap has dead keys and no compose
line). It reads both files itself, apart from mapsmith's reader.

Usage: compare_loadkeys.py --all KEYMAP_ROOT MAPSMITH
  converts and compares every *.kmap.gz under KEYMAP_ROOT, prints the figures
  and every keymap that differs; exit status 1 when one differs that
  loadkeys_known_differences.txt does not list, or a listed one agrees.
Usage: compare_loadkeys.py VMAP MKTABLE_C DEFAULT_ACCENTS_C
  (DEFAULT_ACCENTS_C: loadkeys -u --mktable of a keymap holding only
  "compose as usual", the console's default accent table.)
Prints one line of tab-separated counts by kind (see KINDS) and, for every
difference in characters, dead keys, letters or compose rules, one line
"diff\\tkind\\tdetail". Exit status 0.
"""

import codecs
import os
import re
import struct
import sys

# The console's accent characters by dead key index.
DEAD_ACCENTS = "`'^~\",_U.*=cki#o!?+-)(:n;$@"
CONTROL = 0x04000000
ALT = 0x08000000
IS_DEAD, IS_LETTER = 1, 2
KT_LATIN, KT_DEAD, KT_META, KT_LETTER, KT_DEAD2 = 0, 4, 8, 11, 13

KINDS = ["compared", "equal", "action_left_out", "action_kept", "meta_kept", "meta_left_out",
         "letter_above_ff", "beyond_table", "key0_left_out", "extra_record",
         "char_diff", "dead_diff", "letter_diff", "compose_diff"]
KNOWN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "loadkeys_known_differences.txt")
FAILING = ["char_diff", "dead_diff", "letter_diff", "compose_diff"]


def read_vmap(path):
    data = open(path, "rb").read()
    magic, version, n, c = struct.unpack(">4sIII", data[:16])
    if magic != b"VMAP":
        raise SystemExit("not a vmap: " + path)
    records = {}
    pos = 16
    for _ in range(n):
        keycode, uni, code, mods, flags, special = struct.unpack(">HHIBBH", data[pos:pos + 12])
        records[(keycode, mods)] = (uni, code, flags, special)
        pos += 12
    compose = []
    for _ in range(c):
        compose.append(struct.unpack(">HHH", data[pos:pos + 6]))
        pos += 6
    return records, compose


def c_char(text):
    if text.startswith("\\"):
        return int(text[1:], 8) if text[1:].isdigit() else ord(text[1])
    return ord(text)


def read_mktable(path):
    text = open(path, encoding="latin-1").read()
    maps = {m.group(1): [int(x, 16) for x in re.findall(r"0x[0-9a-f]+", m.group(2))]
            for m in re.finditer(r"(\w+_map)\[NR_KEYS\] = \{(.*?)\}", text, re.S)}
    order = re.search(r"key_maps\[MAX_NR_KEYMAPS\] = \{(.*?)\};", text, re.S).group(1)
    states = {}
    for index, name in enumerate(re.findall(r"\w+", order)):
        if name != "0":
            states[index] = maps[name]
    body = re.search(r"accent_table\[MAX_DIACR\] = \{(.*?)\};", text, re.S).group(1)
    # Results up to U+00FF are printed as characters, larger ones as numbers.
    char = r"'((?:\\[0-7]+|\\.|[^'\\]))'"
    accents = [(c_char(a), c_char(b), int(n, 16) if n else c_char(r)) for a, b, n, r in re.findall(
        r"\{" + char + ", " + char + r", (?:0x([0-9a-f]+)|" + char + r")\}", body)]
    size = int(re.search(r"accent_table_size = (\d+);", text).group(1))
    if size != len(accents):
        raise SystemExit("%s: read %d accent rules of %d" % (path, len(accents), size))
    return states, accents


def console_value(rec):
    """The character a vmap record stands for, as the console would load it:
    (kind, character, letter)."""
    uni, code, flags, _special = rec
    if flags & IS_DEAD:
        return ("dead", uni, False)
    control = code != 0x01FFFFFF and code & CONTROL and 0x40 <= uni <= 0x7F
    if code != 0x01FFFFFF and code & ALT:
        return ("meta", uni & 0x1F if control else uni, False)
    if control:
        return ("char", uni & 0x1F, False)
    return ("char", uni, bool(flags & IS_LETTER))


def keymap_charset(kmap):
    """The codec of the keymap's first "charset" line, or None: loadkeys
    loads the bytes 0x80-0xFF of that character set as they are (0xf0XX), and
    the console shows them in it."""
    import gzip
    opener = gzip.open if kmap.endswith(".gz") else open
    with opener(kmap, "rt", encoding="latin-1") as f:
        for line in f:
            m = re.match(r'\s*charset\s+"([^"]+)"', line)
            if m:
                name = m.group(1).lower().replace("-", "").replace("_", "")
                name = re.sub(r"^iso8859", "iso8859_", name)
                try:
                    codecs.lookup(name)
                    return name
                except LookupError:
                    return None
    return None


def byte_char(low, charset):
    if charset is None or low < 0x80:
        return low
    try:
        return ord(bytes([low]).decode(charset))
    except UnicodeDecodeError:
        return low


def compare(vmap, table, defaults, charset=None):
    records, compose = read_vmap(vmap)
    states, accents = read_mktable(table)
    count = dict.fromkeys(KINDS, 0)
    diffs = []
    seen = set()
    for state, values in states.items():
        for key, v in enumerate(values):
            rec = records.get((key, state))
            seen.add((key, state))
            if v == 0xF200 and rec is None:
                continue
            if key == 0:
                # No key sends key code 0, and no vmap record holds it.
                count["key0_left_out"] += 1
                continue
            count["compared"] += 1
            if v == 0xF200:
                # loadkeys loads nothing here (0xf200 is its empty slot, of
                # the type of the console actions): a record is one too many.
                count["extra_record"] += 1
                diffs.append(("char_diff", "key %d state %d: loadkeys none, vmap %r" % (key, state, rec)))
                continue
            typ, low = (v >> 8) - 0xF0, v & 0xFF
            if v < 0xF000:
                want = ("char", v, None)
            elif typ in (KT_LATIN, KT_LETTER):
                want = ("char", byte_char(low, charset), typ == KT_LETTER)
            elif typ == KT_DEAD:
                want = ("dead", ord(DEAD_ACCENTS[low]) if low < len(DEAD_ACCENTS) else -1, False)
            elif typ == KT_DEAD2:
                want = ("dead", low, False)
            elif typ == KT_META:
                if rec is None:
                    count["meta_left_out"] += 1
                    continue
                want = ("meta", low, False)
            else:
                count["action_kept" if rec else "action_left_out"] += 1
                continue
            if rec is None:
                kind = "dead_diff" if want[0] == "dead" else "char_diff"
                diffs.append((kind, "key %d state %d: loadkeys 0x%04x, vmap none" % (key, state, v)))
                continue
            got = console_value(rec)
            if want[0] == "meta":
                if got[0] == "meta" and got[1] == want[1]:
                    count["meta_kept"] += 1
                elif got[0] == "meta" and rec[0] == 0xFFFF:
                    # A key without a character (Meta_Tab): its key code
                    # with the Alt bit says it.
                    count["meta_kept"] += 1
                else:
                    diffs.append(("char_diff", "key %d state %d: loadkeys meta 0x%04x, vmap %r"
                                  % (key, state, v, rec)))
                continue
            if got[0] != want[0] or got[1] != want[1]:
                kind = "dead_diff" if "dead" in (want[0], got[0]) else "char_diff"
                diffs.append((kind, "key %d state %d: loadkeys 0x%04x, vmap %r" % (key, state, v, rec)))
                continue
            if want[2] is None:
                # Above U+00FF the console has no letters: the vmap may keep
                # the '+' that the keymap wrote.
                if got[2]:
                    count["letter_above_ff"] += 1
            elif want[2] != got[2]:
                diffs.append(("letter_diff", "key %d state %d: loadkeys 0x%04x, vmap %r"
                              % (key, state, v, rec)))
                continue
            count["equal"] += 1
    printed = min((len(v) for v in states.values()), default=0)
    for key_state, rec in records.items():
        if key_state[0] >= printed:
            # loadkeys --mktable prints the first NR_KEYS key codes only.
            count["beyond_table"] += 1
            continue
        if key_state not in seen:
            count["extra_record"] += 1
            diffs.append(("char_diff", "key %d state %d: state not defined by loadkeys, vmap %r"
                          % (key_state[0], key_state[1], rec)))
    expected = accents
    has_dead = any(v >> 8 in (0xF4, 0xFD) for values in states.values() for v in values)
    if not accents and has_dead:
        expected = read_mktable(defaults)[1]
    if sorted(expected) != sorted(compose):
        diffs.append(("compose_diff", "compose: loadkeys %d rules, vmap %d; first missing %r"
                      % (len(expected), len(compose),
                         sorted(set(expected) - set(compose))[:3] or sorted(set(compose) - set(expected))[:3])))
    for kind, _ in diffs:
        count[kind] += 1
    return count, diffs


def check_all(root, mapsmith, work):
    """Every *.kmap.gz under `root`: loadkeys and mapsmith side by side, two
    at a time; returns the report's lines and whether all is well."""
    import concurrent.futures
    import glob
    import os
    import subprocess

    usual = os.path.join(work, "usual.kmap")
    with open(usual, "w") as f:
        f.write("keymaps 0\ncompose as usual\n")
    defaults = os.path.join(work, "usual.c")
    with open(defaults, "w") as f:
        subprocess.run(["loadkeys", "-u", "--mktable", usual], stdout=f, check=True)

    def one(index, kmap):
        table = os.path.join(work, "%d.c" % index)
        vmap = os.path.join(work, "%d.vmap" % index)
        with open(table, "w") as f:
            lk = subprocess.run(["loadkeys", "-u", "--mktable", kmap], stdout=f,
                                stderr=subprocess.PIPE, text=True, errors="replace")
        try:
            ms = subprocess.run([mapsmith, "--like-loadkeys", os.path.basename(kmap), vmap],
                                cwd=os.path.dirname(kmap), stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL, timeout=60).returncode
        except subprocess.TimeoutExpired:
            ms = -1
        name = os.path.relpath(kmap, root)
        if lk.returncode != 0:
            return name, "loadkeys_rejects", ms, " ".join(lk.stderr.split()), None
        if ms != 0:
            return name, "mapsmith_fails", ms, "", None
        return name, "compared", ms, "", compare(vmap, table, defaults, keymap_charset(kmap))

    known = set()
    with open(KNOWN) as f:
        known = {line.strip() for line in f if line.strip() and not line.startswith("#")}
    kmaps = sorted(glob.glob(os.path.join(root, "**", "*.kmap.gz"), recursive=True))
    with concurrent.futures.ThreadPoolExecutor(max_workers=2) as pool:
        results = list(pool.map(lambda a: one(*a), enumerate(kmaps)))

    lines = []
    ok = True
    total = dict.fromkeys(KINDS, 0)
    equal = 0
    compared = 0
    for name, kind, ms, err, result in results:
        if ms < 0 or ms > 5:
            lines.append("CRASH: %s: mapsmith exit status %d" % (name, ms))
            ok = False
        if kind == "loadkeys_rejects":
            lines.append("loadkeys rejects %s (mapsmith --like-loadkeys: status %d): %s"
                         % (name, ms, err))
            continue
        if kind == "mapsmith_fails":
            lines.append("mapsmith fails on %s: status %d" % (name, ms))
            ok = False
            continue
        compared += 1
        count, diffs = result
        for k in KINDS:
            total[k] += count[k]
        if not diffs:
            equal += 1
            if name in known:
                lines.append("%s: now equal, take it off %s" % (name, KNOWN))
                ok = False
        for dkind, detail in diffs[:5]:
            lines.append("%s%s: %s: %s" % ("known: " if name in known else "", name, dkind, detail))
        if diffs and name not in known:
            ok = False
    head = ["keymaps: %d, compared with loadkeys: %d, equal in every state and rule: %d"
            % (len(results), compared, equal),
            "states compared: %d, equal: %d" % (total["compared"], total["equal"]),
            "left out, a vmap cannot express them: console actions %d, Meta of a key without"
            " a character %d, states of key code 0 %d"
            % (total["action_left_out"], total["meta_left_out"], total["key0_left_out"]),
            "kept: keys with a key code of their own %d, Meta as the character with Alt %d,"
            " letters above U+00FF %d" % (total["action_kept"], total["meta_kept"],
                                           total["letter_above_ff"]),
            "differences: characters %d, dead keys %d, letters %d, compose tables %d"
            % (total["char_diff"], total["dead_diff"], total["letter_diff"],
               total["compose_diff"])]
    return head + lines, ok


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--all":
        import tempfile
        with tempfile.TemporaryDirectory() as work:
            lines, ok = check_all(sys.argv[2], sys.argv[3], work)
        print("\n".join(lines))
        return 0 if ok else 1
    count, diffs = compare(sys.argv[1], sys.argv[2], sys.argv[3])
    print("\t".join("%s=%d" % (k, count[k]) for k in KINDS))
    for kind, detail in diffs:
        print("diff\t%s\t%s" % (kind, detail))
    return 0


if __name__ == "__main__":
    sys.exit(main())
