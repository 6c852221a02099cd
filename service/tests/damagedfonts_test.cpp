// Damaged font structures and the finding each gives: Debian's fonts rebuilt with one structure
// broken (glyph locations and outlines, composite glyphs, metrics, kerning pairs, glyph names, the
// table directory, the CFF table's INDEXes, DICTs and charstrings, glyph variations), each read
// through the reader of the format its content names; and every installed font still reads
// without a finding of the kind.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "common/streams/pointerstream.h"
#include "service/fontformats/fontformats.h"
#include "service/sfntfont/tables/cff/charstrings.h"
#include "service/sfntfont/tables/glyf.h"
#include "service/tests/fixtures/sfnt_fixture.h"

namespace vm {
namespace {

using namespace vm::testfixture;
namespace fs = std::filesystem;

// Takes installed fonts apart into tables, breaks one structure, rebuilds the file and compares
// the finding's text with the one expected. TrueTypeGlyphs, CFFParts and Variable each hold an
// editable form of one kind of font and give back file bytes, so that a case is a small change and
// a text. ReadFont then picks the reader from the bytes and collects the error and the warnings.
// Further tests cover fonts of many glyphs, the charstring checker by itself and the installed
// fonts unchanged. Expected figures such as 6253 glyphs belong to the installed font files and
// change with them.
const char* const kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kC059 = "/usr/share/fonts/opentype/urw-base35/C059-Roman.otf";
const char* const kInter = "/usr/share/fonts/truetype/inter-vf/Inter-roman.var.ttf";

// The format the content names, the error finding that ended the reading ("" when none) and the
// warnings.
struct ReadResult {
  std::string format, error;
  std::vector<std::string> warnings;
};
// The stream serves only to choose the format class; the font itself is loaded from the same bytes
// in memory, which the caller keeps alive for the whole call.
ReadResult ReadFont(const std::string& aFile) {
  ReadResult r;
  TPointerStream stream(aFile.data(), static_cast<int64_t>(aFile.size()));
  const TFontFormatClass cls = TFontFormats::FindSuitableFormat(stream);
  // A format of "none" is what the case loop checks for, so bytes that no reader accepts cannot
  // pass as a font without findings.
  if (!cls) return {"none", "", {}};
  r.format = std::string(cls->ClassName);
  auto font = cls->Create();
  try {
    font->LoadFromMemory(aFile.data(), static_cast<uint32_t>(aFile.size()), 0, {TFontFormatLoadFlag::lfCharacterCount});
  } catch (const EFontIntegrityException& e) {
    r.error = e.what();
  }
  // Warnings are gathered after the catch, so those raised before an error are kept. The case with
  // numberOfHMetrics 65535 expects both.
  for (const auto& o : font->Integrity().IntegrityObjects())
    if (o->IssueType() == TIssueType::itWarning) r.warnings.push_back(o->Issue());
  return r;
}

// Gives a copy, and an empty string for an absent table; TableRef is the one to use for changes.
std::string Table(const TableSet& aTables, const std::string& aTag) {
  for (const auto& [tag, bytes] : aTables)
    if (tag == aTag) return bytes;
  return {};
}
// The reference points into aTables, so use it before tables are added or removed.
std::string& TableRef(TableSet& aTables, const std::string& aTag) {
  for (auto& [tag, bytes] : aTables)
    if (tag == aTag) return bytes;
  ADD_FAILURE() << "no " << aTag;
  // A missing table fails the test, but the caller still needs a string to write to.
  static std::string none;
  return none;
}

// ---- TrueType outlines ----

// A font with TrueType outlines as its tables and its glyphs, rebuilt with long glyph offsets;
// glyphs appended at the end are counted by maxp and given a side bearing in hmtx.
struct TrueTypeGlyphs {
  TableSet tables;
  std::vector<std::string> glyphs;
  // The number of glyphs in the file; Tables() takes the difference from the present number to see
  // how many were appended.
  size_t original = 0;

  explicit TrueTypeGlyphs(const std::string& aFile) : tables(TablesOf(aFile)) {
    const std::string loca = Table(tables, "loca"), glyf = Table(tables, "glyf");
    const bool longOffsets = BE16(Table(tables, "head"), 50) == 1;
    const uint32_t count = BE16(Table(tables, "maxp"), 4);
    // The short form of loca stores half the offset: a stored 50 means byte 100.
    auto at = [&](uint32_t i) { return longOffsets ? BE32(loca, 4 * i) : 2 * BE16(loca, 2 * i); };
    // loca holds one entry more than there are glyphs, so at(g + 1) exists for the last one too.
    // Equal neighbours give an empty glyph.
    for (uint32_t g = 0; g < count; ++g) glyphs.push_back(glyf.substr(at(g), at(g + 1) - at(g)));
    original = glyphs.size();
  }
  // Returns the number the new glyph gets: with 6253 glyphs present, the first one appended is
  // 6253.
  uint16_t Append(std::string aGlyph) {
    glyphs.push_back(std::move(aGlyph));
    return static_cast<uint16_t>(glyphs.size() - 1);
  }
  // The glyph tables rebuilt into a copy of the tables.
  TableSet Tables() const {
    // Working on a copy leaves the object as it was, so one TrueTypeGlyphs can serve many cases.
    TableSet t = tables;
    Bytes loca;
    std::string glyf;
    for (const std::string& g : glyphs) {
      loca.u32(static_cast<uint32_t>(glyf.size()));
      glyf += g;
      // Rounds up to a multiple of four: 13 bytes become 16, and 16 stay 16. The next glyph thus
      // starts aligned.
      glyf.resize((glyf.size() + 3) & ~size_t{3}, '\0');
    }
    // The closing entry, which tells where the last glyph ends.
    loca.u32(static_cast<uint32_t>(glyf.size()));
    PutTable(t, "glyf", glyf);
    PutTable(t, "loca", loca);
    // The offsets were written as 32-bit values, so head must announce the long form whatever the
    // file used.
    PutBE16(TableRef(t, "head"), 50, 1);
    PutBE16(TableRef(t, "maxp"), 4, static_cast<uint32_t>(glyphs.size()));
    // hhea keeps its count of full metrics, so each appended glyph needs only a side bearing of
    // two bytes; it shares the last advance width.
    TableRef(t, "hmtx").append(2 * (glyphs.size() - original), '\0');
    return t;
  }
  std::string Font() const { return BuildFont(Tables()); }
};

// A composite glyph of aComponents, each placed by byte offsets of 0.
std::string Composite(const std::vector<uint16_t>& aComponents) {
  Bytes b;
  // A contour count of -1 marks a composite glyph; the bounding box from 0,0 to 100,100 completes
  // the 10-byte header.
  b.u16(0xFFFF).u16(0).u16(0).u16(100).u16(100);
  // Flag 0x0002 says that the arguments are offsets, and 0x0020 that another component follows.
  // For {4, 5} the flags are 0x0022 and then 0x0002, and the glyph takes 10 + 2 * 6 = 22 bytes.
  for (size_t i = 0; i < aComponents.size(); ++i)
    b.u16(0x0002 | (i + 1 < aComponents.size() ? 0x0020 : 0)).u16(aComponents[i]).u8(0).u8(0);
  return b;
}

// ---- CFF outlines ----

// An INDEX of aObjects with 4-byte offsets.
std::string Index(const std::vector<std::string>& aObjects) {
  Bytes b;
  b.u16(static_cast<uint32_t>(aObjects.size()));
  // An empty INDEX is the two-byte count alone, with neither offset size nor offsets.
  if (aObjects.empty()) return b;
  b.u8(4);
  // Offsets count from the byte before the object data, so the first is 1. Objects of 3 and 5
  // bytes give 1, 4 and 9, the last one marking the end.
  uint32_t offset = 1;
  b.u32(offset);
  for (const std::string& o : aObjects) b.u32(offset += static_cast<uint32_t>(o.size()));
  for (const std::string& o : aObjects) b.raw(o);
  return b;
}
// A DICT operand of fixed width (29 and four bytes), so that offsets can be filled in later.
std::string Int(int32_t aValue) { return Bytes().u8(29).u32(static_cast<uint32_t>(aValue)).str(); }

// A charstring program: numbers and operator names.
std::string CS(const std::vector<std::variant<int, const char*>>& aProgram) {
  Bytes b;
  for (const auto& item : aProgram) {
    if (const int* n = std::get_if<int>(&item)) {
      // Small numbers take one byte, value + 139: -107 becomes 32 and 107 becomes 246. Others take
      // the byte 28 and 16 bits, so a program can hold numbers from -32768 to 32767.
      if (*n >= -107 && *n <= 107) b.u8(static_cast<uint32_t>(*n + 139));
      else b.u8(28).u16(static_cast<uint32_t>(*n) & 0xFFFF);
      continue;
    }
    const std::string op = std::get<const char*>(item);
    // An operator without an encoding here fails the test, so a misspelt name does not silently
    // yield a different program.
    if (op == "hstem") b.u8(1);
    else if (op == "vstem") b.u8(3);
    else if (op == "rlineto") b.u8(5);
    else if (op == "callsubr") b.u8(10);
    else if (op == "return") b.u8(11);
    else if (op == "endchar") b.u8(14);
    else if (op == "hstemhm") b.u8(18);
    else if (op == "hintmask") b.u8(19);
    else if (op == "rmoveto") b.u8(21);
    else if (op == "callgsubr") b.u8(29);
    else if (op == "add") b.u8(12).u8(10);
    else ADD_FAILURE() << op;
  }
  return b;
}

// A CFF table of one font named "Test" with these charstrings and subroutines (bias 107 below
// 1,240 subroutines), CID-keyed with one Font DICT when asked.
struct CFFParts {
  std::vector<std::string> charStrings, localSubrs, globalSubrs;
  // Written to the header as they stand, so that a case can give values the reader must refuse.
  uint8_t major = 1, hdrSize = 4, offSize = 4;
  bool cid = false;
  uint8_t fdOfGlyphs = 0;  // the Font DICT FDSelect names for every glyph
  bool withCharStrings = true;

  // Lays out header, Name, Top DICT, String and Global Subr INDEXes, then CharStrings, then
  // FDArray and FDSelect for a CID font, and last the Private DICT with its local subroutines. The
  // Top DICT comes early but holds offsets to what follows it, so all sizes are worked out before
  // anything is joined.
  std::string Build() const {
    // At least four bytes are written: with hdrSize 3 only the stated size is wrong, not the
    // layout.
    const std::string header = Bytes().u8(major).u8(0).u8(hdrSize).u8(offSize).zeros(hdrSize > 4 ? hdrSize - 4 : 0);
    const std::string names = Index({"Test"});
    // The Subrs offset counts from the start of the Private DICT, whose length is 6: five bytes
    // for the number and one for the operator. Without local subroutines the DICT is empty.
    const std::string privateDict = localSubrs.empty() ? "" : Int(6) + "\x13";  // Subrs right after it
    const std::string global = Index(globalSubrs), strings = Index({}), charStringIndex = Index(charStrings);
    // Format 3 with a single range: it starts at glyph 0, names one Font DICT and is closed by the
    // number of glyphs.
    const std::string fdSelect = Bytes().u8(3).u16(1).u16(0).u8(fdOfGlyphs).u16(static_cast<uint32_t>(charStrings.size()));
    auto top = [&](int32_t aCharStrings, int32_t aFDArray, int32_t aFDSelect, int32_t aPrivate) {
      std::string d;
      // The operator that makes the font CID-keyed has to come first in the Top DICT.
      if (cid) d += Int(1) + Int(2) + Int(0) + "\x0c\x1e";
      if (withCharStrings) d += Int(aCharStrings) + "\x11";
      // A CID font reaches its Private DICT through the Font DICT, any other one directly from the
      // Top DICT, as a size followed by an offset.
      if (cid) d += Int(aFDArray) + "\x0c\x24" + Int(aFDSelect) + "\x0c\x25";
      else d += Int(static_cast<int32_t>(privateDict.size())) + Int(aPrivate) + "\x12";
      return d;
    };
    // Measured with zeros in place of the offsets. Since Int always takes five bytes, the size is
    // the same with the real ones: without CID, a DICT of 17 bytes in an INDEX of 28.
    const uint32_t topSize = static_cast<uint32_t>(Index({top(0, 0, 0, 0)}).size());
    const uint32_t charStringsAt =
        static_cast<uint32_t>(header.size() + names.size() + topSize + strings.size() + global.size());
    const uint32_t fdArrayAt = charStringsAt + static_cast<uint32_t>(charStringIndex.size());
    // Used only for its length; the Font DICT that is written below carries the real offset.
    const std::string fontDict = Int(static_cast<int32_t>(privateDict.size())) + Int(0) + "\x12";
    // Without CID both additions are 0, so the Private DICT follows the CharStrings directly.
    const uint32_t fdSelectAt = fdArrayAt + (cid ? static_cast<uint32_t>(Index({fontDict}).size()) : 0);
    const uint32_t privateAt = fdSelectAt + (cid ? static_cast<uint32_t>(fdSelect.size()) : 0);
    std::string out = header + names +
                      Index({top(static_cast<int32_t>(charStringsAt), static_cast<int32_t>(fdArrayAt),
                                 static_cast<int32_t>(fdSelectAt), static_cast<int32_t>(privateAt))}) +
                      strings + global + charStringIndex;
    if (cid) {
      out += Index({Int(static_cast<int32_t>(privateDict.size())) + Int(static_cast<int32_t>(privateAt)) + "\x12"});
      out += fdSelect;
    }
    return out + privateDict + (localSubrs.empty() ? "" : Index(localSubrs));
  }
};

// C059 Roman with its CFF table replaced; maxp and hhea count the new table's glyphs.
std::string CFFFont(const CFFParts& aParts) {
  TableSet t = TablesOf(ReadFileBytes(kC059));
  PutTable(t, "CFF ", aParts.Build());
  const uint32_t glyphs = static_cast<uint32_t>(aParts.charStrings.size());
  // The hmtx table of C059 is kept, so both counts must stay within the metrics it holds; a font
  // of more glyphs needs its own hmtx.
  PutBE16(TableRef(t, "maxp"), 4, glyphs);
  PutBE16(TableRef(t, "hhea"), 34, glyphs);
  // The tag reads "OTTO" and marks an sfnt file with CFF outlines.
  return BuildFont(t, 0x4F54544F);
}

// Sound charstrings: .notdef and two glyphs, one through a local and a global subroutine.
CFFParts SoundCFF() {
  CFFParts p;
  // The bias of 107 makes the operand -107 call subroutine 0. Glyph 2 therefore runs global
  // subroutine 0, which runs local subroutine 0, which draws the line; glyph 1 calls the local one
  // directly.
  p.localSubrs = {CS({10, 10, "rlineto", "return"})};
  p.globalSubrs = {CS({-107, "callsubr", "return"})};
  p.charStrings = {CS({"endchar"}), CS({0, 0, "rmoveto", -107, "callsubr", "endchar"}),
                   CS({20, 30, "hstem", 0, 0, "rmoveto", -107, "callgsubr", "endchar"})};
  return p;
}

// ---- Glyph variations ----

struct Variable {
  TableSet tables = TablesOf(ReadFileBytes(kInter));
  // A reference into tables: what a case writes through it ends up in Font().
  std::string& Gvar() { return TableRef(tables, "gvar"); }
  std::string Font() const { return BuildFont(tables); }
  // The first simple glyph whose variation data holds at least aSize bytes: its number, where the
  // data lies in gvar, and its points with the four phantom points.
  struct Glyph {
    uint32_t index = 0, at = 0, size = 0, points = 0;
  };
  Glyph FirstGlyph(uint32_t aSize) {
    const std::string gvar = Gvar(), glyf = Table(tables, "glyf"), loca = Table(tables, "loca");
    const bool longLoca = BE16(Table(tables, "head"), 50) == 1;
    const bool longOffsets = BE16(gvar, 14) & 1;
    const uint32_t dataAt = BE32(gvar, 16);
    // The offsets start after the 20-byte header and are relative to dataAt. As in loca, the short
    // form stores them halved.
    auto offset = [&](uint32_t g) { return longOffsets ? BE32(gvar, 20 + 4 * g) : 2 * BE16(gvar, 20 + 2 * g); };
    auto location = [&](uint32_t g) { return longLoca ? BE32(loca, 4 * g) : 2 * BE16(loca, 2 * g); };
    for (uint32_t g = 0; g < BE16(gvar, 12); ++g) {
      const uint32_t at = location(g);
      // Glyphs with too little variation data, or without an outline, are passed over.
      if (offset(g + 1) - offset(g) < aSize || location(g + 1) == at) continue;
      const int16_t contours = static_cast<int16_t>(BE16(glyf, at));
      // Composites have a negative contour count and no list of end points to take the number of
      // points from.
      if (contours <= 0) continue;
      // The end points follow the 10-byte glyph header, and the last one is the highest point
      // number. If it is 11, the glyph has 12 points, or 16 with the phantom points.
      return {g, dataAt + offset(g), offset(g + 1) - offset(g), BE16(glyf, at + 10 + 2 * (contours - 1)) + 1u + 4u};
    }
    ADD_FAILURE() << "no such glyph";
    return {};
  }
};

TEST(DamagedFonts, EachDamagedStructureGivesItsFinding) {
  struct Case {
    Case(std::string aWhat, std::string aFile, std::string aError, std::string aWarning = "")
        : what(std::move(aWhat)), file(std::move(aFile)), error(std::move(aError)), warning(std::move(aWarning)) {}
    std::string what;
    std::string file;
    std::string error;    // "" for a sound font
    std::string warning;  // one of the warnings, when given
  };
  std::vector<Case> cases;
  const std::string dejavu = ReadFileBytes(kDejaVu);
  // Shared by the cases below and never changed; each works on a copy.
  const TrueTypeGlyphs glyphs(dejavu);

  // Sound fonts: the originals, rebuilt, with the older 'true' tag.
  cases.push_back({"DejaVu Sans rebuilt", glyphs.Font(), ""});
  // The four letters replace the version tag at the start of the file and leave the rest of it as
  // it was.
  cases.push_back({"'true' tag", "true" + dejavu.substr(4), ""});
  cases.push_back({"sound CFF", CFFFont(SoundCFF()), ""});

  // Glyph locations.
  auto withTables = [&](const std::function<void(TableSet&)>& aChange) {
    // The change comes after the rebuild, so it finds long offsets in loca: entry g lies at byte 4
    // * g.
    TableSet t = glyphs.Tables();
    aChange(t);
    return BuildFont(t);
  };
  const uint32_t glyf = static_cast<uint32_t>(Table(glyphs.Tables(), "glyf").size());
  // 6253 glyphs need 6254 locations, the last one closing the table, which is 25016 bytes in the
  // long form.
  cases.push_back({"loca of 8 bytes", withTables([](TableSet& t) { PutTable(t, "loca", std::string(8, '\0')); }),
                   "Unable to read loca table: 8 bytes hold no 6254 glyph locations"});
  cases.push_back({"loca past the glyf table", withTables([](TableSet& t) {
                     // Every entry from the middle to the closing one gets the same value. The
                     // offsets thus never go down, and the finding is the range, named for the
                     // first glyph concerned.
                     for (uint32_t g = 3127; g <= 6253; ++g) PutBE32(TableRef(t, "loca"), 4 * g, 0xFFFFFFF0);
                   }),
                   "Loca table offset 4294967280 of glyph 3127 lies beyond the glyf table (length " +
                       std::to_string(glyf) + ")"});
  // The length is a multiple of four, and an end up to three bytes beyond it is accepted; the next
  // case goes one byte further and is refused.
  cases.push_back({"last glyph ending in the table's padding",
                   withTables([&](TableSet& t) { PutBE32(TableRef(t, "loca"), 4 * 6253, glyf + 3); }), ""});
  cases.push_back({"last glyph ending past the table's padding",
                   withTables([&](TableSet& t) { PutBE32(TableRef(t, "loca"), 4 * 6253, glyf + 4); }),
                   "Loca table offset " + std::to_string(glyf + 4) + " of glyph 6253 lies beyond the glyf table (length " +
                       std::to_string(glyf) + ")"});
  // Entry 4 lies above 0 because the glyphs before it hold data, so entry 5 falls back below it.
  cases.push_back({"loca going down", withTables([](TableSet& t) { PutBE32(TableRef(t, "loca"), 4 * 5, 0); }),
                   "Loca table offsets are not in ascending order at glyph 5"});
  cases.push_back({"indexToLocFormat 7", withTables([](TableSet& t) { PutBE16(TableRef(t, "head"), 50, 7); }),
                   "Unable to read loca table: IndexToLocFormat 7 invalid"});
  cases.push_back({"head of 10 bytes", withTables([](TableSet& t) { TableRef(t, "head").resize(10); }),
                   "Unable to read head table!"});
  cases.push_back({"unitsPerEm 0", withTables([](TableSet& t) { PutBE16(TableRef(t, "head"), 18, 0); }),
                   "Invalid head table unitsPerEm 0!"});
  cases.push_back({"no glyphs", withTables([](TableSet& t) { PutBE16(TableRef(t, "maxp"), 4, 0); }),
                   "maxp table holds no glyphs!"});
  // Even at two bytes a glyph, 65535 glyphs would need 131070 bytes.
  cases.push_back({"65535 glyphs", withTables([](TableSet& t) { PutBE16(TableRef(t, "maxp"), 4, 0xFFFF); }),
                   "Unable to read hmtx table: 24982 bytes hold no 65535 metrics"});

  // Simple glyphs (glyph 4 has contours); every glyph with 32767 contours.
  auto withGlyph = [&](uint32_t aGlyph, const std::function<void(std::string&)>& aChange) {
    // Font() rebuilds loca for the changed lengths, so the damage stays inside the one glyph.
    TrueTypeGlyphs g = glyphs;
    aChange(g.glyphs[aGlyph]);
    return g.Font();
  };
  // Needed to find what follows the end points, which take two bytes for each contour after the
  // 10-byte header.
  const uint32_t contours4 = BE16(glyphs.glyphs[4], 0);
  cases.push_back({"32767 contours", withGlyph(4, [](std::string& g) { PutBE16(g, 0, 0x7FFF); }),
                   "Unable to read the contours of glyph 4!"});
  {
    TrueTypeGlyphs g = glyphs;
    // Empty glyphs have no contour count to overwrite. The finding names glyph 0 because it is the
    // first one checked.
    for (std::string& glyph : g.glyphs)
      if (glyph.size() >= 10) PutBE16(glyph, 0, 0x7FFF);
    cases.push_back({"every glyph 32767 contours", g.Font(), "Unable to read the contours of glyph 0!"});
  }
  // Only the first end point is raised, to 65520, so the second one lies below it.
  cases.push_back({"end points going down", withGlyph(4, [](std::string& g) { PutBE16(g, 10, 0xFFF0); }),
                   "The contour end points of glyph 4 are not in ascending order"});
  cases.push_back({"instructions past the glyph",
                   withGlyph(4, [&](std::string& g) { PutBE16(g, 10 + 2 * contours4, 0xFFFF); }),
                   "Unable to read the instructions of glyph 4!"});
  // The last end point is raised and not an earlier one, so the order stays ascending and the
  // finding is about the points.
  cases.push_back({"65536 points", withGlyph(4, [&](std::string& g) { PutBE16(g, 10 + 2 * (contours4 - 1), 0xFFFF); }),
                   "Unable to read the points of glyph 4!"});
  // Eight of the header's ten bytes remain.
  cases.push_back({"glyph header cut", withGlyph(4, [](std::string& g) { g.resize(8); }),
                   "Unable to read the header of glyph 4!"});

  // Composite glyphs, appended so that no glyph of the font refers to them.
  {
    TrueTypeGlyphs g = glyphs;
    // The number is known before the glyph exists: Append will give it the present size of the
    // list.
    const uint16_t self = static_cast<uint16_t>(g.glyphs.size());
    g.Append(Composite({self}));
    cases.push_back({"composite referring to itself", g.Font(),
                     "Composite glyph " + std::to_string(self) + " refers to itself through its components"});
  }
  {
    TrueTypeGlyphs g = glyphs;
    const uint16_t a = static_cast<uint16_t>(g.glyphs.size());
    // Glyph a names a + 1 before that is appended. The finding names the lower number, from which
    // the ring is entered first.
    g.Append(Composite({4, static_cast<uint16_t>(a + 1)}));
    g.Append(Composite({a}));
    cases.push_back({"two composites referring to each other", g.Font(),
                     "Composite glyph " + std::to_string(a) + " refers to itself through its components"});
  }
  {
    TrueTypeGlyphs g = glyphs;
    const uint16_t a = g.Append(Composite({0xFFFF}));
    cases.push_back({"component past the glyphs", g.Font(),
                     "Glyph " + std::to_string(a) + " refers to glyph 65535, which the font does not hold"});
  }
  {
    TrueTypeGlyphs g = glyphs;
    const uint16_t first = static_cast<uint16_t>(g.glyphs.size());
    // A chain: each glyph names the next one, and the last names glyph 4, which has contours.
    // Nothing repeats, so only the depth can be the finding.
    for (uint16_t k = 0; k < 70; ++k) g.Append(Composite({static_cast<uint16_t>(k + 1 < 70 ? first + k + 1 : 4)}));
    cases.push_back({"70 levels of components", g.Font(),
                     "Composite glyph " + std::to_string(first) + " nests more than 64 levels of components"});
  }
  {
    TrueTypeGlyphs g = glyphs;
    // Forty levels stay under the limit of 64, so only the number of components counts. Glyph
    // first + 35 expands to 8^5 = 32768 simple glyphs, still within 65535, while first + 34
    // reaches 8^6 = 262144 and is the one named.
    const uint16_t first = static_cast<uint16_t>(g.glyphs.size());
    for (uint16_t k = 0; k < 40; ++k)
      g.Append(Composite(std::vector<uint16_t>(8, static_cast<uint16_t>(k + 1 < 40 ? first + k + 1 : 4))));
    // 8^6 simple glyphs six levels above the last.
    cases.push_back({"8 components on 40 levels", g.Font(),
                     "Composite glyph " + std::to_string(first + 34) + " expands to more than 65535 components"});
  }
  {
    TrueTypeGlyphs g = glyphs;
    std::string cut = Composite({4, 5});
    // The cut takes the second component's offsets and leaves 20 bytes. That is a multiple of
    // four, so the rebuild adds no padding that could stand in for the missing bytes.
    cut.resize(cut.size() - 2);
    g.glyphs[4] = cut;
    cases.push_back({"component cut", g.Font(), "Unable to read the components of glyph 4!"});
  }

  // Metrics, kerning, glyph names, the directory.
  cases.push_back({"numberOfHMetrics 0", withTables([](TableSet& t) { PutBE16(TableRef(t, "hhea"), 34, 0); }),
                   "Invalid hhea numberOfHMetrics 0!"});
  // The warning comes first and the count is then held to the 6253 glyphs, but these still need
  // 25012 bytes, so the reading ends with an error as well.
  cases.push_back({"numberOfHMetrics 65535", withTables([](TableSet& t) { PutBE16(TableRef(t, "hhea"), 34, 0xFFFF); }),
                   "Unable to read hmtx table: 24982 bytes hold no 6253 metrics",
                   "hhea numberOfHMetrics 65535 exceeds maxp numGlyphs 6253"});
  cases.push_back({"full metrics for every glyph and one more", withTables([](TableSet& t) {
                     // With hmtx grown to 4 * 6254 = 25016 bytes all the metrics are there, and
                     // the surplus one is only a warning.
                     PutBE16(TableRef(t, "hhea"), 34, 6254);
                     TableRef(t, "hmtx").resize(4 * 6254);
                   }),
                   "", "hhea numberOfHMetrics 6254 exceeds maxp numGlyphs 6253"});
  cases.push_back({"hhea of 30 bytes", withTables([](TableSet& t) { TableRef(t, "hhea").resize(30); }),
                   "Unable to read hhea table!"});
  cases.push_back({"no hmtx", withTables([](TableSet& t) { RemoveTable(t, "hmtx"); }), "No hmtx table found"});
  cases.push_back({"no hhea", withTables([](TableSet& t) { RemoveTable(t, "hhea"); }), "No hhea table found"});
  cases.push_back({"hmtx of 100 bytes", withTables([](TableSet& t) { TableRef(t, "hmtx").resize(100); }),
                   "Unable to read hmtx table: 100 bytes hold no 6253 metrics"});
  // The number of pairs lies at byte 10, after 4 bytes of table header and 6 of subtable header.
  cases.push_back({"kern pairs past the table", withTables([](TableSet& t) { PutBE16(TableRef(t, "kern"), 10, 0xFFFF); }),
                   "Unable to read kern table pairs!"});
  cases.push_back({"kern subtable past the table", withTables([](TableSet& t) {
                     std::string& kern = TableRef(t, "kern");
                     // Leaves a single subtable, which starts at byte 4, with its length at 6 and
                     // its coverage at 8.
                     PutBE16(kern, 2, 1);
                     PutBE16(kern, 8, 0x0100);  // format 1, whose length is trusted
                     PutBE16(kern, 6, 0xFFFF);
                   }),
                   "Unable to read kern subtable 0!"});
  cases.push_back({"post names past the table", withTables([](TableSet& t) { PutBE16(TableRef(t, "post"), 32, 0xFFFF); }),
                   "Unable to read post table glyph name indices!"});
  // The name indices start at byte 34 with two bytes each, so this is the one of glyph 3.
  cases.push_back({"post name index past the names",
                   withTables([](TableSet& t) { PutBE16(TableRef(t, "post"), 34 + 2 * 3, 0xFFFF); }),
                   "Unable to read post table glyph names!"});
  {
    // The file is changed directly because BuildFont would write a directory with proper offsets.
    // The offset field lies 8 bytes into the table's record.
    std::string overlap = dejavu;
    PutBE32(overlap, FindTable(dejavu, "glyf").recordAt + 8, 0);
    cases.push_back({"glyf over the directory", overlap, "Table offset (0) is out of range. Table tag: glyf"});
  }

  // CFF structure.
  auto cff = [](const std::function<void(CFFParts&)>& aChange) {
    CFFParts p = SoundCFF();
    aChange(p);
    return CFFFont(p);
  };
  cases.push_back({"CFF version 2", cff([](CFFParts& p) { p.major = 2; }), "Unknown CFF table version 2.0!"});
  cases.push_back({"CFF offSize 9", cff([](CFFParts& p) { p.offSize = 9; }), "Invalid CFF header offSize 9!"});
  cases.push_back({"CFF header size 3", cff([](CFFParts& p) { p.hdrSize = 3; }), "Invalid CFF header size 3!"});
  cases.push_back({"CFF without CharStrings", cff([](CFFParts& p) { p.withCharStrings = false; }),
                   "Unable to read CFF CharStrings INDEX!"});
  {
    std::string table = SoundCFF().Build();
    // The Name INDEX follows the 4-byte header. With 4-byte offsets, 65535 names would need 65536
    // * 4 = 262144 bytes for the offsets alone.
    PutBE16(table, 4, 0xFFFF);
    table[6] = 4;
    // Used for three cases in turn; each one puts in its own CFF table first.
    TableSet t = TablesOf(CFFFont(SoundCFF()));
    PutTable(t, "CFF ", table);
    cases.push_back({"CFF Name INDEX of 65535 names", BuildFont(t, 0x4F54544F), "Unable to read CFF Name INDEX!"});
    table = SoundCFF().Build();
    // The sound table is 119 bytes long and is cut at 59, inside the Global Subr INDEX, which
    // starts at byte 49 and takes 14.
    PutTable(t, "CFF ", table.substr(0, table.size() / 2));
    cases.push_back({"CFF cut in half", BuildFont(t, 0x4F54544F), "Unable to read CFF Global Subr INDEX!"});
    PutTable(t, "CFF ", SoundCFF().Build());
    // Both counts go down to 2, so that the metrics agree with maxp and the CharStrings count is
    // the only difference.
    PutBE16(TableRef(t, "maxp"), 4, 2);
    PutBE16(TableRef(t, "hhea"), 34, 2);
    cases.push_back({"CFF glyphs against maxp", BuildFont(t, 0x4F54544F), "CFF CharStrings count 3 differs from maxp numGlyphs 2"});
  }
  cases.push_back({"CID font", cff([](CFFParts& p) { p.cid = true; }), ""});
  cases.push_back({"CID font naming a Font DICT it lacks", cff([](CFFParts& p) {
                     p.cid = true;
                     // Font DICTs are numbered from 0, so the only one in the font is 0.
                     p.fdOfGlyphs = 1;
                   }),
                   "CFF FDSelect of glyph 0 names Font DICT 1 of 1"});

  // CFF charstrings (glyph 1 given, glyph 2 empty).
  auto glyph1 = [&](std::vector<std::string> aLocal, std::vector<std::string> aGlobal, std::string aCharString) {
    // Starts from the sound table and replaces its subroutines, so the finding can come only from
    // what the case passes in.
    return cff([&](CFFParts& p) {
      p.localSubrs = std::move(aLocal);
      p.globalSubrs = std::move(aGlobal);
      p.charStrings[1] = std::move(aCharString);
      p.charStrings[2] = CS({"endchar"});
    });
  };
  const std::string callFirst = CS({0, 0, "rmoveto", -107, "callsubr", "endchar"});
  cases.push_back({"subroutine calling itself", glyph1({CS({-107, "callsubr", "return"})}, {}, callFirst),
                   "CFF charstring of glyph 1 nests subroutines deeper than 10"});
  // The operands -106, -105 and -107 stand for subroutines 1, 2 and 0, which closes the ring.
  cases.push_back({"subroutines calling each other in a ring",
                   glyph1({CS({-106, "callsubr", "return"}), CS({-105, "callsubr", "return"}), CS({-107, "callsubr", "return"})},
                          {}, callFirst),
                   "CFF charstring of glyph 1 nests subroutines deeper than 10"});
  cases.push_back({"local and global subroutine calling each other",
                   glyph1({CS({-107, "callgsubr", "return"})}, {CS({-107, "callsubr", "return"})}, callFirst),
                   "CFF charstring of glyph 1 nests subroutines deeper than 10"});
  // The finding quotes the operand as it stands in the program, before the bias is added.
  cases.push_back({"subroutine the font lacks", glyph1({CS({"return"})}, {}, CS({30000, "callsubr", "endchar"})),
                   "CFF charstring of glyph 1 calls subroutine 30000, which the font does not hold"});
  cases.push_back({"subroutine without local subroutines", glyph1({}, {}, callFirst),
                   "CFF charstring of glyph 1 calls subroutine -107, which the font does not hold"});
  // The sum is -107 and so calls subroutine 0: the checker has to do the arithmetic to know which
  // subroutine is meant.
  cases.push_back({"subroutine number computed", glyph1({CS({"return"})}, {}, CS({-100, -7, "add", "callsubr", "endchar"})),
                   ""});
  {
    // One more than the 48 operands that CharStringsRunOnce shows to be accepted.
    std::vector<std::variant<int, const char*>> operands(49, 1);
    operands.push_back("rlineto");
    operands.push_back("endchar");
    cases.push_back({"49 operands", glyph1({}, {}, CS(operands)), "CFF charstring of glyph 1 overflows the operand stack"});
    std::vector<std::variant<int, const char*>> stems;
    // Each round declares 20 stems from 40 numbers, which fit the stack, and five rounds make 100
    // stems.
    for (int k = 0; k < 5; ++k) {
      for (int n = 0; n < 40; ++n) stems.push_back(n);
      stems.push_back("hstemhm");
    }
    stems.push_back("endchar");
    cases.push_back({"100 stems", glyph1({}, {}, CS(stems)), "CFF charstring of glyph 1 declares more than 96 stem hints"});
  }
  cases.push_back({"no endchar", glyph1({}, {}, CS({0, 0, "rmoveto", 1, 1, "rlineto"})), ""});
  cases.push_back({"return at the top", glyph1({}, {}, CS({0, 0, "rmoveto", "return", 1, 1, "rlineto"})), ""});
  // Two stems need one byte of mask after the operator, and the program ends before it.
  cases.push_back({"hint mask past the program", glyph1({}, {}, CS({1, 2, 3, 4, "hstem", "hintmask"})),
                   "CFF charstring of glyph 1 runs past its end"});
  {
    // Nine levels of subroutines, each calling the next 40 times: 40^9 calls for one glyph.
    std::vector<std::string> local;
    for (int level = 0; level < 9; ++level) {
      std::vector<std::variant<int, const char*>> p;
      for (int k = 0; k < 40; ++k) {
        // Adding 1 gives the next level and subtracting 107 the operand for it. Nine levels and
        // the plain return below them nest exactly 10 deep, which is still allowed, so only the
        // amount of work can stop the run.
        p.push_back(level + 1 - 107);
        p.push_back("callsubr");
      }
      p.push_back("return");
      local.push_back(CS(p));
    }
    local.push_back(CS({"return"}));
    cases.push_back({"exponential subroutines", glyph1(local, {}, callFirst), "CFF charstring of glyph 1 is too long to run"});
  }

  // Glyph variations.
  auto gvar = [](const std::function<void(Variable&)>& aChange) {
    // Read from the file afresh for each case, so no change reaches the next one.
    Variable v;
    aChange(v);
    return v.Font();
  };
  cases.push_back({"Inter", ReadFileBytes(kInter), ""});
  cases.push_back({"gvar axisCount 65535", gvar([](Variable& v) { PutBE16(v.Gvar(), 4, 0xFFFF); }),
                   "gvar axisCount 65535 differs from fvar axisCount 1"});
  cases.push_back({"gvar glyphCount 65535", gvar([](Variable& v) { PutBE16(v.Gvar(), 12, 0xFFFF); }),
                   "gvar glyphCount 65535 differs from maxp numGlyphs 2548"});
  cases.push_back({"gvar sharedTupleCount 65535 over the glyphs' data",
                   gvar([](Variable& v) { PutBE16(v.Gvar(), 6, 0xFFFF); }), "Unable to read gvar shared tuples!"});
  cases.push_back({"gvar data array past the table", gvar([](Variable& v) { PutBE32(v.Gvar(), 16, 0xFFFFFFF0); }),
                   "gvar glyphVariationDataArrayOffset 4294967280 out of range"});
  // The offsets of 2548 glyphs need at least 2549 * 2 = 5098 bytes, even in the short form.
  cases.push_back({"gvar offsets past the table", gvar([](Variable& v) { v.Gvar().resize(2000); }),
                   "Unable to read gvar glyph variation data offsets!"});
  {
    Variable v;
    // Sixteen bytes are enough for the crafted data, the longest fixed block below being 14 bytes.
    const Variable::Glyph g = v.FirstGlyph(16);
    auto crafted = [&](const std::string& aData) {
      Variable w;
      std::string& table = w.Gvar();
      // Overwrites bytes in place without changing the length of gvar, so the offsets of all
      // glyphs still hold.
      table.replace(g.at, aData.size(), aData);
      return w.Font();
    };
    // Each one-tuple block below starts with the tuple count and the offset 8 of the data, past 4
    // bytes of header and 4 of tuple header. The tuple header gives the size of the data and the
    // tuple index, where 0x2000 announces private point numbers.
    const std::string name = std::to_string(g.index);
    // One tuple of shared tuple 0 with private point numbers: one 16-bit run naming point 65535,
    // and its deltas; renderers pass over the point.
    cases.push_back({"gvar point past the glyph's points",
                     crafted(Bytes().u16(1).u16(8).u16(6).u16(0x2000).u8(1).u8(0x80).u16(0xFFFF).u8(0x80).u8(0x80).str()),
                     "", "gvar variation data of glyph " + name + " names point 65535 of " + std::to_string(g.points)});
    // Point 0, then x deltas that need two bytes more than the tuple holds.
    cases.push_back({"gvar deltas past the tuple",
                     crafted(Bytes().u16(1).u16(8).u16(4).u16(0x2000).u8(1).u8(0).u8(0).u8(0x40).str()),
                     "Unable to read gvar variation data of glyph " + name + "!"});
    cases.push_back({"gvar shared tuple the table lacks", crafted(Bytes().u16(1).u16(8).u16(0).u16(5).str()),
                     "gvar variation data of glyph " + name + " names shared tuple 5 of 2"});
    // The low 12 bits hold the count, 4095, whose headers alone would take 16380 bytes. The zeros
    // fill the glyph's own data exactly and leave its neighbours alone.
    cases.push_back({"gvar 4095 tuples", crafted(Bytes().u16(0x8FFF).u16(8).zeros(g.size - 4).str()),
                     "Unable to read gvar variation data of glyph " + name + "!"});
  }

  for (const Case& c : cases) {
    const ReadResult r = ReadFont(c.file);
    EXPECT_NE(r.format, "none") << c.what;
    // Compared in full, so a sound font, whose error is "", fails on any error.
    EXPECT_EQ(r.error, c.error) << c.what;
    // Only the warning a case names is looked for; others raised along the way do not count
    // against it.
    if (!c.warning.empty()) {
      EXPECT_NE(std::find(r.warnings.begin(), r.warnings.end(), c.warning), r.warnings.end()) << c.what;
    }
  }
}

TEST(DamagedFonts, AFontOfManyGlyphsGivesTheFindingOfItsFirstBrokenGlyph) {
  // Fonts this large have their charstrings run in parts at once; the finding is the one a run in
  // glyph order meets first, wherever the broken glyphs lie.
  constexpr uint32_t kGlyphs = 20000;
  const std::string sound = CS({0, 0, "rmoveto", -107, "callsubr", "endchar"});
  const std::string missing = CS({30000, "callsubr", "endchar"});
  // The operand -106 calls subroutine 1, which calls itself; "missing" gives a different text, so
  // the finding shows which kind of glyph was met.
  const std::string deep = CS({0, 0, "rmoveto", -106, "callsubr", "endchar"});
  struct Case {
    std::string what;
    std::vector<std::pair<uint32_t, std::string>> broken;
    std::string error;
  };
  // The broken glyphs are listed from the highest number down, while the finding expected is that
  // of the lowest.
  const std::vector<Case> cases = {
      {"all sound", {}, ""},
      {"one broken glyph in the last part", {{19990, missing}}, "CFF charstring of glyph 19990 calls subroutine 30000, which the font does not hold"},
      {"broken glyphs in every part", {{15001, deep}, {9999, missing}, {5002, deep}, {17, missing}},
       "CFF charstring of glyph 17 calls subroutine 30000, which the font does not hold"},
      {"the first part sound, the later ones broken", {{15001, missing}, {5002, deep}},
       "CFF charstring of glyph 5002 nests subroutines deeper than 10"},
  };
  for (const Case& c : cases) {
    CFFParts p;
    // Subroutine 0 draws a line; subroutine 1 calls itself.
    p.localSubrs = {CS({10, 10, "rlineto", "return"}), CS({-106, "callsubr", "return"})};
    p.charStrings.assign(kGlyphs, sound);
    p.charStrings[0] = CS({"endchar"});
    for (const auto& [glyph, program] : c.broken) p.charStrings[glyph] = program;
    TableSet t = TablesOf(CFFFont(p));
    // CFFFont gives all 20000 glyphs full metrics in hhea, which takes 80000 bytes of hmtx.
    PutTable(t, "hmtx", std::string(4 * kGlyphs, '\0'));
    const ReadResult r = ReadFont(BuildFont(t, 0x4F54544F));
    EXPECT_EQ(r.error, c.error) << c.what;
  }
}

TEST(DamagedFonts, CharStringsRunOnce) {
  // The checker keeps no state from one glyph to the next: a glyph after one that used up the
  // stack and the stems starts afresh.
  TFontIntegrity integrity;
  const std::string subrs = Index({CS({"return"})});
  // The reader works on the bytes of subrs, which therefore stays in scope until the last check.
  const TBigEndianReader subrBytes(reinterpret_cast<const uint8_t*>(subrs.data()), static_cast<uint32_t>(subrs.size()));
  const TCFFIndex local = TCFFIndex::Read(subrBytes, 0, false, "Subrs INDEX", integrity);
  const TCFFIndex global;
  TType2CharStringChecker checker(global, integrity);
  // Forty-eight operands fill the stack and make 24 stems. Were the stems carried over, five runs
  // would reach 120 and pass the limit of 96.
  std::vector<std::variant<int, const char*>> full(48, 1);
  full.push_back("hstemhm");
  full.push_back("endchar");
  const std::string a = CS(full);
  for (uint32_t g = 0; g < 5; ++g)
    checker.Check(g, TBigEndianReader(reinterpret_cast<const uint8_t*>(a.data()), static_cast<uint32_t>(a.size())), &local);
  EXPECT_EQ(integrity.IssueCount(), 0u);
}

TEST(DamagedFonts, EveryInstalledFontReadsWithoutFinding) {
  // Every TrueType, OpenType and collection file of Debian's font packages passes the reader's
  // checks; what is wrong with one is its own business of the information reader.
  int read = 0;
  for (const auto& e : fs::recursive_directory_iterator("/usr/share/fonts")) {
    const std::string ext = e.path().extension().string();
    // The extension is compared as written, in lower case.
    if (!e.is_regular_file() || (ext != ".ttf" && ext != ".otf" && ext != ".ttc")) continue;
    const ReadResult r = ReadFont(ReadFileBytes(e.path()));
    EXPECT_EQ(r.error, "") << e.path();
    ++read;
  }
  // Without a lower bound, a machine with few or no fonts would pass after checking next to
  // nothing.
  EXPECT_GT(read, 300);
}

}  // namespace
}  // namespace vm
