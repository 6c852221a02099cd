// The UNC locator node of the built library, as the session client that reads network folders
// for the service:
//   - against a stand-in service in this process (a server router on the real command pipe, with
//     the service's record and pid file pointing at this program, so the library's own checks see
//     it running): the batches of a walk over 20,000 files re-assembled and compared with `find`,
//     the byte examples of the locator data and file replies, paths outside the registered
//     libraries refused, and a node destroyed mid-cycle still ending its cycle;
//   - against the real service: a network-marked library indexed through the node.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "clientlib/glintapi/librarymanager.h"
#include "clientlib/glintapi/unclocator.h"
#include "clientlib/tests/glinthost.h"
#include "platform/sysinfo.h"
#include "platform/testsupport/files.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/unclocator.h"
#include "common/vmkdsapi/status.h"
#include "platform/paths.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/testroot.h"

namespace vm {
namespace {

namespace fs = std::filesystem;
using glinttest::LibraryRow;
using glinttest::ServiceLog;
using glinttest::ServiceSql;
using glinttest::HostRecord;
using glinttest::TGlintLibrary;
using glinttest::TRecordingHost;
using vm::testing::Gate;
using vm::testing::RunCommand;
using vm::testing::ShellQuote;
using vm::testing::WaitUntil;
using vm::testing::Watched;

constexpr int32_t kFile = 0x454C4946, kFolder = 0x52444C46, kFinish = 0x534E4946, kEnd = 0x444F4553;

std::string Bytes(const TVMKDSCommand& aCommand) {
  return {reinterpret_cast<const char*>(aCommand.Data()), aCommand.DataSize()};
}
void WriteFile(const fs::path& aPath, const std::string& aBytes) {
  fs::create_directories(aPath.parent_path());
  std::ofstream(aPath, std::ios::binary) << aBytes;
}

// ---------------------------------------------------------------------------------------------
// One IDXD batch, read back.

struct TEntry {
  std::string Name;
  uint64_t Created = 0, Modified = 0, Size = 0;
  uint32_t Touched = 0;
};
struct TRecord {
  bool SingleFile = false;
  uint8_t Flags = 0;
  uint32_t Id = 0;
  std::string Path;
  uint32_t Touched = 0;
  std::vector<std::vector<TEntry>> Items;
};
struct TBatch {
  uint32_t Cycle = 0, Counter = 0;
  std::vector<TRecord> Records;
  bool Finish = false;
  size_t Items() const {
    size_t n = 0;
    for (const auto& r : Records) n += r.Items.size();
    return n;
  }
};

TBatch ReadBatch(const std::string& aBytes) {
  TBatch b;
  TBinaryDeSerializer d(aBytes);
  b.Cycle = d.ReadCardinal();
  b.Counter = d.ReadCardinal();
  for (;;) {
    const int32_t marker = d.ReadInteger();
    if (marker == kEnd) break;
    if (marker == kFinish) {
      b.Finish = true;
      continue;
    }
    TRecord r;
    r.SingleFile = marker == kFile;
    EXPECT_TRUE(marker == kFile || marker == kFolder) << marker;
    if (!r.SingleFile) r.Flags = d.ReadByte();
    r.Id = d.ReadCardinal();
    r.Path = d.ReadString();
    r.Touched = d.ReadCardinal();
    const int32_t items = d.ReadInteger();
    for (int32_t i = 0; i < items; ++i) {
      std::vector<TEntry> item;
      const int32_t entries = d.ReadInteger();
      for (int32_t e = 0; e < entries; ++e) {
        TEntry x;
        x.Name = d.ReadString();
        x.Created = d.ReadUInt64();
        x.Modified = d.ReadUInt64();
        x.Size = d.ReadUInt64();
        x.Touched = d.ReadCardinal();
        item.push_back(x);
      }
      r.Items.push_back(item);
    }
    b.Records.push_back(r);
  }
  EXPECT_EQ(d.Remaining(), 0);
  return b;
}

// The batches of one cycle in aBatches, once its FINS batch has come.
std::vector<TBatch> CycleOf(const Watched<std::vector<std::string>>& aBatches, uint32_t aCycle) {
  std::vector<TBatch> out;
  EXPECT_TRUE(aBatches.WaitFor([&](const auto& v) {
    for (const auto& b : v)
      if (ReadBatch(b).Cycle == aCycle && ReadBatch(b).Finish) return true;
    return false;
  })) << "cycle " << aCycle << " did not end";
  for (const auto& b : aBatches.Get()) {
    TBatch batch = ReadBatch(b);
    if (batch.Cycle == aCycle) out.push_back(batch);
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// The stand-in service.

// The first handler of every connection: keeps the locator batches the client sent, as they come
// off the pipe. A node may never see the last of them: the router drops what a connection that
// has ended left queued.
class TWireTap : public IVMKDSSocketEventHandler {
 public:
  bool ISocketReadComplete(TVMKDSCommandSocket&, TVMKDSCommand& aCommand, bool&) override {
    if (aCommand.CommandSig() == kUNCLocatorDataCommand)
      Batches.Update([&](auto& v) { v.push_back(Bytes(aCommand)); });
    return true;
  }
  bool ISocketWriteComplete(TVMKDSCommandSocket&, TVMKDSCommand&, bool&) override { return true; }
  void ISocketDestroying(TVMKDSCommandSocket& aSocket) override { aSocket.RemoveHandler(this); }
  void ISocketDisconnected(TVMKDSCommandSocket&) override {}
  void ISocketPrimaryHandler(TVMKDSCommandSocket&) override {}
  void ISocketTimeOut(TVMKDSCommandSocket&, bool&) override {}
  bool ISocketWantsPromptWriteNotice() const override { return false; }

  Watched<std::vector<std::string>> Batches;
};

// LIBM: answers LIST with the library folders it is given (columns id and path), unless held.
class TFakeLibraryNode : public TVMKDSCommandNode {
 public:
  explicit TFakeLibraryNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("LIBM", MakeSignature("LIBM"), false, aRouter) {}
  ~TFakeLibraryNode() override { UnRegister(); }

  void HandleCommand(TVMKDSCommand& aCommand) override {
    if (aCommand.CommandSig() != MakeSignature("LIST") || aCommand.DataSize() < 4) return;
    Lists.Update([](int& n) { ++n; });
    if (Hold) return;
    int32_t id = 0;
    std::memcpy(&id, aCommand.Data(), 4);
    TBinarySerializer s;
    s.WriteInteger(2);
    s.WriteInteger(static_cast<int32_t>(Folders.size()));
    s.WriteString("id");
    s.WriteString("path");
    int32_t n = 0;
    for (const std::string& f : Folders) {
      s.WriteInteger(++n);
      s.WriteString(f);
    }
    TVMKDSCommandRef reply = EnvelopeCommand(id, s.AsRawByteString(), true);
    Reply(MakeSignature("LIST"), aCommand, *reply);
  }

  std::vector<std::string> Folders;  // set before the client comes
  std::atomic<bool> Hold{false};
  Watched<int> Lists{0};
};

// UNCL: takes the role offer, sends the client its work, and keeps what comes back.
class TFakeUNCNode : public TVMKDSCommandNode {
 public:
  explicit TFakeUNCNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("UNCL", kUNCLocatorNodeId, false, aRouter) {}
  ~TFakeUNCNode() override { UnRegister(); }

  void HandleCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == kUNCRoleCommand) {
      fClient = aCommand.SourceCID();
      Role.Open();
    } else if (code == kUNCLocatorDataCommand) {
      Batches.Update([&](auto& v) { v.push_back(Bytes(aCommand)); });
    } else if (code == kUNCGetResourcesCommand) {
      const std::string bytes = Bytes(aCommand);
      int32_t id = 0;
      if (bytes.size() >= 4) std::memcpy(&id, bytes.data(), 4);
      Replies.Update([&](auto& m) { m[id] = bytes; });
    }
  }
  void Send(uint32_t aCode, const std::string& aData) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(kUNCLocatorNodeId);
    p->SetDestCID(fClient.load());
    SendEx(aCode, *p);
  }
  void IndexDirectory(const fs::path& aPath, uint32_t aLibId, bool aRecursive, bool aAllFiles = false) {
    Send(kUNCIndexDirectoryCommand, WriteUNCRequest(aLibId, aAllFiles, aRecursive, aPath.string() + "/"));
  }
  void IndexFile(const std::string& aPath, uint32_t aRequestId) {
    Send(kUNCIndexFileCommand, WriteUNCRequest(aRequestId, 0, 0, aPath));
  }
  void GetResources(int32_t aRequestId, const std::vector<std::string>& aPaths) {
    TBinarySerializer s;
    s.WriteInteger(static_cast<int32_t>(aPaths.size()));
    for (const std::string& p : aPaths) s.WriteString(p);
    Send(kUNCGetResourcesCommand, WriteEnvelope(aRequestId, s.AsRawByteString(), false));
  }

  // The batches of one cycle, once its FINS batch has come.
  std::vector<TBatch> Cycle(uint32_t aCycle) { return CycleOf(Batches, aCycle); }
  // The first record that carries aId (library entry or request id), once a batch has brought it.
  TRecord Record(uint32_t aId) {
    TRecord found;
    EXPECT_TRUE(Batches.WaitFor([&](const auto& v) {
      for (const auto& b : v)
        for (const TRecord& r : ReadBatch(b).Records)
          if (r.Id == aId) {
            found = r;
            return true;
          }
      return false;
    })) << "no record for " << aId;
    return found;
  }
  std::string ReplyTo(int32_t aRequestId) {
    EXPECT_TRUE(Replies.WaitFor([&](const auto& m) { return m.count(aRequestId) > 0; })) << aRequestId;
    auto m = Replies.Get();
    return m.count(aRequestId) ? m[aRequestId] : std::string();
  }

  Gate Role;
  Watched<std::vector<std::string>> Batches;
  Watched<std::map<int32_t, std::string>> Replies;

 private:
  std::atomic<uint32_t> fClient{0};
};

// The service as the library sees it: installed, its pid file naming this program, a server
// router behind the command pipe with the two nodes above.
class TFakeService {
 public:
  TFakeService() {
    std::string error;
    platform::ServiceRecord record;
    record.Name = "VMkds";
    record.DisplayName = "Stand-in service";
    record.ProgramPath = fs::read_symlink("/proc/self/exe");
    EXPECT_TRUE(platform::InstallService(record, error)) << error;
    fs::create_directories(platform::ServicePidFile("VMkds").parent_path());
    std::ofstream(platform::ServicePidFile("VMkds")) << platform::CurrentProcessId();

    TVMKDSCommandSocketHandshake::SetLibIdent(
        TVMKDSCommandSocketHandshake::MakeIdent("KDS ", TVersionRec{13, 0, 0, 1}, "Kerndale", kVMKDSServiceGuid));
    fRouter = TThreadEx::Create<TVMKDSCommandRouter>(true, 4, 0);
    fRouter->OnCanAcceptSocket = [](TVMKDSCommandSocket&, uint32_t& aCode, std::string&, uint32_t& aErrCode,
                                    bool& aCanAccept) {
      aCode = scReady;
      aErrCode = ecUnknown;
      aCanAccept = true;
    };
    Library = std::make_unique<TFakeLibraryNode>(*fRouter);
    UNC = std::make_unique<TFakeUNCNode>(*fRouter);
    fServer = TThreadEx::Create<TVMKDSCommandSocketServer>();
    TVMKDSCommandRouter* r = fRouter.get();
    TWireTap* tap = &Wire;
    fServer->OnClientConnect = [r, tap](TVMKDSCommandSocketServer&, std::unique_ptr<TVMKDSCommandSocket> aSocket) {
      aSocket->AddHandler(tap);
      r->AddSocket(std::move(aSocket));
    };
    fServer->Start();
    fServer->ListeningEvent().Wait(30000);
    EXPECT_EQ(fServer->ListenError(), "");
  }
  ~TFakeService() {
    fServer->Terminate();
    fServer->WaitFor();
    fServer.reset();
    UNC.reset();
    Library.reset();
    fRouter.reset();
    std::error_code ec;
    fs::remove(platform::ServicePidFile("VMkds"), ec);
  }

  std::unique_ptr<TFakeLibraryNode> Library;
  std::unique_ptr<TFakeUNCNode> UNC;
  TWireTap Wire;  // outlives the connections: ~TFakeService frees them first

 private:
  std::unique_ptr<TVMKDSCommandRouter> fRouter;
  std::unique_ptr<TVMKDSCommandSocketServer> fServer;
};

// The library's client on the stand-in service, with the UNC locator feature.
class UNCLocatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fLib = &TGlintLibrary::Shared();
    ASSERT_TRUE(fLib->GetClientInterface);
    fShare = vm::testing::TestRoot() / "share";
    fs::create_directories(fShare);
    fService = std::make_unique<TFakeService>();
    fService->Library->Folders = {fShare.string() + "/"};
  }
  void TearDown() override {
    Disconnect();
    fService.reset();
  }

  // Connects and takes the feature; the node offers the role at once.
  void Connect() {
    const TGlintClientIdentRecord record = HostRecord();
    ASSERT_EQ(fLib->GetClientInterface(&record, &fHost, &fClient), kGlintClientCreated);
    ASSERT_EQ(fClient->Connect(), kGlintConnectOk);
    ASSERT_TRUE(fHost.WaitFor("ready"));
    ASSERT_TRUE(fClient->GetInterface(IID_IGlintUNCLocator, fLocator.put_void()));
    ASSERT_TRUE(fService->UNC->Role.Wait());
  }
  void Disconnect() {
    fLocator.reset();
    if (!fClient) return;
    Gate stopped;
    fClient->Disconnect([](void* aGate) { static_cast<Gate*>(aGate)->Open(); }, &stopped);
    EXPECT_TRUE(stopped.Wait());
    std::exchange(fClient, nullptr)->Release();
  }

  TGlintLibrary* fLib = nullptr;
  fs::path fShare;
  std::unique_ptr<TFakeService> fService;
  TRecordingHost fHost;
  IVMKDSClient* fClient = nullptr;
  TGlintPtr<IGlintUNCLocator> fLocator;
};

// What `find` reports of the share (with stat for the times, birth included): every font file
// (by extension, any case) outside hidden folders, as folder path with "/" -> name -> (size,
// modified, created).
using TListing = std::map<std::string, std::map<std::string, std::vector<uint64_t>>>;
TListing FindListing(const fs::path& aRoot) {
  const std::string out = RunCommand("cd " + ShellQuote(aRoot.string()) +
                                     " && find . -mindepth 1 -type d -name '.*' -prune -o -type f -exec stat "
                                     "--printf '%n|%s|%Y|%W\\n' {} +");
  TListing listing;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> f;
    std::stringstream parts(line);
    for (std::string p; std::getline(parts, p, '|');) f.push_back(p);
    if (f.size() != 4) continue;
    const fs::path relative = fs::path(f[0]).lexically_relative(".");
    std::string ext = relative.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext != ".ttf" && ext != ".otf" && ext != ".ttc" && ext != ".pfm") continue;
    std::string folder = (aRoot / relative.parent_path()).string();
    if (folder.back() != '/') folder += '/';
    const long long born = std::stoll(f[3]);
    listing[folder][relative.filename().string()] = {std::stoull(f[1]), std::stoull(f[2]),
                                                     born > 0 ? static_cast<uint64_t>(born) : 0};
  }
  return listing;
}

TEST_F(UNCLocatorTest, AWalkSendsBatchesOfAtMost8000FilesThatAddUpToWhatFindSees) {
  // 20,000 small files in one folder; sub-folders; a hidden folder; Type 1 pairs with the .pfb
  // beside the .pfm, in the folder above, and missing; a link and a text file, which are skipped.
  for (int i = 0; i < 20000; ++i)
    WriteFile(fShare / "big" / ("f" + std::to_string(10000 + i) + ".ttf"), std::string(1 + i % 5, 'x'));
  WriteFile(fShare / "a" / "b" / "deep.otf", "otf");
  WriteFile(fShare / "a" / "Upper.TTF", "TTF");
  WriteFile(fShare / ".hidden" / "hidden.ttf", "no");
  WriteFile(fShare / ".dotfile.ttc", "dot");
  WriteFile(fShare / "readme.txt", "text");
  WriteFile(fShare / "t1" / "x.pfm", "pfm-x");
  WriteFile(fShare / "t1" / "x.pfb", "pfb-x-bytes");
  WriteFile(fShare / "t1" / "y.pfb", "pfb-y");
  WriteFile(fShare / "t1" / "inner" / "y.pfm", "pfm-y");
  WriteFile(fShare / "z.pfm", "pfm-z");
  fs::create_symlink(fShare / "a" / "Upper.TTF", fShare / "link.ttf");
  ASSERT_NO_FATAL_FAILURE(Connect());

  fService->UNC->IndexDirectory(fShare, 7, true);
  const std::vector<TBatch> batches = fService->UNC->Cycle(1);
  ASSERT_GE(batches.size(), 4u);  // 20,000 files need three batches, and the FINS batch

  TListing walked;
  std::map<std::string, std::vector<TEntry>> pairs;
  int bigSeen = 0;
  for (size_t i = 0; i < batches.size(); ++i) {
    const TBatch& b = batches[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(b.Counter, i + 1);
    EXPECT_LE(b.Items(), 8000u);
    EXPECT_EQ(b.Finish, i + 1 == batches.size());
    for (const TRecord& r : b.Records) {
      EXPECT_FALSE(r.SingleFile);
      EXPECT_EQ(r.Id, 7u);
      EXPECT_EQ(r.Path.find("/."), std::string::npos) << r.Path;  // no hidden folder
      EXPECT_EQ(r.Flags & 4, r.Path == fShare.string() + "/" ? 4 : 0) << r.Path;
      if (r.Path == (fShare / "big").string() + "/" && !r.Items.empty()) {
        // From its second batch on, the folder carries "sent before".
        EXPECT_EQ((r.Flags & 8) != 0, bigSeen > 0);
        ++bigSeen;
      }
      for (const auto& item : r.Items) {
        ASSERT_FALSE(item.empty());
        const TEntry& e = item[0];
        EXPECT_TRUE(walked[r.Path].emplace(e.Name, std::vector<uint64_t>{e.Size, e.Modified, e.Created}).second)
            << r.Path << e.Name;
        if (e.Name.ends_with(".pfm")) pairs[r.Path + e.Name] = item;
        else EXPECT_EQ(item.size(), 1u);
      }
    }
  }
  EXPECT_GE(bigSeen, 3);
  EXPECT_EQ(walked, FindListing(fShare));
  // The last batch: the two counters, FINS and SEOD, 24 bytes.
  const std::string last = fService->UNC->Batches.Get().back();
  TBinarySerializer expected;
  expected.WriteCardinal(1);
  expected.WriteCardinal(static_cast<uint32_t>(batches.size()));
  expected.WriteInteger(kFinish);
  expected.WriteInteger(kEnd);
  EXPECT_EQ(testing::HexCompact(last), testing::HexCompact(expected.AsRawByteString()));
  EXPECT_EQ(last.size(), 24u);

  // Type 1: the .pfb beside the .pfm, the one in the folder above, none.
  auto partner = [&](const std::string& aPfm) { return pairs.count(aPfm) ? pairs[aPfm] : std::vector<TEntry>{}; };
  const auto x = partner((fShare / "t1").string() + "/x.pfm");
  ASSERT_EQ(x.size(), 2u);
  EXPECT_EQ(x[1].Name, "x.pfb");
  EXPECT_EQ(x[1].Size, 11u);
  const auto y = partner((fShare / "t1" / "inner").string() + "/y.pfm");
  ASSERT_EQ(y.size(), 2u);
  EXPECT_EQ(y[1].Name, "../y.pfb");  // named from the .pfm's folder, where the service looks for it
  EXPECT_EQ(y[1].Size, 5u);
  EXPECT_EQ(partner(fShare.string() + "/z.pfm").size(), 1u);
}

// The file replies' bytes (common/vmkdsapi/payloads/unclocator.h): request id, byte count, then
// Cardinal size and the file's bytes, Boolean, and for a second file its Cardinal size and bytes,
// and one zero byte.
std::string FileReply(int32_t aId, const std::vector<std::string>& aFiles) {
  std::string data;
  auto block = [&](const std::string& aBytes) {
    TBinarySerializer s;
    s.WriteCardinal(static_cast<uint32_t>(aBytes.size()));
    data += s.AsRawByteString() + aBytes;
  };
  block(aFiles.empty() ? std::string() : aFiles[0]);
  TBinarySerializer flag;
  flag.WriteBoolean(aFiles.size() > 1);
  data += flag.AsRawByteString();
  if (aFiles.size() > 1) block(aFiles[1]);
  return WriteEnvelope(aId, data, true);
}

TEST_F(UNCLocatorTest, FileRequestsAreAnsweredAndOnlyFilesInsideTheLibrariesAreRead) {
  const fs::path outside = vm::testing::TestRoot() / "private";
  WriteFile(outside / "secret.ttf", "SECRET");
  WriteFile(fShare / "abc.ttf", "ABC");
  WriteFile(fShare / "t1" / "f.pfm", "PFM");
  WriteFile(fShare / "t1" / "f.pfb", "PFB!");
  WriteFile(fShare / "t1" / "g.pfb", "GPFB");
  WriteFile(fShare / "t1" / "in" / "g.pfm", "GPFM");
  fs::create_symlink(outside / "secret.ttf", fShare / "escape.ttf");
  fs::create_symlink(outside, fShare / "escapedir");
  ASSERT_NO_FATAL_FAILURE(Connect());

  const std::string share = fShare.string() + "/";
  struct TCase {
    const char* name;
    std::vector<std::string> request;
    std::vector<std::string> answer;  // the files' bytes; none: unreadable
  };
  const TCase cases[] = {
      {"one file", {share + "abc.ttf"}, {"ABC"}},
      {"a pair", {share + "t1/f.pfm", share + "t1/f.pfb"}, {"PFM", "PFB!"}},
      {"a .pfb in the folder above, by its own path", {share + "t1/in/g.pfm", share + "t1/g.pfb"}, {"GPFM", "GPFB"}},
      {"a .pfb asked for where it is not", {share + "t1/in/g.pfm", share + "t1/in/g.pfb"}, {"GPFM"}},
      {"second file missing", {share + "abc.ttf", share + "none.pfb"}, {"ABC"}},
      {"missing", {share + "none.ttf"}, {}},
      {"outside the libraries", {(outside / "secret.ttf").string()}, {}},
      {"a link out of the library", {share + "escape.ttf"}, {}},
      {"through a linked folder", {share + "escapedir/secret.ttf"}, {}},
      {"climbing out", {share + "../private/secret.ttf"}, {}},
      {"relative", {"private/secret.ttf"}, {}},
      {"no file named", {}, {}},
  };
  int32_t id = 100;
  for (const TCase& c : cases) {
    fService->UNC->GetResources(++id, c.request);
    EXPECT_EQ(testing::HexCompact(fService->UNC->ReplyTo(id)), testing::HexCompact(FileReply(id, c.answer))) << c.name;
  }
  // Request 7 for one readable 3-byte file holding ABC: 21 bytes.
  fService->UNC->GetResources(7, {share + "abc.ttf"});
  EXPECT_EQ(testing::HexCompact(fService->UNC->ReplyTo(7)), "07000000" "0c000000" "63030000007c" "414243" "62007c" "00");
}

TEST_F(UNCLocatorTest, FoldersAndFilesOutsideTheLibrariesAreListedAsNothing) {
  const fs::path outside = vm::testing::TestRoot() / "private";
  WriteFile(outside / "secret.ttf", "SECRET");
  WriteFile(fShare / "t1" / "f.pfm", "PFM");
  WriteFile(fShare / "t1" / "f.pfb", "PFB!");
  ASSERT_NO_FATAL_FAILURE(Connect());

  // A folder outside, and one that does not exist: each the root alone, listed, without files.
  fService->UNC->IndexDirectory(outside, 3, true);
  fService->UNC->IndexDirectory(fShare / "nothere", 4, true);
  const std::vector<TRecord> roots{fService->UNC->Record(3), fService->UNC->Record(4)};
  for (const TRecord& r : roots) {
    EXPECT_EQ(r.Flags, 4 | 1) << r.Path;
    EXPECT_TRUE(r.Items.empty()) << r.Path;
  }

  // Single files: a .pfm with its .pfb in one FILE record; a file outside with no details.
  fService->UNC->IndexFile(fShare.string() + "/t1/f.pfm|" + fShare.string() + "/t1/f.pfb", 21);
  fService->UNC->IndexFile((outside / "secret.ttf").string(), 22);
  const std::vector<TRecord> files{fService->UNC->Record(21), fService->UNC->Record(22)};
  ASSERT_EQ(files.size(), 2u);
  EXPECT_TRUE(files[0].SingleFile);
  EXPECT_EQ(files[0].Id, 21u);
  EXPECT_EQ(files[0].Path, fShare.string() + "/t1/");
  EXPECT_EQ(files[0].Touched, 0u);
  ASSERT_EQ(files[0].Items.size(), 1u);
  ASSERT_EQ(files[0].Items[0].size(), 2u);
  EXPECT_EQ(files[0].Items[0][0].Name, "f.pfm");
  EXPECT_EQ(files[0].Items[0][0].Size, 3u);
  EXPECT_EQ(files[0].Items[0][1].Name, "f.pfb");
  EXPECT_EQ(files[0].Items[0][1].Size, 4u);
  EXPECT_EQ(files[0].Items[0][1].Touched, 0u);
  EXPECT_EQ(files[1].Id, 22u);
  ASSERT_EQ(files[1].Items.size(), 1u);
  ASSERT_EQ(files[1].Items[0].size(), 1u);
  EXPECT_EQ(files[1].Items[0][0].Name, "secret.ttf");
  EXPECT_EQ(files[1].Items[0][0].Size, 0u);
  EXPECT_EQ(files[1].Items[0][0].Modified, 0u);
}

TEST_F(UNCLocatorTest, AClientThatGoesAwayInTheMiddleOfACycleStillEndsIt) {
  WriteFile(fShare / "a.ttf", "a");
  // The library list does not come: the walk waits for it, inside its first cycle.
  fService->Library->Hold = true;
  ASSERT_NO_FATAL_FAILURE(Connect());
  ASSERT_TRUE(fService->Library->Lists.WaitFor([](int n) { return n == 1; }));  // asked at the start
  fService->UNC->IndexDirectory(fShare, 5, true);
  ASSERT_TRUE(fService->Library->Lists.WaitFor([](int n) { return n == 2; }));  // the walk asks

  // The host lets go of the feature and of its client without disconnecting. The client ends the
  // cycle before it closes the connection; the batch is looked for on the pipe, since the router
  // drops a packet that its connection's end overtakes before a worker takes it.
  fLocator.reset();
  std::exchange(fClient, nullptr)->Release();
  const std::vector<TBatch> cycle = CycleOf(fService->Wire.Batches, 1);
  ASSERT_FALSE(cycle.empty());
  EXPECT_TRUE(cycle.back().Finish);
  // Nothing was read for a library the client could not confirm.
  for (const TBatch& b : cycle) EXPECT_EQ(b.Items(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The real service.

class UNCLocatorServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(glinttest::StartKerndale(), "");
    fLib = &TGlintLibrary::Shared();
    fLib->IsServiceInstalled();
  }
  void TearDown() override { glinttest::StopKerndale(); }


  TGlintLibrary* fLib = nullptr;
};


TEST_F(UNCLocatorServiceTest, TheServiceIndexesANetworkLibraryThroughTheNode) {
  const fs::path share = vm::testing::TestRoot() / "share";
  fs::create_directories(share / "sub" / "type1");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", share / "DejaVuSans.ttf");
  fs::copy_file("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", share / "sub" / "DejaVuSerif-Bold.ttf");
  // A Type 1 pair whose .pfb lies in the folder above its .pfm.
  const std::string maker = vm::testing::SourcePath("service/tests/fixtures/make_pfm.py").string();
  int status = -1;
  RunCommand("/usr/bin/python3 " + ShellQuote(maker) + " NimbusSans-Regular " +
                 ShellQuote((share / "sub" / "type1" / "nimbus.pfm").string()) + " --pfb " +
                 ShellQuote((share / "sub" / "nimbus.pfb").string()),
             &status);
  ASSERT_EQ(status, 0);

  TRecordingHost host;
  const TGlintClientIdentRecord record = HostRecord();
  IVMKDSClient* client = nullptr;
  ASSERT_EQ(fLib->GetClientInterface(&record, &host, &client), kGlintClientCreated);
  ASSERT_EQ(client->Connect(), kGlintConnectOk);
  ASSERT_TRUE(host.WaitFor("ready"));
  {
    TGlintPtr<IGlintUNCLocator> locator;
    ASSERT_TRUE(client->GetInterface(IID_IGlintUNCLocator, locator.put_void()));
    ASSERT_TRUE(WaitUntil([] { return ServiceLog().find("Active socket changing from SocketID 0") != std::string::npos; }))
        << ServiceLog();
    TGlintPtr<IGlintLibraryManager> libraries;
    ASSERT_TRUE(client->GetInterface(IID_IGlintLibraryManager, libraries.put_void()));
    Watched<int> lists{0};
    const std::string row = LibraryRow(share, 0x0002 | 0x0004);  // recursive, network
    libraries->IAddEntry([](void* aLists, int32_t, const void*, int32_t) { static_cast<Watched<int>*>(aLists)->Update([](int& n) { ++n; }); },
                         &lists, row.data(), static_cast<int32_t>(row.size()));
    ASSERT_TRUE(lists.WaitFor([](int n) { return n == 1; })) << ServiceLog();
    ASSERT_TRUE(WaitUntil([] { return ServiceSql("SELECT COUNT(*) FROM fonts_data;") == "3\n"; }, std::chrono::milliseconds(120000)))
        << ServiceSql("SELECT * FROM resources;") << ServiceLog();
    EXPECT_EQ(ServiceSql("SELECT COUNT(*) FROM resources_noaccess;"), "0\n");
    EXPECT_EQ(ServiceSql("SELECT COUNT(*) FROM resources_error;"), "0\n");
    EXPECT_EQ(ServiceSql("SELECT DISTINCT p.path || r.file_name || r.file_extension FROM resources r JOIN resource_paths p "
                  "ON p.id = r.file_path_id ORDER BY 1;"),
              (share / "DejaVuSans.ttf").string() + "\n" + (share / "sub" / "DejaVuSerif-Bold.ttf").string() + "\n" +
                  (share / "sub" / "nimbus.pfb").string() + "\n" + (share / "sub" / "type1" / "nimbus.pfm").string() +
                  "\n");
  }
  Gate stopped;
  client->Disconnect([](void* aGate) { static_cast<Gate*>(aGate)->Open(); }, &stopped);
  EXPECT_TRUE(stopped.Wait());
  client->Release();
}

}  // namespace
}  // namespace vm
