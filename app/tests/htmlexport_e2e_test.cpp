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

}  // namespace
}  // namespace vm::typara
