// The session roles of the client library: the font operator node as the session client that
// loads fonts and writes and deletes files for the service, and the font status monitor node that
// reports the session's fonts.
//
// End to end, the built library (dlopen) is the session client of the real service on the test's
// root. The service runs with the file-access overrides of root taken away (setpriv), as a service
// that cannot touch the user's files would: the library folder belongs to another user, so the
// service can read the fonts but must ask the session client to delete one. Loading and unloading
// are checked with fc-list under the session's fontconfig configuration, and the loaded-font list
// the node sends (LFLS, read from the library's packet trace) is compared with fc-list's.
//
// The work-list processors are also driven directly with lists in the service's wire form, for
// what the real service cannot be made to send here: saves (the service writes files itself
// whenever it can), deletes of files already gone, and paths outside the allowed places (the
// service checks them too).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "clientlib/glint/nodes/fontoperator.h"
#include "clientlib/glintapi/fontoperator.h"
#include "clientlib/glintapi/fontstatusmonitor.h"
#include "clientlib/glintapi/librarymanager.h"
#include "clientlib/tests/glinthost.h"
#include "clientlib/tests/sessionhost.h"
#include "platform/namedpipe.h"
#include "platform/testsupport/privatebus.h"
#include "common/utils/readerwriter.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/payloads/fontstatusmonitor.h"
#include "platform/fontregistration.h"
#include "platform/sessionfonts.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using glinttest::ServiceLog;
using glinttest::ServiceSql;
using glinttest::HostRecord;
using glinttest::Kerndale;
using glinttest::TGlintLibrary;
using glinttest::TRecordingHost;
using glinttest::Lines;
using glinttest::LibraryList;
using glinttest::SessionFcList;
using glinttest::TOperations;
using vm::testing::PrivateSessionBus;
using vm::testing::WaitUntil;
using vm::testing::Watched;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";

std::string ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const fs::path& aPath, const std::string& aText) {
  fs::create_directories(aPath.parent_path());
  std::ofstream(aPath, std::ios::binary) << aText;
}

// One item of a work list as the service writes it.
struct TListItem {
  int32_t FontId = 0;
  uint16_t Flags = 0;
  std::string OldPath, NewPath;
  std::vector<std::pair<std::string, std::string>> Blocks = {};  // target path, bytes
};

std::string WorkList(const std::vector<TListItem>& aItems) {
  TBinarySerializer s;
  s.WriteInteger(static_cast<int32_t>(aItems.size()));
  for (const auto& item : aItems) {
    s.WriteInteger(item.FontId);
    s.WriteInteger(0);
    s.WriteInteger(item.Flags);
    s.WriteString(item.OldPath);
    s.WriteString(item.NewPath);
    if (item.Flags & fifSaveResource) {
      s.WriteShortInt(static_cast<int8_t>(item.Blocks.size()));
      for (const auto& [path, bytes] : item.Blocks) {
        s.WriteString(path);
        s.WriteInt64(static_cast<int64_t>(bytes.size()));  // a reader takes sizes as 64 bits
        s.WriteData(bytes.data(), static_cast<int64_t>(bytes.size()));
      }
    }
  }
  return s.AsRawByteString();
}

// Reads aList, runs aProcess on it and reads the serialised answer back.
template <class F>
std::vector<TRemoteFontOpItem> ProcessList(const std::string& aList, F&& aProcess) {
  std::vector<TRemoteFontOpItem> items;
  EXPECT_TRUE(DeSerializeRemoteFontOpList(aList, items));
  aProcess(items);
  std::vector<TRemoteFontOpItem> answer;
  EXPECT_TRUE(DeSerializeRemoteFontOpList(SerializeRemoteFontOpList(items), answer));
  return answer;
}

// ---- the work-list processors -------------------------------------------------------------------

class SessionWorkListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fLib = vm::testing::TestRoot() / "Library";
    fOutside = vm::testing::TestRoot() / "Outside";
    fs::create_directories(fLib);
    fs::create_directories(fOutside);
    fs::create_directory_symlink(fOutside, fLib / "escape");
  }
  fs::path fLib, fOutside;
};

TEST_F(SessionWorkListTest, SavesWriteExactBytesAndOnlyInsideTheAllowedPlaces) {
  const std::string sans = ReadFile(kDejaVu / "DejaVuSans.ttf");
  const std::string bold = ReadFile(kDejaVu / "DejaVuSans-Bold.ttf");
  ASSERT_FALSE(sans.empty());
  WriteFile(fLib / "existing.ttf", "old contents that are longer than nothing");
  const TAllowedPlaces places(LibraryList({fLib}), TAllowedPlaces::VaultCacheFolder());
  struct TCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> blocks;
    int32_t status;
  };
  const std::vector<TCase> cases = {
      {"one block", {{(fLib / "copy.ttf").string(), sans}}, 0},
      {"replaces a file", {{(fLib / "existing.ttf").string(), bold}}, 0},
      {"two blocks", {{(fLib / "pair.pfm").string(), "metrics"}, {(fLib / "pair.pfb").string(), bold}}, 0},
      {"the session folder", {{(platform::SessionFontsFolder() / "s.ttf").string(), sans}}, 0},
      {"outside", {{(fOutside / "evil.ttf").string(), sans}}, kWorkItemDeleteAccessDenied},
      {"dot-dot out", {{(fLib / ".." / "Outside" / "dots.ttf").string(), sans}}, kWorkItemDeleteAccessDenied},
      {"link out", {{(fLib / "escape" / "linked.ttf").string(), sans}}, kWorkItemDeleteAccessDenied},
      {"relative", {{"relative.ttf", sans}}, kWorkItemDeleteAccessDenied},
      {"missing folder", {{(fLib / "no" / "such.ttf").string(), sans}}, kWorkItemCopyUnknown},
      // The first file is written, the second cannot be: neither stays.
      {"half a pair", {{(fLib / "half.pfm").string(), "metrics"}, {(fLib / "no" / "half.pfb").string(), bold}},
       kWorkItemCopyUnknown},
  };
  std::string error;
  ASSERT_TRUE(platform::WriteSessionFontConfig(error)) << error;
  std::vector<TListItem> list;
  for (size_t i = 0; i < cases.size(); ++i)
    list.push_back({static_cast<int32_t>(i + 1), fifSaveResource, "", "", cases[i].blocks});
  const auto answer = ProcessList(WorkList(list), [&](auto& aItems) { TGlintFontSaver().Process(aItems, places); });
  ASSERT_EQ(answer.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(answer[i].fFontOpId, static_cast<int32_t>(i + 1));
    EXPECT_EQ(answer[i].fStatus, cases[i].status);
    EXPECT_EQ(answer[i].fOpFlags, 0);  // a save reports by its status alone
    for (const auto& [path, bytes] : cases[i].blocks) {
      if (cases[i].status == 0) EXPECT_EQ(ReadFile(path), bytes);
      else EXPECT_FALSE(fs::exists(fs::path(path))) << path;
    }
  }
  // No temporary file is left beside the saved ones.
  for (const auto& e : fs::directory_iterator(fLib)) EXPECT_EQ(e.path().string().find("velmora-save"), std::string::npos);
}

TEST_F(SessionWorkListTest, DeletesReportEachOutcomeAndStayInsideTheAllowedPlaces) {
  WriteFile(fLib / "present.ttf", "x");
  WriteFile(fLib / "a.pfm", "m");
  WriteFile(fLib / "a.pfb", "b");
  WriteFile(fOutside / "victim.ttf", "not yours");
  const TAllowedPlaces places(LibraryList({fLib}), TAllowedPlaces::VaultCacheFolder());
  struct TCase {
    const char* what;
    std::string path;
    int32_t status;
    uint16_t flags;
  };
  const std::vector<TCase> cases = {
      {"present", (fLib / "present.ttf").string(), 0, fifDeleteFromDisk},
      {"already gone", (fLib / "gone.ttf").string(), 0, fifDeleteFromDisk},
      {"a pair", (fLib / "a.pfm").string() + "|" + (fLib / "a.pfb").string(), 0, fifDeleteFromDisk},
      {"outside", (fOutside / "victim.ttf").string(), kWorkItemDeleteAccessDenied, 0},
      {"through a link", (fLib / "escape" / "victim.ttf").string(), kWorkItemDeleteAccessDenied, 0},
  };
  std::vector<TListItem> list;
  for (size_t i = 0; i < cases.size(); ++i) list.push_back({static_cast<int32_t>(i + 1), fifDeleteFromDisk, cases[i].path, ""});
  const auto answer = ProcessList(WorkList(list), [&](auto& aItems) { TGlintFontDeleter().Process(aItems, places); });
  ASSERT_EQ(answer.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    EXPECT_EQ(answer[i].fStatus, cases[i].status);
    EXPECT_EQ(answer[i].fOpFlags, cases[i].flags);
  }
  EXPECT_FALSE(fs::exists(fLib / "present.ttf"));
  EXPECT_FALSE(fs::exists(fLib / "a.pfm"));
  EXPECT_FALSE(fs::exists(fLib / "a.pfb"));
  EXPECT_EQ(ReadFile(fOutside / "victim.ttf"), "not yours");
}

TEST_F(SessionWorkListTest, LoadsCountPerPathAndAnUnloadTakesThemAll) {
  const fs::path font = fLib / "DejaVuSerif.ttf";
  fs::copy_file(kDejaVu / "DejaVuSerif.ttf", font);
  WriteFile(fLib / "notafont.ttf", "this is text");
  WriteFile(fOutside / "victim.ttf", "not yours");
  const TAllowedPlaces places(LibraryList({fLib}), TAllowedPlaces::VaultCacheFolder());
  TGlintFontLoader loader;
  auto run = [&](const std::vector<TListItem>& aList) {
    return ProcessList(WorkList(aList), [&](auto& aItems) { loader.Process(aItems, &places); });
  };
  auto loaded = run({{1, fifLoad, "", font.string()}, {2, fifLoad, "", font.string()}, {3, fifLoad, "", font.string()},
                     {4, fifLoad, "", (fLib / "notafont.ttf").string()}, {5, fifLoad, "", (fLib / "none.ttf").string()}});
  ASSERT_EQ(loaded.size(), 5u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(loaded[i].fOpFlags, fifLoad);
    EXPECT_EQ(loaded[i].fStatus, 0);
  }
  for (int i = 3; i < 5; ++i) {
    EXPECT_EQ(loaded[i].fOpFlags, 0);
    EXPECT_EQ(loaded[i].fStatus, kWorkItemLoadFailed);
  }
  EXPECT_EQ(platform::SessionFontLoadCount(font.string()), 3);
  std::string error;
  ASSERT_TRUE(platform::RefreshSessionFontCache(error)) << error;
  EXPECT_EQ(Lines(SessionFcList("%{family[0]}\n")), std::set<std::string>{"DejaVu Serif"});

  // One unload takes every load; a path that is not loaded still reports the unload; a file to
  // delete afterwards outside the allowed places is refused.
  auto unloaded = run({{1, fifUnload, font.string(), ""}, {2, fifUnload, (fLib / "never.ttf").string(), ""},
                       {3, static_cast<uint16_t>(fifUnload | fifDeleteFromDiskUser), (fOutside / "victim.ttf").string(), ""}});
  ASSERT_EQ(unloaded.size(), 3u);
  EXPECT_EQ(unloaded[0].fOpFlags, fifUnload);
  EXPECT_EQ(unloaded[0].fStatus, 0);
  EXPECT_EQ(unloaded[1].fOpFlags, fifUnload);
  EXPECT_EQ(unloaded[2].fStatus, kWorkItemDeleteAccessDenied);
  EXPECT_TRUE(fs::exists(fOutside / "victim.ttf"));
  EXPECT_EQ(platform::SessionFontLoadCount(font.string()), 0);
  ASSERT_TRUE(platform::RefreshSessionFontCache(error)) << error;
  EXPECT_EQ(SessionFcList("%{family[0]}\n"), "");
}

TEST_F(SessionWorkListTest, ADamagedListKeepsTheItemsReadBeforeTheDamage) {
  const std::string whole = WorkList({{7, fifLoad, "", "a.ttf"}, {8, fifSaveResource, "", "", {{"/x", std::string(100, 'z')}}}});
  std::vector<TRemoteFontOpItem> items;
  // Cut inside the second item's data block.
  EXPECT_FALSE(DeSerializeRemoteFontOpList(std::string_view(whole).substr(0, whole.size() - 40), items));
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].fFontOpId, 7);
  EXPECT_FALSE(DeSerializeRemoteFontOpList("garbage", items));
  EXPECT_TRUE(items.empty());
}

// ---- end to end against the service ---------------------------------------------------------------

// One row of the loaded-font list: full name, face name, style.
using TFontRow = std::tuple<std::string, std::string, std::string>;

class SessionRolesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fBus = std::make_unique<PrivateSessionBus>();
    ASSERT_TRUE(fBus->Ok());
    fTrace = vm::testing::TestRoot() / "packets.trace";
    setenv("VELMORA_GLINT_PACKET_TRACE", fTrace.c_str(), 1);
    std::string out;
    ASSERT_EQ(Kerndale("/install /silent", &out), 0) << out;
    // The library folder belongs to another user: the service, without root's overrides, reads
    // the fonts but cannot delete them.
    fLibrary = vm::testing::TestRoot() / "User Fonts";
    fs::create_directories(fLibrary);
    for (const char* f : {"DejaVuSans.ttf", "DejaVuSerif-Bold.ttf"}) fs::copy_file(kDejaVu / f, fLibrary / f);
    ASSERT_EQ(chown(fLibrary.c_str(), 65534, 65534), 0);
    for (const auto& e : fs::directory_iterator(fLibrary)) ASSERT_EQ(chown(e.path().c_str(), 65534, 65534), 0);
    ASSERT_TRUE(glinttest::StartRestrictedKerndale());
    fLib = &TGlintLibrary::Shared();
    fLib->IsServiceInstalled();

    const TGlintClientIdentRecord record = HostRecord();
    ASSERT_EQ(fLib->GetClientInterface(&record, &fHost, &fClient), kGlintClientCreated);
    ASSERT_EQ(fClient->Connect(), kGlintConnectOk);
    ASSERT_TRUE(fHost.WaitFor("ready"));
    ASSERT_TRUE(fClient->GetInterface(IID_IGlintFontOperator, fOperator.put_void()));
    ASSERT_TRUE(fClient->GetInterface(IID_IGlintFontStatusMonitor, fStatus.put_void()));
    // The host passes every font-change broadcast back, as the session proxy does.
    std::string error;
    fListener = platform::FontChangeListener::Open(
        [this](bool aKnown, uint32_t aUid) {
          if (aKnown && aUid == platform::CurrentUserId()) fStatus->WMFontChangeReceived();
        },
        error);
    ASSERT_TRUE(fListener) << error;
    fStatus->SupportFontChangePassThrough();
    // The service makes this client responsible at once: the first list goes out with id 0.
    ASSERT_TRUE(WaitUntil([&] { return !LoadedFontLists().empty(); })) << ServiceLog();
    EXPECT_EQ(LoadedFontLists().front().first, 0);

    ASSERT_TRUE(fClient->GetInterface(IID_IGlintLibraryManager, fLibraries.put_void()));
    const std::string row = LibraryList({fLibrary});
    fLibraries->IAddEntry(nullptr, nullptr, row.data(), static_cast<int32_t>(row.size()));
    ASSERT_TRUE(WaitUntil([&] { return ServiceSql("SELECT COUNT(*) FROM fonts WHERE vault_id <> 0;") == "2\n"; },
                          std::chrono::milliseconds(240000)))
        << ServiceLog();
    fSans = std::atoi(ServiceSql("SELECT font_id FROM fonts_data WHERE fullfontname = 'DejaVu Sans';").c_str());
    fSerifBold = std::atoi(ServiceSql("SELECT font_id FROM fonts_data WHERE fullfontname = 'DejaVu Serif Bold';").c_str());
    ASSERT_GT(fSans, 0);
    ASSERT_GT(fSerifBold, 0);
  }

  void TearDown() override {
    fListener.reset();
    fLibraries.reset();
    fOperator.reset();
    fStatus.reset();
    glinttest::DisconnectAndRelease(fClient);
    glinttest::StopKerndale();
    unsetenv("VELMORA_GLINT_PACKET_TRACE");
    fBus.reset();
  }


  // Sends an operation on the font ids and waits for its completion; its result.
  int32_t Perform(TFontOperation aOperation, const std::vector<int32_t>& aFonts) {
    const int32_t result = fOperations.Perform(*fOperator.get(), aOperation, aFonts);
    EXPECT_NE(result, -1) << ServiceLog();
    return result;
  }

  // Every LFLS the node sent, in order: update id and rows (the user row first).
  std::vector<std::pair<int32_t, std::vector<TFontRow>>> LoadedFontLists() {
    std::vector<std::pair<int32_t, std::vector<TFontRow>>> lists;
    std::istringstream in(ReadFile(fTrace));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("FSMN LFLS ", 0) != 0) continue;
      const std::string hex = line.substr(10);
      std::string bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      TLoadedFontListPayload payload;
      if (!ReadLoadedFontList(bytes, payload)) continue;
      std::vector<TFontRow> rows;
      try {
        TBinaryDeSerializer d(payload.List);
        EXPECT_EQ(d.ReadInt64(), 9);
        const int64_t count = d.ReadInt64();
        for (int c = 0; c < 9; ++c) (void)d.ReadString();
        for (int64_t r = 0; r < count; ++r) {
          TFontRow row;
          std::get<0>(row) = d.ReadString();
          std::get<1>(row) = d.ReadString();
          std::get<2>(row) = d.ReadString();
          for (int c = 0; c < 3; ++c) (void)d.ReadBoolean();
          (void)d.ReadInt64();
          (void)d.ReadInt64();
          (void)d.ReadInt64();
          rows.push_back(row);
        }
      } catch (const Exception& e) {
        ADD_FAILURE() << "LFLS unreadable: " << e.what();
      }
      lists.emplace_back(payload.UpdateId, rows);
    }
    return lists;
  }

  // What the loaded-font list must hold for the session's fonts as fc-list reports them: the user
  // row, then per family (ignoring case) its styles by full name, outline formats only.
  static std::vector<TFontRow> ExpectedRows() {
    std::vector<TFontRow> rows{{"UserSID", std::to_string(platform::CurrentUserId()), ""}};
    std::set<std::tuple<std::string, std::string, std::string>> faces;
    for (const auto& line : Lines(SessionFcList("%{fontformat}\t%{family[0]}\t%{fullname[0]}\t%{style[0]}\n"))) {
      std::vector<std::string> f;
      std::istringstream in(line);
      for (std::string part; std::getline(in, part, '\t');) f.push_back(part);
      f.resize(4);
      if (f[0] != "TrueType" && f[0] != "CFF" && f[0] != "Type 1") continue;
      if (f[2].empty()) f[2] = f[3].empty() ? f[1] : f[1] + " " + f[3];
      faces.insert({f[1], f[2], f[3]});
    }
    for (const auto& [family, full, style] : faces) rows.emplace_back(full, family, style);
    std::sort(rows.begin() + 1, rows.end(), [](const TFontRow& a, const TFontRow& b) {
      return std::tie(std::get<1>(a), std::get<0>(a)) < std::tie(std::get<1>(b), std::get<0>(b));
    });
    return rows;
  }

  // The next list after the ones seen so far whose update id is not 0 (a broadcast's).
  std::vector<TFontRow> NextBroadcastList(size_t& aSeen) {
    std::vector<TFontRow> rows;
    EXPECT_TRUE(WaitUntil([&] {
      const auto lists = LoadedFontLists();
      for (size_t i = aSeen; i < lists.size(); ++i)
        if (lists[i].first != 0) {
          aSeen = i + 1;
          rows = lists[i].second;
          return true;
        }
      return false;
    })) << ServiceLog();
    return rows;
  }

  std::unique_ptr<PrivateSessionBus> fBus;
  fs::path fTrace, fLibrary;
  TGlintLibrary* fLib = nullptr;
  TRecordingHost fHost;
  IVMKDSClient* fClient = nullptr;
  TGlintPtr<IGlintFontOperator> fOperator;
  TGlintPtr<IGlintFontStatusMonitor> fStatus;
  TGlintPtr<IGlintLibraryManager> fLibraries;
  std::unique_ptr<platform::FontChangeListener> fListener;
  TOperations fOperations;
  int32_t fSans = 0, fSerifBold = 0;
};

TEST_F(SessionRolesTest, InstallLoadsIntoTheSessionUninstallUnloadsAndTheListFollowsFcList) {
  size_t seen = LoadedFontLists().size();
  ASSERT_EQ(Perform(foInstall, {fSans}), 1) << ServiceLog();
  EXPECT_EQ(Lines(SessionFcList("%{family[0]}\n")), std::set<std::string>{"DejaVu Sans"});
  EXPECT_EQ(platform::SessionFontLoadCount(platform::FontsFolderPath("DejaVu Sans.otf").string()), 1);
  // The service asks for the broadcast; the list that answers it equals fc-list's fonts.
  const auto afterInstall = NextBroadcastList(seen);
  EXPECT_EQ(afterInstall, ExpectedRows());
  EXPECT_EQ(afterInstall.size(), 2u);

  ASSERT_EQ(Perform(foUninstall, {fSans}), 1) << ServiceLog();
  EXPECT_EQ(SessionFcList("%{family[0]}\n"), "");
  EXPECT_EQ(platform::SessionFontLoadCount(platform::FontsFolderPath("DejaVu Sans.otf").string()), 0);
  const auto afterUninstall = NextBroadcastList(seen);
  EXPECT_EQ(afterUninstall, ExpectedRows());
  EXPECT_EQ(afterUninstall.size(), 1u);  // the user row alone
}

TEST_F(SessionRolesTest, AFileTheServiceCannotDeleteIsDeletedByTheSessionClient) {
  const fs::path file = fLibrary / "DejaVuSerif-Bold.ttf";
  ASSERT_EQ(Perform(foDeleteFromFS, {fSerifBold}), 1) << ServiceLog();
  EXPECT_FALSE(fs::exists(file));
  EXPECT_TRUE(fs::exists(fLibrary / "DejaVuSans.ttf"));
  // The delete went through the session client.
  EXPECT_NE(ReadFile(fTrace).find("OPER QDEL "), std::string::npos);
}

}  // namespace
}  // namespace vm
