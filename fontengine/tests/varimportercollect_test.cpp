// The importer's variation importer goes to the garbage collector at the end of every import that
// made one: a finished, an aborted and a failed one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/utils/garbagecollector.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/opentypeimporter.h"
#include "fontengine/tests/sfntfile.h"

namespace vm::fe {
namespace {

constexpr const char* kInter = "/usr/share/fonts/truetype/inter-vf/Inter.var.ttf";
constexpr const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The font with its layout tables renamed out of the importer's sight: a lookup the import frees
// goes to the collector too, and only the variation importer is counted here.
std::vector<uint8_t> WithoutLayoutTables(std::vector<uint8_t> aBytes) {
  const uint32_t tables = (uint32_t{aBytes.at(4)} << 8) | aBytes.at(5);
  for (uint32_t i = 0; i < tables; ++i) {
    uint8_t* tag = &aBytes.at(12 + 16 * i);
    const std::string name(reinterpret_cast<const char*>(tag), 4);
    if (name == "GSUB" || name == "GPOS" || name == "GDEF" || name == "kern") tag[0] = 'x';
  }
  return aBytes;
}

TEST(VarImporterCollect, EveryImportThatMadeAVariationImporterHandsItToTheCollector) {
  if (!std::filesystem::exists(kInter) || !std::filesystem::exists(kDejaVu)) GTEST_SKIP() << "fonts missing";
  const std::vector<uint8_t> inter = WithoutLayoutTables(testing::ReadFileBytes(kInter));
  // The same font with an fvar table of major version 2, which its reader refuses.
  std::vector<uint8_t> badFvar = inter;
  const testing::SfntFace face = testing::ReadSfntFace(inter);
  ASSERT_TRUE(face.tables.count("fvar"));
  badFvar[face.tables.at("fvar").first + 1] = 2;

  const struct {
    const char* What;
    const std::vector<uint8_t> Bytes;
    int32_t AbortAt;  // the abort check that answers true (0: none)
    bool Raises;
    uint32_t Handed;
  } cases[] = {
      {"a variable font", inter, 0, false, 1},
      {"a font without variations", WithoutLayoutTables(testing::ReadFileBytes(kDejaVu)), 0, false, 1},
      // The first check comes before the variation importer is made, the second after it.
      {"aborted before the variations", inter, 1, false, 0},
      {"aborted after the outlines", inter, 2, false, 1},
      {"a variation table that fails", badFvar, 0, true, 1},
  };
  TGarbageCollectorInstance& collector = TGarbageCollector::Instance();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    TFontContainer font;
    TOpenTypeImporter importer(font);
    int32_t checks = 0;
    importer.SetOnCheckAbortEx([&](const void*, bool& aAbort) { aAbort = ++checks == c.AbortAt; });
    TMemoryStream stream{std::vector<uint8_t>(c.Bytes)};
    const uint32_t before = collector.Total();
    if (c.Raises) {
      EXPECT_THROW(importer.ImportFromStream(stream), Exception);
    } else {
      EXPECT_NO_THROW(importer.ImportFromStream(stream));
    }
    EXPECT_EQ(collector.Total() - before, c.Handed);
    EXPECT_FALSE(font.IsUpdating());
    if (c.AbortAt == 0 && !c.Raises) EXPECT_GT(font.GlyphCount(), 2000);
  }
}

}  // namespace
}  // namespace vm::fe
