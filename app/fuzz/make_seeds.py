#!/usr/bin/python3
"""Writes the seed corpus of the light sfnt reader's fuzz target below OUTDIR (run by the build,
target velmora_fuzz, with Debian's python3-fonttools):
  python3 app/fuzz/make_seeds.py OUTDIR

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
