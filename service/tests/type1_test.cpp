// PostScript Type 1 pairs: the URW base-35 fonts read as metrics file + outline file and compared
// with what fontTools reads from the same outlines (type1_expected.txt, generated once), the
// outline and metrics files patched in one place each giving their exact finding, the clear-text
// scanning of PostScript strings, and the registry-value form of a pair.
//
// Debian ships the URW outlines as .t1 (the PFB body without segment heads) and metrics only as
// .afm, so the tests build the PFB segments from the .t1 and a metrics file from the .afm.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "common/Ncl/System.h"
#include "common/streams/pointerstream.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/testroot.h"
#include "service/fontformats/fontformats.h"
#include "service/fontformats/formatinformation.h"
#include "service/fontinformation/postscript.h"
#include "service/postscriptfont/filepair.h"
#include "service/postscriptfont/postscriptfont.h"
#include "service/postscriptfont/reader.h"
#include "service/tests/fixtures/fontinfo_fixture.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm {
namespace {

using Bytes = std::vector<uint8_t>;
using testfixture::MakePfm;
using testfixture::PfbFromT1;
using testfixture::PfmFields;
using testfixture::PfmFromAfm;
using testfixture::PutLE16;
using testfixture::PutLE32;
using testfixture::SyntheticPfb;
using testing::ReadWholeFileBytes;

const std::filesystem::path& kUrw = testfixture::kUrwType1Folder;
// The synthetic outlines get their glyph count from this text, since kClear holds no /CharStrings.
// The 42 glyphs expected in SyntheticOutlineReadsItsStrings therefore depend on it.
const std::string_view kPrivate = testfixture::kSyntheticPrivate;

// ---- PFB ----

const char* const kClear =
    "%!PS-AdobeFont-1.0: Test-Font 001.000\n/FontInfo 9 dict dup begin\n/version (001.500) readonly def\n"
    "/Notice (Notice \\(c\\) 1990 \\251 Test) readonly def\n/isFixedPitch true def\nend readonly def\n"
    "/FontName /Test-Font def\ncurrentfile eexec\n";

// ---- PFM ----

// ---- loading ----

using Result = testfixture::ExtractedFont<TPostScriptFont>;

// Loads the pair (an empty outline file is not loaded) and, when that succeeds, extracts.
Result LoadPair(const Bytes& aPfm, const Bytes& aPfb, bool aExtract = true) {
  // The order is fixed: the metrics file goes in at index 0 and the outline at index 1. The vector
  // holds pointers to the caller's buffers, which live until the full call expression ends, so
  // temporaries are fine as arguments. Each call here that passes {} as the outline also turns
  // extraction off, and r.info is read only after a load with extraction.
  return testfixture::LoadAndExtract<TPostScriptFont>(aPfb.empty() ? std::vector{&aPfm} : std::vector{&aPfm, &aPfb},
                                                      aExtract);
}

// The PostScript name must equal the /FontName in kClear, or the pair is refused with "PFB PFM
// Mismatch!". A test that uses another outline name has to change it here too, as the Early-Name
// case does.
PfmFields TestFields() {
  PfmFields metrics;
  metrics.copyright = "Copyright Test";
  metrics.windowsName = "Test Font";
  metrics.postScriptName = "Test-Font";
  return metrics;
}

TEST(Type1, UrwPairsMatchFontTools) {
  const auto rows = testfixture::ReadFixtureRows("type1_expected.txt");
  // The exact count keeps a shortened fixture from passing, because the loop below would simply
  // run fewer times.
  ASSERT_EQ(rows.size(), 5u);
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const Bytes t1 = ReadWholeFileBytes(kUrw / (row[0] + ".t1"));
    ASSERT_FALSE(t1.empty());
    const PfmFields metrics = PfmFromAfm(row[0]);
    const Bytes pfm = MakePfm(metrics);

    // Detection sees the metrics bytes alone, so the metrics file by itself must identify the
    // format of the pair.
    TPointerStream detect(pfm.data(), static_cast<uint32_t>(pfm.size()));
    TFontFormatClass format = TFontFormats::FindSuitableFormat(detect);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->ClassName, "TPostScriptFont");

    Result r = LoadPair(pfm, PfbFromT1(t1));
    // r.font can be read even after a refused load, so its findings go into the failure text.
    // r.info is touched only below this assertion.
    ASSERT_FALSE(r.raised) << r.message << "\n" << r.font->Integrity().Issues();
    EXPECT_EQ(r.font->Integrity().IssueCount(), 0u) << r.font->Integrity().Issues();
    const TPostScriptFontPFBInfo& pfb = r.font->ResourcePFBInfo();
    EXPECT_EQ(pfb.FontName, row[1]);
    EXPECT_EQ(pfb.FontVersion, std::stoi(row[2]));
    EXPECT_EQ(pfb.IsFixedPitch, row[3] == "Y");
    EXPECT_EQ(pfb.GlyphCount, std::stoi(row[4]));
    EXPECT_EQ(pfb.Copyright, row[5]);

    const TFontFormatInformation& info = *r.info;
    EXPECT_EQ(info.fFontType, TFontType::ftPostScript);
    EXPECT_EQ(info.fFamily, metrics.windowsName);
    EXPECT_EQ(info.fFamilyPref, metrics.windowsName);
    // The style name is worked out from the weight and the italic flag, not read from a name in
    // the font. A weight of 700 with italic gives "Bold Italic", and 400 upright gives "Regular".
    // The limit is above 500, which WeightStyleAndCharacterSet pins with 500 and 501.
    const std::string sub = metrics.italic ? (metrics.weight > 500 ? "Bold Italic" : "Italic") : (metrics.weight > 500 ? "Bold" : "Regular");
    EXPECT_EQ(info.fSubFamily, sub);
    EXPECT_EQ(info.fSubFamilyPref, sub);
    // A pair has one name for both uses: the full name and the PostScript name are each expected
    // to equal the outline's /FontName.
    EXPECT_EQ(info.fFullFontName, row[1]);
    EXPECT_EQ(info.fPostScriptName, row[1]);
    EXPECT_EQ(info.fVersion, static_cast<uint32_t>(std::stoi(row[2])));
    EXPECT_EQ(info.fGlyphCount, static_cast<uint32_t>(std::stoi(row[4])));
    // The character count is expected to be the glyph count again, not a count taken from the
    // metrics.
    EXPECT_EQ(info.fCharCount, static_cast<uint32_t>(std::stoi(row[4])));
    EXPECT_EQ(info.fMonospaced, row[3] == "Y" ? u'Y' : u'N');
    // Character set 2 is the Windows symbol character set.
    EXPECT_EQ(info.fSymbol, metrics.charSet == 2 ? u'Y' : u'N');
    EXPECT_EQ(info.fItalic, metrics.italic ? u'Y' : u'N');
    // This equality holds only for ordinary weights: a metrics weight of 0 is reported as 400, and
    // 1000 or 1200 as 700.
    EXPECT_EQ(info.fWeight, metrics.weight);
    // Embedding and width are -1 for each font, whatever its row says.
    EXPECT_EQ(info.fEmbedding, -1);
    EXPECT_EQ(info.fWidth, -1);
    // The metrics copyright is the AFM notice, which the outline's notice contains.
    EXPECT_EQ(info.fJoinedCopyright, row[5]);
    EXPECT_EQ(info.ExtendedNaming().Copyright, row[5]);
  }
}

TEST(Type1, CommittedMetricsFileIsTheOneMadeFromTheAfm) {
  // fixtures/make_pfm.py made it; the C++ maker here must agree with it byte for byte.
  const Bytes committed = ReadWholeFileBytes(vm::testing::SourcePath("service/tests/fixtures") /
                                   "type1_NimbusSans-Regular.pfm");
  // An EXPECT, not an ASSERT, so that a difference in bytes still lets the committed file be
  // loaded below. That shows whether the file is unreadable or merely different.
  EXPECT_EQ(committed, MakePfm(PfmFromAfm("NimbusSans-Regular")));
  Result r = LoadPair(committed, PfbFromT1(ReadWholeFileBytes(kUrw / "NimbusSans-Regular.t1")));
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.info->fFamily, "Nimbus Sans");
  EXPECT_EQ(r.info->fPostScriptName, "NimbusSans-Regular");
}

// In eexec encryption the key for each byte depends on the cipher bytes before it, and the first
// four decrypted bytes are dropped. A reader that started afresh at the second segment would
// garble the text and drop four bytes too many.
TEST(Type1, TwoBinarySegmentsDecryptAsOneStream) {
  const Bytes t1 = ReadWholeFileBytes(kUrw / "NimbusSans-Regular.t1");
  const Bytes pfm = MakePfm(PfmFromAfm("NimbusSans-Regular"));
  // Cut inside the four lead-in bytes and, separately, far inside the encrypted part.
  for (size_t split : {size_t{2}, size_t{5000}, size_t{40000}}) {
    // The second argument is where the encrypted bytes are divided. A split at 2 leaves two of the
    // four lead-in bytes to the second segment, so the count of dropped bytes must carry over as
    // well.
    Result r = LoadPair(pfm, PfbFromT1(t1, split));
    ASSERT_FALSE(r.raised) << split << ": " << r.message;
    EXPECT_EQ(r.font->ResourcePFBInfo().GlyphCount, 855) << split;
  }
}

TEST(Type1, SyntheticOutlineReadsItsStrings) {
  Result r = LoadPair(MakePfm(TestFields()), SyntheticPfb(kClear, kPrivate));
  ASSERT_FALSE(r.raised) << r.message;
  const TPostScriptFontPFBInfo& pfb = r.font->ResourcePFBInfo();
  EXPECT_EQ(pfb.FontName, "Test-Font");  // /FontName stands after /FontInfo
  // The version is held as thousandths: 001.500 becomes 1500, and the 2.0 further down becomes
  // 2000.
  EXPECT_EQ(pfb.FontVersion, 1500);
  EXPECT_TRUE(pfb.IsFixedPitch);
  EXPECT_EQ(pfb.GlyphCount, 42);
  EXPECT_EQ(pfb.Copyright, "Notice (c) 1990 \u00a9 Test");  // octal 251 in Mac Roman is U+00A9
  // The outline's notice does not contain the metrics text, so both are kept, metrics first, with
  // " - " between them.
  EXPECT_EQ(r.info->fJoinedCopyright, "Copyright Test - Notice (c) 1990 \u00a9 Test");

  // /FontName before /FontInfo is found from the start of the segment.
  const std::string before = "/FontName /Early-Name def\n/FontInfo 2 dict dup begin\n/version (2.0) def\nend\n";
  PfmFields metrics = TestFields();
  // The metrics name has to follow the outline's new name, or the load would stop at the name
  // comparison before anything could be checked.
  metrics.postScriptName = "Early-Name";
  metrics.copyright = "";
  Result early = LoadPair(MakePfm(metrics), SyntheticPfb(before, kPrivate));
  ASSERT_FALSE(early.raised) << early.message;
  EXPECT_EQ(early.font->ResourcePFBInfo().FontName, "Early-Name");
  EXPECT_EQ(early.font->ResourcePFBInfo().FontVersion, 2000);
  EXPECT_EQ(early.info->fJoinedCopyright, "");
}

// Units per em come from the font matrix, as fontTools' /FontMatrix reading gives them for the URW
// fonts; a missing or absurd matrix leaves the usual 1000.
TEST(Type1, UnitsPerEmFollowTheFontMatrix) {
  // The units are the inverse of the matrix scale: 1 / 0.001 = 1000, 1 / 0.00048828125 = 2048 and
  // 1 / 0.0005 = 2000. Brackets and braces are both accepted. A zero scale has no inverse, a scale
  // of 1 would mean one unit per em, and a negative or unreadable number is no usable scale, so
  // these rows expect 1000.
  const struct {
    const char* matrix;
    int32_t units;
  } cases[] = {
      {"/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n", 1000},
      {"/FontMatrix [0.00048828125 0 0 0.00048828125 0 0] def\n", 2048},
      {"/FontMatrix{0.0005 0 0 0.0005 0 0}readonly def\n", 2000},
      {"", 1000},
      {"/FontMatrix [0 0 0 0 0 0] def\n", 1000},
      {"/FontMatrix [-0.001 0 0 0.001 0 0] def\n", 1000},
      {"/FontMatrix [1 0 0 1 0 0] def\n", 1000},
      {"/FontMatrix [big 0 0 1 0 0] def\n", 1000},
  };
  for (const auto& c : cases) {
    // The matrix goes in front of kClear, so it stands before /FontInfo and outside that
    // dictionary. For the row with the empty string the outline is kClear itself, which has no
    // matrix.
    Result r = LoadPair(MakePfm(TestFields()), SyntheticPfb(std::string(c.matrix) + kClear, kPrivate));
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.font->ResourcePFBInfo().UnitsPerEm, c.units) << c.matrix;
    EXPECT_EQ(r.info->fUnitsPerEM, c.units) << c.matrix;
  }
  const Bytes t1 = ReadWholeFileBytes(kUrw / "NimbusSans-Regular.t1");
  // When the URW outline reads as empty the test ends here without a failure, having checked the
  // synthetic rows only.
  if (t1.empty()) return;
  Result urw = LoadPair(MakePfm(PfmFromAfm("NimbusSans-Regular")), PfbFromT1(t1));
  ASSERT_FALSE(urw.raised) << urw.message;
  EXPECT_EQ(urw.info->fUnitsPerEM, 1000);
}

TEST(Type1, OutlineWithoutFontInfoIsAMismatchUnlessTheMetricsNameIsEmpty) {
  const std::string clear = "%!PS-AdobeFont-1.0\n/FontName /Test-Font def\ncurrentfile eexec\n";
  // The clear text does have a /FontName, but without /FontInfo the name is not taken. The
  // comparison is then between "" and "Test-Font", which fails.
  Result r = LoadPair(MakePfm(TestFields()), SyntheticPfb(clear, kPrivate));
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "PFB PFM Mismatch!");
  EXPECT_EQ(r.font->ResourcePFBInfo().FontName, "");
  EXPECT_EQ(r.font->ResourcePFBInfo().FontVersion, 0);

  PfmFields metrics = TestFields();
  // With an empty metrics name both sides are "", so the names agree and the same outline loads.
  metrics.postScriptName = "";
  Result empty = LoadPair(MakePfm(metrics), SyntheticPfb(clear, kPrivate));
  EXPECT_FALSE(empty.raised) << empty.message;
}

// Both files are good in themselves and only their names differ, so the refusal can come from
// nothing but the comparison of the pair.
TEST(Type1, MismatchedUrwPairIsRejected) {
  Result r = LoadPair(MakePfm(PfmFromAfm("NimbusSans-Regular")), PfbFromT1(ReadWholeFileBytes(kUrw / "NimbusMonoPS-Regular.t1")));
  EXPECT_TRUE(r.raised);
  EXPECT_EQ(r.message, "PFB PFM Mismatch!");
  // The error is thrown and also recorded in the font under the same text, so a caller that
  // catches the exception can still read it from Integrity().
  EXPECT_EQ(r.font->Integrity().LastIssue(), "PFB PFM Mismatch!");
  EXPECT_EQ(r.font->Integrity().ErrorCode(), TIntegrityErrorCode::recIntegrityError);
}

TEST(Type1, PatchedOutlineFilesGiveExactFindings) {
  const Bytes good = PfbFromT1(ReadWholeFileBytes(kUrw / "NimbusSans-Regular.t1"));
  // A segment head is six bytes: the marker 0x80, a type byte and the length in four bytes, lowest
  // first. The top byte is widened to unsigned before the shift, because shifting an int by 24
  // could run into its sign bit.
  const uint32_t firstLength = good[2] | (good[3] << 8) | (good[4] << 16) | (uint32_t{good[5]} << 24);
  // With a first length of 1000 the binary head starts at 1006, its type byte is at 1007 and its
  // length at 1008. The patches below use second + 1 and second + 2 for these.
  const size_t second = 6 + firstLength;  // head of the binary segment
  struct Case {
    const char* name;
    Bytes pfb;
    const char* finding;
  };
  // Each patch works on its own copy of the good file, so the changes of one case never reach the
  // next.
  auto patched = [&](auto aPatch) {
    Bytes b = good;
    aPatch(b);
    return b;
  };
  // The two overlong lengths differ on purpose in their top bit: 0xFFFFFFFF would be -1 as a
  // signed number, and must still be found too long. A cut of one byte or of two at the end gives
  // the same finding, since the end mark is itself a two-byte segment head.
  const std::vector<Case> cases = {
      {"one byte", Bytes{0x80}, "Failed to read PFB segment header: Stream too short"},
      {"bad marker", patched([](Bytes& b) { b[0] = 0x81; }), "Invalid PFB segment header tag"},
      {"bad type", patched([](Bytes& b) { b[1] = 4; }), "Invalid PFB segmnent header type"},
      {"type 0", patched([&](Bytes& b) { b[second + 1] = 0; }), "Invalid PFB segmnent header type"},
      {"size cut", Bytes{0x80, 0x01, 0x10, 0x00}, "Failed to read PFB segment size: Stream too short"},
      {"clear text too long", patched([](Bytes& b) { PutLE32(b, 2, 0x7FFFFFF0); }),
       "Failed to read PFB segment: Stream too short"},
      {"binary too long", patched([&](Bytes& b) { PutLE32(b, second + 2, 0xFFFFFFFF); }),
       "Failed to read PFB Segment 2: Stream too short"},
      {"no end mark", patched([](Bytes& b) { b.resize(b.size() - 2); }),
       "Failed to read PFB segment header: Stream too short"},
      {"end mark cut", patched([](Bytes& b) { b.resize(b.size() - 1); }),
       "Failed to read PFB segment header: Stream too short"},
      {"no charstrings", SyntheticPfb(kClear, "dup /Private 8 dict dup begin end\n"), "Invalid glyph count"},
      {"zero charstrings", SyntheticPfb(kClear, "/CharStrings 0 dict dup begin\n"), "Invalid glyph count"},
      {"charstrings not a number", SyntheticPfb(kClear, "/CharStrings many dict\n"), "Invalid glyph count"},
      {"charstrings without dict", SyntheticPfb(kClear, "/CharStrings 42 array\n"), "Invalid glyph count"},
      {"multiple master", SyntheticPfb(std::string(kClear) + "/Blend 3 dict\n", kPrivate),
       "PostScript Multiple Master not supported!"},
  };
  const Bytes pfm = MakePfm(PfmFromAfm("NimbusSans-Regular"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The synthetic outlines are named Test-Font while these metrics are for NimbusSans-Regular,
    // yet the findings are about glyph counts and multiple masters. Those checks must therefore
    // come before the name comparison; moving the comparison forward would change these results to
    // a mismatch.
    Result r = LoadPair(pfm, c.pfb, false);
    EXPECT_TRUE(r.raised);
    // Findings are compared letter for letter, so a change of wording in the reader has to be made
    // here as well.
    EXPECT_EQ(r.message, c.finding);
    EXPECT_EQ(r.font->Integrity().LastIssue(), c.finding);
    EXPECT_TRUE(r.font->Integrity().ContainsErrors());
  }
}

TEST(Type1, EmptyFilesAndExtraIndexes) {
  const uint8_t byte = 0;
  for (uint32_t index : {0u, 1u}) {
    // A new font for each index, so that the error code checked at the end of the round cannot be
    // left over from the one before.
    TPostScriptFont font;
    try {
      // The pointer is valid and only the length is 0, so it is the length that must cause the
      // error.
      font.LoadFromMemory(&byte, 0, index, {});
      ADD_FAILURE() << "no error";
    } catch (const EFontIntegrityException& e) {
      EXPECT_EQ(e.Message(), "Filesize (index " + std::to_string(index) + ") is 0 bytes");
    }
    // An empty file has its own error code, apart from the recIntegrityError of a mismatched pair.
    EXPECT_EQ(font.Integrity().ErrorCode(), TIntegrityErrorCode::recZeroByteFile);
  }
  // A third file reads nothing and records nothing.
  const Bytes pfm = MakePfm(TestFields());
  TPostScriptFont font;
  // The bytes are a complete metrics file, so the empty name below shows that index 2 was not
  // parsed at all, rather than parsed without success.
  font.LoadFromMemory(pfm.data(), static_cast<uint32_t>(pfm.size()), 2, {});
  EXPECT_EQ(font.Integrity().IssueCount(), 0u);
  EXPECT_EQ(font.SectionHeaderExt().PostScriptName(), "");
}

TEST(Type1, MetricsDetectionNeeds117Bytes) {
  Bytes b(117, 0);
  // This is the only value set in a buffer of zeros, so detection must accept a file on very
  // little. Being detected does not mean that it can be read.
  PutLE16(b, 66, 0x0081);
  // Both streams look at the same buffer, and one byte of length is the whole difference between
  // them.
  TPointerStream s117(b.data(), 117), s116(b.data(), 116);
  EXPECT_TRUE(TPostScriptFont::CanLoadFromStream(s117));
  // Detection must put the stream back at its start, so that whoever reads it next begins at the
  // first byte.
  EXPECT_EQ(s117.Position(), 0);
  EXPECT_FALSE(TPostScriptFont::CanLoadFromStream(s116));
  TPostScriptFont font;
  try {
    // The same 117 bytes that pass detection fail here: the extension header starts at offset 117,
    // where nothing is left to read.
    font.LoadFromMemory(b.data(), 117, 0, {});
    ADD_FAILURE() << "no error";
  } catch (const EFontIntegrityException& e) {
    EXPECT_EQ(e.Message(), "Failed to read PFM Section HeaderExt: Stream too short");
  }
  // The metrics files of both kinds, and the outline files, which the reader refuses clearly when
  // they come without metrics.
  for (const char* ext : {".PfM", ".AFM", ".pfb", ".T1"}) EXPECT_TRUE(TPostScriptFont::IsKnownFileExtension(ext)) << ext;
  EXPECT_FALSE(TPostScriptFont::IsKnownFileExtension(".ttf"));
}

// ---- Adobe metrics and unsegmented outlines, as Debian ships Type 1 fonts ----

// Each shipped pair (".afm" with the unsegmented ".t1") gives the information that the Windows
// metrics made from the same .afm give with the segmented outline.
TEST(Type1, ShippedAfmAndT1PairsReadAsTheirWindowsForm) {
  const auto rows = testfixture::ReadFixtureRows("type1_expected.txt");
  // Without rows the loop would check nothing and the test would pass.
  ASSERT_FALSE(rows.empty());
  for (const auto& row : rows) {
    SCOPED_TRACE(row[0]);
    const Bytes afm = ReadWholeFileBytes(kUrw / (row[0] + ".afm"));
    const Bytes t1 = ReadWholeFileBytes(kUrw / (row[0] + ".t1"));
    ASSERT_FALSE(afm.empty());
    TPointerStream detect(afm.data(), static_cast<uint32_t>(afm.size()));
    TFontFormatClass format = TFontFormats::FindSuitableFormat(detect);
    ASSERT_NE(format, nullptr);
    EXPECT_EQ(format->ClassName, "TPostScriptFont");

    Result shipped = LoadPair(afm, t1);
    ASSERT_FALSE(shipped.raised) << shipped.message << "\n" << shipped.font->Integrity().Issues();
    EXPECT_EQ(shipped.font->Integrity().IssueCount(), 0u) << shipped.font->Integrity().Issues();
    // The same .t1 serves both loads, once as it is and once cut into segments, so a difference
    // can come only from the form of the files.
    Result windows = LoadPair(MakePfm(PfmFromAfm(row[0])), PfbFromT1(t1));
    ASSERT_FALSE(windows.raised) << windows.message;
    const TFontFormatInformation& a = *shipped.info;
    const TFontFormatInformation& b = *windows.info;
    EXPECT_EQ(a.fFontType, TFontType::ftPostScript);
    EXPECT_EQ(a.fFamily, b.fFamily);
    EXPECT_EQ(a.fSubFamily, b.fSubFamily);
    // Names and glyph count are checked against the fixture. The other values are compared with
    // the Windows form, whose own values UrwPairsMatchFontTools checks.
    EXPECT_EQ(a.fFullFontName, row[1]);
    EXPECT_EQ(a.fPostScriptName, row[1]);
    EXPECT_EQ(a.fVersion, b.fVersion);
    EXPECT_EQ(a.fGlyphCount, static_cast<uint32_t>(std::stoi(row[4])));
    EXPECT_EQ(a.fWeight, b.fWeight);
    EXPECT_EQ(a.fItalic, b.fItalic);
    EXPECT_EQ(a.fSymbol, b.fSymbol);
    EXPECT_EQ(a.fMonospaced, b.fMonospaced);
    EXPECT_EQ(a.fJoinedCopyright, b.fJoinedCopyright);
  }
}

TEST(Type1, AdobeMetricsTextsAndTheirFaults) {
  const Bytes t1 = ReadWholeFileBytes(kUrw / "NimbusSans-Regular.t1");
  ASSERT_FALSE(t1.empty());
  // The FontName is that of the outline loaded with it, so the rows that should read are not
  // refused as a mismatch.
  const std::string head = "StartFontMetrics 4.1\nFontName NimbusSans-Regular\nFamilyName Nimbus Sans\n";
  const std::string pad(120, ' ');  // no font file is shorter than 117 bytes
  struct Case {
    const char* name;
    std::string afm;
    std::string error;  // the reading's error, empty when it reads
    int32_t weight;
    char16_t italic;
    const char* subFamily;
  } cases[] = {
      {"plain", head + "Weight Regular\nItalicAngle 0\n" + pad, "", 400, u'N', "Regular"},
      {"byte order mark and CR LF", "\xEF\xBB\xBF\r\n" + head + "Weight Bold\r\nItalicAngle -12.5\r\n" + pad, "", 700,
       u'Y', "Bold Italic"},
      {"demi is semibold", head + "Weight Demi\n" + pad, "", 600, u'N', "Bold"},
      {"light", head + "Weight Light\n" + pad, "", 300, u'N', "Regular"},
      {"unknown weight text", head + "Weight Wobbly\n" + pad, "", 400, u'N', "Regular"},
      {"italic angle not a number", head + "ItalicAngle steep\n" + pad, "", 400, u'N', "Regular"},
      {"no FontName", "StartFontMetrics 4.1\nFamilyName Nimbus Sans\n" + pad, "No FontName in AFM file", 0, 0, ""},
  };
  // "Demi" gives 600, which is above 500 and so has the style name "Bold". An unknown weight word
  // falls back to 400, and an angle that is not a number counts as upright. The row with the byte
  // order mark also has an empty line before StartFontMetrics and mixes LF with CR LF line ends.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The bytes carry no closing zero, so the reader must stop at the length it is given.
    const Bytes afm(c.afm.begin(), c.afm.end());
    Result r = LoadPair(afm, t1);
    if (!c.error.empty()) {
      EXPECT_TRUE(r.raised);
      // Only a part of the message is looked for, as the reader may put more text around it.
      EXPECT_NE(r.message.find(c.error), std::string::npos) << r.message;
      // The row's remaining columns are placeholders: a refused pair has no information to
      // compare.
      continue;
    }
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.info->fWeight, c.weight);
    EXPECT_EQ(r.info->fItalic, c.italic);
    EXPECT_EQ(r.info->fSubFamily, c.subFamily);
    EXPECT_EQ(r.info->fFamily, "Nimbus Sans");
  }

  // An outline file read as the metrics file: refused, saying what is missing.
  Result alone = LoadPair(t1, {}, false);
  EXPECT_TRUE(alone.raised);
  EXPECT_EQ(alone.message, "The metrics file (.afm or .pfm) of this outline file is missing");
  // An unsegmented outline without its encrypted part.
  const std::string clear = std::string(kClear).substr(0, std::string(kClear).find("currentfile")) + pad;
  // The text is cut just before "currentfile eexec" and keeps its /FontName, so the name agrees
  // with the metrics and only the missing encrypted part is wrong.
  Result noEexec = LoadPair(MakePfm(TestFields()), Bytes(clear.begin(), clear.end()));
  EXPECT_TRUE(noEexec.raised);
  EXPECT_NE(noEexec.message.find("no encrypted part (eexec)"), std::string::npos) << noEexec.message;
}

TEST(Type1, PatchedMetricsFilesGiveExactFindings) {
  const Bytes good = MakePfm(TestFields());
  const uint32_t size = static_cast<uint32_t>(good.size());
  // The offset says where in a good file the value is written, and dword whether it takes four
  // bytes or two.
  struct Case {
    const char* name;
    size_t at;
    uint32_t value;
    bool dword;
    const char* finding;
  };
  // The fixed headers end at 147, after the four bytes at 143, so a face offset of 146 is the last
  // one inside them. An offset equal to the file size can be jumped to but leaves nothing to read,
  // while size + 1 already fails at the jump. The extension header runs from 117 to 147, which is
  // 30 bytes, so a size of 31 is one too many.
  const std::vector<Case> cases = {
      {"face inside header", 105, 146, true, "dfFace not valid"},
      {"face beyond file", 105, size + 1, true, "Failed to jump to vPFMHeader.dfFace"},
      {"face at end", 105, size, true, "Failed to read Windows Name: Stream too short"},
      {"face far away", 105, 0xFFFFFFFF, true, "Failed to jump to vPFMHeader.dfFace"},
      {"driver info inside header", 139, 0, true, "dfDriverInfo not valid"},
      {"driver info beyond file", 139, size + 100, true, "Failed to jump to vPFMHeader.dfDriverInfo"},
      {"driver info at end", 139, size, true, "Failed to read PostScript font name: Stream too short"},
      {"size fields", 117, 31, false, "dfSizeFields not valid"},
      {"origin table", 127, 1, true, "dfOriginTable not valid"},
      {"reserved", 143, 0x100, true, "dfReserved not valid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes b = good;
    if (c.dword) {
      PutLE32(b, c.at, c.value);
    } else {
      PutLE16(b, c.at, static_cast<uint16_t>(c.value));
    }
    // No outline is given, so each finding must come from the metrics alone.
    Result r = LoadPair(b, {}, false);
    EXPECT_TRUE(r.raised);
    EXPECT_EQ(r.message, c.finding);
    EXPECT_EQ(r.font->Integrity().LastIssue(), c.finding);
  }
}

TEST(Type1, LongNamesWarnAndAreCut) {
  PfmFields metrics = TestFields();
  metrics.windowsName = std::string(300, 'W');
  // 256 characters is the shortest name that warns: no closing zero is found within the 256 bytes
  // looked at. The name is still kept whole, while the 300 characters of the face name are cut to
  // 256.
  metrics.postScriptName = std::string(256, 'P');
  Result r = LoadPair(MakePfm(metrics), {}, false);
  ASSERT_FALSE(r.raised) << r.message;
  // Warnings do not stop the load. They are listed in the order of reading, face name first, and
  // separated by CR LF.
  EXPECT_EQ(r.font->Integrity().Issues(), "[W] TheFaceName too long\r\n[W] PostScript font name too long");
  EXPECT_EQ(r.font->SectionHeaderExt().WindowsName(), std::string(256, 'W'));
  EXPECT_EQ(r.font->SectionHeaderExt().PostScriptName(), std::string(256, 'P'));

  // A name of 255 characters is whole; one that runs to the end of the file stops there.
  metrics.windowsName = std::string(255, 'W');
  Bytes b = MakePfm(metrics);
  // The PostScript name is the last thing in the file, so taking one byte off leaves its 256
  // characters without their zero and must not lead to a read past the end.
  b.resize(b.size() - 1);  // the PostScript name loses its zero byte
  Result cut = LoadPair(b, {}, false);
  ASSERT_FALSE(cut.raised) << cut.message;
  EXPECT_EQ(cut.font->Integrity().Issues(), "[W] PostScript font name too long");
  EXPECT_EQ(cut.font->SectionHeaderExt().WindowsName(), std::string(255, 'W'));
}

TEST(Type1, WeightStyleAndCharacterSet) {
  struct Case {
    uint16_t weight;
    uint8_t italic;
    uint8_t charSet;
    int32_t expectedWeight;
    const char* subFamily;
    char16_t regular;
    char16_t symbol;
  };
  // A weight of 0 becomes 400, those from 1000 up become 700, and 500, 501 and 999 stay as they
  // are. The style turns bold above 500, so 500 is "Regular" and 501 "Bold". The regular flag is Y
  // only when the font is neither bold nor italic; the symbol flag does not affect it.
  const std::vector<Case> cases = {
      {0, 0, 0, 400, "Regular", u'Y', u'N'},   {1200, 0, 0, 700, "Bold", u'N', u'N'},
      {500, 0, 2, 500, "Regular", u'Y', u'Y'}, {501, 0, 0, 501, "Bold", u'N', u'N'},
      {500, 1, 0, 500, "Italic", u'N', u'N'},  {999, 1, 0, 999, "Bold Italic", u'N', u'N'},
      {1000, 1, 0, 700, "Bold Italic", u'N', u'N'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weight);
    PfmFields metrics = TestFields();
    metrics.weight = c.weight;
    metrics.italic = c.italic;
    metrics.charSet = c.charSet;
    Result r = LoadPair(MakePfm(metrics), SyntheticPfb(kClear, kPrivate));
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.info->fWeight, c.expectedWeight);
    EXPECT_EQ(r.info->fSubFamily, c.subFamily);
    EXPECT_EQ(r.info->fRegular, c.regular);
    EXPECT_EQ(r.info->fSymbol, c.symbol);
    EXPECT_EQ(r.info->fItalic, c.italic ? u'Y' : u'N');
  }
}

TEST(Type1, MetricsCopyrightIsAnsiWithEscapesAndJoinsTheOutlines) {
  struct Case {
    std::string pfm;
    const char* joined;
    const char* extended;
  };
  // The outline's notice is "Notice (c) 1990 © Test".
  const std::vector<Case> cases = {
      {"Notice (c) 1990", "Notice (c) 1990 \u00a9 Test", "Notice (c) 1990 \u00a9 Test"},
      {"Other \\(x\\) \xa9", "Other (x) \u00a9 - Notice (c) 1990 \u00a9 Test", "Notice (c) 1990 \u00a9 Test"},
      {"\x80uro", "\u20acuro - Notice (c) 1990 \u00a9 Test", "Notice (c) 1990 \u00a9 Test"},
  };
  for (const Case& c : cases) {
    PfmFields metrics = TestFields();
    metrics.copyright = c.pfm;
    Result r = LoadPair(MakePfm(metrics), SyntheticPfb(kClear, kPrivate));
    ASSERT_FALSE(r.raised) << r.message;
    EXPECT_EQ(r.info->fJoinedCopyright, c.joined);
    EXPECT_EQ(r.info->ExtendedNaming().Copyright, c.extended);
  }
  // Without a notice in the outline the metrics copyright is the extended one.
  const std::string noNotice = "/FontInfo 2 dict dup begin\nend\n/FontName /Test-Font def\n";
  // This outline still has /FontInfo and the expected /FontName, so the pair matches and only the
  // notice, version and pitch are absent.
  Result r = LoadPair(MakePfm(TestFields()), SyntheticPfb(noNotice, kPrivate));
  ASSERT_FALSE(r.raised) << r.message;
  EXPECT_EQ(r.info->ExtendedNaming().Copyright, "Copyright Test");
  // The separator stays when only the outline's side is empty, unlike the fully empty result in
  // SyntheticOutlineReadsItsStrings.
  EXPECT_EQ(r.info->fJoinedCopyright, "Copyright Test - ");
  EXPECT_EQ(r.info->fVersion, 0u);
  EXPECT_EQ(r.info->fMonospaced, u'N');
}

TEST(Type1Scanner, StringValues) {
  struct Case {
    std::string text;
    std::string value;
  };
  // Inner parentheses are counted, so the string ends at the one that closes the first. An octal
  // code with fewer than three digits is dropped and the character after it kept: "\12x" leaves
  // "x". An unknown escape such as "\n" vanishes with its letter, which leaves two spaces. A
  // string that is never closed ends with the text, and a missing key or parenthesis gives an
  // empty value.
  const std::vector<Case> cases = {
      {"/Notice (Notice \\(c\\) 1990) def", "Notice (c) 1990"},
      {"/Notice (a \\251 b)", "a \u00a9 b"},
      {"/Notice (nested (parens) kept)", "nested (parens) kept"},
      {"/Notice (back\\\\slash)", "back\\slash"},
      {"/Notice (short \\12x escape)", "short x escape"},
      {"/Notice (other \\n escape)", "other  escape"},
      {"/Notice (big \\777)", "big \x01\u02c7"},  // 0x1FF as two Mac Roman bytes, high byte first
      {"/Notice (runs to the end", "runs to the end"},
      {"/Notice (ends in an escape \\", "ends in an escape "},
      {"/Notice no parenthesis", ""},
      {"/Other (x)", ""},
      {"/Notice (\xe9t\xe9)", "\u00e9t\u00e9"},  // plain bytes are Latin-1 characters
  };
  for (const Case& c : cases) {
    TPostScriptTextScanner scanner(c.text);
    EXPECT_EQ(scanner.ReadStringValue("/Notice"), c.value) << c.text;
  }
  // Three decimal digits are enough to be taken as an octal code, so "\128" reaches the
  // conversion, which refuses the 8 instead of dropping it.
  TPostScriptTextScanner bad("/Notice (\\128)");
  try {
    bad.ReadStringValue("/Notice");
    ADD_FAILURE() << "no error";
  } catch (const EFontIntegrityException&) {
    // The integrity type is caught first, so that such an error cannot be taken for the plain
    // Exception expected below.
    ADD_FAILURE() << "not an integrity finding";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Invalid string for conversion to octal");
  }
}

TEST(Type1Scanner, TokensNamesBooleansAndCounts) {
  // Tabs and line ends may stand between a key and its value, and the name stops at the brace. The
  // byte E9 is read as Latin-1 and comes out as UTF-8.
  TPostScriptTextScanner s("/FontName\t\r\n/Abc\xe9-1{def} /isFixedPitch truex /b false");
  std::string name;
  EXPECT_TRUE(s.ReadNameValue("/FontName", name));
  EXPECT_EQ(name, "Abc\u00e9-1");
  EXPECT_FALSE(s.ReadBooleanValue("/isFixedPitch"));  // "truex" is not "true"
  TPostScriptTextScanner t("/isFixedPitch true");
  EXPECT_TRUE(t.ReadBooleanValue("/isFixedPitch"));
  TPostScriptTextScanner u("/FontName 12");
  // A name value must start with a slash, and in the next check a slash with nothing after it is
  // no name either.
  EXPECT_FALSE(u.ReadNameValue("/FontName", name));
  TPostScriptTextScanner end("/FontName /");
  EXPECT_FALSE(end.ReadNameValue("/FontName", name));

  // Starting from -1 shows that the count was really set by the scanner.
  int32_t count = -1;
  TPostScriptTextScanner c1("x /CharStrings  300\ndict dup");
  EXPECT_TRUE(c1.ReadCharStringsCount(count));
  EXPECT_EQ(count, 300);
  TPostScriptTextScanner c2("/CharStrings 300dict");
  // The number and "dict" must be separate tokens, while a line break between them, as in the text
  // before, is fine.
  EXPECT_FALSE(c2.ReadCharStringsCount(count));
  TPostScriptTextScanner c3("/CharStrings 3x dict");
  // The call succeeds because "dict" follows, but a token that is not a number counts as 0.
  // Loading then refuses such a font with "Invalid glyph count", as the case "charstrings not a
  // number" shows.
  EXPECT_TRUE(c3.ReadCharStringsCount(count));
  EXPECT_EQ(count, 0);
  TPostScriptTextScanner c4("/CharStrings 300 dic");
  EXPECT_FALSE(c4.ReadCharStringsCount(count));
}

TEST(Type1Scanner, DecodeEscapesAndOctal) {
  struct Case {
    std::string in;
    std::string out;
  };
  // This decoder is not the scanner's: it keeps an unknown escape such as "\x" and a short octal
  // code followed by other text, both of which the scanner drops. "\189" disappears without an
  // error, where the scanner throws for "\128". An escape cut off by the end of the text is
  // removed.
  const std::vector<Case> cases = {
      {"a\\\\b\\(c\\)", "a\\b(c)"}, {"\\251", "\u00a9"},        {"\\x", "\\x"},
      {"\\189", ""},                {"\\12\\251", "\\12\u00a9"}, {"tail\\", "tail"},
      {"tail\\12", "tail"},         {"\\1a", "\\1a"},            {"plain", "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodePostScriptEscapes(c.in), c.out) << c.in;
  // 7 * 64 + 7 * 8 + 7 = 511.
  EXPECT_EQ(OctalToInt("777"), 511);
  EXPECT_EQ(OctalToInt("0"), 0);
  EXPECT_THROW(OctalToInt("8"), Exception);
}

TEST(Type1FilePair, RegistryValuesAndPaths) {
  const std::string fonts = TSystemUtils::FontsFolderEx();
  std::string path;
  // The three-part form is the letter T, the metrics file and the outline file. Bare names are
  // placed in the fonts folder, and the two paths are joined with "|".
  EXPECT_TRUE(Type1RegValueToPaths({"T", "ARIAL.PFM", "ARIAL.PFB"}, path, true));
  EXPECT_EQ(path, TSystemUtils::IncludeFontsFolder("ARIAL.PFM") + "|" + TSystemUtils::IncludeFontsFolder("ARIAL.PFB"));
  EXPECT_EQ(path.rfind(fonts, 0), 0u);
  // The letter may be lower case. With false as the last argument only the metrics path is
  // returned and the outline is left out.
  EXPECT_TRUE(Type1RegValueToPaths({"t", "A.PFM", "/elsewhere/A.PFB"}, path, false));
  EXPECT_EQ(path, TSystemUtils::IncludeFontsFolder("A.PFM"));
  // Two entries without the letter are also a valid value. An absolute path is kept as it stands
  // and not moved into the fonts folder.
  EXPECT_TRUE(Type1RegValueToPaths({"A.PFM", "/elsewhere/A.PFB"}, path, true));
  EXPECT_EQ(path, TSystemUtils::IncludeFontsFolder("A.PFM") + "|/elsewhere/A.PFB");
  // A marker value, which shows that the refused forms below (a wrong letter, one entry, four
  // entries) leave the output as it was.
  path = "untouched";
  EXPECT_FALSE(Type1RegValueToPaths({"X", "A.PFM", "A.PFB"}, path, true));
  EXPECT_FALSE(Type1RegValueToPaths({"A.PFM"}, path, true));
  EXPECT_FALSE(Type1RegValueToPaths({"T", "A", "B", "C"}, path, true));
  EXPECT_EQ(path, "untouched");

  std::vector<std::string> value = {"old"};
  // The way back takes the fonts folder off again and keeps the path from elsewhere whole. The old
  // content is replaced, not added to.
  EXPECT_TRUE(PathsToType1RegValue(TSystemUtils::IncludeFontsFolder("A.PFM") + "|/elsewhere/A.PFB", value));
  EXPECT_EQ(value, (std::vector<std::string>{"T", "A.PFM", "/elsewhere/A.PFB"}));
  value = {"old"};
  // Exactly two paths are needed: one path and three are both refused, and the value keeps its old
  // content.
  EXPECT_FALSE(PathsToType1RegValue("/only/one.pfm", value));
  EXPECT_FALSE(PathsToType1RegValue("a|b|c", value));
  EXPECT_EQ(value, (std::vector<std::string>{"old"}));
}

}  // namespace
}  // namespace vm
