// Font collections: the Noto CJK collection read and compared with what fontTools reports for it
// (collection_expected.txt, generated once), and small collections built here from DejaVu Sans,
// each patched in one place to give the reader's exact findings.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "common/streams/pointerstream.h"
#include "platform/testsupport/files.h"
#include "service/fontformats/collection.h"
#include "service/fontformats/fontformats.h"
#include "service/fontinformation/ttc.h"
#include "service/tests/fixtures/fontinfo_fixture.h"

namespace vm {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadWholeFileBytes;
const std::filesystem::path& kNotoCJK = testfixture::kNotoSansCJKFile;
const std::filesystem::path& kDejaVuSans = testfixture::kDejaVuSansFile;

void Put16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
}
uint32_t Get32(const Bytes& b, size_t at) {
  return (uint32_t{b[at]} << 24) | (uint32_t{b[at + 1]} << 16) | (uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// A collection of aCount copies of one single font's table directory, all pointing at one copy of
// its tables (so every table is shared). Directory k starts at Dirs[k].
struct Ttc {
  Bytes bytes;
  std::vector<uint32_t> dirs;
  uint32_t numTables = 0;

  // The byte offset of the record of aTag in directory aFont.
  size_t Record(size_t aFont, const char* aTag) const {
    for (uint32_t i = 0; i < numTables; ++i) {
      const size_t at = dirs[aFont] + 12 + 16 * i;
      if (std::memcmp(&bytes[at], aTag, 4) == 0) return at;
    }
    ADD_FAILURE() << "no table " << aTag;
    return 0;
  }
};

Ttc MakeTtc(const Bytes& aFont, uint32_t aCount, uint16_t aMajor = 1, uint16_t aMinor = 0) {
  Ttc t;
  t.numTables = (aFont[4] << 8) | aFont[5];
  const uint32_t dirSize = 12 + 16 * t.numTables;
  const uint32_t header = 12 + 4 * aCount + (aMajor == 2 ? 12 : 0);
  const uint32_t tables = (header + aCount * dirSize + 3) & ~3u;
  t.bytes.assign(tables, 0);
  std::memcpy(t.bytes.data(), "ttcf", 4);
  Put16(t.bytes, 4, aMajor);
  Put16(t.bytes, 6, aMinor);
  Put32(t.bytes, 8, aCount);
  for (uint32_t k = 0; k < aCount; ++k) {
    const uint32_t dir = header + k * dirSize;
    t.dirs.push_back(dir);
    Put32(t.bytes, 12 + 4 * k, dir);
    std::memcpy(&t.bytes[dir], aFont.data(), dirSize);
    for (uint32_t i = 0; i < t.numTables; ++i) {
      const size_t at = dir + 12 + 16 * i + 8;
      Put32(t.bytes, at, Get32(t.bytes, at) + tables);
    }
  }
  t.bytes.insert(t.bytes.end(), aFont.begin(), aFont.end());
  return t;
}

using Loaded = testfixture::ExtractedFont<TTrueTypeCollection, TTTCInformation>;

Loaded Load(const Bytes& aBytes, bool aExtract = true) {
  return testfixture::LoadAndExtract<TTrueTypeCollection, TTTCInformation>({&aBytes}, aExtract);
}

// Every table of every contained font belongs to the collection, and fonts pointing at one offset
// hold the one table object.
void ExpectSharedTables(const TTrueTypeCollection& aCollection) {
  std::set<const TSFNTTable*> owned(aCollection.Tables().begin(), aCollection.Tables().end());
  std::set<uint32_t> offsets;
  for (const auto& font : aCollection.Fonts()) {
    for (const TSFNTTable* table : font->Tables()) {
      EXPECT_TRUE(owned.count(table)) << SFNTTagToString(table->GetSignature());
      EXPECT_EQ(aCollection.Tables().GetTableByOffset(table->Offset()), table);
      offsets.insert(table->Offset());
    }
  }
  EXPECT_EQ(offsets.size(), aCollection.Tables().Count());
}

TEST(Collection, NotoCJKMatchesFontTools) {
  const Bytes file = ReadWholeFileBytes(kNotoCJK);
  ASSERT_FALSE(file.empty());
  const auto rows = testfixture::ReadFixtureRows("collection_expected.txt");
  ASSERT_GE(rows.size(), 2u);
  ASSERT_EQ(rows[0][0], "header");

  TPointerStream stream(file.data(), static_cast<uint32_t>(file.size()));
  TFontFormatClass format = TFontFormats::FindSuitableFormat(stream);
  ASSERT_NE(format, nullptr);
  EXPECT_EQ(format->ClassName, "TTrueTypeCollection");

  // The header through the reader itself, for its offsets.
  TTrueTypeCollection collection;
  TTTCReader reader(collection);
  reader.LoadFromStream(stream);
  EXPECT_EQ(reader.NumFonts(), static_cast<uint32_t>(std::stoul(rows[0][1])));
  std::string offsets;
  for (uint32_t o : reader.OffsetTable()) offsets += (offsets.empty() ? "" : ",") + std::to_string(o);
  EXPECT_EQ(offsets, rows[0][3]);
  EXPECT_EQ(collection.Integrity().IssueCount(), 0u) << collection.Integrity().Issues();
  ExpectSharedTables(collection);
  for (const auto& font : collection.Fonts()) EXPECT_TRUE(font->ContainsCFFBasedOutlines());

  TTTCInformation info;
  info.ExtractFromFont(collection);
  info.Normalize();
  ASSERT_EQ(info.Count(), rows.size() - 1);
  EXPECT_EQ(info.fFontType, TFontType::ftOpenTypeCollectionCFF);
  for (size_t i = 0; i < info.Count(); ++i) {
    const auto& row = rows[i + 1];
    SCOPED_TRACE(row[3]);
    const TSFNTFontInformation& font = info.FontInfo(i);
    EXPECT_EQ(font.fFontType, TFontType::ftOpenTypeCollectionCFF);
    EXPECT_EQ(font.fFamily, row[1]);
    EXPECT_EQ(font.fSubFamily, row[2]);
    EXPECT_EQ(font.fPostScriptName, row[3]);
    EXPECT_EQ(font.fFullFontName, row[3]);
    EXPECT_EQ(font.fGlyphCount, static_cast<uint32_t>(std::stoul(row[4])));
    EXPECT_EQ(font.fVersion, static_cast<uint32_t>(std::stoul(row[5])));
    EXPECT_EQ(font.fWeight, std::stoi(row[6]));
    EXPECT_EQ(row[7], "Y");
  }
}

TEST(Collection, SharedTablesOfTrueTypeFontsAreReadOnce) {
  const Ttc ttc = MakeTtc(ReadWholeFileBytes(kDejaVuSans), 2);
  Loaded r = Load(ttc.bytes);
  ASSERT_FALSE(r.raised) << r.message << "\n" << r.font->Integrity().Issues();
  ASSERT_EQ(r.font->Fonts().size(), 2u);
  ExpectSharedTables(*r.font);
  const TTrueTypeCollectionFont& a = *r.font->Fonts()[0];
  const TTrueTypeCollectionFont& b = *r.font->Fonts()[1];
  EXPECT_EQ(a.ParentFont(), r.font.get());
  EXPECT_FALSE(a.ContainsCFFBasedOutlines());
  for (const char* tag : {"glyf", "loca", "cmap", "head", "name"}) {
    const uint32_t sig = SFNTSignature(tag);
    ASSERT_NE(a.Tables().GetTable(sig), nullptr) << tag;
    EXPECT_EQ(a.Tables().GetTable(sig), b.Tables().GetTable(sig)) << tag;
  }
  EXPECT_EQ(a.Tables().Count(), r.font->Tables().Count());
  EXPECT_EQ(r.Info().Count(), 2u);
  EXPECT_EQ(r.info->fFontType, TFontType::ftOpenTypeCollectionTT);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(r.Info().FontInfo(i).fFontType, TFontType::ftOpenTypeCollectionTT);
    EXPECT_EQ(r.Info().FontInfo(i).fFamily, "DejaVu Sans");
    EXPECT_EQ(r.Info().FontInfo(i).fFullFontName, "DejaVu Sans");
    EXPECT_GT(r.Info().FontInfo(i).fCharCount, 0u);  // the collection's load flags reach its fonts
  }
  // Clearing frees every font and every table once.
  r.font->Clear();
  EXPECT_EQ(r.font->Fonts().size(), 0u);
  EXPECT_EQ(r.font->Tables().Count(), 0u);
}

TEST(Collection, DetectionAndExtensions) {
  const Ttc ttc = MakeTtc(ReadWholeFileBytes(kDejaVuSans), 1);
  TPointerStream s50(ttc.bytes.data(), 50), s49(ttc.bytes.data(), 49);
  EXPECT_TRUE(TTrueTypeCollection::CanLoadFromStream(s50));
  EXPECT_FALSE(TTrueTypeCollection::CanLoadFromStream(s49));
  EXPECT_EQ(s50.Position(), 0);
  EXPECT_TRUE(TTrueTypeCollection::IsKnownFileExtension(".ttc"));
  EXPECT_TRUE(TTrueTypeCollection::IsKnownFileExtension(".otc"));
  EXPECT_FALSE(TTrueTypeCollection::IsKnownFileExtension(".TTC"));
  TPointerStream never(ttc.bytes.data(), static_cast<uint32_t>(ttc.bytes.size()));
  EXPECT_FALSE(TTrueTypeCollectionFont::CanLoadFromStream(never));
}

struct Case {
  const char* name;
  Bytes bytes;
  std::string issues;  // every finding of the collection's record
  bool raised;
};

void RunCases(const std::vector<Case>& aCases) {
  for (const Case& c : aCases) {
    SCOPED_TRACE(c.name);
    Loaded r = Load(c.bytes, false);
    EXPECT_EQ(r.raised, c.raised) << r.message;
    EXPECT_EQ(r.font->Integrity().Issues(), c.issues);
    if (c.raised) {
      EXPECT_EQ(r.message, r.font->Integrity().LastIssue());
      EXPECT_EQ(r.font->Integrity().ErrorCode(), TIntegrityErrorCode::recIntegrityError);
    }
  }
}

TEST(Collection, PatchedHeadersGiveExactFindings) {
  const Bytes dejavu = ReadWholeFileBytes(kDejaVuSans);
  const Ttc two = MakeTtc(dejavu, 2);
  auto patched = [&](auto aPatch) {
    Bytes b = two.bytes;
    aPatch(b);
    return b;
  };
  const Ttc many = MakeTtc(dejavu, 24);
  const Ttc v2 = MakeTtc(dejavu, 1, 2, 0);
  const Ttc v11 = MakeTtc(dejavu, 1, 1, 1);
  const std::string size = std::to_string(two.bytes.size());

  Bytes shortDsig(20, 0);
  std::memcpy(shortDsig.data(), "ttcf", 4);
  Put16(shortDsig, 4, 2);
  Put32(shortDsig, 8, 1);
  Put32(shortDsig, 12, 16);

  const std::vector<Case> cases = {
      {"eleven bytes", Bytes(two.bytes.begin(), two.bytes.begin() + 11),
       "[E] Failed to read TTC header: Stream too short", true},
      {"bad magic", patched([](Bytes& b) { b[0] = 'u'; }),
       "[E] TTC magic bytes are invalid 66637474 expected but 66637475 found", true},
      {"no fonts", patched([](Bytes& b) { Put32(b, 8, 0); }), "[E] Collection does not contain any fonts!", true},
      {"40000 fonts", patched([](Bytes& b) { Put32(b, 8, 40000); }),
       "[W] Collection contains suspiciously high amount of fonts \"40000\r\n"
       "[E] Collection contains insanely high amount of fonts \"40000\"",
       true},
      {"offset at the end", patched([&](Bytes& b) { Put32(b, 16, static_cast<uint32_t>(b.size())); }),
       "[E] OffsetTable offset (" + size + ") for font index 2 is out of range", true},
      {"offset far away", patched([&](Bytes& b) { Put32(b, 12, 0xFFFFFFF0); }),
       "[E] OffsetTable offset (4294967280) for font index 1 is out of range", true},
      {"offsets beyond a short file stay 0", Bytes{'t', 't', 'c', 'f', 0, 1, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0},
       "[W] Duplicate OffsetTable offset (0) found for font index 0 and 1\r\n"
       "[W] Duplicate OffsetTable offset (0) found for font index 0 and 2\r\n"
       "[W] Duplicate OffsetTable offset (0) found for font index 1 and 2\r\n"
       // the first font's own findings, read from the header's bytes, moved into the collection's
       "[W] offset table searchRange not correct (found 0 but should be 16)\r\n"
       "[W] offset table rangeShift not correct (found 3 but should be 0)\r\n"
       "[W] offset table numTables suspiciously low (found 1)\r\n"
       "[E] Failed to read table records: Stream too short",
       true},
      {"version 2 without room for DSIG", shortDsig, "[E] Failed to read TTC header: Stream too short", true},
      {"24 fonts", many.bytes, "[W] Collection contains suspiciously high amount of fonts \"24", false},
      {"duplicate offset", patched([&](Bytes& b) { Put32(b, 16, two.dirs[0]); }),
       "[W] Duplicate OffsetTable offset (" + std::to_string(two.dirs[0]) + ") found for font index 0 and 1",
       false},
      {"version 2", v2.bytes, "", false},
      {"version 1.1", v11.bytes, "[W] Unknown TTC header version 65537!", false},
  };
  RunCases(cases);

  Loaded r = Load(many.bytes, false);
  EXPECT_EQ(r.font->Fonts().size(), 24u);
}

TEST(Collection, PatchedFontsGiveExactFindings) {
  const Ttc two = MakeTtc(ReadWholeFileBytes(kDejaVuSans), 2);

  // A record of the second font whose tag differs from the table already read at its offset: the
  // record is new, and its unregistered tag is skipped.
  Bytes retagged = two.bytes;
  const size_t nameRecord = two.Record(1, "name");
  std::memcpy(&retagged[nameRecord], "namf", 4);
  Loaded r = Load(retagged, false);
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.font->Integrity().IssueCount(), 0u);
  const TTrueTypeCollectionFont& second = *r.font->Fonts()[1];
  EXPECT_EQ(second.Integrity().Issues(), "[W] Tables of different types referenced at same offset (" +
                                             std::to_string(Get32(retagged, nameRecord + 8)) + ")");
  EXPECT_FALSE(second.Tables().Exists(SFNTSignature("name")));
  EXPECT_FALSE(second.Tables().Exists(SFNTSignature("namf")));

  // The extraction of that font fails: its findings move into the collection's record, and the
  // information of the first font stays.
  auto info = TFontFormatInformationFactory::CreateInstance("TTrueTypeCollection");
  try {
    info->ExtractFromFont(*r.font);
    ADD_FAILURE() << "no error";
  } catch (const EFontIntegrityException& e) {
    EXPECT_EQ(e.Message(), "No NAME table found");
  }
  EXPECT_EQ(dynamic_cast<TTTCInformation&>(*info).Count(), 1u);
  EXPECT_EQ(r.font->Integrity().LastIssue(), "No NAME table found");
  EXPECT_EQ(r.font->Integrity().ErrorCode(), TIntegrityErrorCode::recIntegrityError);
  EXPECT_NE(r.font->Integrity().Issues().find("[W] Tables of different types referenced at same offset"),
            std::string::npos);

  // A tag given twice in one font: the record read later (nearer the start) is the duplicate.
  Bytes twice = two.bytes;
  const size_t first = two.dirs[1] + 12;  // the directory's first record
  std::memcpy(&twice[first], "post", 4);
  Put32(twice, first + 8, 4);  // an offset no table was read at
  Put32(twice, first + 12, 8);
  Loaded d = Load(twice, false);
  ASSERT_FALSE(d.raised) << d.message;
  EXPECT_EQ(d.font->Fonts()[1]->Integrity().Issues(), "[W] Duplicate table found (post)");

  // A contained font that cannot be read: its error becomes the collection's, the fonts read
  // before it stay.
  Bytes outOfRange = two.bytes;
  Put32(outOfRange, two.Record(1, "glyf") + 8, static_cast<uint32_t>(outOfRange.size()) + 1);
  Loaded e = Load(outOfRange, false);
  EXPECT_TRUE(e.raised);
  const std::string finding =
      "Table offset (" + std::to_string(outOfRange.size() + 1) + ") is out of range. Table tag: glyf";
  EXPECT_EQ(e.message, finding);
  EXPECT_EQ(e.font->Integrity().Issues(), "[E] " + finding);
  EXPECT_EQ(e.font->Integrity().ErrorCode(), TIntegrityErrorCode::recIntegrityError);
  EXPECT_EQ(e.font->Fonts().size(), 1u);

  // A contained font whose directory calls its glyph data a CFF table: the bytes are read as one,
  // and refused; the font before it stays, without CFF outlines.
  Bytes cff = two.bytes;
  std::memcpy(&cff[two.Record(1, "glyf")], "CFF ", 4);
  Loaded c = Load(cff, false);
  EXPECT_TRUE(c.raised);
  EXPECT_EQ(c.message, "Unknown CFF table version 0.2!");
  ASSERT_EQ(c.font->Fonts().size(), 1u);
  EXPECT_FALSE(c.font->Fonts()[0]->ContainsCFFBasedOutlines());
  // Contained fonts with CFF outlines are flagged.
  Loaded n = Load(MakeTtc(ReadWholeFileBytes("/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"), 2).bytes,
                  false);
  ASSERT_FALSE(n.raised) << n.message;
  ASSERT_EQ(n.font->Fonts().size(), 2u);
  for (const auto& font : n.font->Fonts()) EXPECT_TRUE(font->ContainsCFFBasedOutlines());
}

TEST(Collection, InformationOfOtherFormatsIsUnknown) {
  TTTCInformation info;
  TTrueTypeCollectionFont notACollection;
  info.ExtractFromFont(notACollection);
  EXPECT_EQ(info.fFontType, TFontType::ftUnknown);
  EXPECT_EQ(info.Count(), 0u);
}

}  // namespace
}  // namespace vm
