#!/usr/bin/env python3
"""Renders pictures of vmapdump --svg in a real browser, headless Chromium.

    svg_browser.py WORK_DIR SVG ... [--measure SVG ...]

Each SVG before --measure is shot to a PNG of its own size (WORK_DIR/<name>.png, kept for a
look), which must exist, have exactly that size, and show the picture: mostly
white paper, dark text, the grey of unmapped keys, the blue of AltGr
characters and, where the picture has dead keys, the colour of their marks.
Then all of them, those after --measure too, in one page, are measured as the browser lays out their
text with the installed fonts: every label inside its key, a key's labels
apart, no compose rule over another, nothing outside the picture. Exits with
77 (ctest's skip) when Chromium is not installed.
"""

import os
import html
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIP = 77
# Colours of the picture's style sheet that fill whole areas or strokes.
PAPER = (0xFF, 0xFF, 0xFF)
UNMAPPED = (0xD4, 0xD4, 0xD4)
DEAD_KEY = (0xFD, 0xE7, 0xD9)
MODIFIER = (0xE4, 0xE7, 0xEE)


def find_chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        path = shutil.which(name)
        if path:
            return path
    return None


def svg_size(path):
    head = open(path, encoding="utf-8").read(2000)
    m = re.search(r'<svg [^>]*width="(\d+)" height="(\d+)"', head)
    return int(m.group(1)), int(m.group(2))


def read_png(path):
    """Width, height and rows of (r, g, b) pixels of an 8-bit RGB or RGBA PNG."""
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise ValueError("PNG kind %d/%d/%d not read here" % (depth, colour, interlace))
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        start = y * (stride + 1)
        kind, line = raw[start], bytearray(raw[start + 1:start + 1 + stride])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x:x + 3]) for x in range(0, stride, channels)])
        previous = line
    return width, height, rows


def shoot(chromium, svg, png, width, height):
    with tempfile.TemporaryDirectory() as profile:
        command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   "--user-data-dir=" + profile, "--force-device-scale-factor=1",
                   "--window-size=%d,%d" % (width, height), "--screenshot=" + png,
                   "file://" + os.path.abspath(svg)]
        subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=120, check=False)


def check(chromium, work, svg):
    faults = []
    name = os.path.splitext(os.path.basename(svg))[0]
    png = os.path.join(work, name + ".png")
    if os.path.exists(png):
        os.remove(png)
    width, height = svg_size(svg)
    shoot(chromium, svg, png, width, height)
    if not os.path.exists(png):
        return ["%s: Chromium wrote no screenshot" % svg]
    w, h, rows = read_png(png)
    if (w, h) != (width, height):
        faults.append("%s: screenshot is %dx%d, the picture %dx%d" % (svg, w, h, width, height))
    counts = {}
    for row in rows:
        for pixel in row:
            counts[pixel] = counts.get(pixel, 0) + 1
    total = w * h
    dark = sum(n for p, n in counts.items() if max(p) < 0x60)
    blue = sum(n for (r, g, b), n in counts.items() if b > 0x90 and r < 0x60 and b - r > 0x50)
    text = open(svg, encoding="utf-8").read()
    expected = [("white paper", PAPER, total // 3), ("grey unmapped keys", UNMAPPED, 500),
                ("modifier keys", MODIFIER, 500)]
    marks = text.count('class="deadmark"')
    if marks:
        expected.append(("dead key marks", DEAD_KEY, 250 * marks))
    for what, colour, least in expected:
        if counts.get(colour, 0) < least:
            faults.append("%s: %d pixels of %s #%02x%02x%02x, expected at least %d" %
                          (svg, counts.get(colour, 0), what, *colour, least))
    if dark < 2000:
        faults.append("%s: only %d dark pixels: no text drawn?" % (svg, dark))
    if blue < 50:
        faults.append("%s: only %d blue pixels: no AltGr characters drawn?" % (svg, blue))
    print("%s: %dx%d, %d colours, %d dark and %d blue pixels -> %s" %
          (svg, w, h, len(counts), dark, blue, png))
    return faults


# Measures the text of the pictures on the page and lists what overlaps or
# leaves its place, one line each, in the element #report.
MEASURE = r"""
const faults = [];
const inside = (a, b) => a.x >= b.x - 1 && a.y >= b.y - 1 && a.x + a.width <= b.x + b.width + 1 &&
    a.y + a.height <= b.y + b.height + 1;
// Two boxes overlap by more than a pixel each way: the glyphs' boxes of a
// font reach a little above and below what they draw.
const overlap = (a, b) => Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x) > 1 &&
    Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y) > 1;
const says = t => JSON.stringify(t.textContent);
const box = t => { const b = t.getBBox(); return [b.x, b.y, b.width, b.height].map(Math.round).join(","); };
for (const figure of document.querySelectorAll("figure")) {
  const name = figure.dataset.name;
  const svg = figure.querySelector("svg");
  const page = {x: 0, y: 0, width: svg.width.baseVal.value, height: svg.height.baseVal.value};
  for (const t of svg.querySelectorAll("text"))
    if (!inside(t.getBBox(), page))
      faults.push(`${name}: text ${says(t)} reaches outside the picture`);
  for (const key of svg.querySelectorAll("g.key")) {
    const cap = key.querySelector(".cap").getBBox();
    const labels = [...key.querySelectorAll("text.label")];
    for (const t of labels)
      if (!inside(t.getBBox(), cap))
        faults.push(`${name}: ${key.id}: label ${says(t)} reaches outside the key`);
    for (let i = 0; i < labels.length; ++i)
      for (let j = i + 1; j < labels.length; ++j)
        if (overlap(labels[i].getBBox(), labels[j].getBBox()))
          faults.push(`${name}: ${key.id}: labels ${says(labels[i])} and ${says(labels[j])} overlap (${box(labels[i])} and ${box(labels[j])})`);
  }
  // The compose list, in reading order: each text against those near it,
  // which must stay a space apart to be read as two.
  const texts = [...svg.querySelectorAll("g.compose text")].map(t => [t, t.getBBox()]);
  texts.sort((a, b) => a[1].y - b[1].y);
  const apart = 4;
  for (let i = 0; i < texts.length; ++i)
    for (let j = i + 1; j < texts.length && texts[j][1].y < texts[i][1].y + texts[i][1].height; ++j) {
      const a = texts[i][1], b = texts[j][1];
      const wider = {x: a.x - apart, y: a.y, width: a.width + 2 * apart, height: a.height};
      if (overlap(wider, b))
        faults.push(`${name}: compose ${says(texts[i][0])} runs into ${says(texts[j][0])}`);
    }
  faults.push(`${name}: measured ${svg.querySelectorAll("text").length} texts`);
}
document.getElementById("report").textContent = faults.join("\n");
"""


def measure(chromium, work, svgs):
    """Faults of the text layout of all pictures, from one page in the browser."""
    page = ["<!DOCTYPE html><html><head><meta charset='utf-8'></head><body>"]
    for svg in svgs:
        content = open(svg, encoding="utf-8").read()
        content = re.sub(r"^<\?xml[^>]*\?>", "", content)
        page.append("<figure data-name='%s'>%s</figure>" % (html.escape(svg), content))
    page.append("<pre id='report'>not measured</pre><script>%s</script></body></html>" % MEASURE)
    path = os.path.join(work, "measure.html")
    with open(path, "w", encoding="utf-8") as f:
        f.write("".join(page))
    with tempfile.TemporaryDirectory() as profile:
        command = [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                   "--disable-background-networking", "--disable-component-update",
                   "--disable-sync", "--user-data-dir=" + profile, "--dump-dom",
                   "file://" + os.path.abspath(path)]
        dom = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                             timeout=120, check=False, text=True).stdout
    m = re.search(r"<pre id=\"report\">(.*?)</pre>", dom, re.S)
    if m is None:
        return ["the browser gave no measurements of the pictures"]
    lines = html.unescape(m.group(1)).splitlines()
    for line in lines:
        if ": measured " in line:
            print(line)
    faults = [line for line in lines if ": measured " not in line]
    if len(lines) - len(faults) != len(svgs):
        faults.append("the browser measured %d of %d pictures" %
                      (len(lines) - len(faults), len(svgs)))
    return faults


def main():
    chromium = find_chromium()
    if chromium is None:
        print("Chromium is not installed (Debian: apt-get install chromium "
              "fonts-dejavu-core): the pictures are not rendered")
        return SKIP
    work = sys.argv[1]
    os.makedirs(work, exist_ok=True)
    pictures = sys.argv[2:]
    shots = pictures[:pictures.index("--measure")] if "--measure" in pictures else pictures
    faults = []
    for svg in shots:
        faults += check(chromium, work, svg)
    # One browser run for them all: each screenshot costs a start of Chromium.
    faults += measure(chromium, work, [p for p in pictures if p != "--measure"])
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
