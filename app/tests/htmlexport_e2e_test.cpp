// The HTML catalogue against the real service, client library and font grabber: a library of a
// DejaVu face and a copy whose names hold markup and whose vendor and designer URLs are
// "javascript:" addresses (made with fontTools). Every page passes `xmllint --html --noout`,
// Python's html.parser finds no script element, handler attribute or unsafe address, the pages
// and bars are those of the layout, and the preview pictures read back (IHDR and tRNS by hand and
// through PIL).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/export/htmlgenerator.h"
#include "app/forms/htmlexport.h"
#include "app/tests/exporttesting.h"
#include "app/typara/clientmodules.h"
#include "platform/testsupport/testroot.h"

namespace vm::typara {
namespace {

using namespace servicetest;
namespace fs = std::filesystem;
namespace vt = vm::testing;

std::string Fixture(const std::string& aName) { return Quoted(vt::SourcePath("app/tests/fixtures/" + aName).string()); }

std::string Read(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class HtmlExportE2ETest : public ModulesE2ETest {};

TEST_F(HtmlExportE2ETest, CataloguePagesAreValidInertAndLaidOut) {
  const fs::path library = vt::TestRoot() / "library";
  fs::create_directories(library);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", library / "DejaVuSans.ttf");
  CommandOutput("/usr/bin/python3 " + Fixture("hostilefont.py") + " /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf " +
                Quoted((library / "Hostile.ttf").string()));
  ASSERT_TRUE(fs::exists(library / "Hostile.ttf"));
  IndexFontFolders({library});
  std::vector<app::TBasicFontInfo> fonts = IndexedFonts("%.ttf");
  ASSERT_EQ(fonts.size(), 2u);

  app::THtmlExportOptions options;
  options.FolderInput = vt::SourcePath("app/export/template");
  options.FolderOutput = vt::TestRoot() / "web";
  options.PreviewImageText = "{Font_Name} & <b>";
  options.PreviewImageBackground = 0x00FFEEDD;  // BB GG RR
  std::vector<fs::path> opened;
  app::THTMLGenerator generator(fonts, options, *fClient.Modules.fFontGrabber);
  generator.OnOpenMainPage = [&](const fs::path& aPage) { opened.push_back(aPage); };
  ASSERT_EQ(RunToEnd(generator), app::TProgressThreadState::tfCompleted) << generator.FinishedText();
  const fs::path web = options.FolderOutput;
  EXPECT_EQ(opened, std::vector<fs::path>{web / "index.html"});

  // Pages: the main page and one page per section with fonts.
  std::vector<std::string> names;
  for (const fs::path& p : generator.Pages()) names.push_back(p.filename().string());
  EXPECT_EQ(names, (std::vector<std::string>{"index.html", "fonts-d-1.html", "fonts-z-1.html"}));
  const std::string index = Read(web / "index.html");
  EXPECT_EQ(index.rfind("\xEF\xBB\xBF<!DOCTYPE html>\r\n", 0), 0u);
  EXPECT_NE(index.find("# A B C <a href=\"./fonts-d-1.html\" title=\"1 font\">D</a> E"), std::string::npos) << index;
  EXPECT_EQ(index.find("?"), std::string::npos) << "no other section";
  const std::string d = Read(web / "fonts-d-1.html");
  EXPECT_NE(d.find("<span class=\"hot\">D</span>"), std::string::npos);
  EXPECT_NE(d.find("<div class=\"pages\"><span class=\"hot\">1</span> </div>"), std::string::npos);
  EXPECT_NE(d.find("src=\"images/fonts/dejavu_sans.png\"") , std::string::npos) << d;
  EXPECT_TRUE(fs::exists(web / "screen.css"));

  // Valid and inert.
  std::string pages;
  for (const fs::path& p : generator.Pages()) pages += " " + Quoted(p.string());
  EXPECT_EQ(CommandOutput("xmllint --html --noout" + pages + " 2>&1; echo rc=$?"), "rc=0\n");
  EXPECT_EQ(CommandOutput("/usr/bin/python3 " + Fixture("checkhtml.py") + pages), "links 7\n");
  const std::string z = Read(web / "fonts-z-1.html");
  EXPECT_NE(z.find("Zz&lt;script&gt;"), std::string::npos) << z;
  EXPECT_NE(z.find("Vendor &lt;b onmouseover=&quot;"), std::string::npos) << "a javascript: vendor URL is no link";

  // Pictures: 740 x 80, 24-bit RGB, the background transparent.
  const std::string info = CommandOutput("/usr/bin/python3 " + Fixture("pnginfo.py") + " " +
                                         Quoted((web / "images/fonts/dejavu_sans.png").string()));
  EXPECT_EQ(info, "740 80 8 2 221,238,255 RGB (221, 238, 255)\n");
}

// The default template set, where the build lays it out as it installs (share/velmora/template
// beside the programs' folder), is the wizard's default; a catalogue made with it has every file
// its pages link: style sheets, the pages' icon, the type icons, the pictures and the other pages.
TEST_F(HtmlExportE2ETest, TheDefaultTemplateIsInstalledAndEveryLinkedFileIsWritten) {
  const std::string folder = app::TExportHTMLForm::DefaultTemplateFolder();
  EXPECT_EQ(folder, app::TExportHTMLForm::InstalledTemplateFolder()) << "no template set of the machine's own";
  for (const char* file : {"mainpage.htf", "fontpage.htf", "fontitem.htf", "screen.css", "favicon.ico",
                           "images/ft-ot-cff.png", "images/ft-unknown-var.png"})
    EXPECT_TRUE(fs::is_regular_file(folder + file)) << folder << file;
  // A machine's own set comes first.
  const fs::path machine = app::TExportHTMLForm::MachineTemplateFolder();
  fs::create_directories(machine);
  fs::copy(folder, machine, fs::copy_options::recursive);
  EXPECT_EQ(app::TExportHTMLForm::DefaultTemplateFolder(), machine.string());

  // Fonts of three kinds: TrueType, OpenType with CFF outlines, and a collection of two faces
  // (made with fontTools).
  const fs::path library = vt::TestRoot() / "library";
  fs::create_directories(library);
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", library / "DejaVuSans.ttf");
  fs::copy_file("/usr/share/fonts/opentype/urw-base35/C059-Roman.otf", library / "C059-Roman.otf");
  CommandOutput("/usr/bin/python3 -c " +
                Quoted("import sys\nfrom fontTools.ttLib import TTFont\nfrom fontTools.ttLib.ttCollection import "
                       "TTCollection\nc = TTCollection()\nc.fonts = [TTFont(f) for f in sys.argv[2:]]\n"
                       "c.save(sys.argv[1])\n") +
                " " + Quoted((library / "Pair.ttc").string()) + " /usr/share/fonts/truetype/dejavu/DejaVuSerif.ttf" +
                " /usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
  ASSERT_TRUE(fs::exists(library / "Pair.ttc"));
  IndexFontFolders({library}, 4);
  std::vector<app::TBasicFontInfo> fonts = IndexedFonts("%");
  ASSERT_EQ(fonts.size(), 4u);
  app::THtmlExportOptions options;
  options.FolderInput = folder;
  options.FolderOutput = vt::TestRoot() / "web";
  options.MaxFontsPerPage = 5;
  options.OpenMainPage = false;
  app::THTMLGenerator generator(fonts, options, *fClient.Modules.fFontGrabber);
  ASSERT_EQ(RunToEnd(generator), app::TProgressThreadState::tfCompleted) << generator.FinishedText();
  std::string pages;
  for (const fs::path& p : generator.Pages()) pages += " " + Quoted(p.string());
  const std::string linked = CommandOutput("/usr/bin/python3 " + Fixture("linkedfiles.py") + pages);
  EXPECT_EQ(linked.find("missing"), std::string::npos) << linked;
  EXPECT_GE(std::atoi(linked.c_str() + linked.find("linked ") + 7), static_cast<int>(fonts.size()) + 4) << linked;
}

}  // namespace
}  // namespace vm::typara
