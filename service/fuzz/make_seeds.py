#!/usr/bin/python3
"""Writes the Type 1 and collection seeds of the fuzz corpus (service/fuzz/corpus), from Debian's
URW base-35 fonts and the corpus's own subset fonts. Run once with Debian's python3-fonttools:
  /usr/bin/python3 service/fuzz/make_seeds.py

  type1-NimbusSans.pfm       a metrics file alone (made as the tests make it)
  pair-NimbusSans.bin        0x01, the metrics size (2 bytes, little-endian), metrics, outline (PFB)
  pair-NimbusSans-tiny.bin   the same with a PFB whose binary segment is cut to 1 KB
  cff-pair.ttc               a collection of two CFF fonts that share tables
"""
import os
import struct
import sys

from fontTools.ttLib import TTCollection, TTFont

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")
sys.path.insert(0, os.path.join(HERE, "..", "tests", "fixtures"))
import make_pfm  # noqa: E402

NAME = "NimbusSans-Regular"


def segments(pfb):
    at, out = 0, []
    while at + 2 <= len(pfb) and pfb[at] == 0x80 and pfb[at + 1] != 3:
        size = struct.unpack("<I", pfb[at + 2:at + 6])[0]
        out.append((pfb[at + 1], pfb[at + 6:at + 6 + size]))
        at += 6 + size
    return out


def pfb_of(parts):
    return b"".join(bytes([0x80, kind]) + struct.pack("<I", len(data)) + data for kind, data in parts) + b"\x80\x03"


def pair(pfm, pfb):
    return b"\x01" + struct.pack("<H", len(pfm)) + pfm + pfb


def write(name, data):
    with open(os.path.join(CORPUS, name), "wb") as f:
        f.write(data)


pfm = make_pfm.make_pfm(NAME)
pfb = make_pfm.make_pfb(NAME)
write("type1-NimbusSans.pfm", pfm)
write("pair-NimbusSans.bin", pair(pfm, pfb))
tiny = [(kind, data if kind == 1 else data[:1024]) for kind, data in segments(pfb)]
write("pair-NimbusSans-tiny.bin", pair(pfm, pfb_of(tiny)))

collection = TTCollection()
collection.fonts = [TTFont(os.path.join(CORPUS, "nimbus-subset.otf")), TTFont(os.path.join(CORPUS, "nimbus-subset.otf"))]
collection.fonts[1]["name"].setName("Nimbus Subset Two", 1, 3, 1, 0x409)
collection.save(os.path.join(CORPUS, "cff-pair.ttc"), shareTables=True)
