// The tag manager against the real service: tag requests reach the service's database (read back
// with sqlite3) and the module's cache, a second client finds the same list, pushes make the
// module ask for the list again, and the cache answers the tag column's and the dialogs' questions.
#include <QFileDialog>

#include <map>

#include "app/tests/modaldriver.h"
#include "app/tests/moduleservice.h"
#include "app/typara/tagmanager.h"
#include "common/tallowmere/changenotifier.h"
#include "common/utils/messagedialog.h"

namespace vm::typara {
namespace {

using namespace servicetest;
using vm::moduletest::TLogged;
using vm::moduletest::TMainLoop;

// Counts the refreshes of a tag manager's cache and checks they come on the main thread.
struct TTagWindow {
  void Changed(TTyparaTagManager*) {
    onMain = onMain && platform::IsMainThread();
    ++refreshes;
  }
  void Invalidate() {
    onMain = onMain && platform::IsMainThread();
    ++invalidations;
  }
  int refreshes = 0;
  int invalidations = 0;
  bool onMain = true;
};

// "name count" lines of a cache, sorted by name.
std::string Contents(const TTagList& aList) {
  std::map<std::string, int32_t> rows;
  for (int32_t i = 0; i < aList.Count(); ++i) rows[aList.GetItem(i)->Name] = aList.GetItem(i)->Count;
  std::string text;
  for (const auto& [name, count] : rows) text += name + " " + std::to_string(count) + "\n";
  return text;
}

const std::string kServiceTags =
    "SELECT t.name || ' ' || (SELECT COUNT(*) FROM tags_fonts l WHERE l.tag_id = t.id) FROM tags t ORDER BY t.name;";

class TagManagerE2ETest : public ModulesE2ETest {
 protected:
  TTyparaTagManager& Tags() { return *fClient.Modules.fTagManager; }
  // Runs aRequest and waits until its answer has refreshed the cache. The service's pushes make the
  // module ask for the list as well, so the wait lasts until no answer is outstanding.
  template <class F>
  void Refreshed(F&& aRequest) {
    const int before = fWindow.refreshes;
    ASSERT_GT(aRequest(), 0);
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return fWindow.refreshes > before && !Tags().Busy(); }))
        << glinttest::ServiceLog();
  }
  int32_t IdOf(const std::string& aName) {
    TTagListEntry* entry = nullptr;
    EXPECT_TRUE(Tags().TagList().FindByName(aName, entry)) << aName;
    return entry ? entry->TagId : -1;
  }
  void SetUp() override {
    ModulesE2ETest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return Tags().TagsReady(); }));
    Tags().AddChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagWindow::Changed>(&fWindow));
  }
  void TearDown() override {
    Tags().RemoveChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagWindow::Changed>(&fWindow));
    Tags().OnInvalidateTags = {};
    ModulesE2ETest::TearDown();
  }
  TTagWindow fWindow;
};

TEST_F(TagManagerE2ETest, CreateRenameMergeAndDeleteReachTheServiceTheCacheAndASecondClient) {
  ASSERT_NO_FATAL_FAILURE(IndexFontFolders());
  TTyparaTagManager& tags = Tags();
  // The service starts with tags of its own; new ones are appended to the cache.
  EXPECT_EQ(Contents(tags.TagList()), Sql(kServiceTags));
  const std::string seeded = tags.TagList().GetTagString();
  for (const char* name : {"Headline", "Display", "alpha"}) ASSERT_NO_FATAL_FAILURE(Refreshed([&] { return tags.TagAddNew(name); }));
  EXPECT_EQ(tags.TagList().GetTagString(), seeded + ", Headline, Display, alpha");
  const int32_t headline = IdOf("HEADLINE"), display = IdOf("display"), alpha = IdOf("Alpha");

  // Two fonts tagged by id: the counts arrive with the next full list.
  const std::string fontIds = Sql("SELECT id FROM fonts ORDER BY id LIMIT 2;");
  TCardinalList fonts;
  fonts.FromCommaSeparated(fontIds);
  ASSERT_EQ(fonts.Count(), 2u);
  tags.TagFontsAdd(fonts, TCardinalList{static_cast<uint32_t>(headline)});
  tags.TagFontsAdd(TCardinalList{fonts[1]}, TCardinalList{static_cast<uint32_t>(display)});
  ASSERT_TRUE(TMainLoop::RunUntil([] { return Sql("SELECT COUNT(*) FROM tags_fonts;") == "3\n"; }));
  ASSERT_NO_FATAL_FAILURE(Refreshed([&] { return tags.RequestFullTagList(); }));
  EXPECT_EQ(tags.TagList().GetItemByTagId(headline)->Count, 2);
  EXPECT_EQ(tags.TagList().GetItemByTagId(display)->Count, 1);
  EXPECT_EQ(tags.TagList().GetItemByTagId(alpha)->Count, 0);
  EXPECT_EQ(Contents(tags.TagList()), Sql(kServiceTags));

  // The tag column's question and the name check of the add and rename dialogs.
  struct TIdsCase {
    std::string ids, names;
    bool unknown;
  } idsCases[] = {
      {std::to_string(headline) + "," + std::to_string(alpha), "alpha, Headline", false},  // reversed to name order
      {std::to_string(display) + ", 999999", "Display", true},
      {"999999", "", true},
      {"", "", false},
  };
  for (const TIdsCase& c : idsCases) {
    std::string text = c.ids;
    TCardinalList parsed{7};
    EXPECT_EQ(tags.IdsToStrings(text, parsed), c.unknown) << c.ids;
    EXPECT_EQ(text, c.names) << c.ids;
    // The ids are handed back, the earlier content of the list gone.
    EXPECT_EQ(parsed.Count(), c.ids.empty() ? 0u : static_cast<size_t>(std::count(c.ids.begin(), c.ids.end(), ',') + 1));
  }
  std::string shown;
  const TMessageDialogHook previous = SetMessageDialogHook(
      [&](std::string_view aMessage, TMsgDlgType aType, TMsgDlgButtons aButtons, int32_t) {
        EXPECT_EQ(aType, TMsgDlgType::mtError);
        EXPECT_EQ(aButtons, TMsgDlgButtons{TMsgDlgBtn::mbOK});
        shown = aMessage;
        return mrOk;
      });
  const std::pair<std::string, std::string> validCases[] = {
      {"   ", "An empty tag name is not allowed."},
      {"  -bold", "A tag may not start with a \"-\"."},
      {"a,b", "\"a,b\" is not a valid tag name."},
      {"-a,b", "A tag may not start with a \"-\"."},
      {"HEADLINE", "\"HEADLINE\" already exists, please choose a different name."},
      {" Alpha ", "\" Alpha \" already exists, please choose a different name."},
      {"Sans-Serif", ""},
  };
  for (const auto& [name, message] : validCases) {
    shown.clear();
    EXPECT_EQ(tags.TagIsValid(name), message.empty()) << name;
    EXPECT_EQ(shown, message) << name;
  }
  SetMessageDialogHook(previous);

  // A rename keeps the tag's place in the cache.
  ASSERT_NO_FATAL_FAILURE(Refreshed([&] { return tags.TagRename(display, "Display Face"); }));
  EXPECT_EQ(tags.TagList().GetTagString(), seeded + ", Headline, Display Face, alpha");
  EXPECT_EQ(Sql("SELECT name FROM tags WHERE id = " + std::to_string(display) + ";"), "Display Face\n");

  // Merging into the first tag moves the other's fonts to it and removes it.
  ASSERT_NO_FATAL_FAILURE(Refreshed([&] {
    return tags.TagMerge(TCardinalList{static_cast<uint32_t>(headline), static_cast<uint32_t>(display)});
  }));
  EXPECT_EQ(tags.TagList().GetItemByTagId(display), nullptr);
  EXPECT_EQ(tags.TagList().GetItemByTagId(headline)->Count, 2);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM tags WHERE id = " + std::to_string(display) + ";"), "0\n");

  // A deletion also tells the font list to drop the tag names it shows.
  tags.OnInvalidateTags = TMethod<void()>::Of<&TTagWindow::Invalidate>(&fWindow);
  ASSERT_NO_FATAL_FAILURE(Refreshed([&] { return tags.TagDelete(TCardinalList{static_cast<uint32_t>(alpha)}); }));
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fWindow.invalidations == 1; }));
  EXPECT_EQ(tags.TagList().GetTagString(), seeded + ", Headline");
  EXPECT_EQ(Contents(tags.TagList()), Sql(kServiceTags));
  EXPECT_TRUE(fWindow.onMain);
  const std::string firstClient = Contents(tags.TagList());
  Tags().RemoveChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagWindow::Changed>(&fWindow));
  fClient.Disconnect();  // one client object per process

  TTestClient second;
  ASSERT_TRUE(second.Connect());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return second.Modules.fTagManager->TagsReady(); }));
  EXPECT_EQ(Contents(second.Modules.fTagManager->TagList()), firstClient);
  second.Disconnect();
}

TEST_F(TagManagerE2ETest, PushesWithATagNoticeAnywhereAskForTheFullList) {
  // A second module on the same client, so that its requests can be seen as they are made.
  TLogged<TTyparaTagManager> probe;
  TTagWindow window;
  probe.AddChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TTagWindow::Changed>(&window));
  probe.Load(fClient.Client());
  const auto requested = [&] {
    const std::vector<std::string> lines = probe.Lines();
    probe.ClearLines();
    return std::count_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.find("RequestFullTagList requested") != std::string::npos; });
  };
  TChangeNotificationList ratingOnly, tagsSecond, none;
  ratingOnly.Add(1).SetRating(3);
  tagsSecond.Add(1).SetRating(3);
  tagsSecond.Add(2).SetTags("Serif");
  struct TCase {
    const char* name;
    std::function<void()> push;
    long requests;
  } cases[] = {
      {"rating only", [&] { probe.UserDataChanged(ratingOnly); }, 0},
      {"empty list", [&] { probe.UserDataChanged(none); }, 0},
      {"tag notice after a rating notice", [&] { probe.UserDataChanged(tagsSecond); }, 1},
      {"tag manager changed", [&] { probe.TagManagerChanged(); }, 1},
  };
  long total = 0;
  for (const TCase& c : cases) {
    c.push();
    EXPECT_EQ(requested(), c.requests) << c.name;
    total += c.requests;
  }
  // Every request is answered before the module goes.
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.refreshes == total; }));
  EXPECT_TRUE(probe.TagsReady());
  EXPECT_TRUE(window.onMain);
  probe.Stop();
  probe.Unload();
  EXPECT_THROW(probe.TagAddNew("late"), ETyparaTagManagerException);
  // The last answer's thread may still be on its way out of the module: the client stops its
  // threads before the module goes.
  fClient.Disconnect();
}

TEST_F(TagManagerE2ETest, ExportWritesOnlyTheFileChosenInTheDialog) {
  ASSERT_NO_FATAL_FAILURE(Refreshed([&] { return Tags().TagAddNew("Exported"); }));
  const fs::path target = vm::testing::TestRoot() / "userdata.xml";
  vm::testing::WhenModalAppears([&](QWidget* aModal) {
    auto* dialog = qobject_cast<QFileDialog*>(aModal);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(QString::fromStdString(target.string()));
    QMetaObject::invokeMethod(dialog, "accept");
  });
  const TUserChosenFile chosen = TUserDataFileDialog::ChooseExportFile(nullptr);
  EXPECT_EQ(chosen.Path(), target.string());
  Tags().DataExport(chosen);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return fs::exists(target) && fs::file_size(target) > 0; })) << glinttest::ServiceLog();

  // A cancelled dialog sends nothing.
  vm::testing::WhenModalAppears([](QWidget* aModal) { static_cast<QDialog*>(aModal)->reject(); });
  const TUserChosenFile cancelled = TUserDataFileDialog::ChooseImportFile(nullptr);
  EXPECT_TRUE(cancelled.Empty());
  Tags().DataImport(cancelled);
}

}  // namespace
}  // namespace vm::typara
