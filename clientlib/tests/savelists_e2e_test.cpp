// Copies of fonts into the folder groups of a network library, end to end: the real
// service on the test's root, the built library (dlopen) as its session client with the loading
// and the UNC locator roles.
//
// The network library's folders belong to another user and the service runs with the file-access
// overrides of root taken away (setpriv), so it can neither write nor delete there: it hands the
// new files to the session client in a save list (QSAV).
// The client's answers are read back from the library's packet trace; the files written are
// compared with their sources by `cmp`, and the database is asked through the sqlite3 CLI.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "clientlib/glint/nodes/fontoperator.h"
#include "clientlib/glintapi/fontoperator.h"
#include "clientlib/glintapi/librarymanager.h"
#include "clientlib/glintapi/unclocator.h"
#include "clientlib/tests/glinthost.h"
#include "common/utils/serialization.h"
#include "platform/paths.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "service/tests/fixtures/type1pair.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using glinttest::LibraryRow;
using glinttest::ServiceLog;
using glinttest::ServiceSql;
using glinttest::HostRecord;
using glinttest::Kerndale;
using glinttest::TGlintLibrary;
using glinttest::TRecordingHost;
using vm::testing::RunCommand;
using vm::testing::ShellQuote;
using vm::testing::WaitUntil;
using vm::testing::Watched;

const fs::path kDejaVu = "/usr/share/fonts/truetype/dejavu";
constexpr int32_t kNobody = 65534;

std::string ReadFile(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}


// A text as an SQL string literal (the test's own paths only).
std::string Literal(const std::string& aText) {
  std::string s = "'";
  for (char c : aText) {
    if (c == '\'') s += '\'';
    s += c;
  }
  return s + "'";
}

struct TOperations {
  Watched<std::map<int32_t, int32_t>> Results;  // request id -> PERD result
  static void OnDone(void* aSelf, int32_t aRequestId, int32_t aResult) {
    static_cast<TOperations*>(aSelf)->Results.Update([&](auto& m) { m[aRequestId] = aResult; });
  }
};

class SaveListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fTrace = vm::testing::TestRoot() / "packets.trace";
    setenv("VELMORA_GLINT_PACKET_TRACE", fTrace.c_str(), 1);
    std::string out;
    ASSERT_EQ(Kerndale("/install /silent", &out), 0) << out;

    // A local library the service reads and writes, and a network library in folders of another
    // user, one font per folder.
    fLocal = vm::testing::TestRoot() / "Local Fonts";
    fs::create_directories(fLocal);
    fs::copy_file(kDejaVu / "DejaVuSans.ttf", fLocal / "DejaVuSans.ttf");
    // A Type 1 pair, made from an installed font.
    ASSERT_EQ(testfixture::MakeType1Pair("NimbusSans-Regular", fLocal / "NIMBUSSANS.PFM", fLocal / "nimbussans.pfb"), 0);
    fShare = vm::testing::TestRoot() / "share";
    for (const auto& [folder, file] : std::vector<std::pair<std::string, std::string>>{
             {"B", "DejaVuSansMono.ttf"}, {"C", "DejaVuSans-Bold.ttf"}, {"D", "DejaVuSansMono-Bold.ttf"}}) {
      fs::create_directories(fShare / folder);
      fs::copy_file(kDejaVu / file, fShare / folder / file);
    }
    for (const auto& e : fs::recursive_directory_iterator(fShare))
      ASSERT_EQ(chown(e.path().c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(fShare.c_str(), kNobody, kNobody), 0);

    ASSERT_TRUE(glinttest::StartRestrictedKerndale()) << ServiceLog();
    fLib = &TGlintLibrary::Shared();
    fLib->IsServiceInstalled();

    const TGlintClientIdentRecord record = HostRecord();
    ASSERT_EQ(fLib->GetClientInterface(&record, &fHost, &fClient), kGlintClientCreated);
    ASSERT_EQ(fClient->Connect(), kGlintConnectOk);
    ASSERT_TRUE(fHost.WaitFor("ready"));
    ASSERT_TRUE(fClient->GetInterface(IID_IGlintFontOperator, fOperator.put_void()));
    ASSERT_TRUE(fClient->GetInterface(IID_IGlintUNCLocator, fLocator.put_void()));
    // Both roles taken: the loading role and the UNC locator role.
    ASSERT_TRUE(WaitUntil([] { return Count(ServiceLog(), "Active socket changing from SocketID 0") >= 2; }))
        << ServiceLog();

    ASSERT_TRUE(fClient->GetInterface(IID_IGlintLibraryManager, fLibraries.put_void()));
    Watched<int> lists{0};
    auto onList = [](void* aLists, int32_t, const void*, int32_t) {
      static_cast<Watched<int>*>(aLists)->Update([](int& n) { ++n; });
    };
    for (const auto& [path, flags] : {std::pair{fLocal, 0x0001 | 0x0002}, std::pair{fShare, 0x0001 | 0x0002 | 0x0004}}) {
      const std::string row = LibraryRow(path, flags);  // kept in sync, recursive, (network)
      const int before = lists.Get();
      fLibraries->IAddEntry(onList, &lists, row.data(), static_cast<int32_t>(row.size()));
      ASSERT_TRUE(lists.WaitFor([&](int n) { return n > before; })) << ServiceLog();
    }
    // Indexed, and the folder groups made.
    ASSERT_TRUE(WaitUntil(
        [&] {
          return ServiceSql("SELECT COUNT(*) FROM fonts_data;") == "5\n" && Group(fShare / "B") > 0 &&
                 Group(fShare / "C") > 0 && Group(fShare / "D") > 0 && Group(fLocal) > 0;
        },
        std::chrono::milliseconds(240000)))
        << ServiceSql("SELECT * FROM resources;") << ServiceSql("SELECT g.id, g.name, p.path FROM groups g LEFT JOIN "
                                                  "resource_paths p ON p.id = g.resource_paths_id;")
        << ServiceLog();
  }

  void TearDown() override {
    fLocator.reset();
    fLibraries.reset();
    fOperator.reset();
    glinttest::DisconnectAndRelease(fClient);
    glinttest::StopKerndale();
    unsetenv("VELMORA_GLINT_PACKET_TRACE");
  }

  static size_t Count(const std::string& aText, const std::string& aWhat) {
    size_t n = 0;
    for (size_t at = aText.find(aWhat); at != std::string::npos; at = aText.find(aWhat, at + 1)) ++n;
    return n;
  }
  // The folder group of aFolder, or 0.
  static int32_t Group(const fs::path& aFolder) {
    return std::atoi(ServiceSql("SELECT g.id FROM groups g JOIN resource_paths p ON p.id = g.resource_paths_id WHERE p.path = " +
                         Literal(aFolder.string() + "/") + ";")
                         .c_str());
  }
  static int32_t FontId(const std::string& aFullName) {
    return std::atoi(ServiceSql("SELECT font_id FROM fonts_data WHERE fullfontname = " + Literal(aFullName) + ";").c_str());
  }
  // The availability of the resources rows at aPath ("Y", "N"; one line each).
  static std::string Availability(const fs::path& aPath) {
    return ServiceSql("SELECT r.available FROM resources r JOIN resource_paths p ON p.id = r.file_path_id WHERE p.path || "
               "r.file_name || r.file_extension = " +
               Literal(aPath.string()) + " ORDER BY r.id;");
  }

  // Runs aOperation on aFont from group aSource to group aTarget; the PERD result.
  int32_t Perform(TFontOperation aOperation, int32_t aFont, int32_t aSource, int32_t aTarget) {
    TGlintPtr<IGlintFontOperatorRequest> request;
    EXPECT_TRUE(fOperator->NewRequest(request.put()));
    request->BeginOperation(aOperation);
    request->AddFontId(static_cast<uint32_t>(aFont));
    request->AddGroupFontId(static_cast<uint32_t>(aSource));
    request->AddGroupFontId(static_cast<uint32_t>(aTarget));
    const int32_t id = request->EndOperation(&TOperations::OnDone, &fOperations);
    EXPECT_GT(id, 0);
    int32_t result = -1;
    EXPECT_TRUE(fOperations.Results.WaitFor([&](const auto& m) { return m.count(id) > 0; }, std::chrono::milliseconds(120000)))
        << ServiceLog();
    fOperations.Results.Update([&](auto& m) {
      if (m.count(id)) result = m[id];
    });
    return result;
  }

  // The session client's answers to the work lists with code aCode ("QSAV", "QDEL"), in order:
  // the items of each answer.
  std::vector<std::vector<TRemoteFontOpItem>> Answers(const std::string& aCode) {
    std::vector<std::vector<TRemoteFontOpItem>> answers;
    std::istringstream in(ReadFile(fTrace));
    const std::string prefix = "OPER " + aCode + " ";
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(prefix, 0) != 0) continue;
      const std::string hex = line.substr(prefix.size());
      std::string bytes;
      for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
      // Request id, list size, the list, one spare byte.
      std::vector<TRemoteFontOpItem> items;
      EXPECT_GE(bytes.size(), 9u);
      if (bytes.size() >= 9) {
        uint32_t size = 0;
        std::memcpy(&size, bytes.data() + 4, 4);
        EXPECT_EQ(bytes.size(), 9u + size);
        EXPECT_TRUE(DeSerializeRemoteFontOpList(std::string_view(bytes).substr(8, size), items));
      }
      answers.push_back(items);
    }
    return answers;
  }

  fs::path fTrace, fLocal, fShare;
  TGlintLibrary* fLib = nullptr;
  TRecordingHost fHost;
  IVMKDSClient* fClient = nullptr;
  TGlintPtr<IGlintFontOperator> fOperator;
  TGlintPtr<IGlintUNCLocator> fLocator;
  TGlintPtr<IGlintLibraryManager> fLibraries;
  TOperations fOperations;
};

TEST_F(SaveListsTest, CopiesIntoNetworkFolderGroupsAreWrittenByTheSessionClient) {
  struct TCase {
    const char* what;
    TFontOperation operation;
    const char* font;         // full name
    fs::path from, to;        // source and target folders
    const char* file;         // the font's file name
    int32_t status;           // the client's answer to the save; 0: written
  };
  const std::vector<TCase> cases = {
      {"copy from a local library", foCopyFonts, "DejaVu Sans", fLocal, fShare / "B", "DejaVuSans.ttf", 0},
      {"copy between network groups", foCopyFonts, "DejaVu Sans Mono", fShare / "B", fShare / "C", "DejaVuSansMono.ttf", 0},
      // The folder went away behind the service's back: the client cannot write the copy, and
      // the copy is neither reported done nor recorded.
      {"copy into a folder that is gone", foCopyFonts, "DejaVu Sans Bold", fShare / "C", fShare / "D",
       "DejaVuSans-Bold.ttf", kWorkItemCopyUnknown},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.what);
    const int32_t font = FontId(c.font);
    ASSERT_GT(font, 0);
    const fs::path source = c.from / c.file, target = c.to / c.file;
    const size_t saves = Answers("QSAV").size(), deletes = Answers("QDEL").size();
    const int32_t from = Group(c.from), to = Group(c.to);
    if (c.status != 0) fs::remove_all(c.to);

    EXPECT_EQ(Perform(c.operation, font, from, to), c.status == 0 ? 1 : c.status) << ServiceLog();

    // The service could not write the folder: the session client saved the file, and said so.
    const auto saveAnswers = Answers("QSAV");
    ASSERT_EQ(saveAnswers.size(), saves + 1) << ServiceLog();
    ASSERT_EQ(saveAnswers.back().size(), 1u);
    EXPECT_EQ(saveAnswers.back()[0].fFontOpId, font);
    EXPECT_EQ(saveAnswers.back()[0].fStatus, c.status);
    const std::string members = ServiceSql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(to) +
                                    " AND font_id = " + std::to_string(font) + ";");
    if (c.status == 0) {
      int status = -1;
      RunCommand("cmp " + ShellQuote((kDejaVu / c.file).string()) + " " + ShellQuote(target.string()), &status);
      EXPECT_EQ(status, 0) << target;
      EXPECT_EQ(Availability(target), "Y\n");
      EXPECT_EQ(members, "1\n");
    } else {
      EXPECT_FALSE(fs::exists(target));
      EXPECT_EQ(Availability(target), "");
      EXPECT_EQ(members, "0\n");
    }

    // The source stays as it was.
    EXPECT_EQ(Answers("QDEL").size(), deletes);
    EXPECT_EQ(ReadFile(source), ReadFile(kDejaVu / c.file));
    EXPECT_EQ(Availability(source), "Y\n");
  }
}

// A Type 1 pair copied, then moved, into network folder groups: the session client writes both
// files, and each copy is recorded with both, the second file's row hanging on the first's as the
// indexer records a pair; the move takes both files out of the source folder.
TEST_F(SaveListsTest, CopiedAndMovedType1PairsKeepBothFiles) {
  const int32_t font = std::atoi(ServiceSql("SELECT f.id FROM fonts f JOIN resources r ON r.collection_id = f.collection_id "
                                            "WHERE r.file_name || r.file_extension = 'NIMBUSSANS.PFM';")
                                     .c_str());
  ASSERT_GT(font, 0) << ServiceSql("SELECT * FROM resources;");
  const fs::path target = fShare / "B";
  EXPECT_EQ(Perform(foCopyFonts, font, Group(fLocal), Group(target)), 1) << ServiceLog();

  for (const char* file : {"NIMBUSSANS.PFM", "NIMBUSSANS.pfb"}) {
    SCOPED_TRACE(file);
    int status = -1;
    RunCommand("cmp " + ShellQuote((fLocal / (std::string(file) == "NIMBUSSANS.PFM" ? "NIMBUSSANS.PFM" : "nimbussans.pfb")).string()) +
                   " " + ShellQuote((target / file).string()),
               &status);
    EXPECT_EQ(status, 0) << target / file;
    EXPECT_EQ(Availability(target / file), "Y\n");
  }
  // The .pfb's row hangs on the .pfm's, as in the source folder.
  const std::string rows = "SELECT r.file_name || r.file_extension, (SELECT m.file_name || m.file_extension FROM resources m "
                           "WHERE m.id = r.parent_id) FROM resources r JOIN resource_paths p ON p.id = r.file_path_id WHERE "
                           "p.path = ";
  EXPECT_EQ(ServiceSql(rows + Literal(target.string() + "/") + " AND r.file_extension <> '.ttf' ORDER BY r.id;"),
            "NIMBUSSANS.PFM|\nNIMBUSSANS.pfb|NIMBUSSANS.PFM\n");
  EXPECT_EQ(ServiceSql(rows + Literal(fLocal.string() + "/") + " AND r.file_extension <> '.ttf' ORDER BY r.id;"),
            "NIMBUSSANS.PFM|\nnimbussans.pfb|NIMBUSSANS.PFM\n");

  // Moved on from the local library: both files leave it and both arrive.
  const std::string pfm = ReadFile(fLocal / "NIMBUSSANS.PFM"), pfb = ReadFile(fLocal / "nimbussans.pfb");
  EXPECT_EQ(Perform(foMoveFonts, font, Group(fLocal), Group(fShare / "C")), 1) << ServiceLog();
  EXPECT_FALSE(fs::exists(fLocal / "NIMBUSSANS.PFM"));
  EXPECT_FALSE(fs::exists(fLocal / "nimbussans.pfb"));
  EXPECT_EQ(Availability(fLocal / "NIMBUSSANS.PFM"), "N\n");
  EXPECT_EQ(ReadFile(fShare / "C" / "NIMBUSSANS.PFM"), pfm);
  EXPECT_EQ(ReadFile(fShare / "C" / "NIMBUSSANS.pfb"), pfb);
  EXPECT_EQ(ServiceSql(rows + Literal((fShare / "C").string() + "/") + " AND r.file_extension <> '.ttf' ORDER BY r.id;"),
            "NIMBUSSANS.PFM|\nNIMBUSSANS.pfb|NIMBUSSANS.PFM\n");
}

// A move between network folder groups: the session client writes the copy (QSAV) and deletes
// the source (QDEL) within one operation.
TEST_F(SaveListsTest, AMoveBetweenNetworkGroupsIsSavedAndDeletedByTheSessionClient) {
  const int32_t font = FontId("DejaVu Sans Mono Bold");
  ASSERT_GT(font, 0);
  const fs::path source = fShare / "D" / "DejaVuSansMono-Bold.ttf", target = fShare / "C" / "DejaVuSansMono-Bold.ttf";
  const int32_t from = Group(fShare / "D"), to = Group(fShare / "C");
  const size_t saves = Answers("QSAV").size(), deletes = Answers("QDEL").size();

  EXPECT_EQ(Perform(foMoveFonts, font, from, to), 1) << ServiceLog();

  EXPECT_EQ(Answers("QSAV").size(), saves + 1) << ServiceLog();
  EXPECT_EQ(Answers("QDEL").size(), deletes + 1) << ServiceLog();
  int status = -1;
  RunCommand("cmp " + ShellQuote((kDejaVu / "DejaVuSansMono-Bold.ttf").string()) + " " + ShellQuote(target.string()),
             &status);
  EXPECT_EQ(status, 0) << target;
  EXPECT_FALSE(fs::exists(source));
  EXPECT_EQ(Availability(target), "Y\n");
  EXPECT_EQ(Availability(source), "N\n");
  auto member = [&](int32_t aGroup) {
    return ServiceSql("SELECT COUNT(*) FROM groups_fonts WHERE group_id = " + std::to_string(aGroup) +
                      " AND font_id = " + std::to_string(font) + ";");
  };
  EXPECT_EQ(member(to), "1\n");
  EXPECT_EQ(member(from), "0\n");
}

}  // namespace
}  // namespace vm
