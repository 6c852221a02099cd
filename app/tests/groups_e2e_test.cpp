// The group manager and library manager modules against the real service and client library, and
// the group clipboard offscreen: what the modules send is read back from the service's database
// with sqlite3, and the clipboard's bytes from the system clipboard.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/tests/moduleservice.h"
#include "app/typara/clipboard.h"
#include "common/utils/messagedialog.h"
#include "common/utils/serialization.h"
#include "service/db/virtualset.h"

namespace vm::typara {
namespace {

namespace fs = std::filesystem;
using servicetest::Sql;
using moduletest::TMainLoop;

// Expected payloads go through the list's own serializer, so the tests fix the order of the
// numbers, not their byte encoding.
std::string Bytes(const TCardinalList& aList) { return aList.Serialize(); }

// mimeData() may return null, and data() is empty when the clipboard holds other formats only, so
// both cases read as an empty array.
QByteArray ClipboardBytes() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  return data ? data->data(TTY4ClipBoard::kGroupFontsFormat) : QByteArray();
}

// Bypasses the clipboard class to place arbitrary bytes. The size is passed explicitly because the
// payload may hold zero bytes, and the clipboard takes ownership of the QMimeData, so nothing is
// deleted here.
void PutRaw(const std::string& aBytes) {
  auto* data = new QMimeData;
  data->setData(TTY4ClipBoard::kGroupFontsFormat, QByteArray(aBytes.data(), static_cast<qsizetype>(aBytes.size())));
  QGuiApplication::clipboard()->setMimeData(data);
}

TEST(GroupClipboard, CopyAndCutPayloadsRoundTrip) {
  // The system clipboard needs a Qt application object, so this comes before any clipboard access.
  vm::testing::TestApplication();
  TTY4ClipBoard& clipboard = TTY4ClipBoard::Instance();

  TCardinalList copied{5, 7};
  clipboard.CopyGroupFonts(copied);
  // The last number of a payload is the action. A copy is the font ids followed by 2 and names no
  // source group: 5, 7, 2.
  EXPECT_EQ(ClipboardBytes().toStdString(), Bytes({5, 7, 2}));
  TCardinalList fonts;
  TGroupPasteAction action = TGroupPasteAction::gpaNone;
  // Filled with non-default values so that the checks below show a copy resetting the source
  // instead of leaving the caller's values in place.
  TGroupViewData source{99, true, true, true};
  ASSERT_TRUE(clipboard.PasteGetGroupFonts(fonts, action, source));
  EXPECT_EQ(fonts, (TCardinalList{5, 7}));
  EXPECT_EQ(action, TGroupPasteAction::gpaCopy);
  EXPECT_EQ(source.GroupId, 0);
  EXPECT_FALSE(source.Recursive || source.KeepInSync || source.Networked);

  TCardinalList cut{5, 7};
  clipboard.CutGroupFonts(cut, TGroupViewData{12, true, false, true});
  // A cut puts four numbers after the fonts: source group 12, Recursive 1, KeepInSync 0 and the
  // action 1. A reader must therefore work from the end of the list, as the number of fonts is not
  // stored.
  EXPECT_EQ(ClipboardBytes().toStdString(), Bytes({5, 7, 12, 1, 0, 1}));  // Networked is not carried
  ASSERT_TRUE(clipboard.PasteGetGroupFonts(fonts, action, source));
  // fonts still held 5 and 7 from the first paste, so an equal list here also shows that a paste
  // replaces the contents and does not append to them.
  EXPECT_EQ(fonts, (TCardinalList{5, 7}));
  EXPECT_EQ(action, TGroupPasteAction::gpaCut);
  EXPECT_EQ(source.GroupId, 12);
  EXPECT_TRUE(source.Recursive);
  EXPECT_FALSE(source.KeepInSync);
  EXPECT_FALSE(source.Networked);
}

TEST(GroupClipboard, WhatIsNotAGroupPayloadIsIgnored) {
  vm::testing::TestApplication();
  // The cases cover bytes that do not decode, a missing or unknown action, and too few numbers for
  // the action. In 12, 1, 0, 1 the last 1 means cut and the other three are the source group and
  // its flags, which leaves no fonts. In 5, 12, 2, 0, 1 the Recursive flag is 2.
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"no bytes", ""},
      {"not an id list", "garbage that is not a list"},
      {"a list cut short", Bytes({5, 7, 2}).substr(0, 20)},
      {"an empty list", Bytes({})},
      {"a copy of no fonts", Bytes({2})},
      {"an unknown action", Bytes({5, 7, 3})},
      {"action zero", Bytes({5, 0})},
      {"a cut without its source", Bytes({5, 1})},
      {"a cut of no fonts", Bytes({12, 1, 0, 1})},
      {"a cut whose flags are not 0 or 1", Bytes({5, 12, 2, 0, 1})},
  };
  for (const auto& c : cases) {
    PutRaw(c.bytes);
    // The outputs start with recognisable values. A refused payload must leave fonts and action
    // untouched, while the source is reset to group 0 even though the call returns false.
    TCardinalList fonts{42};
    TGroupPasteAction action = TGroupPasteAction::gpaCopy;
    TGroupViewData source{99, true, true, false};
    EXPECT_FALSE(TTY4ClipBoard::Instance().PasteGetGroupFonts(fonts, action, source)) << c.what;
    EXPECT_EQ(fonts, TCardinalList{42}) << c.what;
    EXPECT_EQ(action, TGroupPasteAction::gpaCopy) << c.what;
    EXPECT_EQ(source.GroupId, 0) << c.what;
  }
  // Text on the clipboard, no payload at all.
  QGuiApplication::clipboard()->setText("5, 7");
  // setText replaced the earlier payload, so the private format is absent here rather than present
  // with bad bytes.
  TCardinalList fonts{42};
  TGroupPasteAction action = TGroupPasteAction::gpaNone;
  TGroupViewData source;
  EXPECT_FALSE(TTY4ClipBoard::Instance().PasteGetGroupFonts(fonts, action, source));
  EXPECT_EQ(fonts, TCardinalList{42});
}

TEST(LibraryEntry, SerializesAsAOneRowSetTheServiceReads) {
  TFontLibraryEntry entry;
  entry.ID = 7;
  entry.Path = "/f";
  entry.Flags = 0x0083;
  entry.Refreshed = 111;
  entry.Inserted = 222;
  entry.Modified = 333;
  entry.Interval = 60;
  // Letter, [32-bit length], value, "|" for each value; texts in UTF-16LE.
  const auto text = [](const std::string& aAscii) {
    // The length counts bytes, not characters: "id" becomes U, 4 0 0 0, i 0 d 0 and the closing
    // bar. Only the low length byte is filled in, which is enough for texts of up to 127
    // characters.
    std::string s = "U";
    const uint32_t n = static_cast<uint32_t>(aAscii.size() * 2);
    s += std::string{static_cast<char>(n), 0, 0, 0};
    // The braces make a two-character string of c and a zero byte. With parentheses c would be
    // taken as a repeat count.
    for (char c : aAscii) s += std::string{c, 0};
    return s + "|";
  };
  // Little-endian, with only the two low bytes filled in, so it serves values below 65536. 0x83
  // becomes c, 83 00 00 00 and the bar.
  const auto card = [](uint32_t v) {
    return std::string{'c', static_cast<char>(v & 0xFF), static_cast<char>(v >> 8), 0, 0, '|'};
  };
  // The header gives 4 columns and 1 row, then come the four column names and the four values in
  // the same order. Refreshed, Inserted and Modified are set above but do not appear in the
  // serialized form.
  const std::string expected = std::string("S\x04|S\x01|", 6) + text("id") + text("path") + text("flags") +
                               text("interval") + card(7) + text("/f") + card(0x83) + card(60);
  EXPECT_EQ(entry.Serialize(), expected);

  // Reads the bytes back with the service's own class. Index 1 is the path and index 3 the
  // interval, following the column order above, and the second fetch fails because there is just
  // one row.
  TVirtualResultSet set;
  ASSERT_TRUE(set.DeSerialize(entry.Serialize()));
  EXPECT_EQ(set.ColumnCount(), 4);
  TDBRow* row = nullptr;
  ASSERT_TRUE(set.FetchRow(row));
  EXPECT_EQ(row->GetFieldByIndex(1)->GetAsWideString(), "/f");
  EXPECT_EQ(row->GetFieldByIndex(3)->GetAsCardinal(), 60u);
  EXPECT_FALSE(set.FetchRow(row));

  TFontLibraryEntry copy;
  copy.Assign(entry);
  EXPECT_EQ(copy.Serialize(), entry.Serialize());
  // Checked on its own because Serialize leaves Modified out, so equal bytes would not show that
  // Assign copied it.
  EXPECT_EQ(copy.Modified, 333u);
}

// What reaches a window's callbacks, on which thread.
struct TWindow {
  void Libraries(TLibraryManagerReadyParams* aParms, bool& aAccepted) {
    // Once a callback arrives off the main thread the flag stays false, so a single check at the
    // end of a test covers all earlier answers.
    onMain = onMain && platform::IsMainThread();
    std::vector<TFontLibraryEntry> entries;
    for (const auto& e : *aParms->fItemList) {
      entries.emplace_back();
      entries.back().Assign(*e);
    }
    // The entries are copied before the list may be moved away below, so the tests can inspect
    // them whether or not the window keeps the list.
    libraries[aParms->fRequestId] = std::move(entries);
    if (keepList) {
      // Moving the list out and setting aAccepted go together: the flag tells the sender that the
      // window now owns the list.
      kept = std::move(aParms->fItemList);
      aAccepted = true;
    }
  }
  void Groups(TTyparaGroupManagerReadyParms* aParms, bool& aAccepted) {
    onMain = onMain && platform::IsMainThread();
    // The tests wait for the presence of the request id as a key; the column count is only a value
    // to store with it. The data set itself is not kept.
    groupAnswers[aParms->RequestId()] = aParms->DataSet()->ColumnCount();
    aAccepted = false;
  }
  // The callback is bound to this object's address, so the window must outlive its requests or
  // abort them first.
  TLibraryManagerReadyCallBack LibraryCallback() { return TLibraryManagerReadyCallBack::Of<&TWindow::Libraries>(this); }
  TGroupManagerReadyCallBack GroupCallback() { return TGroupManagerReadyCallBack::Of<&TWindow::Groups>(this); }

  bool onMain = true;
  bool keepList = false;
  std::unique_ptr<TFontLibraryItemList> kept;
  std::map<int32_t, std::vector<TFontLibraryEntry>> libraries;
  std::map<int32_t, int32_t> groupAnswers;
};

// A folder of three DejaVu fonts on a tmpfs (/dev/shm), removed with the fixture.
class LibrariesE2ETest : public servicetest::ModulesE2ETest {
 protected:
  void SetUp() override {
    // Skipping here leaves fFolder empty, which TearDown takes as the sign that the base SetUp did
    // not run.
    if (!fs::is_directory("/dev/shm") || !fs::is_directory(kDejaVu)) GTEST_SKIP() << "no /dev/shm or no DejaVu fonts";
    // /dev/shm is shared by the whole machine, so the last two parts of the test root go into the
    // name to keep runs with different roots apart.
    fFolder = fs::path("/dev/shm") / ("velmora-libtest-" + vm::testing::TestRoot().parent_path().filename().string() + "-" +
                                         vm::testing::TestRoot().filename().string());
    // Clears what an interrupted run may have left, since copy_file throws when the target already
    // exists.
    fs::remove_all(fFolder);
    fs::create_directories(fFolder / "sub");
    fs::copy_file(kDejaVu / "DejaVuSans.ttf", fFolder / "DejaVuSans.ttf");
    fs::copy_file(kDejaVu / "DejaVuSerif.ttf", fFolder / "DejaVuSerif.ttf");
    fs::copy_file(kDejaVu / "DejaVuSansMono.ttf", fFolder / "sub" / "DejaVuSansMono.ttf");
    servicetest::ModulesE2ETest::SetUp();
  }
  void TearDown() override {
    if (!fFolder.empty()) servicetest::ModulesE2ETest::TearDown();
    // A test's hook may capture its local variables, so the previous hook is put back before
    // another test can raise a dialog.
    SetMessageDialogHook(fOldHook);
    // With an error code remove_all reports a failure without throwing, so a failed cleanup does
    // not fail the test.
    std::error_code ec;
    if (!fFolder.empty()) fs::remove_all(fFolder, ec);
  }

  // Adds the folder with AddFolder and waits until its three fonts are indexed.
  void AddAndIndexFolder() {
    // A failed ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to
    // stop as well.
    ASSERT_TRUE(fClient.Modules.fLibraryManager->AddFolder(fFolder.string()));
    // The third font lies in "sub", so the count reaches 3 only when the folder is indexed
    // recursively.
    ASSERT_TRUE(moduletest::TMainLoop::RunUntil([&] { return FontIds().size() == 3; }, std::chrono::minutes(2)))
        << Sql("SELECT * FROM library;") << glinttest::ServiceLog();
  }
  std::vector<uint32_t> FontIds() {
    std::vector<uint32_t> ids;
    // The LIKE prefix also matches paths below the folder. Ids come back in ascending order, which
    // the group test relies on when it indexes them and compares member lists.
    std::istringstream in(Sql("SELECT f.id FROM fonts f JOIN resources r ON r.id = f.resource_id JOIN resource_paths p "
                              "ON p.id = r.file_path_id WHERE p.path LIKE '" + fFolder.string() + "%' ORDER BY 1;"));
    // sqlite3 prints one id per line. Lines that do not start with a digit, such as an error text,
    // are skipped, because stoul would throw on them.
    for (std::string line; std::getline(in, line);)
      if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) ids.push_back(std::stoul(line));
    return ids;
  }

  static inline const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
  fs::path fFolder;
  TMessageDialogHook fOldHook;
};

TEST_F(LibrariesE2ETest, AddFolderAddsATmpfsFolderKeptInSyncAndRecursive) {
  std::vector<std::string> messages;
  // The hook answers in place of a real dialog, which would block the test, and records the text.
  // The previous hook is saved for TearDown.
  fOldHook = SetMessageDialogHook([&](std::string_view aMessage, TMsgDlgType, TMsgDlgButtons, int32_t) {
    messages.emplace_back(aMessage);
    return mrOk;
  });
  TTyparaLibraryManager& libraries = *fClient.Modules.fLibraryManager;
  // Neither an empty path nor a path that does not exist is sent.
  EXPECT_FALSE(libraries.AddFolder("   "));
  EXPECT_FALSE(libraries.AddFolder((fFolder / "missing").string()));
  EXPECT_EQ(messages, std::vector<std::string>(2, "The path is not located on a supported drive."));

  ASSERT_NO_FATAL_FAILURE(AddAndIndexFolder());
  // The service keeps a folder with its trailing delimiter.
  const std::string stored = fFolder.string() + "/";
  // The mask keeps the two low flag bits, so other flags do not affect the comparison. Both bits
  // set gives 3, and an interval of 0 is stored.
  EXPECT_EQ(Sql("SELECT path, flags & 3, interval FROM library;"), stored + "|3|0\n");

  // Two requests in a row: each callback gets the whole list under its own request id.
  TWindow window;
  const int32_t first = libraries.RequestLibrary(window.LibraryCallback());
  const int32_t second = libraries.RefreshAll(window.LibraryCallback());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.libraries.size() == 2; }));
  for (int32_t id : {first, second}) {
    ASSERT_EQ(window.libraries[id].size(), 1u) << id;
    const TFontLibraryEntry& entry = window.libraries[id][0];
    EXPECT_EQ(entry.Path, stored);
    EXPECT_EQ(entry.Flags & 3, 3);
    EXPECT_EQ(entry.Interval, 0u);
    // Built in sqlite3's output form, id, bar, inserted and newline, so the callback's entry can
    // be compared directly with the stored row.
    EXPECT_EQ(std::to_string(entry.ID) + "|" + std::to_string(entry.Inserted) + "\n",
              Sql("SELECT id, inserted FROM library;"));
  }
  EXPECT_TRUE(window.onMain);

  // A modified entry; a callback that keeps the list owns it; an aborted request delivers nothing.
  TFontLibraryEntry changed;
  changed.Assign(window.libraries[first][0]);
  changed.Interval = 30;
  // Stays on for the rest of the test, so the answer to the last request replaces the list held in
  // kept.
  window.keepList = true;
  const int32_t modified = libraries.ModifyEntry(window.LibraryCallback(), changed);
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.libraries.count(modified) > 0; }));
  ASSERT_TRUE(window.kept);
  ASSERT_EQ(window.kept->size(), 1u);
  EXPECT_EQ((*window.kept)[0]->Interval, 30u);
  TWindow closed;
  const int32_t aborted = libraries.RequestLibrary(closed.LibraryCallback());
  // Takes a callback, not a request id: a second callback built from the same window and method
  // identifies the request to drop.
  libraries.AbortRequests(closed.LibraryCallback());
  // Waiting for a later request gives the aborted one time to answer, so the empty map below means
  // something.
  const int32_t after = libraries.RequestLibrary(window.LibraryCallback());
  ASSERT_TRUE(TMainLoop::RunUntil([&] { return window.libraries.count(after) > 0; }));
  EXPECT_TRUE(closed.libraries.empty());
  EXPECT_EQ(closed.libraries.count(aborted), 0u);
}

TEST_F(LibrariesE2ETest, GroupsTakeFontsAddedCopiedAndMovedThroughTheClipboard) {
  vm::testing::TestApplication();
  ASSERT_NO_FATAL_FAILURE(AddAndIndexFolder());
  const std::vector<uint32_t> fonts = FontIds();
  TTyparaGroupManager& groups = *fClient.Modules.fGroupManager;
  TWindow window;
  // Runs the main loop until the request's answer arrives. A result of -1, returned when nothing
  // was sent, never gets an answer and would end in a timeout.
  const auto answered = [&](int32_t aId) {
    return TMainLoop::RunUntil([&] { return window.groupAnswers.count(aId) > 0; });
  };

  TGroupItem first;
  first.Name = "Headlines";
  // A stray value, to show that AddGroup overwrites GroupID with the parent, here 0 for the top
  // level.
  first.GroupID = 55;
  ASSERT_TRUE(answered(groups.AddGroup(0, first, window.GroupCallback())));
  EXPECT_EQ(first.GroupID, 0u);  // the parent the item was sent with
  TGroupItem second;
  second.Name = "Body text";
  ASSERT_TRUE(answered(groups.AddGroup(0, second, window.GroupCallback())));
  // AddGroup does not hand the new id back through the item, so the ids are looked up by name.
  const uint32_t a = std::stoul(Sql("SELECT id FROM groups WHERE name = 'Headlines';"));
  const uint32_t b = std::stoul(Sql("SELECT id FROM groups WHERE name = 'Body text';"));
  const auto members = [&](uint32_t aGroup) {
    return Sql("SELECT font_id FROM groups_fonts WHERE group_id = " + std::to_string(aGroup) + " ORDER BY 1;");
  };
  // Writes ids the way sqlite3 prints them, so 3 and 8 give "3\n8\n". It does not sort, so callers
  // list ids in ascending order to match the query.
  const auto lines = [](std::initializer_list<uint32_t> aIds) {
    std::string s;
    for (uint32_t id : aIds) s += std::to_string(id) + "\n";
    return s;
  };

  // Added fonts; the caller's list is as it was.
  TCardinalList ids{fonts[0], fonts[1]};
  ASSERT_TRUE(answered(groups.AddToGroup(a, ids, window.GroupCallback())));
  EXPECT_EQ(ids, (TCardinalList{fonts[0], fonts[1]}));
  EXPECT_EQ(members(a), lines({fonts[0], fonts[1]}));

  // The two predicates stand for the lists a window holds: all three indexed fonts, and only the
  // two groups made here.
  const std::set<uint32_t> knownFonts(fonts.begin(), fonts.end());
  const auto fontKnown = [&](uint32_t aId) { return knownFonts.count(aId) > 0; };
  const auto groupKnown = [&](uint32_t aId) { return aId == a || aId == b; };

  // Copied from the first group and pasted into the second.
  TCardinalList copy{fonts[1]};
  TTY4ClipBoard::Instance().CopyGroupFonts(copy);
  ASSERT_TRUE(answered(groups.PasteGroupFonts(b, fontKnown, groupKnown, window.GroupCallback())));
  EXPECT_EQ(members(a), lines({fonts[0], fonts[1]}));
  EXPECT_EQ(members(b), lines({fonts[1]}));

  // Cut from the first group and pasted into the second: moved.
  TCardinalList cut{fonts[0]};
  TTY4ClipBoard::Instance().CutGroupFonts(cut, TGroupViewData{static_cast<int32_t>(a), false, false, false});
  ASSERT_TRUE(answered(groups.PasteGroupFonts(b, fontKnown, groupKnown, window.GroupCallback())));
  // The first group held fonts 0 and 1 and the second font 1. Moving font 0 leaves font 1 in the
  // first and both in the second.
  EXPECT_EQ(members(a), lines({fonts[1]}));
  EXPECT_EQ(members(b), lines({fonts[0], fonts[1]}));

  // Nothing is sent for payloads naming fonts or groups the lists do not hold, a cut onto its own
  // group, or a malformed payload.
  const std::string before = Sql("SELECT group_id, font_id FROM groups_fonts ORDER BY 1, 2;");
  // fonts is ascending, so its last id plus 1000 cannot be among the known ones.
  TCardinalList unknownFont{fonts[2] + 1000};
  TTY4ClipBoard::Instance().CopyGroupFonts(unknownFont);
  EXPECT_EQ(groups.PasteGroupFonts(b, fontKnown, groupKnown, window.GroupCallback()), -1);
  // The font is known, so only the unknown target group can cause the refusal.
  TCardinalList copyAll{fonts[2]};
  TTY4ClipBoard::Instance().CopyGroupFonts(copyAll);
  EXPECT_EQ(groups.PasteGroupFonts(b + 1000, fontKnown, groupKnown, window.GroupCallback()), -1);
  // Font and target are both known here; the group the cut names as its source is not.
  TCardinalList fromUnknown{fonts[2]};
  TTY4ClipBoard::Instance().CutGroupFonts(fromUnknown, TGroupViewData{static_cast<int32_t>(b + 1000), false, false, false});
  EXPECT_EQ(groups.PasteGroupFonts(a, fontKnown, groupKnown, window.GroupCallback()), -1);
  // The first group really holds this font, so the refusal comes from source and target being the
  // same group.
  TCardinalList ontoItself{fonts[1]};
  TTY4ClipBoard::Instance().CutGroupFonts(ontoItself, TGroupViewData{static_cast<int32_t>(a), false, false, false});
  EXPECT_EQ(groups.PasteGroupFonts(a, fontKnown, groupKnown, window.GroupCallback()), -1);
  // The last number is read as the action, and 7 is neither cut nor copy.
  PutRaw(Bytes({fonts[2], 7}));
  EXPECT_EQ(groups.PasteGroupFonts(a, fontKnown, groupKnown, window.GroupCallback()), -1);
  ASSERT_TRUE(answered(groups.RequestGroupList(window.GroupCallback())));  // every earlier request is done
  EXPECT_EQ(Sql("SELECT group_id, font_id FROM groups_fonts ORDER BY 1, 2;"), before);

  // Removed, then the group deleted; its new name through ModGroup first.
  TCardinalList gone{fonts[1]};
  ASSERT_TRUE(answered(groups.DelFromGroup(b, false, gone, window.GroupCallback())));
  EXPECT_EQ(gone, TCardinalList{fonts[1]});
  EXPECT_EQ(members(b), lines({fonts[0]}));
  TGroupItem renamed;
  // The item is matched by its id, so Name can carry the new name.
  renamed.GroupID = a;
  renamed.Name = "Display";
  ASSERT_TRUE(answered(groups.ModGroup(renamed, window.GroupCallback())));
  EXPECT_EQ(Sql("SELECT name FROM groups WHERE id = " + std::to_string(a) + ";"), "Display\n");
  // Done while the second group still exists, as it becomes the parent of the first. The group
  // deleted next therefore has a child.
  ASSERT_TRUE(answered(groups.MoveGroup(static_cast<int32_t>(a), static_cast<int32_t>(b), 0, window.GroupCallback())));
  EXPECT_EQ(Sql("SELECT parent_id FROM groups WHERE id = " + std::to_string(a) + ";"), std::to_string(b) + "\n");
  ASSERT_TRUE(answered(groups.DelGroup(static_cast<int32_t>(b), window.GroupCallback())));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM groups WHERE id = " + std::to_string(b) + ";"), "0\n");
  EXPECT_TRUE(window.onMain);
}

}  // namespace
}  // namespace vm::typara
