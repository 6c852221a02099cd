// Format detection by content, the whole-file loader, the invalid and raster formats, and the
// format information's normalisation.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/streams/pointerstream.h"
#include "platform/testsupport/testroot.h"
#include "service/fontformats/fileloader.h"
#include "service/fontformats/fontformats.h"
#include "service/fontformats/formatinformation.h"
#include "service/fontformats/invalid.h"
#include "service/fontformats/raster.h"
#include "service/fontformats/truetype.h"

namespace vm {
namespace {

// Most detection cases run on small buffers built by Bytes and passed to Detect, which asks the
// format registry for a class and reduces the answer to its name. The registry is shared by the
// whole process, so a test that adds a class to it has to take the class out again before it ends.
// The loading tests read the installed DejaVu Sans and scratch paths under the test root, and the
// last test works on format information in memory alone.
const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Pads aStart with zeros up to aSize, or cuts it when it is longer, so a case can vary the length
// while the leading bytes stay the same.
std::vector<uint8_t> Bytes(std::string aStart, size_t aSize) {
  std::vector<uint8_t> b(aSize, 0);
  for (size_t i = 0; i < aStart.size() && i < aSize; ++i) b[i] = static_cast<uint8_t>(aStart[i]);
  return b;
}

// The position is checked on every call, so each detection case also proves that the search put
// the stream back, whether or not a format matched.
std::string_view Detect(const std::vector<uint8_t>& aBytes, uint32_t aPosition = 0) {
  TPointerStream stream(aBytes.data(), static_cast<uint32_t>(aBytes.size()));
  stream.SetPosition(aPosition);
  TFontFormatClass cls = TFontFormats::FindSuitableFormat(stream);
  EXPECT_EQ(stream.Position(), aPosition);
  return cls ? cls->ClassName : "none";
}

TEST(FontFormats, DetectionByContent) {
  // The explicit length is needed because the first byte is zero: without it the string would end
  // there and be empty.
  const std::string ttf("\x00\x01\x00\x00", 4);
  EXPECT_EQ(Detect(Bytes(ttf, 50)), "TTrueTypeFont");
  // One byte less than the accepted buffer above, with the same tag, which pins the minimum size
  // at 50.
  EXPECT_EQ(Detect(Bytes(ttf, 49)), "none");
  // 'true', the older tag of the same format; 'typ1' (PostScript data in an SFNT) is not read.
  EXPECT_EQ(Detect(Bytes("true", 50)), "TTrueTypeFont");
  EXPECT_EQ(Detect(Bytes("true", 49)), "none");
  EXPECT_EQ(Detect(Bytes("typ1", 50)), "none");
  // Two bytes are enough for the raster format, and the order of the letters counts: "ZM" fails
  // below even with 200 bytes.
  EXPECT_EQ(Detect(Bytes("MZ", 2)), "TRasterFont");
  EXPECT_EQ(Detect(Bytes("M", 1)), "none");
  EXPECT_EQ(Detect(Bytes("ZM", 200)), "none");
  // From the stream's position, which stays where it was.
  std::vector<uint8_t> shifted = Bytes("xxxx" + ttf, 54);
  // From position 4 exactly 50 of the 54 bytes remain, so the size limit has to be measured from
  // the position. From 0 the tag read is "xxxx" and nothing matches.
  EXPECT_EQ(Detect(shifted, 4), "TTrueTypeFont");
  EXPECT_EQ(Detect(shifted, 0), "none");
}

// A format accepting everything, ranked between TrueType and raster fonts.
class TAnyFont : public TFontFormat {
  VM_CLASS(TAnyFont, Exception)
  static constexpr int kDetectionOrder = TFontFormats::kOrderOpenType;
  static bool CanLoadFromStream(TPointerStream& aStream) {
    aStream.SetPosition(aStream.Size());  // detection must put the position back
    return true;
  }
  static bool IsKnownFileExtension(std::string_view) { return false; }
  void DoLoadFromStream(TPointerStream&, uint32_t, TFontFormatLoadFlags) override {}
  TFontFormatClass FormatClass() const override { return FontFormatClassOf<TAnyFont>(); }
};

TEST(FontFormats, DetectionFollowsTheFormatOrderNotRegistrationOrder) {
  TFontFormats::RegisterClass(".any", FontFormatClassOf<TAnyFont>());  // registered last
  // Both classes accept these bytes, and the order decides for TrueType. With "MZ" the late
  // registration still wins over the raster format.
  EXPECT_EQ(Detect(Bytes(std::string("\x00\x01\x00\x00", 4), 50)), "TTrueTypeFont");
  EXPECT_EQ(Detect(Bytes("MZ", 50)), "TAnyFont");
  // Names are compared ignoring case.
  try {
    TFontFormats::RegisterClass(".TTF", FontFormatClassOf<TAnyFont>());
    FAIL();
  } catch (const EClassFactoryException& e) {
    EXPECT_TRUE(std::string(e.what()).ends_with("RegisterClass: Class already registered \".TTF\"")) << e.what();
  }
  // The refused registration must leave the earlier entry in place, so the name still creates a
  // TrueType font.
  auto created = TFontFormats::CreateInstance(".ttf");
  EXPECT_NE(dynamic_cast<TTrueTypeFont*>(created.get()), nullptr);
  // TAnyFont accepts any content, so if it stayed registered, later cases in this process that
  // expect "none" would fail.
  TFontFormats::UnRegisterClass(".any");
}

TEST(FontFormats, ExtensionsAndTheInvalidFont) {
  EXPECT_TRUE(FontFormatClassOf<TTrueTypeFont>()->IsKnownFileExtension(".ttf"));
  EXPECT_TRUE(FontFormatClassOf<TTrueTypeFont>()->IsKnownFileExtension(".otf"));
  // The extension check is case-sensitive, unlike the names in the registry.
  EXPECT_FALSE(FontFormatClassOf<TTrueTypeFont>()->IsKnownFileExtension(".TTF"));
  EXPECT_TRUE(TRasterFont::IsKnownFileExtension(".fon"));
  EXPECT_FALSE(TRasterFont::IsKnownFileExtension(".exe"));
  EXPECT_FALSE(TInvalidFont::IsKnownFileExtension(".ttf"));
  EXPECT_FALSE(TFontFormats::RegisteredClass(FontFormatClassOf<TInvalidFont>()));

  TInvalidFont invalid;
  // The literal is split because E is a hex digit and would otherwise be read as part of the \x
  // escape.
  const std::vector<uint8_t> bytes = Bytes("\x7F" "ELF", 64);
  invalid.LoadFromMemory(bytes.data(), 64, 0, {});
  EXPECT_EQ(invalid.Integrity().IssueCount(), 0u);
  EXPECT_EQ(UnknownMagicByteSignature(bytes.data(), 64), "Unknown magic byte signature \"7F454C46\"");
  // With a size of 2 only 7F and 45 are taken, and the other two places are filled with 00.
  EXPECT_EQ(UnknownMagicByteSignature(bytes.data(), 2), "Unknown magic byte signature \"7F450000\"");
  EXPECT_EQ(TrueTypeValueName("DejaVu Sans"), "DejaVu Sans (TrueType)");
}

TEST(FontFormats, MemoryFileLoadsRegularFilesOnly) {
  const auto root = vm::testing::TestRoot();
  const std::string empty = (root / "empty.ttf").string();
  std::ofstream(empty).close();
  TMemoryFile file;
  EXPECT_FALSE(file.LoadFromFile(empty));
  EXPECT_FALSE(file.LoadFromFile((root / "missing.ttf").string()));
  EXPECT_FALSE(file.LoadFromFile(root.string()));
  ASSERT_TRUE(file.LoadFromFile(kDejaVuSans));
  EXPECT_EQ(file.Size(), std::filesystem::file_size(kDejaVuSans));
  EXPECT_EQ(file.Memory()[1], 1);
  // A failed load frees what was held before.
  EXPECT_FALSE(file.LoadFromFile(empty));
  EXPECT_EQ(file.Size(), 0u);
  EXPECT_EQ(file.Memory(), nullptr);
  EXPECT_THROW(file.SaveToFile(empty), Exception);

  // A font loaded from a file that cannot be read stays empty, without findings.
  TTrueTypeFont font;
  font.LoadFromFile(empty, 0, {});
  EXPECT_EQ(font.Tables().Count(), 0u);
  EXPECT_EQ(font.Integrity().IssueCount(), 0u);
  // The same object is loaded again after the failed attempt, so that failure must not prevent a
  // later load. The count of 20 tables belongs to the installed font file.
  font.LoadFromFile(kDejaVuSans, 0, {TFontFormatLoadFlag::lfCharacterCount});
  EXPECT_EQ(font.Tables().Count(), 20u);
  EXPECT_TRUE(font.LoadFlags().Contains(TFontFormatLoadFlag::lfCharacterCount));
  EXPECT_FALSE(font.LoadFlags().Contains(TFontFormatLoadFlag::lfExtendedNaming));
}

TEST(FontFormatInformation, NormalizeAndAssign) {
  // Weights from 1 to 1000 are kept, and anything outside, such as 0 or 1001, becomes -1.
  struct {
    int32_t in, out;
  } weights[] = {{0, -1}, {1, 1}, {1000, 1000}, {1001, -1}, {-5, -1}};
  for (const auto& w : weights) {
    TFontFormatInformation info;
    info.fWeight = w.in;
    info.Normalize();
    EXPECT_EQ(info.fWeight, w.out) << w.in;
    // Only the weight was set, so these flags show what Normalize leaves for a style nobody filled
    // in: regular, and not italic, symbol or monospaced.
    EXPECT_EQ(info.fRegular, kFlagYes);
    EXPECT_EQ(info.fItalic, kFlagNo);
    EXPECT_EQ(info.fSymbol, kFlagNo);
    EXPECT_EQ(info.fMonospaced, kFlagNo);
  }
  TFontFormatInformation source, copy;
  source.fFamily = "Family";
  source.fWeight = 700;
  source.fVariation = kFlagYes;
  source.Features().Add(42);
  source.fJoinedCopyright = "(c)";
  source.fContainsFamilyPref = true;
  copy.Assign(source);
  EXPECT_EQ(copy.fFamily, "Family");
  EXPECT_EQ(copy.fWeight, 700);
  EXPECT_EQ(copy.fVariation, kFlagNo);  // not copied
  EXPECT_EQ(copy.Features().Count(), 1u);
  EXPECT_EQ(copy.JoinedCopyright(), "(c)");
  EXPECT_TRUE(copy.ContainsFamilyPref());
}

}  // namespace
}  // namespace vm
