// The real Typara's font list as a user searches and moves through it from the keyboard, on the
// real service: "By Tag" finds the fonts whose tags contain the text, whatever its letter case in
// any script; Tab passes through the Views and Tag Search trees without switching the list.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/tests/typaradriver.h"
#include "platform/paths.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::apptest {
namespace {

namespace fs = std::filesystem;
namespace vt = vm::testing;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
const char* const kFontList = "FontViewFrame/fTreeView";
const char* const kGroups = "GroupsFrame1/vstTree";

class QuickSearchE2ETest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::is_directory(kDejaVu)) GTEST_SKIP() << "the DejaVu fonts are not installed";
    const fs::path folder = vt::TestRoot() / "lib";
    fs::create_directories(folder);
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif.ttf", "DejaVuSansMono.ttf"}) fs::copy_file(kDejaVu / f, folder / f);
    fTypara = std::make_unique<TTyparaDriver>(TyparaDriverOptions());
    TTyparaDriver& t = *fTypara;
    ASSERT_EQ(t.Start(), "") << t.Describe();
    ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
    ASSERT_TRUE(t.DismissWelcome()) << t.Describe();
    ASSERT_EQ(t.AddFontFolder(folder), "") << t.Describe();
    ASSERT_TRUE(t.WaitUntil([&] {
      for (const TRowInfo& r : Rows(kGroups))
        if (!r.Spoken.empty() && r.Spoken[0] == "lib (3)") return true;
      return false;
    })) << t.Describe();
  }

  std::vector<TRowInfo> Rows(const std::string& aView) {
    const auto view = fTypara->State(aView);
    return view ? view->Rows() : std::vector<TRowInfo>{};
  }

  // The names the font list shows (each row's first text that is not empty).
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (const TRowInfo& r : Rows(kFontList))
      for (const std::string& text : r.Texts)
        if (!text.empty()) {
          names.push_back(text);
          break;
        }
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string Caption() {
    const auto caption = fTypara->State("FontViewFrame/lblCaption");
    return caption ? caption->Text() : std::string();
  }

  // One tag beyond ASCII on DejaVu Sans, one plain tag on DejaVu Serif, written into the service's
  // database.
  void TagTwoFonts() {
    ASSERT_EQ(Sql("INSERT INTO tags (name) VALUES ('Élégant 🎨 Ünïcode'), ('Headline');"
                  "INSERT INTO tags_fonts (tag_id, font_id) SELECT t.id, d.font_id FROM tags t, fonts_data d WHERE "
                  "t.name = 'Élégant 🎨 Ünïcode' AND d.fullfontname = 'DejaVu Sans';"
                  "INSERT INTO tags_fonts (tag_id, font_id) SELECT t.id, d.font_id FROM tags t, fonts_data d WHERE "
                  "t.name = 'Headline' AND d.fullfontname = 'DejaVu Serif';"),
              "");
  }

  // sqlite3 on the service's main database.
  static std::string Sql(const std::string& aSql) {
    const fs::path db = platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale" / "data" / "fonts.db3";
    return vt::RunCommand("sqlite3 -cmd '.timeout 30000' " + vt::ShellQuote(db.string()) + " " + vt::ShellQuote(aSql) + " 2>&1");
  }

  std::unique_ptr<TTyparaDriver> fTypara;
};

TEST_F(QuickSearchE2ETest, ByTagFindsPartsOfTagNamesWhateverTheirLetterCase) {
  TTyparaDriver& t = *fTypara;
  ASSERT_NO_FATAL_FAILURE(TagTwoFonts());
  ASSERT_EQ(t.Trigger("miTags"), "");
  const struct {
    const char* text;
    std::vector<std::string> names;
  } cases[] = {
      {"Élégant 🎨 Ünïcode", {"DejaVu Sans"}},
      {"élégant", {"DejaVu Sans"}},
      {"ÉLÉGANT 🎨 ÜNÏCODE", {"DejaVu Sans"}},
      {"gant", {"DejaVu Sans"}},
      {"🎨", {"DejaVu Sans"}},
      {"headLINE", {"DejaVu Serif"}},
      {"e", {"DejaVu Sans", "DejaVu Serif"}},
      {"Script", {}},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(t.SetValue("beSearch", QString::fromUtf8(c.text)), "");
    const std::string wanted = "By Tag (" + std::to_string(c.names.size()) + ")";
    EXPECT_TRUE(t.WaitUntil([&] { return Caption().find(wanted) != std::string::npos && Names() == c.names; }))
        << c.text << ": " << Caption() << "\n" << t.Describe();
  }
}

// A search typed, one of its results clicked (the list takes the focus), then the search box
// emptied as a user does it: the click on the box's clear button or into the box gives the box the
// focus first. Either way the list shows the group it showed before the search, not the old
// results under an empty box.
TEST_F(QuickSearchE2ETest, EmptyingTheSearchAfterAResultWasClickedGivesTheGroupBack) {
  TTyparaDriver& t = *fTypara;
  ASSERT_EQ(t.SelectRows(kGroups, {"lib"}), "");
  ASSERT_TRUE(t.WaitUntil([&] { return Caption() == "Group > lib (3)"; })) << Caption();
  const struct {
    const char* way;
    std::vector<const char*> keys;  // into the box, which takes the focus with the first
    bool clearButton;               // then the clear button empties it
  } ways[] = {
      {"the clear button", {"End"}, true},
      {"select all and backspace", {"Ctrl+A", "Backspace"}, false},
  };
  for (const auto& w : ways) {
    SCOPED_TRACE(w.way);
    ASSERT_EQ(t.Key("End", "beSearch"), "");
    ASSERT_EQ(t.SetValue("beSearch", "DejaVu Sans"), "");
    ASSERT_TRUE(t.WaitUntil([&] {
      return Caption() == "Quick Search > By Font Name (2)" &&
             Names() == std::vector<std::string>{"DejaVu Sans", "DejaVu Sans Mono"};
    })) << Caption();
    ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Sans Mono"}), "");
    ASSERT_TRUE(t.WaitUntil([&] {
      const auto list = t.State(kFontList);
      return list && list->Json["focused"].toBool();
    }));
    for (const char* key : w.keys) ASSERT_EQ(t.Key(key, "beSearch"), "") << key;
    if (w.clearButton) ASSERT_EQ(t.SetValue("beSearch", ""), "");
    EXPECT_TRUE(t.WaitUntil([&] {
      const auto box = t.State("beSearch");
      return box && box->Text().empty() && Caption() == "Group > lib (3)" && Names().size() == 3;
    })) << Caption() << "\n" << t.Describe();
  }
}

// Tab goes round the window, through the Views and the Tag Search trees too, and the font list
// keeps showing the group it showed: passing a tree is no choice of a view or a search. A click in
// the Views tree still shows its view.
TEST_F(QuickSearchE2ETest, TabPassesTheViewsAndTagSearchTreesWithoutSwitchingTheList) {
  ASSERT_NO_FATAL_FAILURE(TagTwoFonts());
  // Started again, Typara knows the tags used.
  ASSERT_EQ(fTypara->Trigger("File/Exit"), "");
  ASSERT_EQ(fTypara->WaitForExit(), 0);
  fTypara.reset();
  fTypara = std::make_unique<TTyparaDriver>(TyparaDriverOptions());
  TTyparaDriver& t = *fTypara;
  ASSERT_EQ(t.Start(), "") << t.Describe();
  ASSERT_TRUE(t.WaitForMainWindow()) << t.Describe();
  ASSERT_TRUE(t.DismissWelcome()) << t.Describe();
  if (!t.Action("acViewTagSearchToggle")->Checked) ASSERT_EQ(t.Trigger("acViewTagSearchToggle"), "");
  // The group shown: its answer brings the tags of its fonts into the Tag Search panel.
  ASSERT_EQ(t.SelectRows(kGroups, {"lib"}), "");
  ASSERT_TRUE(t.WaitUntil([&] {
    const auto tags = t.State("TagFrame/vstTree");
    return Caption() == "Group > lib (3)" && tags && tags->Json["visible"].toBool();
  })) << Caption();
  ASSERT_EQ(t.SelectRows(kFontList, {"DejaVu Sans"}), "");
  const auto focused = [&](const char* aName) {
    const auto state = t.State(aName);
    return state && state->Json["focused"].toBool();
  };
  bool views = false, tagSearch = false;
  std::vector<std::string> captions;
  for (int i = 0; i < 60 && !(views && tagSearch); ++i) {
    ASSERT_EQ(t.Key("Tab"), "");
    views = views || focused("ViewsPanel/vstTree");
    tagSearch = tagSearch || focused("TagFrame/vstTree");
    if (Caption() != "Group > lib (3)") captions.push_back(Caption());
  }
  EXPECT_TRUE(views && tagSearch) << "Tab did not reach both trees";
  EXPECT_EQ(captions, std::vector<std::string>{});
  // A last look once everything Tab set off has run.
  EXPECT_EQ(t.Rows(kFontList).size(), 3u);
  EXPECT_EQ(Caption(), "Group > lib (3)");
  ASSERT_EQ(t.SelectRows("ViewsPanel/vstTree", {"Serif"}), "");
  EXPECT_TRUE(t.WaitUntil([&] { return Caption().rfind("View > Serif", 0) == 0; })) << Caption();
}

}  // namespace
}  // namespace vm::apptest
