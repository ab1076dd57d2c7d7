#!/usr/bin/env python3
"""Write large, deterministic console keymaps for benchmarking.

Three shapes (--style):

maximal (default): a `keymaps 0-255` line followed by one
  `keycode N = s0 s1 ... s255` line for every key code 1..767, i.e.
  767 * 256 = 196,352 definitions. The symbols interleave every kind of
  lookup on every line: single ASCII letters, U+XXXX code points, ASCII
  punctuation/digit names, Latin-1 names, function keys, editing/lock keys,
  keypad keys, dead keys, cursor keys, modifier keys, console switches and
  Meta_/Control_ prefixed letters.

ckbcomp: what console-setup's ckbcomp writes for an XKB layout with four
  groups: `keymaps 0-127`, then one line of 128 symbols for each of the key
  codes 1..127 (shift, altgr, control and alt in the low bits, the groups in
  shiftl/shiftr, caps lock in ctrll), with ckbcomp's forms: +U+xxxx letters,
  U+xxxx characters, Control_x, Meta_x, Meta_Control_x and named keys.

lines: many short lines (default 2,000,000): one-symbol definitions, some
  with modifier prefixes, some with two symbols, and a comment now and then.

mixed: many lines (default 2,000,000) as hand-written keymaps mix them:
  comments of several lengths, modifier-prefixed definitions over key codes
  1..767 (`altgr keycode 492 = KP_0`), code points (`U+0034`), single
  symbols, and now and then (one line in 5,000) a symbol no reader knows,
  which draws a warning. Only mapsmith reads it: loadkeys rejects the
  unknown symbols and ignores key codes above 255.

--repeat K writes the key lines of the first two shapes K times over (the
second and later copies redefine what the first one defined), and
multiplies the line count of the third, so that inputs of 1x, 2x, 4x size
have the same content per line.

No randomness is used: every symbol is a pure function of its position, so
the same arguments always give the same bytes.

Every symbol is one that both mapsmith and kbd's loadkeys (2.5.1, run with
-u) accept. loadkeys silently ignores key codes above 255 and its `-b`
binary output only holds key codes 0..127, so `--max-keycode 255` (or 127)
writes a maximal-shape variant on which both tools do the same work; the
other two shapes stay within key codes 1..127.
"""

import argparse
import sys

LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)] + [
    chr(c) for c in range(ord("A"), ord("Z") + 1)
]

ASCII_NAMES = (
    "space exclam quotedbl numbersign dollar percent ampersand apostrophe "
    "parenleft parenright asterisk plus comma minus period slash "
    "zero one two three four five six seven eight nine colon semicolon "
    "less equal greater question at bracketleft backslash bracketright "
    "asciicircum underscore grave braceleft bar braceright asciitilde"
).split()

LATIN1_NAMES = (
    "agrave aacute acircumflex atilde adiaeresis aring ae ccedilla "
    "egrave eacute ecircumflex ediaeresis igrave iacute icircumflex "
    "idiaeresis ntilde ograve oacute ocircumflex otilde odiaeresis "
    "ugrave uacute ucircumflex udiaeresis yacute ydiaeresis ssharp "
    "Agrave Aacute Acircumflex Adiaeresis Aring AE Ccedilla Egrave Eacute "
    "Ntilde Odiaeresis Udiaeresis"
).split()

FUNCTION_KEYS = ["F%d" % i for i in range(1, 36)]

EDIT_KEYS = (
    "BackSpace Tab Escape Delete Return Caps_Lock Num_Lock Scroll_Lock "
    "Find Insert Remove Select Prior Next Help Pause"
).split()

KEYPAD_KEYS = ["KP_%d" % i for i in range(10)] + (
    "KP_Add KP_Subtract KP_Multiply KP_Divide KP_Enter KP_Comma KP_Period"
).split()

DEAD_KEYS = (
    "dead_grave dead_acute dead_circumflex dead_tilde dead_diaeresis"
).split()

CURSOR_AND_MODIFIERS = "Down Left Right Up Shift AltGr Control Alt".split()

CONSOLE_KEYS = ["Console_%d" % i for i in range(1, 64)] + [
    "Boot",
    "Decr_Console",
    "Incr_Console",
]

# Control_j (a loadkeys synonym of Linefeed) is left out: mapsmith does not
# know it yet, and the benchmark input should convert without warnings.
PREFIXED = ["Meta_" + c for c in LETTERS] + [
    "Control_" + chr(c) for c in range(ord("a"), ord("z") + 1) if chr(c) != "j"
]

# BMP ranges without controls, surrogates or private use; the generated
# code points step through them.
UNICODE_RANGES = [
    (0x00A1, 0x017F),  # Latin-1 supplement, Latin extended-A
    (0x0391, 0x03C9),  # Greek
    (0x0410, 0x044F),  # Cyrillic
    (0x05D0, 0x05EA),  # Hebrew
    (0x20A0, 0x20BF),  # currency signs
    (0x2190, 0x21FF),  # arrows
    (0x2500, 0x257F),  # box drawing
    (0x3041, 0x3096),  # Hiragana
    (0x4E00, 0x9FFF),  # CJK unified ideographs
    (0xAC00, 0xD7A3),  # Hangul syllables
]
UNICODE_POINTS_TOTAL = sum(hi - lo + 1 for lo, hi in UNICODE_RANGES)


def unicode_symbol(n):
    """The n-th code point of UNICODE_RANGES (wrapping), as U+XXXX."""
    n %= UNICODE_POINTS_TOTAL
    for lo, hi in UNICODE_RANGES:
        size = hi - lo + 1
        if n < size:
            cp = lo + n
            break
        n -= size
    # Alternate upper and lower case hex digits; both appear in real keymaps.
    text = "%04X" % cp if n % 2 == 0 else "%04x" % cp
    return "U+" + text


# Categories in the order the generator cycles through them. "U" stands
# for the computed U+XXXX symbols, "VoidSymbol" is its own category.
CATEGORIES = [
    ("letters", LETTERS),
    ("unicode", None),
    ("ascii-names", ASCII_NAMES),
    ("latin1-names", LATIN1_NAMES),
    ("function-keys", FUNCTION_KEYS),
    ("prefixed", PREFIXED),
    ("edit-keys", EDIT_KEYS),
    ("keypad", KEYPAD_KEYS),
    ("unicode", None),
    ("dead-keys", DEAD_KEYS),
    ("letters", LETTERS),
    ("cursor-modifiers", CURSOR_AND_MODIFIERS),
    ("consoles", CONSOLE_KEYS),
    ("void", ["VoidSymbol"]),
]


def symbol(keycode, keymap):
    """The symbol for one (keycode, keymap) slot; a pure function."""
    category = CATEGORIES[(keycode * 5 + keymap) % len(CATEGORIES)]
    index = keycode * 131 + keymap * 17 + (keycode * keymap) % 97
    if category[1] is None:
        return unicode_symbol(index * 7919)
    pool = category[1]
    return pool[index % len(pool)]


def write_maximal(out, max_keycode, keymaps, repeat):
    out.write("# Generated by bench/gen_keymap.py --max-keycode %d --keymaps %d"
              " --repeat %d\n" % (max_keycode, keymaps, repeat))
    out.write("keymaps 0-%d\n" % (keymaps - 1))
    lines = ["keycode %d = %s\n" % (k, " ".join(symbol(k, m) for m in range(keymaps)))
             for k in range(1, max_keycode + 1)]
    for _ in range(repeat):
        out.writelines(lines)


# --- ckbcomp shape ------------------------------------------------------------

# Printable ASCII characters other than letters, in code order, to go with
# ASCII_NAMES (ckbcomp writes the names only after Meta_ and Control_).
ASCII_PUNCT_DIGITS = "".join(chr(c) for c in range(0x20, 0x41)) + "[\\]^_`{|}~"
ASCII_NAME_OF = dict(zip(ASCII_PUNCT_DIGITS, ASCII_NAMES))

# What Control gives on the base character of a key, as ckbcomp writes it.
# Control+J is "nul" here: ckbcomp writes Linefeed, which mapsmith does not
# know, and the input has to convert without warnings.
CONTROL_FORM = {"h": "BackSpace", "i": "Tab", "j": "nul", "m": "Return",
                "[": "Escape", "]": "Control_bracketright",
                "\\": "Control_backslash", "6": "Control_asciicircum",
                "-": "Control_underscore", "2": "nul", " ": "nul", "`": "nul",
                "/": "Delete", "8": "Delete"}
# Meta_ forms of the control forms above; ckbcomp's Meta_nul is not known to
# mapsmith and becomes plain nul.
META_CONTROL_FORM = {"BackSpace": "Meta_BackSpace", "Tab": "Meta_Tab", "nul": "nul",
                     "Return": "Meta_Control_m", "Escape": "Meta_Escape",
                     "Delete": "Meta_Delete"}

# Key code -> (level 1, level 2) characters of the US layout.
US_KEYS = {}
for _row, _codes in (("1234567890-=", range(2, 14)), ("!@#$%^&*()_+", range(2, 14)),
                     ("qwertyuiop[]", range(16, 28)), ("QWERTYUIOP{}", range(16, 28)),
                     ("asdfghjkl;'`", range(30, 42)), ("ASDFGHJKL:\"~", range(30, 42)),
                     ("zxcvbnm,./", range(44, 54)), ("ZXCVBNM<>?", range(44, 54)),
                     ("\\ <", (43, 57, 86)), ("| >", (43, 57, 86))):
    for _char, _code in zip(_row, _codes):
        US_KEYS.setdefault(_code, []).append(_char)

# Keys with the same symbol in every column, or a Meta_ form under Alt.
SAME_KEYS = {29: "Control", 42: "Shift", 54: "Shift", 56: "Alt", 97: "Control",
             100: "AltGr", 125: "Alt", 126: "Alt", 58: "Caps_Lock", 69: "Num_Lock",
             70: "Scroll_Lock", 119: "Pause", 99: "Compose", 127: "Compose",
             55: "KP_Multiply", 71: "KP_7", 72: "KP_8", 73: "KP_9", 74: "KP_Subtract",
             75: "KP_4", 76: "KP_5", 77: "KP_6", 78: "KP_Add", 79: "KP_1", 80: "KP_2",
             81: "KP_3", 82: "KP_0", 83: "KP_Period", 96: "KP_Enter", 98: "KP_Divide",
             121: "KP_Comma", 102: "Home", 103: "Up", 104: "Prior", 107: "End",
             108: "Down", 109: "Next", 110: "Insert", 111: "Remove",
             105: "Left", 106: "Right", 1: "Escape", 14: "Delete", 15: "Tab",
             28: "Return"}
ALT_FORM = {"Left": "Decr_Console", "Right": "Incr_Console", "Escape": "Meta_Escape",
            "Delete": "Meta_Delete", "Tab": "Meta_Tab", "Return": "Meta_Control_m"}
CONTROL_KEY_FORM = {"Delete": "BackSpace", "Return": "Control_m"}
FUNCTION_KEY_NUMBER = {**{59 + i: i + 1 for i in range(10)}, 87: 11, 88: 12}

# The key codes up to 127 that a PC keyboard has no US character or named
# key for (Japanese, Korean and media keys) carry characters of other
# scripts, so that every key code 1..127 has a line.
EXTRA_KEYS = [k for k in range(1, 128)
              if k not in US_KEYS and k not in SAME_KEYS and k not in FUNCTION_KEY_NUMBER]

LATIN1_LOWER = [c for c in range(0xE0, 0x100) if c != 0xF7]
GREEK_LOWER = [c for c in range(0x03B1, 0x03CA) if c != 0x03C2]


def letter_levels(letter, group):
    """The four levels (plain, shift, altgr, altgr shift) of a letter key."""
    n = ord(letter) - ord("a")
    if group == 0:
        accented = LATIN1_LOWER[n % len(LATIN1_LOWER)]
        upper = accented - 0x20 if accented not in (0xDF, 0xFF) else accented
        return [ord(letter), ord(letter) - 0x20, accented, upper]
    if group == 1:  # Cyrillic
        return [0x0430 + n, 0x0410 + n] * 2
    if group == 2:  # Latin extended-A pairs
        return [0x0101 + 2 * n, 0x0100 + 2 * n] * 2
    greek = GREEK_LOWER[n % len(GREEK_LOWER)]
    return [greek, greek - 0x20] * 2


def other_levels(chars, keycode, group):
    """The four levels of a key that carries punctuation, digits or symbols."""
    if chars is None:  # a key of EXTRA_KEYS
        j = EXTRA_KEYS.index(keycode)
        return [0x3041 + 2 * j, 0x30A1 + 2 * j, 0x2190 + j, 0x2500 + j]
    base = [ord(chars[0]), ord(chars[1])]
    if group == 0:
        return base + [0x20A0 + keycode % 32, 0x00A1 + keycode % 64]
    # Other groups move a few punctuation keys elsewhere, like national
    # layouts do.
    return [0x00A1 + (keycode * 7 + group) % 94, base[1]] * 2


def ckbcomp_symbol(keycode, column):
    shift, altgr, control, alt = (column >> 0) & 1, (column >> 1) & 1, (column >> 2) & 1, (column >> 3) & 1
    group = (column >> 4) & 3
    caps = (column >> 6) & 1

    if keycode in FUNCTION_KEY_NUMBER:
        n = FUNCTION_KEY_NUMBER[keycode]
        if alt:
            return "Console_%d" % (n + (12 if shift and not control else 0))
        f = n + 12 * (shift + 2 * control)
        return "F%d" % (f if f <= 35 else n)
    if keycode in SAME_KEYS:
        name = SAME_KEYS[keycode]
        if keycode == 111 and control and alt:
            return "Boot"
        if alt and name in ALT_FORM:
            return ALT_FORM[name]
        if control and name in CONTROL_KEY_FORM:
            return CONTROL_KEY_FORM[name]
        return name

    chars = US_KEYS.get(keycode)
    is_letter = chars is not None and chars[0].isalpha()
    if is_letter:
        levels = letter_levels(chars[0], group)
    else:
        levels = other_levels(chars, keycode, group)
    if group == 0 and (control or alt) and chars is not None:
        base = chars[0]
        if control:
            form = CONTROL_FORM.get(base)
            if form is None:
                form = "Control_" + base if is_letter else "U+%04x" % ord(base)
            if not alt:
                return form
            if form.startswith("Control_"):
                return "Meta_" + form
            return META_CONTROL_FORM.get(form, form)
        name = chars[shift] if is_letter else ASCII_NAME_OF[chars[shift]]
        return "Meta_" + name
    level = (shift ^ (caps if is_letter else 0)) + 2 * altgr
    return ("+U+%04x" if is_letter else "U+%04x") % levels[level]


def write_ckbcomp(out, repeat):
    out.write("keymaps 0-127\n")
    lines = ["keycode %d = %s\n" % (k, " ".join(ckbcomp_symbol(k, c) for c in range(128)))
             for k in range(1, 128)]
    for _ in range(repeat):
        out.writelines(lines)
    out.write("strings as usual\n")


# --- many short lines ---------------------------------------------------------

LINE_SYMBOLS = LETTERS + (
    "U+20ac U+00e9 +U+0444 F1 F2 F5 F12 Control_c Meta_x KP_5 KP_Enter Console_3 "
    "dead_acute comma Escape Return VoidSymbol space agrave Shift AltGr Left "
    "Meta_Control_b U+2500 period"
).split()
LINE_PREFIXES = ["", "", "", "shift ", "altgr ", "control ", "alt ", "shift alt ",
                 "control alt "]


def write_lines(out, count):
    chunk = []
    for i in range(count):
        if i % 50 == 49:
            chunk.append("# section %d\n" % (i // 50))
        else:
            keycode = 1 + (i * 37) % 127
            prefix = LINE_PREFIXES[i % len(LINE_PREFIXES)]
            first = LINE_SYMBOLS[(i * 7) % len(LINE_SYMBOLS)]
            if not prefix and i % 3 == 0:
                second = LINE_SYMBOLS[(i * 11 + 5) % len(LINE_SYMBOLS)]
                chunk.append("keycode %d = %s %s\n" % (keycode, first, second))
            else:
                chunk.append("%skeycode %d = %s\n" % (prefix, keycode, first))
        if len(chunk) >= 65536:
            out.writelines(chunk)
            chunk.clear()
    out.writelines(chunk)


# --- mixed lines -------------------------------------------------------------

MIXED_SYMBOLS = LINE_SYMBOLS + (
    "KP_0 KP_Period Insert Remove Prior Next Find Select F20 F35 Console_12 "
    "Caps_Lock Num_Lock Delete BackSpace Tab Meta_Tab dead_grave dead_tilde "
    "Decr_Console Incr_Console Boot exclam at numbersign bracketleft braceright "
    "eacute udiaeresis ssharp ccedilla nobreakspace"
).split()
MIXED_PREFIXES = ["shift ", "altgr ", "control ", "alt ", "shiftl ", "shiftr ", "ctrll ",
                  "ctrlr ", "altgr shift ", "shift control ", "control alt ", "plain "]
MIXED_COMMENTS = ["#", "# keypad", "# the function keys", "# AltGr gives the accented letters",
                  "#" + "-" * 30, "# %d"]


def write_mixed(out, count):
    chunk = []
    for i in range(count):
        kind = (i * 7) % 10
        keycode = 1 + (i * 389) % 767
        if i % 5000 == 4999:
            chunk.append("keycode %d = Nosuch_%d\n" % (keycode, i % 97))
        elif kind < 2:
            comment = MIXED_COMMENTS[i % len(MIXED_COMMENTS)]
            chunk.append((comment % i if "%d" in comment else comment) + "\n")
        elif kind < 6:
            prefix = MIXED_PREFIXES[(i // 10) % len(MIXED_PREFIXES)]
            symbol = (MIXED_SYMBOLS[(i * 13) % len(MIXED_SYMBOLS)] if i % 3
                      else "U+%04x" % (0x20 + (i * 53) % 0x2FE0))
            chunk.append("%skeycode %d = %s\n" % (prefix, keycode, symbol))
        elif kind < 8:
            chunk.append("keycode %d = U+%04X\n" % (keycode, 0x20 + (i * 31) % 0x5F))
        else:
            chunk.append("keycode %d = %s\n" % (keycode, MIXED_SYMBOLS[(i * 11) % len(MIXED_SYMBOLS)]))
        if len(chunk) >= 65536:
            out.writelines(chunk)
            chunk.clear()
    out.writelines(chunk)


def list_symbols():
    """Every distinct symbol the generators can emit."""
    seen = {}
    for _, pool in CATEGORIES:
        for s in pool or []:
            seen[s] = None
    for i in (0, 1, UNICODE_POINTS_TOTAL - 1):
        seen[unicode_symbol(i)] = None
    for k in range(1, 128):
        for c in range(128):
            seen[ckbcomp_symbol(k, c)] = None
    for s in MIXED_SYMBOLS:
        seen[s] = None
    return list(seen)


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("output", nargs="?", default="-",
                        help="file to write (default: standard output)")
    parser.add_argument("--style", choices=("maximal", "ckbcomp", "lines", "mixed"),
                        default="maximal", help="shape of the keymap (default maximal)")
    parser.add_argument("--max-keycode", type=int, default=767,
                        help="maximal: highest key code to define (default 767)")
    parser.add_argument("--keymaps", type=int, default=256,
                        help="maximal: number of keymaps, 1..256 (default 256)")
    parser.add_argument("--lines", type=int, default=2000000,
                        help="lines, mixed: number of lines at --repeat 1 (default 2000000)")
    parser.add_argument("--repeat", type=int, default=1,
                        help="size factor: key lines written this many times (default 1)")
    parser.add_argument("--list-symbols", action="store_true",
                        help="print every distinct symbol the generators can "
                             "emit, one per line, and exit")
    args = parser.parse_args(argv)
    if not 1 <= args.max_keycode:
        parser.error("--max-keycode must be at least 1")
    if not 1 <= args.keymaps <= 256:
        parser.error("--keymaps must be between 1 and 256")
    if args.repeat < 1 or args.lines < 1:
        parser.error("--repeat and --lines must be at least 1")

    if args.list_symbols:
        sys.stdout.write("\n".join(list_symbols()) + "\n")
        return 0

    def write(out):
        if args.style == "maximal":
            write_maximal(out, args.max_keycode, args.keymaps, args.repeat)
        elif args.style == "ckbcomp":
            write_ckbcomp(out, args.repeat)
        elif args.style == "lines":
            write_lines(out, args.lines * args.repeat)
        else:
            write_mixed(out, args.lines * args.repeat)

    if args.output == "-":
        write(sys.stdout)
    else:
        with open(args.output, "w", encoding="ascii", newline="\n") as out:
            write(out)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
