#!/usr/bin/env bash
# Runs mapsmith on the hostile inputs of tests/hostile_test.cpp and
# tests/limits_test.cpp at full size and prints one Markdown table row per
# run: what the input is, the first line of stderr, the exit status, the peak
# resident set and the elapsed time, both from /usr/bin/time.
#
#   bench/hostile_inputs.sh [path/to/mapsmith]     (default: build/mapsmith)
#
# Needs python3 and /usr/bin/time (Debian package "time"). Writes about 450 MB
# of inputs into a temporary directory, removed at the end.
set -euo pipefail

mapsmith=$(realpath "${1:-build/mapsmith}")
examples=$(dirname "$(realpath "$0")")/../examples
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 - <<'EOF'
import os, random
MiB = 1 << 20
w = lambda name, data: open(name, "wb").write(data)
rnd = random.Random(20240601)
junk = bytes(rnd.getrandbits(8) for _ in range(MiB))
w("random.kmap", junk)
w("random-between.kmap", b"keycode 30 = a\n" + junk + b"\nkeycode 31 = b\n")
w("nul.kmap", b"keycode 30 = a\0b\nkey\0code 30 = a\n\0 keycode 30 = a\ninclude \"fr\0ag\"\n")
line = 100 * MiB
w("huge-symbol.kmap", b"keycode 30 = a\nkeycode 31 = " + b"x" * (line - 13) + b"\nkeycode 32 = c\n")
w("short-tokens.kmap", b"keycode 30 = a\n" + b"a " * (line // 2) + b"\nkeycode 32 = c\n")
w("keymaps-commas.kmap", b"keymaps " + b"," * (line - 8) + b"\nkeycode 30 = a b\n")
w("include-name.kmap", b"keycode 30 = a\ninclude " + b"n" * (line - 8) + b"\n")
syms = [b"F1", b"one", b"Escape", b"U+20AC", b"dead_grave", b"KP_1"]
w("lines.kmap", b"".join(b"keycode %d = %s\n" % (1 + i % 767, syms[(i // 767) % 6])
                        for i in range(1999999)) + b"keycode 0 = a\n")
w("symbols.kmap", b"keycode 30 =" + b"".join(b" U+%d%03d" % (4 + i % 4, 100 + i % 900)
                                          for i in range(100000)) + b"\n")
os.makedirs("chain")
w("chain/top.kmap", b"include l001\n")
for k in range(1, 500):
    w("chain/l%03d.inc" % k, b"include l%03d\n" % (k + 1))
w("chain/l500.inc", b"keycode 30 = a\n")
os.makedirs("kb")
w("kb/self.kmap", b"keycode 30 = a\ninclude self.kmap\n")
w("kb/mutual.kmap", b"keycode 30 = a\ninclude b\n")
w("kb/b.inc", b"keycode 31 = b\ninclude mutual.kmap\n")
w("kb/via-link.kmap", b"keycode 30 = a\ninclude link\n")
os.symlink("via-link.kmap", "kb/link.inc")
w("kb/nothing.kmap", b"keycode 30 = a\ninclude adir\ninclude missing\ninclude empty\n")
os.makedirs("kb/adir.inc")
w("kb/empty.inc", b"")
w("kb/us.kmap", b"keycode 30 = a\ninclude frag\n")
w("kb/frag.inc", b"keycode 31 = b\n")
os.symlink("us.kmap", "kb/us-link.kmap")
os.link("kb/us.kmap", "kb/us-hard.kmap")
with open("full.kmap", "w") as f:
    f.write("keymaps 0-255\n")
    for k in range(1, 768):
        f.write("keycode %d =%s\n" % (k, "".join(" U+%04X" % (0x4E00 + (k * 256 + m) % 0x5000)
                                                   for m in range(256))))
EOF
sed 's/$/\r/' "$examples/us.kmap" > us.kmap
sed 's/$/\r/' "$examples/us-functions.inc" > us-functions.inc
printf 'keycode 30 = a' > no-lf.kmap
mkdir -p outdir

run() { # run <label> <args...>
    local label=$1
    shift
    /usr/bin/time -o time.txt -f "%M %e" "$mapsmith" "$@" > /dev/null 2> err.txt && status=0 || status=$?
    read -r rss secs < <(tail -n 1 time.txt)
    local first
    first=$(head -c 300 err.txt | head -n 1 | tr -d '\0' | cut -c1-90)
    printf '| %s | %s | %s | %s | %s |\n' "$label" "${first:-(none)}" "$status" "$rss" "$secs"
}

echo "| input | first line of stderr | status | peak KiB | seconds |"
echo "|---|---|---|---|---|"
run "1 MiB random bytes" random.kmap out.vmap
run "random bytes between good lines" random-between.kmap out.vmap
run "NUL bytes in tokens and lines" nul.kmap out.vmap
run "100 MiB line: one symbol" huge-symbol.kmap out.vmap
run "100 MiB line: two-byte tokens" short-tokens.kmap out.vmap
run "100 MiB line: keymaps of commas" keymaps-commas.kmap out.vmap
run "100 MiB line: include name" include-name.kmap out.vmap
run "2,000,000 short lines" lines.kmap out.vmap
run "keycode line of 100,000 symbols" symbols.kmap out.vmap
run "chain of 500 includes" chain/top.kmap out.vmap
run "includes itself" kb/self.kmap out.vmap
run "two files include each other" kb/mutual.kmap out.vmap
run "cycle through a symbolic link" kb/via-link.kmap out.vmap
run "include of a directory, a missing and an empty file" kb/nothing.kmap out.vmap
run "example keymap with CR LF" us.kmap out.vmap
run "no line feed at the end" no-lf.kmap out.vmap
run "767 x 256 keymap" full.kmap out.vmap
run "767 x 256 keymap, --header" --header full.kmap out.h
run "output in a missing directory" kb/us.kmap nodir/out.vmap
run "output is a directory" kb/us.kmap outdir
run "output is /dev/full" kb/us.kmap /dev/full
run "output is the input as ./x" kb/us.kmap ./kb/us.kmap
run "output is a symbolic link to the input" kb/us.kmap kb/us-link.kmap
run "output is a hard link of the input" kb/us.kmap kb/us-hard.kmap
run "output is a file the input includes" kb/us.kmap kb/frag.inc
