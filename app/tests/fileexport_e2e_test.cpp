// The font file export against the real service, client library and font grabber: the exported
// files equal their sources (sha256sum as the oracle), a font collection is written once for two
// of its faces, and a second export into the same folder numbers its names; fonts the service does
// not know are copied from the files the session's font list names. The collection is
// built by fontTools from two DejaVu faces (a CJK collection takes minutes to index in Debug).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "app/export/resourceexporter.h"
#include "app/tests/exporttesting.h"
#include "app/typara/clientmodules.h"
#include "platform/sessionfonts.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara {
namespace {

using namespace servicetest;
namespace fs = std::filesystem;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

std::string Sha256(const fs::path& aFile) {
  const std::string line = CommandOutput("sha256sum " + Quoted(aFile.string()));
  return line.substr(0, line.find(' '));
}

// A collection of two DejaVu faces built by fontTools in aFolder: MonoPair.ttc.
fs::path MonoPair(const fs::path& aFolder) {
  fs::create_directories(aFolder);
  const fs::path ttc = aFolder / "MonoPair.ttc";
  CommandOutput("/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; "
                "from fontTools.ttLib.ttCollection import TTCollection; c = TTCollection(); "
                "c.fonts = [TTFont(sys.argv[1]), TTFont(sys.argv[2])]; c.save(sys.argv[3])\" " +
                Quoted((kDejaVu / "DejaVuSansMono.ttf").string()) + " " +
                Quoted((kDejaVu / "DejaVuSansMono-Bold.ttf").string()) + " " + Quoted(ttc.string()));
  return ttc;
}

class FileExportE2ETest : public ModulesE2ETest {};

TEST_F(FileExportE2ETest, FilesEqualTheirSourcesAndCollectionsGoOnce) {
  const fs::path cjk = vm::testing::TestRoot() / "ttc";
  const fs::path ttc = MonoPair(cjk);
  ASSERT_TRUE(fs::exists(ttc));
  IndexFontFolders({kDejaVu, cjk}, FontFileCount({kDejaVu}) + 2);  // the collection holds two fonts

  std::vector<app::TBasicFontInfo> fonts = IndexedFonts("DejaVuSans%.ttf");
  ASSERT_GE(fonts.size(), 2u);
  fonts.erase(fonts.begin() + 2, fonts.end());
  const std::vector<app::TBasicFontInfo> collection = IndexedFonts("MonoPair.ttc");
  ASSERT_GE(collection.size(), 2u);
  EXPECT_EQ(collection[0].fCollectionId, collection[1].fCollectionId);
  fonts.push_back(collection[0]);
  fonts.push_back(collection[1]);
  const std::vector<app::TBasicFontInfo> asked = fonts;

  const fs::path out = vm::testing::TestRoot() / "export" / "fonts";
  app::TResourceExporter exporter(fonts, out, nullptr, *fClient.Modules.fFontGrabber);
  ASSERT_EQ(RunToEnd(exporter), app::TProgressThreadState::tfCompleted) << exporter.FinishedText();
  EXPECT_EQ(fonts.size(), 3u) << "one font per collection";
  ASSERT_EQ(exporter.Written().size(), 3u);

  // Every source file's digest is among the written files', once.
  std::multiset<std::string> written;
  for (const fs::path& f : exporter.Written()) {
    EXPECT_EQ(f.parent_path(), out);
    written.insert(Sha256(f));
  }
  std::set<std::string> sources;
  for (const app::TBasicFontInfo& f : asked) {
    const std::string name = Sql("SELECT r.file_name || r.file_extension FROM fonts f JOIN resources r ON r.id = f.resource_id "
                                 "WHERE f.id = " + std::to_string(f.fFontId) + ";");
    const fs::path file = name.substr(0, name.find('\n'));
    sources.insert(Sha256(fs::exists(kDejaVu / file) ? kDejaVu / file : cjk / file));
  }
  EXPECT_EQ(std::set<std::string>(written.begin(), written.end()), sources);
  EXPECT_EQ(written.size(), sources.size());
  bool wroteTtc = false;
  for (const fs::path& f : exporter.Written()) wroteTtc = wroteTtc || f.extension() == ".ttc";
  EXPECT_TRUE(wroteTtc);

  // Again into the same folder: nothing replaced, the names numbered.
  std::vector<app::TBasicFontInfo> again = asked;
  again.erase(again.begin() + 1, again.end());
  app::TResourceExporter second(again, out, nullptr, *fClient.Modules.fFontGrabber);
  ASSERT_EQ(RunToEnd(second), app::TProgressThreadState::tfCompleted);
  ASSERT_EQ(second.Written().size(), 1u);
  const fs::path first = exporter.Written()[0].extension() == ".ttf" ? exporter.Written()[0] : exporter.Written()[1];
  EXPECT_EQ(second.Written()[0].filename().string(), first.stem().string() + "1.ttf");
  EXPECT_EQ(Sha256(second.Written()[0]), Sha256(first));
}

// Fonts the service does not know (active in the session, outside the library) have no font data:
// their files come from where the session's font list places them, a collection once for two of
// its faces, a font the list lacks passed over; a Type 1 outline takes its metrics file along.
// The session's faces as fontconfig lists them, for a failure's message.
std::string SessionFaces() {
  std::vector<platform::SessionFontFace> faces;
  std::string error, out = "session faces:";
  if (!platform::ListSessionFonts(faces, error)) return out + " " + error;
  for (const platform::SessionFontFace& f : faces) out += " [" + f.FullName + " " + std::to_string(f.Weight) + " " + f.File + "]";
  return out;
}

TEST_F(FileExportE2ETest, FontsUnknownToTheServiceAreCopiedFromTheirFiles) {
  const fs::path own = vm::testing::TestRoot() / "own";
  const fs::path ttc = MonoPair(own);
  ASSERT_TRUE(fs::exists(ttc));
  const fs::path serif = kDejaVu / "DejaVuSerif.ttf";
  for (const fs::path& file : {serif, ttc}) {
    int faces = 0;
    std::string error;
    ASSERT_TRUE(platform::AddSessionFont(file.string(), faces, error)) << error;
  }
  const auto unknown = [](const char* aName, int32_t aWeight) {
    return app::TBasicFontInfo(static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), aName, aName,
                               app::TFontType::ftOpenTypeTT, false, aWeight, true);
  };
  const std::vector<app::TBasicFontInfo> asked = {unknown("DejaVu Sans Mono", 400), unknown("DejaVu Serif", 400),
                                                  unknown("Nowhere Sans", 400), unknown("DejaVu Sans Mono Bold", 700)};
  const fs::path out = vm::testing::TestRoot() / "unknown";
  std::vector<app::TBasicFontInfo> fonts = asked;
  app::TResourceExporter exporter(fonts, out, nullptr, *fClient.Modules.fFontGrabber);
  ASSERT_EQ(RunToEnd(exporter), app::TProgressThreadState::tfCompleted) << exporter.FinishedText();
  ASSERT_EQ(exporter.Written().size(), 2u) << exporter.FinishedText() << "\n" << SessionFaces();
  EXPECT_EQ(exporter.Written()[0], out / "DejaVu Sans Mono.ttc");
  EXPECT_EQ(exporter.Written()[1], out / "DejaVu Serif.ttf");
  EXPECT_EQ(Sha256(exporter.Written()[0]), Sha256(ttc));
  EXPECT_EQ(Sha256(exporter.Written()[1]), Sha256(serif));

  // Again: numbered names, nothing replaced; by groups, unknown fonts belong to none.
  std::vector<app::TBasicFontInfo> again = {asked[1]};
  app::TResourceExporter second(again, out, nullptr, *fClient.Modules.fFontGrabber);
  ASSERT_EQ(RunToEnd(second), app::TProgressThreadState::tfCompleted);
  ASSERT_EQ(second.Written().size(), 1u);
  EXPECT_EQ(second.Written()[0], out / "DejaVu Serif1.ttf");
  EXPECT_EQ(Sha256(second.Written()[0]), Sha256(serif));
  std::vector<app::TBasicFontInfo> grouped = {asked[1]};
  const TCardinalList groups{1u};
  app::TResourceExporter byGroups(grouped, out / "groups", &groups, *fClient.Modules.fFontGrabber);
  ASSERT_EQ(RunToEnd(byGroups), app::TProgressThreadState::tfCompleted);
  EXPECT_TRUE(byGroups.Written().empty());

  // A Type 1 outline and its metrics, twice into one folder: X.pfm with X.pfb, then X1.pfm with X1.pfb.
  const fs::path type1 = own / "type1";
  fs::create_directories(type1);
  for (const char* name : {"x.pfb", "x.pfm"}) std::ofstream(type1 / name, std::ios::binary) << "bytes of " << name;
  const auto locate = [&](const app::TBasicFontInfo&) { return type1 / "x.pfb"; };
  for (const char* expected : {"X", "X1"}) {
    std::vector<app::TBasicFontInfo> one = {unknown("X", 400)};
    app::TResourceExporter pair(one, out, nullptr, *fClient.Modules.fFontGrabber, locate);
    ASSERT_EQ(RunToEnd(pair), app::TProgressThreadState::tfCompleted) << pair.FinishedText();
    ASSERT_EQ(pair.Written().size(), 1u);
    EXPECT_EQ(pair.Written()[0], out / (std::string(expected) + ".pfm"));
    EXPECT_EQ(Sha256(out / (std::string(expected) + ".pfm")), Sha256(type1 / "x.pfm"));
    EXPECT_EQ(Sha256(out / (std::string(expected) + ".pfb")), Sha256(type1 / "x.pfb"));
  }
}

}  // namespace
}  // namespace vm::typara
