// A real service on a real socket: previews and summaries over PGEN and SGEN, and network folders
// indexed through a test session client that holds the UNC role (it answers IDXP with IDXD packets
// and GETR with the files' bytes); a client that goes away mid-read leaves not-accessible rows.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "common/lists/cardinallist.h"
#include "common/tallowmere/previewgenerator.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/generators.h"
#include "common/vmkdsapi/payloads/unclocator.h"
#include "common/vmkdsapi/status.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"
#include "platform/testsupport/wait.h"
#include "service/db/virtualset.h"
#include "service/fontlocators/network.h"
#include "service/kerndale/dbmgr.h"
#include "service/kerndale/fontindexer/job.h"
#include "service/tests/dbtesthelpers.h"
#include "service/tests/e2etesting.h"
#include "service/tests/pipeclient.h"
#include "service/tests/servicetesting.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using pipetest::TCollectorNode;
using servicetest::TForegroundService;

using e2etest::Bytes;
std::string ReadBytes(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The session client's UNC side: answers IDXP by walking the folder itself and sending the listing
// in IDXD packets (after a damaged and a stale packet), and GETR with the files' bytes unless told
// to keep quiet.
class TFakeUNCNode : public TVMKDSCommandNode {
 public:
  explicit TFakeUNCNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("UNCL", kUNCLocatorNodeId, false, aRouter) {}
  ~TFakeUNCNode() override { UnRegister(); }

  void Send(uint32_t aCode, const std::string& aData) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(aData.empty() ? TVMKDSCommand::CreateEmpty()
                                                               : TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(kUNCLocatorNodeId);
    SendEx(aCode, *p);
  }

  void HandleCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == kUNCRoleCommand) {
      Role.Open();
    } else if (code == kUNCIndexDirectoryCommand) {
      TUNCRequestHeader header;
      std::string path;
      ASSERT_TRUE(ReadUNCRequest(Bytes(aCommand), header, path));
      Requests.Update([&](std::vector<std::string>& v) { v.push_back(path); });
      SendListing(header.Number, path);
    } else if (code == kUNCGetResourcesCommand) {
      TRequestEnvelope envelope;
      const std::string bytes = Bytes(aCommand);
      ASSERT_TRUE(ReadEnvelope(bytes, envelope));
      TBinaryDeSerializer d(envelope.Data.data(), static_cast<int64_t>(envelope.Data.size()));
      const int32_t count = d.ReadInteger();
      std::vector<std::string> paths;
      for (int32_t i = 0; i < count; ++i) paths.push_back(d.ReadString());
      Reads.Update([&](int& n) { ++n; });
      if (Quiet) return;
      std::string data;
      auto block = [&](const std::string& aPath) {
        const std::string contents = ReadBytes(aPath);
        TBinarySerializer s;
        s.WriteCardinal(static_cast<uint32_t>(contents.size()));
        data += s.AsRawByteString() + contents;
      };
      block(paths.at(0));
      TBinarySerializer flag;
      flag.WriteBoolean(paths.size() > 1);
      data += flag.AsRawByteString();
      if (paths.size() > 1) block(paths[1]);
      Send(kUNCGetResourcesCommand, WriteEnvelope(envelope.RequestId, data, true));
    }
  }

  std::atomic<bool> Quiet{false};
  vm::testing::Gate Role;
  vm::testing::Watched<std::vector<std::string>> Requests;
  vm::testing::Watched<int> Reads;

 private:
  // Folder blocks in walking order (parents first); a ".pfm" travels with its ".pfb".
  void SendListing(uint32_t aLibEntry, const std::string& aRoot) {
    ++fCycle;
    // A damaged packet and a packet of a cycle long gone: both dropped, neither stalls the rest.
    Send(kUNCLocatorDataCommand, std::string("\x01\x02garbage", 9));
    {
      TBinarySerializer s;
      s.WriteCardinal(0);
      s.WriteCardinal(7);
      s.WriteInteger(kUNCMarkerEnd);
      Send(kUNCLocatorDataCommand, s.AsRawByteString());
    }
    const uint32_t touched = static_cast<uint32_t>(time(nullptr));
    TBinarySerializer s;
    s.WriteCardinal(fCycle);
    s.WriteCardinal(1);
    std::vector<fs::path> folders{fs::path(aRoot)};
    for (auto& e : fs::recursive_directory_iterator(aRoot))
      if (e.is_directory()) folders.push_back(e.path());
    for (size_t i = 0; i < folders.size(); ++i) {
      std::string path = folders[i].string();
      if (path.back() != '/') path += '/';
      s.WriteInteger(kUNCMarkerFolder);
      s.WriteByte(i == 0 ? (kUNCFolderListed | kUNCFolderRoot) : kUNCFolderListed);
      s.WriteCardinal(aLibEntry);
      s.WriteString(path);
      s.WriteCardinal(touched);
      std::vector<std::vector<fs::path>> files;
      for (auto& e : fs::directory_iterator(folders[i])) {
        if (!e.is_regular_file()) continue;
        const std::string ext = e.path().extension().string();
        if (ext == ".pfb") continue;
        std::vector<fs::path> entry{e.path()};
        if (ext == ".pfm") entry.push_back(fs::path(e.path()).replace_extension(".pfb"));
        files.push_back(entry);
      }
      s.WriteInteger(static_cast<int32_t>(files.size()));
      for (auto& entry : files) {
        s.WriteInteger(static_cast<int32_t>(entry.size()));
        for (auto& f : entry) {
          s.WriteString(f.filename().string());
          s.WriteInt64(1700000000);
          s.WriteInt64(1700000000);
          s.WriteInt64(static_cast<int64_t>(fs::file_size(f)));
          s.WriteCardinal(touched);
        }
      }
    }
    s.WriteInteger(kUNCMarkerEnd);
    TBinarySerializer last;
    last.WriteCardinal(fCycle);
    last.WriteCardinal(2);
    last.WriteInteger(kUNCMarkerFinish);
    last.WriteInteger(kUNCMarkerEnd);
    // The last packet first: it waits for the first.
    Send(kUNCLocatorDataCommand, last.AsRawByteString());
    Send(kUNCLocatorDataCommand, s.AsRawByteString());
  }

  uint32_t fCycle = 0;
};

// The session client: the proxy's identity, with the UNC role's node.
class TSessionClient : public e2etest::TE2EClient {
 public:
  TSessionClient() : TE2EClient("KDSP", TVersionRec{6, 0, 0, 0}, "Test proxy") { Connect(); }

  std::unique_ptr<TCollectorNode> Library = AddNode("LIBM");
  std::unique_ptr<TCollectorNode> Previews = AddNode("PGEN");
  std::unique_ptr<TCollectorNode> Summaries = AddNode("SGEN");
  std::unique_ptr<TFakeUNCNode> UNC = std::make_unique<TFakeUNCNode>(Router());
};

class SessionFeaturesE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(e2etest::InstallService());
  }

  // A folder of fonts: two TrueType files, one in a subfolder, and a Type 1 pair.
  fs::path MakeShare(const std::string& aName) {
    const fs::path root = vm::testing::TestRoot() / aName;
    fs::create_directories(root / "sub");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", root / "DejaVuSans.ttf");
    fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", root / "sub" / "DejaVuSerif-Bold.ttf");
    EXPECT_EQ(e2etest::MakePfm("NimbusSans-Regular", root / "nimbus.pfm", root / "nimbus.pfb"), 0);
    return root;
  }

  // The service may hold the database for a moment: the CLI waits for it.
  std::string Sql(const std::string& aSQL) { return e2etest::MainSql(aSQL); }
};

TEST_F(SessionFeaturesE2E, NetworkFoldersAreIndexedThroughTheSessionClientAndServedAsPreviewsAndSummaries) {
  const fs::path share = MakeShare("share");
  TForegroundService service("network");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  TSessionClient client;
  ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
  client.UNC->Send(kUNCRoleCommand, {});
  ASSERT_TRUE(client.UNC->Role.Wait()) << service.Log();

  // A library marked as network, recursive: listed and read by the session client only.
  client.Library->Request("ADD ", WriteEnvelope(1, e2etest::LibraryRow(share, 0x0002 | 0x0004), false));
  ASSERT_TRUE(client.Library->Next()) << service.Log();
  ASSERT_TRUE(client.UNC->Requests.WaitFor([](const auto& v) { return !v.empty(); })) << service.Log();
  EXPECT_EQ(client.UNC->Requests.Get().at(0), share.string() + "/");
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return Sql("SELECT COUNT(*) FROM fonts_data;") == "3\n"; },
                                     std::chrono::milliseconds(120000)))
      << Sql("SELECT * FROM resources;") << service.Log();
  EXPECT_GE(client.UNC->Reads.Get(), 3);
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM resources_noaccess;"), "0\n");
  EXPECT_EQ(Sql("SELECT p.path || r.file_name || r.file_extension FROM resources r JOIN resource_paths p ON "
                "p.id = r.file_path_id ORDER BY 1;"),
            (share / "DejaVuSans.ttf").string() + "\n" + (share / "nimbus.pfb").string() + "\n" +
                (share / "nimbus.pfm").string() + "\n" + (share / "sub" / "DejaVuSerif-Bold.ttf").string() + "\n");

  // Summaries of every font: the information the indexer's analysis reads from the same files.
  std::map<int32_t, std::vector<std::string>> files;  // font id -> its files
  {
    std::istringstream in(Sql("SELECT f.id, p.path || r.file_name || r.file_extension FROM fonts f JOIN resources r ON "
                              "r.collection_id = f.collection_id JOIN resource_paths p ON p.id = r.file_path_id "
                              "ORDER BY f.id, r.parent_id, r.id;"));
    for (std::string line; std::getline(in, line);)
      files[std::stoi(line.substr(0, line.find('|')))].push_back(line.substr(line.find('|') + 1));
  }
  ASSERT_EQ(files.size(), 3u);
  TCardinalList ids;
  for (auto& [id, f] : files) ids.Add(static_cast<uint32_t>(id));
  const TSummaryBlocks blocks{TSummaryBlock::sbFontInfo, TSummaryBlock::sbFontStatus};
  std::string request = WritePayload(TSummaryGeneratorHeader{41, blocks.Bits(), 0});
  const std::string list = ids.Serialize();
  request = WritePayload(TSummaryGeneratorHeader{41, blocks.Bits(), static_cast<uint32_t>(list.size())}) + list;
  client.Summaries->Request("SREQ", request);
  TVMKDSCommandRef answer = client.Summaries->Next();
  ASSERT_TRUE(answer) << service.Log();
  EXPECT_EQ(answer->CommandSig(), kSummaryReadyCommand);
  const std::string bytes = Bytes(*answer);
  TSummaryGeneratorHeader header;
  ASSERT_TRUE(ReadPayload(bytes, header));
  EXPECT_EQ(header.RequestId, 41);
  EXPECT_EQ(header.Blocks, 0);
  TFontSummaryList summaries;
  summaries.DeSerialize(std::string_view(bytes).substr(kSummaryGeneratorHeaderSize, header.DataSize));
  ASSERT_EQ(summaries.Count(), 3u);
  for (size_t i = 0; i < summaries.Count(); ++i) {
    const TFontSummary& s = summaries[i];
    SCOPED_TRACE(s.FontId());
    std::vector<std::string> sorted = files.at(s.FontId());
    if (sorted.size() == 2 && fs::path(sorted[0]).extension() == ".pfb") std::swap(sorted[0], sorted[1]);
    auto data = std::make_unique<TFontIndexData>();
    for (auto& f : sorted) data->AddResourceFromFile(f);
    TFontIndexerJob job(std::move(data));
    job.Execute();
    ASSERT_EQ(job.Result(), TFontIndexerJobResult::jrIndexSuccess);
    const TFontFormatInformation& e = *job.IndexData().fFontInfo.at(0);
    ASSERT_NE(s.FontInfo(), nullptr);
    EXPECT_EQ(s.FontInfo()->fFullFontName, e.fFullFontName);
    // The transfer form carries no PostScript name.
    EXPECT_EQ(s.FontInfo()->fFamily, e.fFamily);
    EXPECT_EQ(s.FontInfo()->fSubFamily, e.fSubFamily);
    EXPECT_EQ(s.FontInfo()->fVersion, e.fVersion);
    EXPECT_EQ(s.FontInfo()->fGlyphCount, e.fGlyphCount);
    EXPECT_EQ(s.FontInfo()->fCharCount, e.fCharCount);
    EXPECT_TRUE(s.FontStatus().Available);
  }

  // Previews: the bytes of a TrueType file's collection, and a readable path.
  const int32_t collection = std::stoi(Sql("SELECT collection_id FROM resources WHERE file_name = 'DejaVuSans';"));
  TCardinalList wanted{static_cast<uint32_t>(collection), static_cast<uint32_t>(-collection)};
  client.Previews->Request("PREQ", WriteEnvelope(9, wanted.Serialize(), false));
  TVMKDSCommandRef ready = client.Previews->Next();
  ASSERT_TRUE(ready) << service.Log();
  EXPECT_EQ(ready->CommandSig(), kPreviewReadyCommand);
  TRequestEnvelope envelope;
  const std::string readyBytes = Bytes(*ready);
  ASSERT_TRUE(ReadEnvelope(readyBytes, envelope));
  EXPECT_EQ(envelope.RequestId, 9);
  TFontPreviewList previews;
  previews.DeSerialize(envelope.Data);
  ASSERT_EQ(previews.Count(), 2u);
  for (size_t i = 0; i < previews.Count(); ++i) {
    const TFontPreview& p = previews[i];
    EXPECT_EQ(p.CollectionId(), collection);
    if (p.ByPath())
      EXPECT_EQ(ReadBytes(p.ResPath()), ReadBytes(share / "DejaVuSans.ttf"));
    else
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.ResBlob()), p.ResSize()), ReadBytes(share / "DejaVuSans.ttf"));
  }
}

TEST_F(SessionFeaturesE2E, AClientThatLeavesWhileReadingLeavesNotAccessibleRows) {
  const fs::path share = MakeShare("gone");
  TForegroundService service("network-abort");
  ASSERT_NO_FATAL_FAILURE(e2etest::ExpectRunning(service));
  {
    TSessionClient client;
    ASSERT_EQ(client.WaitStatus(), static_cast<uint32_t>(scReady)) << service.Log();
    client.UNC->Quiet = true;
    client.UNC->Send(kUNCRoleCommand, {});
    ASSERT_TRUE(client.UNC->Role.Wait()) << service.Log();
    client.Library->Request("ADD ", WriteEnvelope(1, e2etest::LibraryRow(share, 0x0002 | 0x0004), false));
    ASSERT_TRUE(client.Library->Next()) << service.Log();
    ASSERT_TRUE(client.UNC->Reads.WaitFor([](int n) { return n > 0; })) << service.Log();
  }
  // The reads in progress return unanswered; every file of the listing is recorded as not
  // accessible by the network provider.
  ASSERT_TRUE(vm::testing::WaitUntil([&] { return Sql("SELECT COUNT(*) FROM resources_noaccess;") == "3\n"; },
                                     std::chrono::milliseconds(120000)))
      << Sql("SELECT * FROM resources_noaccess;") << service.Log();
  EXPECT_EQ(Sql("SELECT DISTINCT locator FROM resources_noaccess;"), "N\n");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM fonts;"), "0\n");
}

}  // namespace
}  // namespace vm
