// The indexer job over real and made-up files: the size and contents checks with their findings,
// signatures, format detection, the extension warning, Type 1 pairs, named instances and the
// errors that leave the job not run.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/hashing/crc32.h"
#include "common/hashing/murmurhash2.h"
#include "common/hashing/sha512.h"
#include "common/streams/pointerstream.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/kerndale/fontindexer/job.h"
#include "service/tests/fixtures/fontinfo_fixture.h"
#include "service/tests/fixtures/type1_fixture.h"

namespace vm {
namespace {

using Bytes = std::vector<uint8_t>;
using testing::ReadWholeFileBytes;
const std::filesystem::path& kDejaVu = testfixture::kDejaVuSansFile;

// Writes the bytes under the test root and returns the full path, ready for AddResourceFromFile.
std::string WriteFile(const std::string& aName, const Bytes& aBytes) {
  const auto path = vm::testing::TestRoot() / aName;
  testing::WriteWholeFile(path, aBytes);
  return path.string();
}

// What is left of a job after it has run. Integrity() dereferences fFont and may only be called
// when the job left a font; LastIssue() checks for that first, so it can be streamed into any
// failure message.
struct Outcome {
  TFontIndexerJobResult result;
  std::unique_ptr<TFontIndexData> data;
  std::string unhandled;
  const TFontIntegrity& Integrity() const { return data->fFont->Integrity(); }
  std::string LastIssue() const { return data->fFont ? Integrity().LastIssue() : "<no font>"; }
};

template <class Job = TFontIndexerJob>
Outcome RunJob(std::unique_ptr<TFontIndexData> aData) {
  // The job lives only inside this function, so everything a test looks at is copied or moved out
  // before it returns. The braces evaluate from left to right: the result is read before
  // ExtractIndexData takes the data away.
  Job job(std::move(aData));
  job.Execute();
  return Outcome{job.Result(), job.ExtractIndexData(), job.UnhandledError()};
}

// One resource "/fonts/<aName>" with aSize on disk and aBytes as contents (none when empty).
std::unique_ptr<TFontIndexData> Data(const std::string& aName, uint32_t aSize, const Bytes& aBytes,
                                     uint64_t aModified = 1700000000) {
  auto data = std::make_unique<TFontIndexData>();
  TResourceInformation& r = data->AddResource("/fonts/" + aName);
  // The size on disk and the contents are set independently, so a caller can make them disagree or
  // leave the contents out, which is how the read failures below are staged.
  r.fSize = aSize;
  r.fModified = aModified;
  r.fCreated = aModified;
  if (!aBytes.empty()) r.SetData(aBytes.data(), static_cast<uint32_t>(aBytes.size()));
  return data;
}

TEST(IndexerJob, ChecksSizeAndContentsBeforeAnalysis) {
  const Bytes eleven(11, 'x');
  const Bytes unknown = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  Bytes raster(64, 0);
  raster[0] = 'M';
  raster[1] = 'Z';
  struct Case {
    const char* what;
    std::unique_ptr<TFontIndexData> data;
    std::string issue;
    TIntegrityErrorCode code;
  };
  // The job takes ownership of its data, so each case carries its own and the array cannot be
  // const. The first two cases differ only in their times: 11 bytes with a time are too small,
  // while the same 11 bytes with times of 0 count as a missing file. 512 MiB is 536870912 bytes,
  // so 536870913 is the first size refused as too large.
  Case cases[] = {
      {"11 bytes with a time", Data("A.TTF", 11, eleven), "Filesize is too small (11 bytes)",
       TIntegrityErrorCode::recZeroByteFile},
      {"11 bytes without times", Data("A.TTF", 11, eleven, 0), "File does not exist!",
       TIntegrityErrorCode::recFileNotFound},
      {"one byte over 512 MiB", Data("A.TTF", 536870913, {}), "Filesize is too large (536870913 bytes)",
       TIntegrityErrorCode::recNotAFontFile},
      // Exactly 512 MiB passes the size check and fails only for its missing contents.
      {"512 MiB, not read", Data("big.ttf", 536870912, {}), "Failed to read a file /fonts/big.ttf from disk??",
       TIntegrityErrorCode::recIntegrityError},
      {"contents of another length", Data("a.ttf", 17, unknown), "Failed to read a file /fonts/a.ttf from disk??",
       TIntegrityErrorCode::recIntegrityError},
      {"unknown contents", Data("a.ttf", 16, unknown), "Unknown magic byte signature \"00010203\"",
       TIntegrityErrorCode::recNotAFontFile},
      {"raster font", Data("old.fon", 64, raster), "Ancient font format no longer supported",
       TIntegrityErrorCode::recAncientFormat},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Outcome o = RunJob(std::move(c.data));
    EXPECT_EQ(o.result, TFontIndexerJobResult::jrIntegrityError);
    ASSERT_TRUE(o.data->fFont);
    EXPECT_EQ(o.data->fFont->FormatClass()->ClassName, "TInvalidFont");
    // Exactly one issue is expected, so the first failing check has to end the examination.
    // Contents of the wrong length, for example, must not also be reported for their magic bytes.
    EXPECT_EQ(o.Integrity().IssueCount(), 1u);
    EXPECT_EQ(o.LastIssue(), c.issue);
    EXPECT_EQ(o.Integrity().ErrorCode(), c.code);
    EXPECT_TRUE(o.data->fFontInfo.empty());
  }
}

TEST(IndexerJob, ContentsThatCannotBeReadLeaveTheFileWithoutTimesAndSignatures) {
  // The record claims 100 bytes but carries 50, which the job treats as a failed read.
  Outcome o = RunJob(Data("a.ttf", 100, Bytes(50, 1)));
  // Data() set both times to 1700000000, so the zeros here show that the job cleared them.
  EXPECT_EQ(o.data->fResInfo[0]->fModified, 0u);
  EXPECT_EQ(o.data->fResInfo[0]->fCreated, 0u);
  EXPECT_TRUE(o.data->fResInfo[0]->fSignature1.empty());
  // Unknown contents are analysed far enough to be signed.
  const Bytes unknown(40, 0xAB);
  Outcome u = RunJob(Data("a.bin", 40, unknown));
  const TResourceInformation& r = *u.data->fResInfo[0];
  EXPECT_EQ(r.fSignature1, TSHA512Hash::HashBin(unknown.data(), 40));
  // The last argument has to equal the one the job hashes with. The tests for large files and Type
  // 1 pairs repeat the same value, so a change must reach all of them.
  EXPECT_EQ(r.fSignature2, TMurmurHash2::Hash(unknown.data(), 40, 0x464F4E54));
  // Size and contents agree at 40 bytes, so the times survive even though the format is unknown.
  EXPECT_EQ(r.fModified, 1700000000u);
  EXPECT_EQ(u.LastIssue(), "Unknown magic byte signature \"ABABABAB\"");
}

// The SHA-512 digest of a file as the system's own tool prints it.
std::string Sha512Sum(const std::string& aPath) {
  // The tool prints the digest first and the file name after it. A SHA-512 digest is 64 bytes, or
  // 128 hex digits, so the cut leaves the digest alone. If the output is shorter, substr returns
  // what there is and the comparison fails instead of throwing.
  return testing::RunCommand("sha512sum " + testing::ShellQuote(aPath)).substr(0, 128);
}

TEST(IndexerJob, ARealFontIsIndexedWithItsSignaturesAndOneRecord) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  auto data = std::make_unique<TFontIndexData>();
  ASSERT_TRUE(data->AddResourceFromFile(kDejaVu.string()));
  Outcome o = RunJob(std::move(data));
  ASSERT_EQ(o.result, TFontIndexerJobResult::jrIndexSuccess) << o.LastIssue() << o.unhandled;
  EXPECT_EQ(o.data->fFont->FormatClass()->ClassName, "TTrueTypeFont");
  EXPECT_FALSE(o.Integrity().ContainsWarnings());
  const TResourceInformation& r = *o.data->fResInfo[0];
  EXPECT_EQ(r.fFileUpName, "DEJAVUSANS.TTF");
  EXPECT_EQ(r.fSize, std::filesystem::file_size(kDejaVu));
  // The expected digest comes from outside the program, so a mistake in the hash class cannot hide
  // by appearing on both sides of the comparison.
  EXPECT_EQ(r.Signature1Hex(), Sha512Sum(kDejaVu.string()));
  EXPECT_EQ(r.fSignature1.size(), 64u);
  EXPECT_EQ(Signature3OfResource(r), TCRC32Hash::HashString(std::string("DEJAVUSANS.TTF")));
  ASSERT_EQ(o.data->fFontInfo.size(), 1u);
  EXPECT_EQ(o.data->fFontInfo[0]->fFamily, "DejaVu Sans");
  EXPECT_EQ(o.data->fFontInfo[0]->fFontType, TFontType::ftOpenTypeTT);
}


// Large files are signed beside their analysis: whichever way the analysis ends, the job's
// record carries the signatures of the whole file once the job is done.
TEST(IndexerJob, LargeFilesCarryTheirSignaturesWhateverTheAnalysisFinds) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const Bytes font = ReadWholeFileBytes(kDejaVu);
  ASSERT_GE(font.size(), TBaseFontIndexerJob::kSigningAside);
  const Bytes cutShort(font.begin(), font.begin() + TBaseFontIndexerJob::kSigningAside + 4096);
  const Bytes unknown(TBaseFontIndexerJob::kSigningAside * 2, 0xAB);
  struct Case {
    const char* what;
    // Only a reference is kept, so the byte vectors have to be declared before the cases and
    // outlive them.
    const Bytes& bytes;
    TFontIndexerJobResult result;
  };
  const Case cases[] = {
      {"a whole font", font, TFontIndexerJobResult::jrIndexSuccess},
      {"a font cut short", cutShort, TFontIndexerJobResult::jrIntegrityError},
      {"contents of no format", unknown, TFontIndexerJobResult::jrIntegrityError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto size = static_cast<uint32_t>(c.bytes.size());
    // The size passed is the length of the contents, so the read check passes and the result
    // depends on the analysis alone.
    Outcome o = RunJob(Data("large.ttf", size, c.bytes));
    EXPECT_EQ(o.result, c.result) << o.LastIssue() << o.unhandled;
    const TResourceInformation& r = *o.data->fResInfo[0];
    EXPECT_EQ(r.fSignature1, TSHA512Hash::HashBin(c.bytes.data(), static_cast<int32_t>(size)));
    EXPECT_EQ(r.fSignature2, TMurmurHash2::Hash(c.bytes.data(), size, 0x464F4E54));
    EXPECT_EQ(r.fCRC32, TCRC32Hash::HashBytes(c.bytes.data(), size));
  }
}
// A foreign extension is a warning and not an error: the format is found from the contents, the
// job still succeeds and the font still gets its record.
TEST(IndexerJob, AFontUnderAForeignExtensionIsIndexedWithAWarning) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  const std::string path = WriteFile("DejaVuSans.dat", ReadWholeFileBytes(kDejaVu));
  auto data = std::make_unique<TFontIndexData>();
  ASSERT_TRUE(data->AddResourceFromFile(path));
  Outcome o = RunJob(std::move(data));
  ASSERT_EQ(o.result, TFontIndexerJobResult::jrIndexSuccess) << o.LastIssue();
  EXPECT_TRUE(o.Integrity().ContainsWarnings());
  EXPECT_EQ(o.Integrity().IntegrityObjects().front()->Issue(), "The file extension is not an official one for this font.");
  EXPECT_EQ(o.Integrity().IntegrityObjects().front()->IssueType(), TIssueType::itWarning);
  EXPECT_EQ(o.data->fFontInfo.size(), 1u);
  // Upper-case official extensions are official too.
  const std::string upper = WriteFile("DEJAVU.TTF", ReadWholeFileBytes(kDejaVu));
  auto data2 = std::make_unique<TFontIndexData>();
  ASSERT_TRUE(data2->AddResourceFromFile(upper));
  Outcome o2 = RunJob(std::move(data2));
  EXPECT_FALSE(o2.Integrity().ContainsWarnings());
}

// ---- Type 1 pairs ----

// A metrics file and an outline file that make a Type 1 pair.
Bytes MakePfm() {
  testfixture::PfmFields fields;
  fields.copyright = "Notice (c) Test";
  // The outline file made by MakePfb carries the same PostScript name, Test-Font, as these
  // metrics.
  fields.windowsName = "Test";
  fields.postScriptName = "Test-Font";
  return testfixture::MakePfm(fields);
}

Bytes MakePfb() {
  // The clear text ends at eexec, and the fixture's private part is passed separately. The doubled
  // backslashes leave \( and \) in the file, which PostScript reads as plain parentheses inside a
  // string, so the notice is "Notice (c) Test" as in the metrics file.
  return testfixture::SyntheticPfb(
      "%!PS-AdobeFont-1.0: Test-Font 001.000\n/FontInfo 9 dict dup begin\n/version (001.500) readonly def\n"
      "/Notice (Notice \\(c\\) Test) readonly def\n/isFixedPitch false def\nend readonly def\n"
      "/FontName /Test-Font def\ncurrentfile eexec\n",
      testfixture::kSyntheticPrivate);
}

TEST(IndexerJob, AType1PairNeedsItsOutlineFile) {
  const Bytes pfm = MakePfm();
  // The metrics file passes the size and contents checks by itself; what fails is the search for
  // its partner.
  Outcome alone = RunJob(Data("TEST.PFM", static_cast<uint32_t>(pfm.size()), pfm));
  EXPECT_EQ(alone.result, TFontIndexerJobResult::jrIntegrityError);
  EXPECT_EQ(alone.LastIssue(), "Cannot find PFB file");
  EXPECT_EQ(alone.Integrity().ErrorCode(), TIntegrityErrorCode::recPFMPFBMissing);

  auto pair = Data("TEST.PFM", static_cast<uint32_t>(pfm.size()), pfm);
  const Bytes pfb = MakePfb();
  // The outline file goes in second, after the metrics file, and ends up as fResInfo[1].
  TResourceInformation& second = pair->AddResource("/fonts/TEST.PFB");
  second.fSize = static_cast<uint32_t>(pfb.size());
  second.SetData(pfb.data(), second.fSize);
  Outcome o = RunJob(std::move(pair));
  ASSERT_EQ(o.result, TFontIndexerJobResult::jrIndexSuccess) << o.LastIssue() << o.unhandled;
  EXPECT_EQ(o.data->fFont->FormatClass()->ClassName, "TPostScriptFont");
  ASSERT_EQ(o.data->fFontInfo.size(), 1u);
  EXPECT_EQ(o.data->fFontInfo[0]->fFontType, TFontType::ftPostScript);
  EXPECT_EQ(o.data->fFontInfo[0]->fPostScriptName, "Test-Font");
  // Both files are signed.
  EXPECT_EQ(o.data->fResInfo[1]->fSignature2, TMurmurHash2::Hash(pfb.data(), second.fSize, 0x464F4E54));

  // The second file goes through the same checks as the first.
  auto broken = Data("TEST.PFM", static_cast<uint32_t>(pfm.size()), pfm);
  // 500 bytes on disk pass the size check, but no contents are set, so the record fails as unread.
  broken->AddResource("/fonts/TEST.PFB").fSize = 500;
  Outcome b = RunJob(std::move(broken));
  EXPECT_EQ(b.result, TFontIndexerJobResult::jrIntegrityError);
  EXPECT_EQ(b.LastIssue(), "Failed to read a file /fonts/TEST.PFB from disk??");
  // A failure in the second file leaves the Type 1 class in place, unlike the failures of a first
  // file above, which end as TInvalidFont.
  EXPECT_EQ(b.data->fFont->FormatClass()->ClassName, "TPostScriptFont");
}

// ---- named instances, through a format of the test's own ----

// "VARF", then the number of named instances in byte 4.
class TTestVariableFont : public TFontFormat {
  VM_CLASS(TTestVariableFont, Exception)
  static constexpr int kDetectionOrder = 6;
  static bool CanLoadFromStream(TPointerStream& aStream) {
    uint8_t magic[4];
    // The comparison runs only after TryPeek has delivered four bytes, so a shorter stream is
    // turned down without reading an unfilled buffer.
    return aStream.TryPeek(magic, 4) && std::memcmp(magic, "VARF", 4) == 0;
  }
  static bool IsKnownFileExtension(std::string_view aExt) { return aExt == ".varf"; }
  void DoLoadFromStream(TPointerStream& aStream, uint32_t, TFontFormatLoadFlags) override {
    // Byte 4 exists only from a size of 5 on; a stream that holds just the magic counts as having
    // no instances.
    fInstances = aStream.Size() > 4 ? aStream.Memory()[4] : 0;
  }
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TTestVariableFont>(); }
  uint8_t fInstances = 0;
};

// Supplies the font's own names once and adds one variation per instance. The job later turns
// these variations into separate records.
class TTestVariableInformation : public TFontFormatInformation {
 public:
  void ExtractFromFont(TFontFormat& aFont) override {
    fFamily = fFamilyPref = "Vary";
    fSubFamily = fSubFamilyPref = "Regular";
    fFullFontName = "Vary Regular";
    // '-' stands for an unknown flag, which the test expects to come out as 'N' once the job has
    // normalized the records.
    fItalic = u'-';
    // The cast holds because the fixture registers this class under the name of TTestVariableFont
    // and no other format.
    const auto& font = static_cast<TTestVariableFont&>(aFont);
    for (int k = 0; k < font.fInstances; ++k) {
      const std::string n = std::to_string(k);
      // For k = 1 this adds "Gen1", "Part1", "Inst1", weight 200, 5 and 'Y'. The record made from
      // it is expected to have the family "Vary Part1", the full name "Vary Gen1", the subfamily
      // "Gen1" and the preferred subfamily "Inst1".
      Variations().AddVariation("Gen" + n, "Part" + n, "Inst" + n, 100 * (k + 1), 5, k % 2 ? u'Y' : u'-');
    }
  }
};

// Registers the test format and its information class around each test. Both registrations go
// through static functions and outlast the fixture object, so TearDown has to undo them or the
// format would stay known to later tests.
class IndexerJobFormats : public ::testing::Test {
 protected:
  void SetUp() override {
    TFontFormats::RegisterClass(".varf", FontFormatClassOf<TTestVariableFont>());
    TFontFormatInformationFactory::RegisterClass("TTestVariableFont",
                                                 &CreateFontFormatInformation<TTestVariableInformation>);
  }
  void TearDown() override {
    TFontFormats::UnRegisterClass(FontFormatClassOf<TTestVariableFont>());
    // One test removes the information class itself, so it is taken out here only if it is still
    // registered.
    if (TFontFormatInformationFactory::Registered("TTestVariableFont")) {
      TFontFormatInformationFactory::UnRegisterClass("TTestVariableFont");
    }
  }
  static Bytes File(uint8_t aInstances) {
    // Padding to 32 bytes keeps the file clear of the minimum size, since the 11-byte files above
    // are refused as too small. Callers must pass the same 32 as the size on disk.
    Bytes b(32, 0);
    b[0] = 'V';
    b[1] = 'A';
    b[2] = 'R';
    b[3] = 'F';
    b[4] = aInstances;
    return b;
  }
};

TEST_F(IndexerJobFormats, AVariableFontYieldsOneRecordPerNamedInstance) {
  Outcome o = RunJob(Data("v.varf", 32, File(5)));
  ASSERT_EQ(o.result, TFontIndexerJobResult::jrIndexSuccess) << o.unhandled;
  // Five instances give five records and not six: the font's own record is not kept beside them.
  ASSERT_EQ(o.data->fFontInfo.size(), 5u);
  for (size_t k = 0; k < 5; ++k) {
    SCOPED_TRACE(k);
    const TFontFormatInformation& r = *o.data->fFontInfo[k];
    const std::string n = std::to_string(k);
    // Each instance's names start from the font's own: one name part each, never two.
    EXPECT_EQ(r.fFamily, "Vary Part" + n);
    EXPECT_EQ(r.fFullFontName, "Vary Gen" + n);
    EXPECT_EQ(r.fSubFamily, "Gen" + n);
    EXPECT_EQ(r.fSubFamilyPref, "Inst" + n);
    EXPECT_EQ(r.fWeight, static_cast<int32_t>(100 * (k + 1)));
    EXPECT_EQ(r.fVariation, kFlagYes);
    // Normalized after the expansion: an unknown italic flag is "no".
    EXPECT_EQ(r.fItalic, k % 2 ? u'Y' : u'N');
  }
  // A font without instances keeps its single record as it was.
  Outcome plain = RunJob(Data("v.varf", 32, File(0)));
  ASSERT_EQ(plain.data->fFontInfo.size(), 1u);
  EXPECT_EQ(plain.data->fFontInfo[0]->fFamily, "Vary");
  EXPECT_EQ(plain.data->fFontInfo[0]->fVariation, kFlagNo);
}

TEST_F(IndexerJobFormats, AFormatWithoutInformationClassLeavesTheJobNotRun) {
  // Only the information class goes; the format stays registered, so the file is still detected
  // and loaded and the job fails at the step after that.
  TFontFormatInformationFactory::UnRegisterClass("TTestVariableFont");
  Outcome o = RunJob(Data("v.varf", 32, File(1)));
  EXPECT_EQ(o.result, TFontIndexerJobResult::jrNotRun);
  EXPECT_EQ(o.unhandled,
            "A job raised an unhandled EBaseFontIndexerJob exception: FontInformation class not available for "
            "TTestVariableFont");
  // The failure belongs to the job and not to the file, so the font exists but carries no error.
  EXPECT_FALSE(o.Integrity().ContainsErrors());
}

TEST(IndexerJob, NotAccessibleFilesAndReIndexJobs) {
  // Five bytes without contents would fail the checks, but the flag is honoured before them: the
  // job ends without a font and so without any finding.
  auto hidden = Data("a.ttf", 5, {});
  hidden->fNotAccessible = true;
  Outcome o = RunJob(std::move(hidden));
  EXPECT_EQ(o.result, TFontIndexerJobResult::jrNotAccessible);
  EXPECT_FALSE(o.data->fFont);

  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts-dejavu-core is not installed";
  // A re-index job never checks sizes: its records carry contents only.
  const Bytes font = ReadWholeFileBytes(kDejaVu);
  auto stored = std::make_unique<TFontIndexData>();
  stored->AddResource("/vault/1.ttf").SetData(font.data(), static_cast<uint32_t>(font.size()));
  // The re-index job reports success with a value of its own, so callers cannot test for
  // jrIndexSuccess alone.
  Outcome r = RunJob<TFontReIndexerJob>(std::move(stored));
  EXPECT_EQ(r.result, TFontIndexerJobResult::jrReIndexSuccess) << r.LastIssue();
  EXPECT_EQ(r.data->fFontInfo.size(), 1u);
  // Without contents a re-index job fails, but never raises out of Execute.
  auto empty = std::make_unique<TFontIndexData>();
  empty->AddResource("/vault/2.ttf");
  Outcome e = RunJob<TFontReIndexerJob>(std::move(empty));
  // The missing contents surface as an error text with the job left at jrNotRun, not as an
  // integrity error as in the indexing job.
  EXPECT_EQ(e.result, TFontIndexerJobResult::jrNotRun);
  EXPECT_FALSE(e.unhandled.empty());
}

}  // namespace
}  // namespace vm

namespace vm {
namespace {

TEST(IndexerJob, ACollectionYieldsOneRecordPerFontAndNoCollectionRecord) {
  const std::filesystem::path& ttc = testfixture::kNotoSansCJKFile;
  if (!std::filesystem::exists(ttc)) GTEST_SKIP() << "fonts-noto-cjk is not installed";
  auto data = std::make_unique<TFontIndexData>();
  ASSERT_TRUE(data->AddResourceFromFile(ttc.string()));
  Outcome o = RunJob(std::move(data));
  ASSERT_EQ(o.result, TFontIndexerJobResult::jrIndexSuccess) << o.LastIssue() << o.unhandled;
  EXPECT_EQ(o.data->fFont->FormatClass()->ClassName, "TTrueTypeCollection");
  // The count is that of the installed collection, so a package with another number of fonts would
  // fail here. An extra record for the collection itself would make it 11.
  ASSERT_EQ(o.data->fFontInfo.size(), 10u);
  for (const auto& info : o.data->fFontInfo) {
    EXPECT_EQ(info->fFontType, TFontType::ftOpenTypeCollectionCFF);
    EXPECT_TRUE(info->fFullFontName.starts_with("NotoSans")) << info->fFullFontName;
  }
  // This ties the test to the order of the records as well as to their number.
  EXPECT_EQ(o.data->fFontInfo[0]->fFullFontName, "NotoSansCJKjp-Regular");
}

}  // namespace
}  // namespace vm
