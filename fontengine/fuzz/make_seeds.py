#!/usr/bin/python3
"""Writes the seed corpora of the font engine's fuzz targets below OUTDIR (run by the build, target
velmora_fuzz, with Debian's python3-fonttools):
  python3 fontengine/fuzz/make_seeds.py OUTDIR

  name_fuzz/         the naming tables of a few of Debian's fonts (Windows and Macintosh platforms,
                     CFF and TrueType) and of the service's subset fonts
  glyf_fuzz/         glyph records cut from Debian's TrueType fonts (simple and composite glyphs
                     with the glyphs they place) and crafted composite cycles: A -> B -> A, a
                     glyph placing itself, a chain 100 deep
  cmap_fuzz/         a limit byte, then the cmap tables of Debian's fonts (formats 4, 6, 12, 14 and a
                     big CJK table) and small tables of formats 0, 2 and 13 built with fontTools
  cff_fuzz/          CFF tables of URW fonts and of a CID-keyed subset of a Noto CJK face, and a
                     CFF2 table fontTools builds from a URW font's glyphs
  tables_fuzz/       a selector and a parameter byte, then a head, hhea, hmtx, maxp, OS/2, post,
                     loca, kern, gasp, meta or vmtx table of Debian's fonts, or an offset table
  fontstreams_fuzz/  one small valid record per reader: a selector byte, a parameter byte, then
                     the record as the engine writes it
  contour_fuzz/      a mode byte, the contours of a few DejaVuSans glyphs in the contour's own
                     stream, then raw curve coordinates
  combine_fuzz/      the contours of those glyphs, of each curve kind for each operation
  gvar_fuzz/         glyph variation blocks of Debian's variable fonts with their shared tuples and
                     point counts, and the first glyphs' part of their 'gvar' tables
  itemvariationstore_fuzz/  the HVAR and GDEF stores of Debian's variable fonts (an axis-count byte
                     first) and a store with 32-bit deltas
  import_fuzz/       whole fonts: small subsets of Debian's TrueType, CFF, CID-keyed, variable and
                     colour fonts, a two-master variable CFF2 font, a font with SVG documents, and
                     the hostile fonts of fontengine/tests/fixtures/hostile (whose cmap, CFF and
                     first glyph entries also seed cmap_fuzz, cff_fuzz and glyf_fuzz)
  outlinestream_fuzz/  a reader byte, then an editor stream: the project and font-independent
                     forms of glyphs of DejaVuSans (simple, composite, with instructions),
                     members placing the outline itself, the older simple and composite records,
                     a glyph's layers and the undo record of masters, the container's glyph,
                     character and variation-sequence blocks, and whole project streams
                     (fontengine/fuzz/seeds/project-small.bin: a new font with a glyph, a
                     composite and an axis, as the engine writes it), truncated and with
                     flipped bits
  editorstream_fuzz/  a reader byte and a glyph id of DejaVuSans, then an undo record of a point
                     move or a point deletion as an edit of that glyph writes it (some also
                     truncated or with flipped bits), or a selection of its points, contours,
                     elements or anchors in the copy form
                     flipped bits, and with the older naming block and note; the naming block
                     alone (reader 11), a glyph transfer record (12), the older project blocks
                     with the container's undo records (13), a glyph's layers in the exchange
                     stream and a layer transfer record (14)
  shaping_fuzz/      coverage tables and context subtables cut from Debian's Noto fonts, texts,
                     an anchor store, and a glyph's anchors in the exchange streams
  featureset_fuzz/   a selector byte, then a feature set's project stream: those of
                     fontengine/fuzz/seeds/featureset-*.bin (the feature sets of Debian's fonts cut
                     down to a lookup of each kind, as the engine writes them; and
                     featureset-varvalues-Inter.var.bin, Inter's with its GPOS values and anchors
                     per master, a layer record per master), truncated and with flipped bits; and undo streams after their project streams
                     (featureset-undo-*.bin: every fifth glyph deleted); context subtable
                     records of versions 7, 8 and 12
  kerningclasses_fuzz/  a strict byte, then a kerning class file (classes of characters, code
                     points and sub-classes, comments, malformed lines) in UTF-8 with and without
                     a byte-order mark, UTF-16 both ways and Windows-1252
"""
import glob
import os
import struct
import sys

from fontTools.ttLib import TTFont, newTable

OUT = sys.argv[1]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/truetype/noto/NotoSansArmenian-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSerif-Italic.ttf",
] + sorted(glob.glob(os.path.join(ROOT, "service", "fuzz", "corpus", "*-subset.*")))


def write(folder, name, data):
    os.makedirs(os.path.join(OUT, folder), exist_ok=True)
    with open(os.path.join(OUT, folder, name), "wb") as f:
        f.write(data)


for path in FONTS:
    if os.path.exists(path):
        font = TTFont(path, lazy=True)
        if "name" in font.reader:
            write("name_fuzz", os.path.splitext(os.path.basename(path))[0] + ".name", font.reader["name"])


def i32(*values):
    return b"".join(struct.pack("<i", v) for v in values)


def utf16le(text):
    return i32(len(text)) + text.encode("utf-16-le")


# Selector numbers follow the reader table of fontstreams_fuzz.cpp.
SEEDS = {
    "unicode-string": (0, 0, utf16le("Regular Italic")),
    "short-string": (1, 0, b"\x0bBold Italic"),
    "ansi-string": (2, 6, "Gr\u00fc\u00dfe".encode("cp1252")),
    "utf16be-string": (3, 0, struct.pack(">H", 8) + "Wide".encode("utf-16-be")),
    "memory-block": (4, 0, struct.pack("<I", 4) + b"glyf"),
    "tuple-font": (5, 3, struct.pack(">hhh", 0x4000, -0x2000, 0)),
    "tuple-project": (6, 0, i32(2) + struct.pack("<dd", 0.5, -1.0)),
    "tuple-old": (7, 0, i32(2) + struct.pack(">hh", 0x4000, -0x4000)),
    "coordinates": (8, 0, i32(2) + struct.pack("<ff", 400.0, 100.0)),
    "name-list": (9, 0, i32(2) + i32(1033) + utf16le("Bold") + i32(1031) + utf16le("Fett")),
    "name-infos": (10, 0, i32(1) + i32(1033, 2) + utf16le("Regular")),
    "integer-list": (11, 0, i32(3, 1, -2, 70000)),
    "integer-list-old": (12, 0, struct.pack(">III", 2, 7, 9)),
    "loca-short": (13, 0x02, struct.pack(">" + "H" * 130, *range(0, 260, 2))),
    "loca-long": (13, 0x12, struct.pack(">" + "I" * 130, *range(0, 520, 4))),
    "stat-pairs": (14, 2, struct.pack(">HiHi", 0, 700 << 16, 1, 100 << 16)),
    "instances-empty": (15, 0, i32(4, 0)),
    "style-attributes-empty": (16, 0, i32(2, 0, 0)),
    "variable-fonts": (17, 0, i32(1, 1) + utf16le("Sans") + utf16le("sans.ttf") + i32(0)),
    "tag-settings": (18, 0, i32(1, 1) + struct.pack("<I", 0xFFFF0000) + utf16le("Red")),
}
for name, (selector, parameter, record) in SEEDS.items():
    write("fontstreams_fuzz", name, bytes([selector, parameter]) + record)

# layout_fuzz/: a selector byte, then a ClassDef (0) of the GDEF and GPOS of a few of Debian's
# fonts, or (1) a ValueFormat byte and a value record of their single and pair positioning.
from fontTools.ttLib.tables.otBase import OTTableWriter, ValueRecordFactory  # noqa: E402

LAYOUT_FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf",
]


def compiled(table, font):
    w = OTTableWriter()
    table.compile(w, font)
    return w.getAllData()


for path in LAYOUT_FONTS:
    if not os.path.exists(path):
        continue
    font = TTFont(path)
    stem = os.path.splitext(os.path.basename(path))[0]
    classdefs, records = [], []
    if "GDEF" in font and font["GDEF"].table.GlyphClassDef:
        classdefs.append(font["GDEF"].table.GlyphClassDef)
    if "GPOS" in font:
        for lookup in font["GPOS"].table.LookupList.Lookup:
            for sub in lookup.SubTable:
                sub = getattr(sub, "ExtSubTable", sub)
                for name in ("ClassDef1", "ClassDef2"):
                    if getattr(sub, name, None) is not None:
                        classdefs.append(getattr(sub, name))
                if getattr(sub, "Format", 0) == 1 and lookup.LookupType == 1 and sub.Value:
                    records.append((sub.ValueFormat, sub.Value))
    for i, cd in enumerate(classdefs[:12]):
        write("layout_fuzz", "%s-classdef-%d" % (stem, i), b"\x00" + compiled(cd, font))
    for i, (fmt, value) in enumerate(records[:6]):
        w = OTTableWriter()
        ValueRecordFactory(fmt).writeValueRecord(w, font, value)
        write("layout_fuzz", "%s-value-%d" % (stem, i), bytes([1, fmt & 0xFF]) + w.getAllData())
write("layout_fuzz", "anchors", b"\x02" + i32(2) + b"\x00" + struct.pack(">Hhh", 1, 10, 20) + b"\x01" + struct.pack(">Hhh", 1, 0, 0))
# Feature parameters: "size" (3) and a character variant (4, then the variant index).
write("layout_fuzz", "size", b"\x03" + struct.pack(">5H", 100, 1, 256, 80, 120))
write("layout_fuzz", "cv01", b"\x04\x00" + struct.pack(">7H", 0, 256, 257, 258, 2, 259, 2) + bytes([0, 0, 0x61, 0, 0x1F, 0x60]))
# Feature variations (5): one axis 100..400..900, a variation on 0.5..1 and one on -1..0, an
# instance at 0.8, and a kept range of 200..800.
write("layout_fuzz", "variations", b"\x05\x00" + struct.pack(">3h", 100, 400, 900)
      + struct.pack(">BBhh", 1, 0, 8192, 16384) + struct.pack(">BBhh", 1, 0, -16384, 0)
      + struct.pack(">h", 13107) + struct.pack(">2h", 200, 800))


def glyf_entries(entries):
    """The glyf_fuzz input: each entry as a big-endian uint16 length and its bytes."""
    return b"".join(struct.pack(">H", len(e)) + e for e in entries)


def composite(*glyphs):
    """A composite entry placing each glyph index at (0, 0), byte offsets."""
    out = struct.pack(">hhhhh", -1, 0, 0, 0, 0)
    for i, g in enumerate(glyphs):
        out += struct.pack(">HHbb", 0x0002 | (0x0020 if i + 1 < len(glyphs) else 0), g, 0, 0)
    return out


SQUARE = struct.pack(">hhhhhHH", 1, 0, 0, 100, 100, 3, 0) + bytes([0x31, 0x33, 0x35, 0x23, 100, 100, 100])
write("glyf_fuzz", "cycle-two", glyf_entries([SQUARE, composite(2), composite(1)]))
write("glyf_fuzz", "cycle-self", glyf_entries([SQUARE, composite(1, 0)]))
write("glyf_fuzz", "chain-100", glyf_entries([SQUARE] + [composite(g + 1 if g < 100 else 0) for g in range(1, 101)]))
for path in ["/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
             "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf"]:
    if not os.path.exists(path):
        continue
    font = TTFont(path)
    glyf = font["glyf"]
    order = font.getGlyphOrder()
    raw = font.reader["glyf"]
    loca = font["loca"]
    stem = os.path.splitext(os.path.basename(path))[0]
    # A few composites with the glyphs they place, indexes renumbered into the cut.
    picked = [n for n in order if glyf[n].isComposite()][:6] + ["A", "a"]
    for name in picked:
        if name not in glyf:
            continue
        names = [name] + ([c.glyphName for c in glyf[name].components] if glyf[name].isComposite() else [])
        entries = []
        for n in names:
            gid = order.index(n)
            data = bytearray(raw[loca[gid]:loca[gid + 1]])
            if n == name and glyf[n].isComposite():
                # renumber: the k-th component of the cut places entry k
                pos, k = 10, 1
                while True:
                    flags = struct.unpack(">H", data[pos:pos + 2])[0]
                    struct.pack_into(">H", data, pos + 2, k)
                    pos += 4 + (4 if flags & 1 else 2)
                    pos += 2 if flags & 8 else 4 if flags & 0x40 else 8 if flags & 0x80 else 0
                    k += 1
                    if not flags & 0x20:
                        break
            entries.append(bytes(data))
        write("glyf_fuzz", "%s-%s" % (stem, name), glyf_entries(entries))


# gvar_fuzz/ and itemvariationstore_fuzz/: Debian's variable fonts.
VARIABLE_FONTS = sorted(glob.glob("/usr/share/fonts/truetype/inter-vf/*.ttf"))[:3]
for path in VARIABLE_FONTS:
    font = TTFont(path)
    stem = os.path.splitext(os.path.basename(path))[0]
    raw = font.reader["gvar"]
    (_, _, axes, shared_count, shared_at, glyphs, flags, data_at) = struct.unpack(">HHHHIHHI", raw[:20])
    long_offsets = flags & 1

    def offset(g):
        return struct.unpack(">I", raw[20 + 4 * g:24 + 4 * g])[0] if long_offsets else \
            2 * struct.unpack(">H", raw[20 + 2 * g:22 + 2 * g])[0]

    shared = raw[shared_at:shared_at + min(shared_count, 64) * axes * 2]
    order = font.getGlyphOrder()
    glyf = font["glyf"]
    picked = 0
    for g in range(glyphs):
        block = raw[data_at + offset(g):data_at + offset(g + 1)]
        if not block or picked >= 12 or g % 97:
            continue
        points = len(glyf[order[g]].getCoordinates(glyf)[0]) if glyf[order[g]].numberOfContours > 0 else 0
        write("gvar_fuzz", "%s-glyph-%d" % (stem, g),
              bytes([0, axes - 1, min(shared_count, 64)]) + shared + struct.pack(">HB", points, 0) + block)
        picked += 1
    # The first 40 glyphs as a table of their own (long offsets).
    keep = min(40, glyphs)
    body = raw[data_at + offset(0):data_at + offset(keep)]
    header_len = 20 + 4 * (keep + 1)
    shared_all = raw[shared_at:shared_at + shared_count * axes * 2]
    table = struct.pack(">HHHHIHHI", 1, 0, axes, shared_count, header_len, keep, 1, header_len + len(shared_all))
    table += b"".join(struct.pack(">I", offset(g) - offset(0)) for g in range(keep + 1)) + shared_all + body
    write("gvar_fuzz", "%s-table" % stem, b"\x01" + table)
    for tag, at in (("HVAR", 4), ("GDEF", 14)):
        if tag not in font.reader:
            continue
        data = font.reader[tag]
        store_at = struct.unpack(">I", data[at:at + 4])[0]
        if store_at:
            write("itemvariationstore_fuzz", "%s-%s" % (stem, tag), bytes([axes - 1]) + data[store_at:])

from fontTools.varLib.builder import buildVarRegionList, buildVarData, buildVarStore  # noqa: E402

store = buildVarStore(buildVarRegionList([{"wght": (0, 1, 1)}, {"wght": (-1, -1, 0)}], ["wght"]),
                      [buildVarData([0, 1], [[70000, -3], [5, -100000], [1, 2]], optimize=False)])
w = OTTableWriter()
store.compile(w, TTFont())
write("itemvariationstore_fuzz", "long-words", b"\x00" + w.getAllData())

# cmap_fuzz/, cff_fuzz/, tables_fuzz/: the sfnt tables of a few of Debian's fonts.
TABLE_FONTS = [
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf",
    "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf",
    "/usr/share/fonts/opentype/urw-base35/StandardSymbolsPS.otf",
]
SELECTORS = {"head": 0, "hhea": 1, "hmtx": 2, "maxp": 3, "OS/2": 4, "post": 5, "loca": 6, "kern": 7, "gasp": 8,
             "meta": 9, "vmtx": 11}
for path in TABLE_FONTS + ["/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"]:
    if not os.path.exists(path):
        continue
    font = TTFont(path, fontNumber=0, lazy=True) if path.endswith(".ttc") else TTFont(path, lazy=True)
    stem = os.path.splitext(os.path.basename(path))[0]
    if "cmap" in font.reader:
        write("cmap_fuzz", stem + ".cmap", b"\x00" + font.reader["cmap"])
    if path.endswith(".ttc"):
        continue
    if "CFF " in font.reader:
        write("cff_fuzz", stem + ".cff", font.reader["CFF "])
    for tag, selector in SELECTORS.items():
        if tag in font.reader and len(font.reader[tag]) < 0x40000:
            parameter = 1 if tag == "loca" and font["head"].indexToLocFormat == 1 else 0x22
            write("tables_fuzz", "%s-%s" % (stem, tag.replace("/", "")), bytes([selector, parameter]) + font.reader[tag])
    write("tables_fuzz", stem + "-offsets", b"\xff\x00" + open(path, "rb").read(12 + 16 * len(font.reader.tables)))

# Small cmap tables of the formats no installed font has, and a CID-keyed CFF subset.
from fontTools.ttLib.tables._c_m_a_p import CmapSubtable

small = TTFont()
small.setGlyphOrder([".notdef"] + ["g%d" % i for i in range(1, 300)])
cmap = newTable("cmap")
cmap.tableVersion = 0
cmap.tables = []
for fmt, pid, eid, mapping in [(0, 1, 0, {c: "g%d" % (c % 200 + 1) for c in range(32, 256)}),
                               (2, 1, 1, {c: "g%d" % (c % 250 + 1) for c in list(range(32, 127)) + list(range(0x8140, 0x8180))}),
                               (13, 3, 10, {c: "g%d" % (c // 0x1000 + 1) for c in range(0, 0x20000, 0x100)})]:
    sub = CmapSubtable.newSubtable(fmt)
    sub.platformID, sub.platEncID, sub.language = pid, eid, 0
    sub.cmap = mapping
    cmap.tables.append(sub)
write("cmap_fuzz", "formats-0-2-13.cmap", b"\x00" + cmap.compile(small))
cjk = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"
if os.path.exists(cjk):
    import io
    from fontTools import subset
    font = TTFont(cjk, fontNumber=0)
    options = subset.Options()
    options.desubroutinize = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(text="\u4e00\u4e8c\u4e09\u6c34\u706b\u3042\u30a2Aa")
    subsetter.subset(font)
    write("cff_fuzz", "NotoSansCJK-subset.cff", font.getTableData("CFF "))

urw = "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"
if os.path.exists(urw):
    from fontTools.fontBuilder import FontBuilder
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    source = TTFont(urw)
    order = source.getGlyphOrder()[:80]
    glyphs = source.getGlyphSet()
    charstrings = {}
    for name in order:
        pen = T2CharStringPen(None, glyphs, CFF2=True)
        glyphs[name].draw(pen)
        charstrings[name] = pen.getCharString()
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(order)
    fb.setupCFF2(charstrings)
    write("cff_fuzz", "NimbusSans-80.cff2", fb.font["CFF2"].compile(fb.font))

# shaping_fuzz/: a selector byte, then (0) a Coverage table or (1) 24 glyph bytes and a context
# subtable (GSUB 5 / GPOS 7, any format) cut from the GSUB and GPOS of Debian's Noto fonts, or (2)
# UTF-16LE text.
from fontTools.ttLib.tables import otTables  # noqa: E402
from fontTools.ttLib.tables.otBase import CountReference  # noqa: E402

SHAPING_FONTS = [
    "/usr/share/fonts/truetype/noto/NotoSans-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansDevanagari-Regular.ttf",
    "/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf",
]
for path in SHAPING_FONTS:
    if not os.path.exists(path):
        continue
    font = TTFont(path)
    stem = os.path.splitext(os.path.basename(path))[0]
    coverages, contexts = [], []
    for tag, context_type in (("GSUB", 5), ("GPOS", 7)):
        if tag not in font:
            continue
        for lookup in font[tag].table.LookupList.Lookup:
            for sub in lookup.SubTable:
                real = getattr(sub, "ExtSubTable", sub)
                cov = getattr(real, "Coverage", None)
                if isinstance(cov, otTables.Coverage) and len(coverages) < 8:
                    coverages.append(cov)
                if getattr(real, "LookupType", lookup.LookupType) == context_type and len(contexts) < 6:
                    contexts.append(real)
    for i, cov in enumerate(coverages):
        write("shaping_fuzz", "%s-coverage-%d" % (stem, i), b"\x00" + compiled(cov, font))
    for i, sub in enumerate(contexts):
        w = OTTableWriter(localState={"LookupType": CountReference({"LookupType": None}, "LookupType")})
        sub.compile(w, font)
        write("shaping_fuzz", "%s-context-%d" % (stem, i), b"\x01" + bytes(range(1, 25)) + w.getAllData())
for i, text in enumerate(["abc \u05d0\u05d1 123", "a/b\\c //x /newline y /?", "/otsettings=liga+normalize x\r\nz",
                          "e\u0301 \u0e01\u0e33 \u0628\u064e\u0650", "\ud800 \udc00 \x01\x1f"]):
    write("shaping_fuzz", "text-%d" % i, b"\x02" + text.encode("utf-16-le", "surrogatepass"))
# The anchor store (3): two classes, then one glyph with a base-side set of three layers.
write("shaping_fuzz", "anchors", b"\x03" + i32(2) + struct.pack(">H", 6) + "top".encode("utf-16-be")
      + struct.pack(">H", 4) + "ab".encode("utf-16-be") + i32(1, 3, 1, 0) + b"\x00" + i32(1, 0, 2)
      + b"\x00" + struct.pack("<ff", 10, 20) + b"\x01" + struct.pack("<ff", 0, 0))
# The anchor exchange streams (4): an option byte (bit 0 one instance, bit 1 masters, bit 2 scale 2),
# then a base-side "top" set and a cursive entry, with a default and a bold layer.


def location(name, weight):
    return utf16le(name) + i32(1) + b"wght" + struct.pack("<d", weight) + b"\x01"


def anchors(*points):
    out = i32(len(points))
    for p in points:
        out += b"\x00" if p is None else b"\x01" + i32(*p)
    return out


exchange = (i32(2) + b"\x00" + utf16le("top") + b"\x00" + i32(2)
            + location("Regular", 400) + anchors((250, 700), None, (400, 720))
            + location("Bold", 900) + anchors((260, 710))
            + b"\x01" + b"\x01" + i32(1) + location("", 400) + anchors((-5, 12)))
instance = i32(2) + b"\x00" + utf16le("top") + b"\x00" + anchors((250, 700), None, (400, 720)) + b"\x01\x01" + anchors((1, 2))
for options in (0, 2, 6):
    write("shaping_fuzz", "exchange-%d" % options, b"\x04" + bytes([options]) + exchange)
    write("shaping_fuzz", "exchange-instance-%d" % options, b"\x04" + bytes([options | 1]) + instance)

# import_fuzz/: whole fonts, kept small by subsetting (every table the subsetter keeps), and a
# two-master variable CFF2 font.
import io  # noqa: E402
import importlib.util  # noqa: E402

from fontTools import subset as ft_subset  # noqa: E402

IMPORT_FONTS = [
    ("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 0),
    ("/usr/share/fonts/truetype/liberation/LiberationSerif-Regular.ttf", 0),
    ("/usr/share/fonts/truetype/noto/NotoSansArabic-Regular.ttf", 0),
    ("/usr/share/fonts/truetype/inter-vf/Inter.var.ttf", 0),
    ("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf", 0),
    ("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc", 0),
    ("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf", 0),
]
for path, face in IMPORT_FONTS:
    if not os.path.exists(path):
        continue
    font = TTFont(path, fontNumber=face)
    options = ft_subset.Options()
    options.drop_tables = []
    options.layout_features = ["*"]
    options.name_IDs = ["*"]
    options.glyph_names = True
    options.notdef_outline = True
    subsetter = ft_subset.Subsetter(options)
    subsetter.populate(text="AVaf\u00e9fi\u05d0\u0628\u0644\u0627\u4e00\u6c34\U0001F600\u263a")
    subsetter.subset(font)
    out = io.BytesIO()
    font.save(out)
    write("import_fuzz", os.path.splitext(os.path.basename(path))[0] + "-subset", out.getvalue())
spec = importlib.util.spec_from_file_location(
    "import_oracle", os.path.join(ROOT, "fontengine", "tests", "fixtures", "import_oracle.py"))
oracle = importlib.util.module_from_spec(spec)
spec.loader.exec_module(oracle)
cff2_path = os.path.join(OUT, "import_fuzz", "cff2-variable.otf")
os.makedirs(os.path.dirname(cff2_path), exist_ok=True)
oracle.build_cff2(cff2_path)
oracle.build_svg(os.path.join(OUT, "import_fuzz", "svg-documents.ttf"))
# The hostile fonts of the importer's tests (fontengine/tests/fixtures/hostile: glyph entries
# claiming 32,767 contours, cmaps with flipped bits, 8,000 empty GSUB features, a fuzzer's CFF
# font): whole in import_fuzz (their even lengths import them editable, as the attack found them
# slow, a mutation of the length reaches the read-only import); the first glyph entries of the
# glyf ones in glyf_fuzz, the cmap tables of the cmap ones in cmap_fuzz (without and with a glyph
# limit), and any CFF table in cff_fuzz.
HOSTILE = sorted(glob.glob(os.path.join(ROOT, "fontengine", "tests", "fixtures", "hostile", "*")))
for path in HOSTILE:
    stem = os.path.basename(path)
    data = open(path, "rb").read()
    write("import_fuzz", "hostile-" + stem, data)
    font = TTFont(path, lazy=True)
    if "cmap" in stem:
        write("cmap_fuzz", "hostile-%s.cmap" % stem, b"\x00" + font.reader["cmap"])
        write("cmap_fuzz", "hostile-%s-limit.cmap" % stem, b"\x1b" + font.reader["cmap"])
    if "CFF " in font.reader:
        write("cff_fuzz", "hostile-%s.cff" % stem, font.reader["CFF "])
    if stem.startswith("glyf"):
        glyf, loca = font.reader["glyf"], font.reader["loca"]
        long_loca = struct.unpack(">h", font.reader["head"][50:52])[0] == 1
        width = 4 if long_loca else 2
        starts = [struct.unpack(">I" if long_loca else ">H", loca[k:k + width])[0] * (1 if long_loca else 2)
                  for k in range(0, min(len(loca), 41 * width), width)]
        write("glyf_fuzz", "hostile-" + stem, glyf_entries([glyf[a:b] for a, b in zip(starts, starts[1:])]))
# lookups_fuzz/: a selector byte (bit 0 GPOS, bit 1 read again as the other table), 24 glyph
# bytes, then the GSUB or GPOS table of every installed Noto, DejaVu, Liberation and URW font (up
# to 16 KiB each, so that a short run gets past the seeds).
LOOKUP_FONTS = sorted(glob.glob("/usr/share/fonts/truetype/noto/*.ttf") + glob.glob("/usr/share/fonts/truetype/dejavu/*.ttf")
                      + glob.glob("/usr/share/fonts/truetype/liberation*/*.ttf") + glob.glob("/usr/share/fonts/opentype/urw-base35/*.otf"))
for path in LOOKUP_FONTS:
    try:
        font = TTFont(path, lazy=True)
    except Exception:
        continue
    stem = os.path.splitext(os.path.basename(path))[0]
    for selector, tag in ((0, "GSUB"), (1, "GPOS")):
        if tag not in font.reader:
            continue
        data = font.reader[tag]
        if len(data) <= 16 * 1024:
            write("lookups_fuzz", "%s-%s" % (stem, tag), bytes([selector]) + bytes(range(1, 25)) + data)

# Variable inputs (bit 3): GDEF's item variation store, then GPOS, of Inter and of the two-master
# fixture of the value-layer tests.
fixture = importlib.util.spec_from_file_location(
    "gposvar_fixture", os.path.join(ROOT, "fontengine", "tests", "fixtures", "gposvar_fixture.py"))
gposvar = importlib.util.module_from_spec(fixture)
fixture.loader.exec_module(gposvar)
gposvar_path = os.path.join(OUT, "gposvar.ttf")
gposvar.build(gposvar_path)
for path in [gposvar_path] + sorted(glob.glob("/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf")):
    font = TTFont(path, lazy=True)
    gdef = font.reader["GDEF"]
    store_at = struct.unpack(">I", gdef[14:18])[0]
    store = gdef[store_at:] if store_at else b""
    gpos = font.reader["GPOS"]
    if len(store) < 65536 and len(gpos) <= 64 * 1024:
        write("lookups_fuzz", "%s-GPOS-variable" % os.path.splitext(os.path.basename(path))[0],
              bytes([9]) + bytes(range(1, 25)) + struct.pack(">H", len(store)) + store + gpos)
os.remove(gposvar_path)

# ---- outlinestream_fuzz: the reader byte of outlinestream_fuzz.cpp, then the stream ----
def project_contour(points, closed=True):
    out = struct.pack(">HBi", 0, 1 if closed else 0, len(points))
    for x, y, on in points:
        out += struct.pack(">H", 1 if on else 0) + struct.pack("<dd", x, y)
    return out


def member_matrix(xx, yx, dx, xy, yy, dy):
    return struct.pack("<9d", xx, yx, dx, xy, yy, dy, 0, 0, 1)


def memory_block(data):
    return struct.pack(">I", len(data)) + data


def glyph_streams(font, name):
    """The project (reader 0) and font-independent (reader 1) forms of one glyph's outline; members
    name glyphs 0..2 of the fuzz target's font and its glyph names."""
    glyph = font["glyf"][name]
    project, universal = [], []
    if glyph.isComposite():
        for i, c in enumerate(glyph.components):
            xx, xy, yx, yy = 1.0, 0.0, 0.0, 1.0
            if hasattr(c, "transform"):
                (xx, xy), (yx, yy) = c.transform
            m = member_matrix(xx, yx, float(c.x), xy, yy, float(c.y))
            project.append(b"\x01" + i32(i % 3) + m + b"\x00")
            universal.append(b"\x01" + utf16le(["square", "target", "pair"][i % 3]) + m + b"\x01")
    elif glyph.numberOfContours > 0:
        coords, ends, flags = glyph.getCoordinates(font["glyf"])
        start = 0
        for end in ends:
            pts = [(float(coords[k][0]), float(coords[k][1]), flags[k] & 1) for k in range(start, end + 1)]
            project.append(b"\x00" + project_contour(pts))
            universal.append(b"\x00" + project_contour(pts))
            start = end + 1
    program = glyph.program.getBytecode() if hasattr(glyph, "program") and glyph.program else b""
    return (i32(len(project)) + b"".join(project) + memory_block(program),
            i32(len(universal)) + b"".join(universal) + memory_block(program))


dejavu = TTFont("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
for name in ["A", "o", "percent", "Aacute", "Ccedilla", "uni01C4", "space"]:
    if name in dejavu["glyf"].keys():
        project, universal = glyph_streams(dejavu, name)
        write("outlinestream_fuzz", "project-" + name, b"\x00" + project)
        write("outlinestream_fuzz", "universal-" + name, b"\x01" + universal)
# A member placing the outline itself (glyph 1), and a pair placing each other through glyph 2.
square = project_contour([(0, 0, 1), (0, 10, 1), (10, 10, 1), (10, 0, 1)])
write("outlinestream_fuzz", "project-self", b"\x00" + i32(2) + b"\x00" + square + b"\x01" + i32(1)
      + member_matrix(1, 0, 5, 0, 1, 5) + b"\x00" + memory_block(b""))
# The older records: version 6 simple (reader 2), version 8 composite (reader 3), the oldest
# project record (reader 4), and index records (reader 5).
internal = struct.pack(">HBH", 0, 1, 4) + b"".join(struct.pack("<dd", x, y) + b"\x01"
                                                   for x, y in [(0, 0), (0, 10), (10, 10), (10, 0)])
write("outlinestream_fuzz", "legacy-simple", b"\x02" + b"\x01" + struct.pack(">h", 1) + struct.pack("<4d", 0, 0, 10, 10)
      + internal + struct.pack(">H", 2) + b"\xb0\x01")
legacy_member = struct.pack(">H", 0) + b"\x01\x00\x00\x00\x01" + struct.pack("<6d", 1, 1, 0, 0, 30, -20) \
    + struct.pack(">hh", 0, 0) + b"\x00\x00\x00"
write("outlinestream_fuzz", "legacy-composite", b"\x03" + b"\x02" + struct.pack(">h", -1) + struct.pack("<4d", 0, 0, 0, 0)
      + struct.pack(">H", 2) + legacy_member * 2 + struct.pack(">H", 0))
write("outlinestream_fuzz", "oldest-simple", b"\x04" + struct.pack(">H", 1) + struct.pack("<4d", 0, 0, 10, 10)
      + struct.pack(">I", 1) + square + memory_block(b"\xb0\x00") + b"\x00")
write("outlinestream_fuzz", "indexes", b"\x05" + i32(2, 0, 1))
# A glyph's layers (readers 6 and 7: versions 14 and 9) and the undo record of masters (reader 8):
# per layer the master index, the tag object, the outline, the mask (version 14), the metrics.
def layer_record(outline, mask=True, expressions=True):
    metrics = struct.pack("<4f", 0, 600, 0, 0)
    if expressions:
        metrics += b"".join(utf16le(e) for e in ["lsb(\"square\")", "", "", "", "", ""]) + bytes([1, 2, 2, 2, 2, 2])
    return struct.pack("<HI", 2, 1) + outline + (i32(0) + memory_block(b"") if mask else b"") + metrics


a_project, _ = glyph_streams(dejavu, "A")
ccedilla_project, _ = glyph_streams(dejavu, "Ccedilla")
write("outlinestream_fuzz", "layers-two-masters", b"\x06" + i32(2) + i32(0) + layer_record(a_project)
      + i32(1) + layer_record(ccedilla_project))
write("outlinestream_fuzz", "layers-version-9", b"\x07" + i32(1) + i32(0) + layer_record(a_project, mask=False))
write("outlinestream_fuzz", "undo-masters", b"\x08" + i32(1) + i32(0) + i32(1) + layer_record(a_project))

# The container's blocks (reader 9): a glyph block of glyph records, then the character and
# variation-sequence blocks.
def be_string(text):
    data = text.encode("utf-16-be")
    return struct.pack(">H", len(data)) + data


def glyph_record(name, layers, colours=b"", svg=b""):
    head = struct.pack("<q", 3900000000) + be_string(name) + be_string("") + struct.pack("<HI", 0, 0) \
        + struct.pack("<HHH", 5, 0, 0) + b"\x00" + b"".join(utf16le(e) for e in ["", "", "aw(\"A\")", "", "", ""])
    layer_data = i32(len(layers)) + b"".join(i32(master) + record for master, record in layers)
    colour_data = i32(len(colours) // 8) + colours + struct.pack(">I", len(svg)) + svg
    layers_at = 12 + len(head)
    colours_at = layers_at + len(layer_data)
    size = colours_at + len(colour_data)
    return i32(size, layers_at, colours_at) + head + layer_data + colour_data


def glyph_block(records):
    out = i32(10, len(records), len(records))
    body, ends = b"", []
    start = 12 + 4 * len(records)
    for record in records:
        body += record
        while (start + len(body)) % 4:
            body += b"\x00"
        ends.append(start + len(body))
    return out + i32(*ends) + body


blocks = glyph_block([
    glyph_record("A", [(0, layer_record(a_project)), (1, layer_record(a_project))]),
    glyph_record("Ccedilla", [(0, layer_record(ccedilla_project))], colours=i32(0, 1, 1, 0xFFFF), svg=b"<svg/>"),
    glyph_record("space", [(0, layer_record(i32(0) + memory_block(b"")))]),
])
characters = struct.pack(">I", 3) + struct.pack(">II", 0x20, 2) + struct.pack(">II", 0x41, 0) + struct.pack(">II", 0x41, 1)
sequences = struct.pack(">I", 1) + struct.pack(">III", 0x41, 0xFE00, 1)
write("outlinestream_fuzz", "project-blocks", b"\x09" + blocks + characters + sequences)

with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "project-small.bin"), "rb") as f:
    project = f.read()
write("outlinestream_fuzz", "project-stream", b"\x0a" + project)
write("outlinestream_fuzz", "project-stream-truncated", b"\x0a" + project[:len(project) * 2 // 3])
flipped = bytearray(project)
for i in range(90, len(flipped), 97):
    flipped[i] ^= 1 << (i % 8)
write("outlinestream_fuzz", "project-stream-flipped", b"\x0a" + bytes(flipped))


# ---- editorstream_fuzz: reader byte, glyph id (little-endian uint16), then the stream ----
def internal_contour(pts):
    """TContour.SaveToStream: kind and count big-endian, points as two little-endian doubles and
    the on-curve byte."""
    return struct.pack(">HBH", 0, 1, len(pts)) + b"".join(struct.pack("<ddB", x, y, on) for x, y, on in pts)


def glyph_contours(font, name):
    glyph = font["glyf"][name]
    if glyph.numberOfContours <= 0:
        return []
    coords, ends, flags = glyph.getCoordinates(font["glyf"])
    out, start = [], 0
    for end in ends:
        out.append([(float(coords[k][0]), float(coords[k][1]), flags[k] & 1) for k in range(start, end + 1)])
        start = end + 1
    return out


order = dejavu.getGlyphOrder()
for name in ["A", "o", "percent", "B", "Aacute", "eight"]:
    if name not in order:
        continue
    head = struct.pack("<H", order.index(name))
    contours = glyph_contours(dejavu, name)
    elements = len(contours) if contours else len(dejavu["glyf"][name].components)
    if contours:
        # Moving point 1 of the first contour: its place before the move.
        x, y, on = contours[0][1]
        move = i32(1) + i32(0, 1) + struct.pack("<ddB", x, y, on)
        write("editorstream_fuzz", "move-" + name, b"\x00" + head + move)
        write("editorstream_fuzz", "move-truncated-" + name, b"\x00" + head + move[:-5])
        # Deleting point 0 of the first contour: the contour before the deletion, the rest untouched.
        deletion = i32(elements) + b"\x01" + internal_contour(contours[0]) + b"\x00" * (elements - 1)
        write("editorstream_fuzz", "delete-some-" + name, b"\x01" + head + deletion)
        flipped = bytearray(deletion)
        for i in range(7, len(flipped), 29):
            flipped[i] ^= 1 << (i % 8)
        write("editorstream_fuzz", "delete-flipped-" + name, b"\x01" + head + bytes(flipped))
        # Deleting the whole last contour, as read back against the glyph without it.
        whole = i32(elements + 1) + b"\x00" * elements + b"\x02" + internal_contour(contours[-1])
        write("editorstream_fuzz", "delete-all-" + name, b"\x01" + head + whole)
        # Selections: every point of the first contour, and its first and last points.
        points = [(0, k) for k in range(len(contours[0]))]
        write("editorstream_fuzz", "points-all-" + name, b"\x02" + head + b"\x00" + i32(len(points)) +
              b"".join(i32(e, k) for e, k in points))
        write("editorstream_fuzz", "points-move-" + name, b"\x08" + head + b"\x00" + i32(2) +
              i32(0, 0) + i32(0, len(contours[0]) - 1))
    write("editorstream_fuzz", "contours-" + name, b"\x03" + head + b"\x01" + i32(elements, *range(elements)))
    write("editorstream_fuzz", "elements-" + name, b"\x04" + head + i32(elements, *range(elements)))
write("editorstream_fuzz", "anchors", b"\x05\x00\x00" + i32(2) + i32(3) + b"\x01" + i32(0) + i32(1) + b"\x00" + i32(2))
# featureset_fuzz/: one context subtable's record (selector bit 2) of versions 7, 8 and 12 over the
# filled set: two rules with classes 0 and 1 (and class 0 itself, -1) calling lookup 0.
def context_record(version):
    rule = i32(1, 1) + i32(2, 0, -1) + i32(0) + i32(1, 0, 1)
    out = utf16le("sub") + i32(0) + (b"\x00\x00" if version >= 10 else b"")
    if version >= 8:
        out += i32(2) + utf16le("one") + i32(0) + rule + utf16le("two") + i32(0) + rule + i32(0) + i32(1, 1) + i32(0)
    else:
        out += rule
    return out


for version in (7, 8, 12):
    write("featureset_fuzz", "context-record-%d" % version, b"\x04" + bytes([version]) + context_record(version))

# featureset_fuzz/: every stream as it is, over an empty set and over one that holds a lookup,
# cut at a third and at two thirds, and with a bit flipped every 89 bytes.
for path in sorted(glob.glob(os.path.join(os.path.dirname(os.path.abspath(__file__)), "seeds", "featureset-*.bin"))):
    with open(path, "rb") as f:
        stream = f.read()
    stem = os.path.splitext(os.path.basename(path))[0]
    if stem.startswith("featureset-undo-"):
        # An undo stream after its project stream (selector bit 1): whole, cut, flipped in the undo part.
        length = struct.unpack("<i", stream[:4])[0]
        write("featureset_fuzz", stem, b"\x02" + stream)
        write("featureset_fuzz", stem + "-cut", b"\x02" + stream[:4 + length + (len(stream) - 4 - length) // 2])
        flipped = bytearray(stream)
        for i in range(4 + length + 5, len(flipped), 37):
            flipped[i] ^= 1 << (i % 8)
        write("featureset_fuzz", stem + "-flipped", b"\x02" + bytes(flipped))
        continue
    write("featureset_fuzz", stem, b"\x00" + stream)
    write("featureset_fuzz", stem + "-over-a-lookup", b"\x01" + stream)
    write("featureset_fuzz", stem + "-third", b"\x01" + stream[:len(stream) // 3])
    write("featureset_fuzz", stem + "-two-thirds", b"\x00" + stream[:len(stream) * 2 // 3])
    flipped = bytearray(stream)
    for i in range(7, len(flipped), 89):
        flipped[i] ^= 1 << (i % 8)
    write("featureset_fuzz", stem + "-flipped", b"\x01" + bytes(flipped))
    if stem == "featureset-varvalues-Inter.var":
        # The first value with two or more layers (count, default master 0, value, a second master):
        # its count past the bytes left, and its second master past the fuzz font's six.
        at = next(i for i in range(8, len(stream) - 32)
                  if 2 <= struct.unpack_from("<i", stream, i)[0] <= 6 and struct.unpack_from("<i", stream, i + 4)[0] == 0
                  and 1 <= struct.unpack_from("<i", stream, i + 16)[0] <= 5)
        huge = bytearray(stream)
        struct.pack_into("<i", huge, at, 0x10000000)
        write("featureset_fuzz", stem + "-layer-count", b"\x00" + bytes(huge))
        absent = bytearray(stream)
        struct.pack_into("<i", absent, at + 16, 6)
        write("featureset_fuzz", stem + "-layer-master", b"\x00" + bytes(absent))

# kerningclasses_fuzz/: a strict byte, then a class file in each encoding.
CLASSES = ("# left and right classes\n\nO;l;O, Q, C, G;\nH;R;$0048,$004E;anything\nround;l;@O,@H;\n"
           "\"q;uoted\";r;\"A\" B,,C,$ZZ,$FFFFFFFF;\nshort;l;A,B\n\u00d5;L;\u00d5,O;\n")
for strict in (0, 1):
    write("kerningclasses_fuzz", "utf8-%d" % strict, bytes([strict]) + CLASSES.encode("utf-8"))
    write("kerningclasses_fuzz", "utf8-bom-%d" % strict, bytes([strict]) + b"\xef\xbb\xbf" + CLASSES.encode("utf-8"))
    write("kerningclasses_fuzz", "utf16le-%d" % strict, bytes([strict]) + b"\xff\xfe" + CLASSES.encode("utf-16-le"))
    write("kerningclasses_fuzz", "utf16be-%d" % strict, bytes([strict]) + b"\xfe\xff" + CLASSES.encode("utf-16-be"))
    write("kerningclasses_fuzz", "cp1252-%d" % strict, bytes([strict]) + CLASSES.encode("cp1252"))
# The older naming block (reader 11; versions 1, 4 and 7 with custom records) and a project stream
# that carries one and the default master's note (the header's offsets at 32 and 72).
def naming_block(version, custom=()):
    out = i32(version)
    if version > 2:
        out += i32(len(custom)) + b"".join(i32(lang) for lang, _, _ in custom)
        out += b"".join(i32(nid) for _, nid, _ in custom) + b"".join(utf16le(t) for _, _, t in custom)
    if version > 3:
        out += b"\x00"
    texts = 25 if version > 6 else 22 if version > 1 else 3 if version > 0 else 0
    return out + b"".join(utf16le("Name %d" % i) for i in range(texts))
custom = [(1033, 1, "Family"), (1031, 1, "Familie"), (1033, 15, "ignored"), (1033, 10, "<Family> Italic")]
for version in (1, 4, 7):
    write("outlinestream_fuzz", "naming-v%d" % version, b"\x0b" + naming_block(version, custom))
older = bytearray(project)
names_at = len(older)
older += naming_block(7, custom)
note_at = len(older)
older += utf16le("a note")
older[32:36] = struct.pack("<i", names_at)
older[72:76] = struct.pack("<i", note_at)
write("outlinestream_fuzz", "project-stream-older-names", b"\x0a" + bytes(older))
write("outlinestream_fuzz", "project-stream-older-names-truncated", b"\x0a" + bytes(older[:-7]))
# A glyph transfer record (reader 12): size and eight offsets, name, note, tag, export options,
# class and ligature count, auto attach, six expressions, code points, colour layers by name, SVG.
def utf16be_len(text):
    data = text.encode("utf-16-be")
    return struct.pack(">H", len(data)) + data
sections = [utf16le("a.alt"), utf16le("note") + struct.pack("<HI", 2, 1) + struct.pack("<H", 3),
            b"\x02" + struct.pack("<H", 2), b"\x01", b"".join(utf16le(e) for e in ("", "a", "b", "", "", "")),
            i32(2, 0x61, 0xE9), struct.pack(">H", 2) + utf16be_len("a") + struct.pack(">I", 1)
            + utf16be_len("zz") + struct.pack(">I", 7), struct.pack(">I", 5) + b"<svg>"]
offsets, at = [], 36
for part in sections:
    offsets.append(at)
    at += len(part)
transfer = i32(at, *offsets) + b"".join(sections)
write("outlinestream_fuzz", "transfer-record", b"\x0c" + transfer)
write("outlinestream_fuzz", "transfer-record-truncated", b"\x0c" + transfer[:len(transfer) - 9])
# The older blocks (reader 13) over three glyphs: names, colour layers by index, SVG blocks, a
# palette list (format 20: the selector's size picks it), then empty undo records.
older_blocks = b"".join(utf16be_len(n) for n in ("a", "b", "c"))
older_blocks += i32(1, 1, 0) + i32(0) + i32(2, 2, 0xFFFF, 0, 1)
older_blocks += struct.pack(">I", 3) + b"svg" + struct.pack(">I", 0) * 2
older_blocks += struct.pack(">H", 1) + i32(2) + struct.pack("<II", 0xFF000000, 0xFFFFFFFF) + struct.pack("<II", 0xFFFF0000, 0xFF0000FF)
older_blocks += i32(0) * 8
# The older generation: glyph properties of version 6 for three glyphs, then an outline block of
# version 1 (records of the oldest outline form, each with Int32BE LSB and AW).
def properties_qs13(name):
    return (utf16be_len(name) + i32(1, 1, 0) + struct.pack(">4i", 10, 600, 0, 1000) + struct.pack(">H", 3)
            + b"\x01" + utf16be_len("") + utf16be_len("a") + utf16be_len(""))
older_blocks += i32(6, 0) + properties_qs13("p") + properties_qs13("q") + properties_qs13("r")
oldest = struct.pack(">H", 1) + struct.pack("<4d", 0, 0, 10, 10) + struct.pack(">I", 1) \
    + struct.pack(">Hi", 0, 4) + b"".join(struct.pack(">H", 1) + struct.pack("<dd", x, y)
                                           for x, y in ((0, 0), (0, 10), (10, 10), (10, 0))) \
    + memory_block(b"") + struct.pack(">ii", 30, 500)
records = struct.pack(">II", 1, 3) + b"\x00" * 12
ends = [len(records) + len(oldest) * (k + 1) for k in range(3)]
records = struct.pack(">II", 1, 3) + struct.pack(">3I", *ends) + oldest * 3
older_blocks += records
write("outlinestream_fuzz", "older-blocks", b"\x0d" + older_blocks)
# A glyph's layers in the exchange stream (reader 14): count and offsets, then per layer its
# location (name, count, tag, Double, unit byte) and its layer block (five offsets, tag object,
# outline, decomposed outline, mask, metrics of six Doubles, six expressions, six targets).
def layer_block(outline, decomposed=None):
    parts = [struct.pack("<HI", 0, 0), outline] + ([decomposed] if decomposed else []) + [i32(0) + memory_block(b"")]
    parts.append(struct.pack("<6d", 10, 20, 600, 0, 0, 1000) + b"".join(utf16le(e) for e in ("", "", "", "", "", "")) + b"\x02" * 6)
    at, offs = 20, []
    for part in parts:
        offs.append(at)
        at += len(part)
    if not decomposed:
        offs.insert(2, offs[1])
    return i32(*offs) + b"".join(parts)
def location(value):
    return utf16le("") + i32(1) + b"wght" + struct.pack("<d", value) + b"\x00"
_, a_universal = glyph_streams(dejavu, "A")
_, aacute_universal = glyph_streams(dejavu, "Aacute")
entries = [location(400) + layer_block(a_universal), location(900) + layer_block(aacute_universal, a_universal)]
offs, at = [], 4 + 4 * len(entries)
for e in entries:
    offs.append(at)
    at += len(e)
write("outlinestream_fuzz", "exchange-layers", b"\x0e\x00" + i32(len(entries), *offs) + b"".join(entries))
write("outlinestream_fuzz", "exchange-instance", b"\x0e" + b"\x01" + i32(8, 8 + len(layer_block(a_universal))) + layer_block(a_universal))


# ---- contour_fuzz: a mode byte (0: the contour's own stream), the contour of a DejaVuSans glyph,
# then the raw curves' coordinates; combine_fuzz: curve kind, operation and scale bytes, then per
# point a flag byte (0xFF starts the next contour) and two coordinate bytes. ----
for name in ["o", "percent", "eight", "B"]:
    if name not in order:
        continue
    for k, contour in enumerate(glyph_contours(dejavu, name)[:2]):
        raw = struct.pack("<16d", *[v for x, y, _ in contour[:8] for v in (x, y)] + [0.0] * max(0, 16 - 2 * len(contour[:8])))
        write("contour_fuzz", "glyph-%s-%d" % (name, k), b"\x00" + internal_contour(contour) + raw)
    points = b""
    for contour in glyph_contours(dejavu, name)[:4]:
        points += b"\xff\x00\x00"
        for x, y, on in contour[:40]:
            points += bytes([0 if on else 0x40, (int(x) // 16) & 0xFF, (int(y) // 16) & 0xFF])
    for kind in (0, 1):
        for op in range(3):
            write("combine_fuzz", "glyph-%s-%d-%d" % (name, kind, op), bytes([kind, op, 1]) + points)
