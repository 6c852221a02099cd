#!/usr/bin/python3
"""Writes the seed corpora of the app's fuzz targets below OUTDIR (run by the build,
target velmora_fuzz, with Debian's python3-fonttools):
  python3 app/fuzz/make_seeds.py OUTDIR

  rtf_fuzz/        RTF writer and code-point parse inputs
  charactermap_fuzz/  character-map subtables of Debian's DejaVu Sans (formats 4, 6 and 12) behind
                   their platform-and-encoding byte and a font-type byte
  lightfont_fuzz/  the service's small subset fonts (TrueType and CFF), and a few glyphs of
                   Debian's variable Inter (a STAT table: a font that may not be renamed)
"""
import glob
import os
import shutil
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

OUT = os.path.join(sys.argv[1], "lightfont_fuzz")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
os.makedirs(OUT, exist_ok=True)
for path in sorted(glob.glob(os.path.join(ROOT, "service", "fuzz", "corpus", "*-subset.*"))):
    shutil.copy(path, OUT)

for path in sorted(glob.glob("/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf"))[:1]:
    font = TTFont(path)
    options = subset.Options()
    options.layout_features = []
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="Ag")
    subsetter.subset(font)
    font.save(os.path.join(OUT, "inter-variable-subset.ttf"))

# rtf_fuzz/: a flags byte, then UTF-16LE text, a NUL and a font name.
RTF = os.path.join(sys.argv[1], "rtf_fuzz")
os.makedirs(RTF, exist_ok=True)
for i, (flags, text, name) in enumerate([
        (0x31, "Ab\r\n\u00e9", "Liberation Sans"),
        (0x26, "{x}\\y\n\n\U0001F600", "Name {with} \\braces\\;"),
        (0x0c, "0x41", "Symbols"),
        (0x00, " -5 $41", "")]):
    with open(os.path.join(RTF, "seed%d" % i), "wb") as out:
        out.write(bytes([flags]) + text.encode("utf-16-le") + b"\0\0" + name.encode("utf-16-le"))

# charactermap_fuzz/: a platform-and-encoding byte (0: 3/1, 1: 3/10, 7: 1/0), a font-type byte, then
# one subtable as the font's cmap table holds it.
CMAP = os.path.join(sys.argv[1], "charactermap_fuzz")
os.makedirs(CMAP, exist_ok=True)
for path in sorted(glob.glob("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"))[:1]:
    font = TTFont(path)
    raw = font.reader["cmap"]
    count = int.from_bytes(raw[2:4], "big")
    offsets = sorted(set(int.from_bytes(raw[4 + 8 * i + 4:4 + 8 * i + 8], "big") for i in range(count)))
    selectors = {4: 0, 12: 1, 6: 7}
    for i, start in enumerate(offsets):
        end = offsets[i + 1] if i + 1 < len(offsets) else len(raw)
        subtable = raw[start:end]
        fmt = int.from_bytes(subtable[0:2], "big")
        with open(os.path.join(CMAP, "dejavu-format%d" % fmt), "wb") as out:
            out.write(bytes([selectors.get(fmt, 0), 0]) + subtable[:4096])
