#!/usr/bin/python3
"""Writes the seed corpora of the app's fuzz targets below OUTDIR (run by the build,
target velmora_fuzz, with Debian's python3-fonttools):
  python3 app/fuzz/make_seeds.py OUTDIR

  rtf_fuzz/        RTF writer and code-point parse inputs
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
