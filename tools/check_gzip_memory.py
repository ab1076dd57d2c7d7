#!/usr/bin/env python3
"""Convert a gzip-compressed keymap that decompresses to 1 GiB of short lines
and report mapsmith's peak resident set and run time: a compressed keymap is
read as a stream, so the peak stays a few MiB whatever the size.

Usage: tools/check_gzip_memory.py [--mib N] [--limit-mib M] [path/to/mapsmith]

The stream is written a block at a time (one 1 MiB chunk of lines deflated
once, byte-aligned and self-contained, then repeated), so neither this script
nor the disk holds the decompressed bytes. The last line is out of range, so
the run must end with exactly one warning, naming the last line: every line
was read. The peak is measured with GNU time (apt-get install time); it includes what
GNU time held when it started the program, so a tiny compressed keymap is
run first in the same way and the difference is what counts. Exit status 0 when the difference is below the
limit (default 8 MiB).
"""
import argparse
import os
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# GNU time starts the program from a process of its own, of a megabyte or
# two, rather than from this script's much larger one, whose size the child's
# peak would include.
GNU_TIME = "/usr/bin/time"
CHUNK_LINE = b"keycode 30 = a\n# a comment\n"


def write_stream(path, mib):
    chunk = CHUNK_LINE * ((1 << 20) // len(CHUNK_LINE) + 1)
    co = zlib.compressobj(9, zlib.DEFLATED, -15)
    block = co.compress(chunk) + co.flush(zlib.Z_FULL_FLUSH)
    crc = 0
    with open(path, "wb") as out:
        out.write(b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03")
        for _ in range(mib):
            out.write(block)
            crc = zlib.crc32(chunk, crc)
        out.write(b"\x03\x00" + struct.pack("<II", crc, (len(chunk) * mib) & 0xFFFFFFFF))
        # A second member: its last line is out of range and warns.
        co = zlib.compressobj(9, zlib.DEFLATED, 31)
        out.write(co.compress(b"keycode 31 = b\nkeycode 0 = c\n") + co.flush())
    return chunk.count(b"\n") * mib + 2


def run(argv):
    """Runs argv under GNU time; returns (exit status, stderr, seconds, peak in KiB)."""
    start = time.monotonic()
    r = subprocess.run([GNU_TIME, "-f", "%M"] + argv, stderr=subprocess.PIPE, check=False)
    seconds = time.monotonic() - start
    err = r.stderr.decode("latin-1")
    head, _, peak = err.rstrip("\n").rpartition("\n")
    return r.returncode, head + "\n" if head else "", seconds, int(peak)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--mib", type=int, default=1024, help="decompressed size in MiB")
    ap.add_argument("--limit-mib", type=int, default=8, help="largest peak accepted")
    ap.add_argument("mapsmith", nargs="?", default=os.path.join(here, "..", "build", "mapsmith"))
    args = ap.parse_args()
    if not os.access(GNU_TIME, os.X_OK):
        print("needs GNU time (apt-get install time)", file=sys.stderr)
        return 2

    with tempfile.TemporaryDirectory(prefix="mapsmith-gzip-") as work:
        kmap = os.path.join(work, "big.kmap.gz")
        lines = write_stream(kmap, args.mib)
        tiny = os.path.join(work, "tiny.kmap.gz")
        with open(tiny, "wb") as out:
            co = zlib.compressobj(9, zlib.DEFLATED, 31)
            out.write(co.compress(b"keycode 30 = a\n") + co.flush())
        out_path = os.path.join(work, "out.vmap")
        _, _, _, tiny_kib = run([args.mapsmith, tiny, out_path])
        status, err, seconds, peak_kib = run([args.mapsmith, kmap, out_path])
        print("decompressed: %d MiB in %d lines, compressed: %d KiB"
              % (args.mib, lines, os.path.getsize(kmap) // 1024))
        print("exit status %d, %.1f s, peak resident set %d KiB (tiny keymap: %d KiB, difference %+d KiB)"
              % (status, seconds, peak_kib, tiny_kib, peak_kib - tiny_kib))
        expected = "line %d: keycode out of range" % lines
        if status != 0 or expected not in err or err.count("Warning:") != 1:
            print("unexpected result; stderr:\n" + err, file=sys.stderr)
            return 1
        if peak_kib - tiny_kib > args.limit_mib * 1024:
            print("peak more than %d MiB above the tiny keymap's" % args.limit_mib,
                  file=sys.stderr)
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
