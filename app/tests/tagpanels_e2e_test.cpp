// The tag search, tags and note panels in Typara's main window, over the real service, client
// library and a private session bus, on a library of Debian's DejaVu fonts: the fonts a tag search
// shows are the fonts sqlite3 finds for the same marks, the list narrows to the result's counts and
// keeps an excluded tag without one; the tags panel's states, text editor and space key reach the
// service's tags_fonts table; the note panel stores what is typed once typing pauses, cut to 4096
// characters, and sends nothing back when it is filled from the selection.
#include <QApplication>
#include <QDockWidget>
#include <QKeyEvent>
#include <set>

#include "app/baseforms/resources.h"
#include "app/datamodule/shared.h"
#include "app/forms/saveview.h"
#include "app/frames/fontnote.h"
#include "app/frames/fonttags.h"
#include "app/frames/fontviews.h"
#include "app/frames/tagsearch.h"
#include "app/gui/mainform.h"
#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/tests/screenshot.h"
#include "app/typara/tagmanager.h"

namespace vm::app {
namespace {

using namespace typara::servicetest;
using typara::TTagListEntry;
using vm::moduletest::TMainLoop;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

// aSQL run by the sqlite3 program on the service's views database.
std::string ViewsSql(const std::string& aSQL) {
  const fs::path db = platform::FolderPath(platform::Folder::CommonAppData) / "Velmora Kerndale" / "data" / "views.db3";
  return vm::testing::RunCommand("sqlite3 -cmd '.timeout 20000' " + vm::testing::ShellQuote(db.string()) + " " +
                                 vm::testing::ShellQuote(aSQL) + " 2>&1");
}

std::string Ids(const std::set<int32_t>& aIds) {
  std::string text;
  for (const int32_t id : aIds) text += std::to_string(id) + "\n";
  return text;
}

std::set<int32_t> ToSet(const std::string& aLines) {
  std::set<int32_t> ids;
  size_t start = 0;
  while (start < aLines.size()) {
    const size_t end = aLines.find('\n', start);
    ids.insert(std::stoi(aLines.substr(start, end - start)));
    start = end == std::string::npos ? aLines.size() : end + 1;
  }
  return ids;
}

TCardinalList ToList(const std::set<int32_t>& aIds) {
  TCardinalList list;
  for (const int32_t id : aIds) list.Add(static_cast<uint32_t>(id));
  return list;
}

class TagPanelsE2ETest : public SettingsE2ETest {
 protected:
  void SetUp() override {
    SettingsE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_NO_FATAL_FAILURE(IndexFontFolders({kDejaVu}));
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Tags().TagsReady(); }));
    // Without the service's own starter tags, so that every tag is the test's.
    TCardinalList all;
    for (int32_t i = 0; i < Tags().TagList().Count(); ++i) all.Add(static_cast<uint32_t>(Tags().TagList().GetItem(i)->TagId));
    if (all.Count() > 0) {
      Tags().TagDelete(all);
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return Tags().TagList().Count() == 0 && !Tags().Busy(); }));
    }
    fResources = std::make_unique<TResourceModule>();
    fShared = std::make_unique<TSharedModule>(*fResources, TSharedServices{Settings().Wrapper(), &fClient.Modules, ""});
    fWindow = std::make_unique<TMainFormTypara>(*fShared, *fResources, TMainFormServices{&fClient.Modules, {}});
    fWindow->resize(1200, 800);
    fWindow->show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fWindow->FontViewFrame->Answered(); }));
  }
  void TearDown() override {
    fWindow.reset();
    fShared.reset();
    fResources.reset();
    SettingsE2ETest::TearDown();
  }
  typara::TTyparaTagManager& Tags() { return *fClient.Modules.fTagManager; }
  TFontViewFrame& Fonts() { return *fWindow->FontViewFrame; }

  int32_t NewTag(const std::string& aName) {
    Tags().TagAddNew(aName);
    TTagListEntry* entry = nullptr;
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return Tags().TagList().FindByName(aName, entry); })) << aName;
    return entry ? entry->TagId : -1;
  }
  // Tags the fonts whose full name matches aLike and waits until the service holds them.
  std::set<int32_t> TagFonts(int32_t aTag, const std::string& aLike) {
    const std::set<int32_t> fonts = ToSet(Sql("SELECT font_id FROM fonts_data WHERE fullfontname LIKE '" + aLike + "';"));
    Tags().TagFontsAdd(ToList(fonts), TCardinalList{static_cast<uint32_t>(aTag)});
    EXPECT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(aTag) == fonts.size(); })) << aLike;
    return fonts;
  }
  size_t TaggedCount(int32_t aTag) {
    return static_cast<size_t>(std::stoi(Sql("SELECT COUNT(*) FROM tags_fonts WHERE tag_id = " + std::to_string(aTag) + ";")));
  }
  std::set<int32_t> Tagged(int32_t aTag) {
    return ToSet(Sql("SELECT font_id FROM tags_fonts WHERE tag_id = " + std::to_string(aTag) + " ORDER BY 1;"));
  }
  std::set<int32_t> Shown() {
    TBasicFontList fonts;
    Fonts().Controller().GetSortedFontList(&fonts, true, true, false, 0);
    std::set<int32_t> ids;
    for (const TBasicFontInfo& font : fonts) ids.insert(static_cast<int32_t>(font.fFontId));
    return ids;
  }
  // Shows every font of the library in the list.
  void ShowLibrary() {
    Fonts().SetCompileView("Every font", "[fields]\r\nweight=-1\r\nweightop=above", "");
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered() && Fonts().FontCount() > 0; }));
  }
  static void Select(QTreeWidget& aTree, std::initializer_list<const char*> aNames) {
    aTree.clearSelection();
    for (int i = 0; i < aTree.topLevelItemCount(); ++i)
      for (const char* n : aNames)
        if (aTree.topLevelItem(i)->text(0) == n) {
          aTree.topLevelItem(i)->setSelected(true);
          aTree.setCurrentItem(aTree.topLevelItem(i), 0, QItemSelectionModel::NoUpdate);
        }
  }
  static std::string Names(const QTreeWidget& aTree) {
    std::string names;
    for (int i = 0; i < aTree.topLevelItemCount(); ++i) names += (i ? "," : "") + aTree.topLevelItem(i)->text(0).toStdString();
    return names;
  }
  static void Key(QWidget* aWidget, int aKey, Qt::KeyboardModifiers aModifiers = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, aKey, aModifiers);
    QApplication::sendEvent(aWidget, &press);
    QKeyEvent release(QEvent::KeyRelease, aKey, aModifiers);
    QApplication::sendEvent(aWidget, &release);
  }

  std::unique_ptr<TResourceModule> fResources;
  std::unique_ptr<TSharedModule> fShared;
  std::unique_ptr<TMainFormTypara> fWindow;
};

TEST_F(TagPanelsE2ETest, TagSearchShowsWhatSqliteFindsAndNarrowsToTheResult) {
  TTagFrame& panel = *fWindow->TagFrame;
  // With no tags on any font, the note covers the list.
  EXPECT_FALSE(panel.pnlNoSearch->isHidden());
  const int32_t sans = NewTag("Sans"), bold = NewTag("Bold"), mono = NewTag("Mono");
  NewTag("Unused");
  TagFonts(sans, "DejaVu Sans%");
  TagFonts(bold, "%Bold%");
  TagFonts(mono, "%Mono%");
  // The used tags only, by count descending (the default order).
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return panel.View().Count() == 3; })) << Names(*panel.vstTree);
  EXPECT_TRUE(panel.pnlNoSearch->isHidden());
  EXPECT_EQ(panel.SortColumn(), 2);
  EXPECT_FALSE(panel.SortAscending());
  std::vector<int32_t> counts;
  for (int i = 0; i < panel.vstTree->topLevelItemCount(); ++i)
    counts.push_back(panel.vstTree->topLevelItem(i)->data(0, Qt::UserRole + 1).toInt());
  EXPECT_TRUE(std::is_sorted(counts.rbegin(), counts.rend())) << ::testing::PrintToString(counts);

  // Marks: without a selected entry nothing happens; then Sans and Bold included, Mono excluded.
  panel.vstTree->clearSelection();
  panel.acIncludeInSearch->trigger();
  EXPECT_EQ(panel.CompileData(), "[fields]\r\ntags=");
  EXPECT_FALSE(panel.acIncludeInSearch->isEnabled());
  // Each search answered before the next mark.
  for (const char* name : {"Sans", "Bold"}) {
    Select(*panel.vstTree, {name});
    panel.acIncludeInSearch->trigger();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered(); }));
  }
  Select(*panel.vstTree, {"Mono"});
  panel.acExcludeFromSearch->trigger();
  EXPECT_EQ(panel.CompileData(), "[fields]\r\ntags=Bold, Sans,-Mono");
  EXPECT_EQ(Fonts().ViewStyle(), TCurrentViewStyle::cvsTag);
  const std::string expected = Sql(
      "SELECT id FROM fonts WHERE id IN (SELECT font_id FROM tags_fonts WHERE tag_id = " + std::to_string(sans) +
      ") AND id IN (SELECT font_id FROM tags_fonts WHERE tag_id = " + std::to_string(bold) +
      ") AND id NOT IN (SELECT font_id FROM tags_fonts WHERE tag_id = " + std::to_string(mono) + ") ORDER BY 1;");
  ASSERT_FALSE(expected.empty());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered() && Ids(Shown()) == expected; }))
      << Ids(Shown()) << "\n!=\n" << expected;

  // Narrowed to the tags among the found fonts, counted within them; the excluded tag stays
  // without a count, and the marks survive.
  const size_t found = ToSet(expected).size();
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    const TTagListEntry* s = panel.View().GetItemByTagId(sans);
    const TTagListEntry* m = panel.View().GetItemByTagId(mono);
    return Fonts().Answered() && s && s->Count == static_cast<int32_t>(found) && m && m->Count == -1;
  })) << [&] {
    std::string t = std::to_string(found) + ":";
    for (int32_t i = 0; i < panel.View().Count(); ++i)
      t += " " + panel.View().GetItem(i)->Name + "=" + std::to_string(panel.View().GetItem(i)->Count) + "/" +
           std::to_string(panel.View().GetItem(i)->State);
    return t;
  }();
  EXPECT_EQ(panel.View().GetItemByTagId(bold)->Count, static_cast<int32_t>(found));
  const TTagListEntry* excluded = panel.View().GetItemByTagId(mono);
  ASSERT_NE(excluded, nullptr);
  EXPECT_EQ(excluded->Count, -1);
  EXPECT_EQ(excluded->State, typara::tsExcluded);
  EXPECT_EQ(panel.View().GetItemByTagId(sans)->State, typara::tsIncluded);

  // The space key toggles the selected entry: with Ctrl an included one becomes excluded, without
  // it an included one loses its mark.
  Select(*panel.vstTree, {"Bold"});
  Key(panel.vstTree, Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(panel.View().GetItemByTagId(bold)->State, typara::tsExcluded);
  Select(*panel.vstTree, {"Sans"});
  Key(panel.vstTree, Qt::Key_Space);
  EXPECT_EQ(panel.View().GetItemByTagId(sans)->State, typara::tsNormal);
  EXPECT_EQ(panel.CompileData(), "[fields]\r\ntags=-Bold,-Mono");

  // Sorting: the same column flips, another one starts ascending; both are stored.
  panel.SortBy(2);
  EXPECT_TRUE(panel.SortAscending());
  panel.SortBy(2);
  EXPECT_FALSE(panel.SortAscending());
  panel.SortBy(1);
  EXPECT_TRUE(panel.SortAscending());
  EXPECT_EQ(Settings().ReadInteger("tagpanel", "sortcolumn", 0), 1);
  EXPECT_TRUE(Settings().ReadBool("tagpanel", "sortasc", false));

  // The search saved as a custom view: the dialog lists the saved views, the name chosen becomes
  // a user view of the service, shown in the font list with the same fonts.
  vm::testing::WhenModalAppears([](QWidget* aModal) {
    auto* form = qobject_cast<TSaveViewForm*>(aModal);
    ASSERT_NE(form, nullptr);
    form->edViewName->setText("Excluded bold [draft]");
    // Save waits for the list of the views there are; the name typed stays.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return form->btnSave->isEnabled(); }));
    EXPECT_EQ(form->edViewName->text().toStdString(), "Excluded bold [draft]");
    form->btnSave->click();
  });
  panel.acViewFromTags->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered() && Fonts().CaptionText().find("Excluded bold") != std::string::npos; }))
      << Fonts().CaptionText();
  EXPECT_EQ(ViewsSql("SELECT displayname FROM views WHERE type = 'U' AND displayname <> '';"), "Excluded bold  draft]\n");
  EXPECT_EQ(Ids(Shown()), Sql("SELECT id FROM fonts WHERE id NOT IN (SELECT font_id FROM tags_fonts WHERE tag_id IN (" +
                               std::to_string(bold) + "," + std::to_string(mono) + ")) ORDER BY 1;"));

  // New Search: the empty search, marks kept until the next change.
  panel.acNewSearch->trigger();
  EXPECT_EQ(panel.CompileData(), "[fields]\r\ntags=");
  EXPECT_EQ(panel.View().GetItemByTagId(bold)->State, typara::tsExcluded);
}

TEST_F(TagPanelsE2ETest, TheTagsPanelShowsTheSelectionsStatesAndSendsItsEdits) {
  TCategorizationFrame& panel = *fWindow->CategorizationFrame1;
  // Disabled until a selection is reported: before the list shows any font (once it does, it may
  // report its first row as selected at any moment).
  EXPECT_FALSE(panel.vstTree->isEnabled());
  EXPECT_FALSE(panel.acNewTag->isEnabled());
  ShowLibrary();
  const int32_t a = NewTag("A"), b = NewTag("B");
  const std::vector<int32_t> fonts = [&] {
    const std::set<int32_t> ids = ToSet(Sql("SELECT font_id FROM fonts_data ORDER BY font_id LIMIT 3;"));
    return std::vector<int32_t>(ids.begin(), ids.end());
  }();
  ASSERT_EQ(fonts.size(), 3u);
  Tags().TagFontsAdd(ToList({fonts[0], fonts[1], fonts[2]}), TCardinalList{static_cast<uint32_t>(a)});
  Tags().TagFontsAdd(ToList({fonts[0]}), TCardinalList{static_cast<uint32_t>(b)});
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(a) == 3 && TaggedCount(b) == 1; }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered(); }));
  Fonts().Treeview()->SelectFontIds(ToList({fonts[0], fonts[1], fonts[2]}));
  panel.acToggleView->trigger();
  EXPECT_TRUE(Settings().ReadBool("fonttagset", "showtext", false));
  const auto text = [&] { return panel.mmoTagsSet->toPlainText().toStdString(); };
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return panel.vstTree->isEnabled() && text() == "A, *B"; })) << text();
  EXPECT_EQ(panel.TagList().GetItemByTagId(a)->State, typara::tsIncluded);
  EXPECT_EQ(panel.TagList().GetItemByTagId(b)->State, typara::tsExcluded);

  // A new name in the text: added to all three, nothing else changes.
  panel.mmoTagsSet->setPlainText("A, *B, C");
  Key(panel.mmoTagsSet, Qt::Key_Return);
  EXPECT_EQ(text(), "A, *B, C");  // Enter adds no line
  int32_t c = -1;
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    TTagListEntry* entry = nullptr;
    if (Tags().TagList().FindByName("C", entry)) c = entry->TagId;
    return c > 0 && TaggedCount(c) == 3;
  }));
  EXPECT_EQ(TaggedCount(a), 3u);
  EXPECT_EQ(TaggedCount(b), 1u);
  // Leaving B out removes it from its font; B without the asterisk puts it on the other two.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return text() == "A, *B, C"; })) << text();
  panel.mmoTagsSet->setPlainText("A, C");
  Key(panel.mmoTagsSet, Qt::Key_Enter);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(b) == 0; }));
  panel.mmoTagsSet->setPlainText("A, B, C");
  Key(panel.mmoTagsSet, Qt::Key_Return);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(b) == 3; }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return text() == "A, B, C"; })) << text();

  // Space on A (on all) and D (on none): A goes, D comes, for all three fonts.
  const int32_t d = NewTag("D");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return panel.TagList().GetItemByTagId(d) != nullptr; }));
  Select(*panel.vstTree, {"A", "D"});
  Key(panel.vstTree, Qt::Key_Space);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(a) == 0 && TaggedCount(d) == 3; }));
  EXPECT_EQ(Tagged(d), std::set<int32_t>(fonts.begin(), fonts.end()));

  // Remove and Add from the toolbar act on the selected rows.
  Select(*panel.vstTree, {"C"});
  ASSERT_TRUE(panel.acRemove->isEnabled());
  panel.acRemove->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(c) == 0; }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return panel.TagList().GetItemByTagId(c)->Count == 0; }));
  Select(*panel.vstTree, {"C"});
  panel.acAdd->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return TaggedCount(c) == 3; }));

  // The sort of the panel: the same column flips, another starts ascending.
  panel.SortBy(1);
  EXPECT_EQ(panel.SortColumn(), 1);
  EXPECT_TRUE(panel.SortAscending());  // the default is descending by name
  panel.SortBy(2);
  EXPECT_TRUE(panel.SortAscending());
  EXPECT_EQ(Settings().ReadInteger("fonttagset", "sortcolumn", 0), 2);
}

TEST_F(TagPanelsE2ETest, TheNoteIsStoredAfterAPauseCutTo4096AndFillingSendsNothing) {
  ShowLibrary();
  TNoteFrame& panel = *fWindow->NoteFrame1;
  const std::set<int32_t> fonts = ToSet(Sql("SELECT font_id FROM fonts_data ORDER BY font_id LIMIT 2;"));
  ASSERT_EQ(fonts.size(), 2u);
  const std::string notes = "SELECT group_concat(comment, '|') FROM (SELECT comment FROM fonts_userdata WHERE font_id IN (" +
                            std::to_string(*fonts.begin()) + "," + std::to_string(*fonts.rbegin()) + ") ORDER BY font_id);";
  EXPECT_FALSE(panel.mmoUserNote->isEnabled());
  Fonts().Treeview()->SelectFontIds(ToList(fonts));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return panel.mmoUserNote->isEnabled(); }));
  EXPECT_FALSE(panel.EditPending());  // filling the memo is no edit

  panel.mmoUserNote->setPlainText("Headlines only");
  EXPECT_TRUE(panel.EditPending());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(notes) == "Headlines only|Headlines only\n"; })) << Sql(notes);
  EXPECT_FALSE(panel.EditPending());

  const std::string longNote(5000, 'n');
  panel.mmoUserNote->setPlainText(QString::fromStdString(longNote));
  panel.SaveNote();  // as when the memo loses the focus
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Sql(notes) == longNote.substr(0, 4096) + "|" + longNote.substr(0, 4096) + "\n"; }));

  // Another selection: the memo shows that font's note and sends nothing.
  const std::string other = Sql("SELECT MAX(font_id) FROM fonts_data;");
  Fonts().Treeview()->SelectFontIds(ToList({std::stoi(other)}));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return panel.mmoUserNote->toPlainText().isEmpty(); }))
      << other << panel.mmoUserNote->toPlainText().size() << " note " << Fonts().Controller().GetNoteStatus().size()
      << " selected " << Fonts().Controller().SelectedCount();
  EXPECT_FALSE(panel.EditPending());
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM fonts_userdata WHERE comment <> '';"), "2\n");
}

TEST_F(TagPanelsE2ETest, Screenshot) {
  ShowLibrary();
  const int32_t sans = NewTag("Sans"), bold = NewTag("Bold"), mono = NewTag("Monospaced"), serif = NewTag("Serif");
  NewTag("Display");
  TagFonts(sans, "DejaVu Sans%");
  TagFonts(bold, "%Bold%");
  TagFonts(mono, "%Mono%");
  TagFonts(serif, "DejaVu Serif%");
  const std::set<int32_t> some = ToSet(Sql("SELECT font_id FROM fonts_data WHERE fullfontname LIKE 'DejaVu Sans Mono%';"));
  Tags().NoteFonts(ToList(some), "Code listings and tables; pairs well with DejaVu Serif for body text.");
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered(); }));
  Fonts().Refresh();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered(); }));
  Fonts().Treeview()->SelectFontIds(ToList(some));
  TCategorizationFrame& tags = *fWindow->CategorizationFrame1;
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return tags.vstTree->isEnabled() && tags.mmoTagsSet->toPlainText().contains("Monospaced"); }))
      << tags.mmoTagsSet->toPlainText().toStdString();
  tags.acToggleView->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return !fWindow->NoteFrame1->mmoUserNote->toPlainText().isEmpty(); }));

  const auto shoot = [](QDockWidget* aDock, const char* aName) {
    aDock->show();
    aDock->setFloating(true);
    aDock->resize(300, 380);
    const std::vector<std::string> problems = vm::testing::TakeScreenshots(aDock, aName);
    EXPECT_TRUE(problems.empty()) << aName << ::testing::PrintToString(problems);
  };
  shoot(fWindow->dpFontTags, "CategorizationFrame");
  shoot(fWindow->dpNote, "NoteFrame");
  TTagFrame& search = *fWindow->TagFrame;
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return search.View().Count() == 4; }));
  Select(*search.vstTree, {"Sans"});
  search.acIncludeInSearch->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return Fonts().Answered(); }));
  Select(*search.vstTree, {"Bold"});
  search.acExcludeFromSearch->trigger();
  ASSERT_TRUE(TMainLoop::RunUntil([&] {
    const TTagListEntry* e = search.View().GetItemByTagId(bold);
    return Fonts().Answered() && e && e->Count == -1;
  }));
  EXPECT_EQ(search.vstTree->selectedItems().size(), 1);
  EXPECT_TRUE(search.acIncludeInSearch->isEnabled());  // the selection survives the narrowing
  shoot(fWindow->dpTagsSearch, "TagFrame");
  // The tag search's note when no font carries a tag.
  TTagFrame empty(nullptr, nullptr);
  empty.resize(300, 260);
  const std::vector<std::string> problems = vm::testing::TakeScreenshots(&empty, "TagFrame-empty");
  EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
}

}  // namespace
}  // namespace vm::app
