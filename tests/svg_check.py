#!/usr/bin/env python3
"""Checks a picture that `vmapdump --svg` drew against the vmap it drew.

    svg_check.py VMAP SVG [EXPECTATION ...]

The SVG must be well-formed, self-contained SVG 1.1 (only the elements and
attributes that the picture uses, no script, no reference outside the file),
and every label must be what the vmap's records give: the records are read
here with struct and judged with Python's own Unicode database, apart from
the C++ code that drew them. An EXPECTATION pins one label:
"30.shift=A" (key code 30, top left, the text "A"), "13.plain.dead=´" (with its
kind), "30.plain=" (nothing there), "extra-240.plain=é" (a row of the table of
keys that the keyboard has no place for).

Prints every fault and exits with 1 when there is one.
"""

import re
import struct
import sys
import unicodedata
import xml.etree.ElementTree as ET

NS = "{http://www.w3.org/2000/svg}"
NO_CHARACTER = 0xFFFF
NO_KEY = 0x01FFFFFF
IS_DEAD = 1
POSITIONS = ["plain", "shift", "altgr", "shiftaltgr"]  # modifier states 0 to 3
ALLOWED_ELEMENTS = {"svg", "title", "style", "rect", "path", "text", "tspan", "g"}
ALLOWED_ATTRIBUTES = {
    "version", "width", "height", "viewBox", "font-family", "class", "id", "x", "y",
    "rx", "d", "stroke-linejoin", "text-anchor", "textLength", "lengthAdjust", "type",
}
GENERIC_FAMILIES = {"serif", "sans-serif", "monospace", "cursive", "fantasy"}

# The keys of the keyboards that a picture shows. ISO: Escape to the keypad's
# ".", the key beside left Shift, F11 and F12, keypad Enter, right Control,
# keypad "/", Print, AltGr, the navigation block, Pause, the Windows and Menu
# keys.
ISO_KEYS = set(range(1, 84)) | {86, 87, 88, 96, 97, 98, 99, 100, 119, 125, 126, 127} | \
    set(range(102, 112))
JAPANESE_ONLY = {92, 93, 94, 124}  # Henkan, Katakana/Hiragana, Muhenkan, Yen
KEYBOARDS = {
    "105-key ISO": ISO_KEYS,
    "109-key JIS": (ISO_KEYS - {86}) | JAPANESE_ONLY | {89},  # and Ro
    "107-key ABNT2": ISO_KEYS | {89, 121},  # "/?" beside right Shift, keypad "."
}


def keyboard_for(mapped):
    if mapped & JAPANESE_ONLY:
        return "109-key JIS"
    return "107-key ABNT2" if 89 in mapped else "105-key ISO"

# What the keycaps call the keys that produce no visible character.
NAMES = {
    0x01000000: "Esc", 0x01000001: "Tab", 0x01000003: "Backspace", 0x01000004: "Enter",
    0x01000005: "Enter", 0x01000006: "Ins", 0x01000007: "Del", 0x01000008: "Pause",
    0x01000010: "Home", 0x01000011: "End", 0x01000012: "\u2190", 0x01000013: "\u2191",
    0x01000014: "\u2192", 0x01000015: "\u2193", 0x01000016: "PgUp", 0x01000017: "PgDn",
    0x01000020: "Shift", 0x01000021: "Ctrl", 0x01000023: "Alt", 0x01001103: "AltGr",
    0x01000024: "Caps", 0x01000025: "Num", 0x01000026: "Scroll", 0x01000058: "Help",
    0x01001120: "Compose", 0x01000070: "Vol\u2212", 0x01000072: "Vol+", 0x01000080: "Play",
    0x01000081: "Stop", 0x01000082: "Prev", 0x01000083: "Next", 0x01000085: "Pause",
    0x01000086: "Play/Pause",
}
MODIFIER_BITS = 0x3E000000
IS_SYSTEM = 8


def system_name(code):
    if 0x100 <= code <= 0x17F:
        return "VT%d" % ((code & 0x7F) + 1)
    return {0x180: "VT\u2212", 0x181: "VT+", 0x200: "Boot", 0x300: "Zap"}.get(code)
ACCENTS = {0x01001250: "`", 0x01001251: "\u00b4", 0x01001252: "^", 0x01001253: "~",
           0x01001257: "\u00a8", 0x0100125B: "\u00b8"}


def read_vmap(path):
    data = open(path, "rb").read()
    magic, version, n, m = struct.unpack_from(">4sIII", data, 0)
    assert magic == b"VMAP" and version == 1, path
    records = [struct.unpack_from(">HHIBBH", data, 16 + 12 * i) for i in range(n)]
    composes = [struct.unpack_from(">HHH", data, 16 + 12 * n + 6 * i) for i in range(m)]
    return records, composes


def character_label(u):
    """(kind, text) for a character, as the picture must show it; kind "cp?"
    means that either the character or its code point may stand there."""
    if u == NO_CHARACTER:
        return None
    c = chr(u)
    category = unicodedata.category(c)
    code = "U+%04X" % u
    if category in ("Mn", "Me"):
        return ("cp", "\u25cc" + c)
    if category in ("Cc", "Cf", "Cs", "Co", "Zs", "Zl", "Zp") or u >= 0xFFFE or \
            0xFDD0 <= u <= 0xFDEF:
        return ("cp", code)
    if category == "Cn" or 0xFFF9 <= u <= 0xFFFD:
        return ("cp?", c, code)  # unassigned, or specials: no glyph to count on
    return ("char", c)


def record_label(record):
    """(kind, text) for one record; text None accepts any name."""
    _, u, vyrocode, _, flags, special = record
    if flags & IS_DEAD:
        if vyrocode in ACCENTS:
            return ("dead", ACCENTS[vyrocode])
        c = character_label(u)
        return ("dead", c[1] if c else "\u25cc")
    c = character_label(u)
    if c and c[0] == "char":
        return c
    if u == 0x20:
        return ("name", "Space")
    if flags & IS_SYSTEM and system_name(special):
        return ("name", system_name(special))
    if vyrocode != NO_KEY:
        key = vyrocode & ~MODIFIER_BITS
        if 0x01000030 <= key <= 0x01000052:
            return ("name", "F%d" % (key - 0x01000030 + 1))
        if key in NAMES:
            return ("name", NAMES[key])
        if c:
            return c
        return ("name", None)
    return c


def same(a, b):
    return a is not None and b is not None and a == b and (a[1] is not None)


def keycap(shown):
    """The four labels of a keycap: what repeats is left out, and a letter
    whose shift state is its upper case shows only the upper case."""
    labels = [record_label(r) if r else None for r in shown]
    p, s, a, sa = labels
    if same(sa, a) or same(sa, s) or (a is None and same(sa, p)):
        labels[3] = None
    if same(labels[2], p):
        labels[2] = None
    if same(labels[1], p):
        labels[1] = None
    for lower, upper in ((0, 1), (2, 3)):
        lo, up = labels[lower], labels[upper]
        # Only a lower case that its upper case turns back into: "ς" (final
        # sigma) shows beside "Σ", whose own lower case is "σ".
        if lo and up and lo[0] == "char" and up[0] == "char" and lo[1] != up[1] \
                and lo[1].upper() == up[1] and up[1].lower() == lo[1]:
            labels[lower] = None
    return labels


def label_texts(element):
    """The labels inside a key's group or a table row, by position."""
    found = {}
    for text in element.iter(NS + "text"):
        classes = text.get("class", "").split()
        if "label" not in classes:
            continue
        position = [c for c in classes if c in POSITIONS]
        kind = [c for c in classes if c in ("char", "dead", "name", "cp")]
        found[position[0]] = (kind[0] if kind else "", "".join(text.itertext()))
    return found


class Checker:
    def __init__(self, vmap_path, svg_path):
        self.faults = []
        self.records, self.composes = read_vmap(vmap_path)
        self.raw = open(svg_path, "rb").read()
        self.root = ET.fromstring(self.raw)  # raises on markup that is not well-formed
        self.shown = {}
        for r in self.records:
            entry = self.shown.setdefault(r[0], [None] * 4)
            if r[3] < 4 and entry[r[3]] is None:  # the first record of a state wins
                entry[r[3]] = r

    def fault(self, message):
        self.faults.append(message)

    def check_document(self):
        root = self.root
        if root.tag != NS + "svg" or root.get("version") != "1.1":
            self.fault("the root is not an SVG 1.1 element: %s %s" % (root.tag, root.attrib))
        family = [f.strip().strip("'\"") for f in root.get("font-family", "").split(",")]
        if family[-1] not in GENERIC_FAMILIES:
            self.fault("the font list ends in %r, not in a generic family" % family[-1])
        for element in root.iter():
            tag = element.tag.replace(NS, "")
            if tag not in ALLOWED_ELEMENTS:
                self.fault("element %s" % element.tag)
            for name, value in element.attrib.items():
                if name not in ALLOWED_ATTRIBUTES:
                    self.fault("attribute %s=%r on %s" % (name, value, tag))
                if "url(" in value or "javascript:" in value:
                    self.fault("reference %r in %s" % (value, name))
            for text in (element.text or "", element.tail or ""):
                for c in text:
                    if unicodedata.category(c) in ("Cc", "Cs") and c not in "\n":
                        self.fault("control or surrogate U+%04X in the text" % ord(c))
        styles = list(root.iter(NS + "style"))
        if len(styles) != 1 or "url(" in (styles[0].text or "") or "@import" in (
                styles[0].text or ""):
            self.fault("the style sheet is not the picture's own")
        # The counts of the title line.
        title = "".join(root.find(NS + "title").itertext())
        subtitle = "".join(t for e in root.iter(NS + "text")
                           if e.get("class") == "subtitle" for t in e.itertext())
        n, m = len(self.records), len(self.composes)
        counts = "%d mapping%s, %d compose rule%s" % (n, "" if n == 1 else "s", m,
                                                         "" if m == 1 else "s")
        if not subtitle.startswith(counts):
            self.fault("the counts line %r does not start with %r" % (subtitle, counts))
        keyboard = "drawn on a %s keyboard" % keyboard_for(set(self.shown))
        if not subtitle.endswith(keyboard):
            self.fault("the counts line %r does not end with %r" % (subtitle, keyboard))
        if not title.startswith("Keyboard of "):
            self.fault("title %r" % title)

    def compare(self, where, expected, drawn):
        for i, position in enumerate(POSITIONS):
            e, d = expected[i], drawn.get(position)
            if e is None:
                if d is not None:
                    self.fault("%s %s: drawn %r where nothing belongs" % (where, position, d))
                continue
            if d is None:
                self.fault("%s %s: nothing drawn, expected %r" % (where, position, e))
                continue
            kind, text = e[0], e[1]
            if kind == "cp?":
                ok = d[1] in e[1:] and d[0] in ("char", "cp")
            else:
                ok = d[0] == kind and (text is None and d[1] != "" or d[1] == text)
            if not ok:
                self.fault("%s %s: drawn %r, expected %r" % (where, position, d, e))

    def check_keys(self):
        keys = {}
        for g in self.root.iter(NS + "g"):
            gid = g.get("id")
            if gid is None:
                continue
            if gid in keys:
                self.fault("two groups with id %s" % gid)
            keys[gid] = g
        drawn = sorted(int(k[4:]) for k in keys if re.fullmatch(r"key-\d+", k))
        keyboard = keyboard_for(set(self.shown))
        if set(drawn) != KEYBOARDS[keyboard]:
            self.fault("the keys drawn are not those of the %s keyboard: %s missing, %s too many"
                       % (keyboard, sorted(KEYBOARDS[keyboard] - set(drawn)),
                          sorted(set(drawn) - KEYBOARDS[keyboard])))
        for keycode in drawn:
            g = keys["key-%d" % keycode]
            shown = self.shown.get(keycode)
            outline = [e for e in g if e.tag in (NS + "rect", NS + "path")]
            classes = outline[0].get("class", "").split()
            greyed = "unmapped" in classes
            if greyed != (shown is None):
                self.fault("key %d: greyed is %s, but it has %s records" %
                           (keycode, greyed, "some" if shown else "no"))
            self.compare("key %d" % keycode, keycap(shown or [None] * 4), label_texts(g))
            self.check_dead_marks("key %d" % keycode, g)
        for keycode, shown in sorted(self.shown.items()):
            if keycode in drawn:
                continue
            g = keys.get("extra-%d" % keycode)
            if g is None:
                self.fault("key code %d is mapped but neither drawn nor listed" % keycode)
                continue
            self.compare("extra key %d" % keycode,
                         [record_label(r) if r else None for r in shown], label_texts(g))

    def check_dead_marks(self, where, g):
        """A dead key's label, and only it, has its patch just before it: the
        key's other levels may type characters."""
        children = list(g)
        for i, e in enumerate(children):
            classes = e.get("class", "").split()
            marked = i > 0 and "deadmark" in children[i - 1].get("class", "").split()
            if e.tag == NS + "text" and "label" in classes and ("dead" in classes) != marked:
                self.fault("%s: the %s label %r is %smarked as dead" % (
                    where, classes[1], "".join(e.itertext()), "" if marked else "not "))
            if "deadmark" in classes and (i + 1 == len(children) or "dead" not in
                                          children[i + 1].get("class", "").split()):
                self.fault("%s: a dead key's patch without a dead key's label" % where)
            if e.tag in (NS + "rect", NS + "path") and "deadkey" in classes:
                self.fault("%s: the whole key is tinted as dead" % where)

    def check_composes(self):
        # Rules grouped by first character in order of first appearance, each
        # group in table order.
        firsts, groups = [], {}
        for first, second, result in self.composes:
            if first not in groups:
                firsts.append(first)
                groups[first] = []
            groups[first].append((second, result))
        drawn = [g for g in self.root.iter(NS + "g") if g.get("class") == "compose"]
        if len(drawn) != len(firsts):
            self.fault("%d compose groups drawn for %d first characters" %
                       (len(drawn), len(firsts)))
            return

        def text_of(label):
            if label is None:
                return "U+FFFF"
            return label[1] if label[0] != "cp?" else label[2]

        for first, g in zip(firsts, drawn):
            first_label = label_texts_first(g)
            if first_label != text_of(character_label(first)):
                self.fault("compose group %r drawn as %r" % (chr(first), first_label))
            rules = [e for e in g.iter(NS + "text") if e.get("class") == "rule"]
            got = ["".join(e.itertext()) for e in rules]
            want = ["%s \u2192 %s" % (text_of(character_label(s)), text_of(character_label(r)))
                    for s, r in groups[first]]
            if got != want:
                self.fault("compose rules of %r: drawn %r, expected %r" % (chr(first), got, want))

    def check_expectations(self, expectations):
        keys = {g.get("id"): g for g in self.root.iter(NS + "g")}
        for e in expectations:
            where, _, text = e.partition("=")
            parts = where.split(".")
            key, position = parts[0], parts[1]
            g = keys.get(key if key.startswith("extra-") else "key-" + key)
            if g is None:
                self.fault("%s: no such group" % e)
                continue
            d = label_texts(g).get(position)
            if text == "" and len(parts) == 2:
                if d is not None:
                    self.fault("%s: drawn %r" % (e, d))
            elif d is None or d[1] != text or (len(parts) == 3 and d[0] != parts[2]):
                self.fault("%s: drawn %r" % (e, d))


def label_texts_first(g):
    for text in g.iter(NS + "text"):
        if "first" in text.get("class", "").split():
            return "".join(text.itertext())
    return None


def main():
    checker = Checker(sys.argv[1], sys.argv[2])
    checker.check_document()
    checker.check_keys()
    checker.check_composes()
    checker.check_expectations(sys.argv[3:])
    for f in checker.faults:
        print(f)
    return 1 if checker.faults else 0


if __name__ == "__main__":
    sys.exit(main())
