// Font activation beside fontconfig alone, round by round in the same run on the shared runner
// (bench/ratioreporter.h). The real service (kerndale /foreground under a root of its own) indexes
// a library of N generated fonts (1,000 by default, VELMORA_BENCH_FONTS to change); then:
//   - BM_Install: one PERF request installs all of them, timed from the request to the service's
//     font-change broadcast, which follows the end of the job and with it the service's refresh of
//     the fontconfig cache of its fonts folder: the fonts are placed, registered and listed by
//     fontconfig. Beside it fontconfig alone does what makes the same files usable there: `cp` of
//     the N files into a folder of its own and `fc-cache` on it under a configuration naming that
//     folder and a cache folder.
//   - BM_Uninstall: one PERF request uninstalls them, to the broadcast; beside it `rm` of the
//     copies and `fc-cache`.
// Each side's round leaves out what only makes its next round possible (the uninstall after an
// install round, the install before an uninstall round). After every round `fc-list` under that
// side's configuration must list all N files of its folder, or none: a round whose fonts fontconfig
// does not see (or still sees) fails. Nothing is polled inside a round: the service's side ends
// with the broadcast packet, fontconfig's with the end of its commands.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/programpeer.h"
#include "bench/ratioreporter.h"
#include "common/lists/cardinallist.h"
#include "common/threading/threadex.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontoperator.h"
#include "common/vmkdsapi/payloads/fontstatusmonitor.h"
#include "common/vmkdsapi/status.h"
#include "platform/event.h"
#include "platform/fontregistration.h"
#include "platform/sysinfo.h"
#include "platform/testsupport/process.h"
#include "service/db.h"
#include "service/db/sqlite3.h"
#include "service/db/sqlite3/api/loader.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"

using namespace vm;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The service program of the same build: <build>/service/kerndale beside <build>/bench/.
std::string KerndaleProgram() {
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "service" / "kerndale").string();
}
const std::string gKerndale = KerndaleProgram();
const char* const kKerndale = gKerndale.c_str();

using testing::ShellQuote;
std::string Run(const std::string& aCommand) { return testing::RunCommand(aCommand); }

// The OPER node of the session client: answers every list with each font done; collects the rest.
class TNode : public TVMKDSCommandNode {
 public:
  explicit TNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("OPER", kFontOperatorNodeId, false, aRouter) {}
  ~TNode() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    const uint32_t code = aCommand.CommandSig();
    if (code == kRemoteLoadCommand || code == kRemoteUnloadCommand || code == kRemoteDeleteCommand) {
      TRequestEnvelope env;
      if (!ReadEnvelope(aCommand, env)) return;
      TBinaryDeSerializer d(env.Data);
      TBinarySerializer answer;
      const int32_t n = d.ReadInteger();
      answer.WriteInteger(n);
      for (int32_t i = 0; i < n; ++i) {
        answer.WriteInteger(d.ReadInteger());
        (void)d.ReadInteger();
        answer.WriteInteger(0);
        answer.WriteInteger(d.ReadInteger() & ~(1 << 14));
        answer.WriteString(d.ReadString());
        answer.WriteString(d.ReadString());
      }
      TVMKDSCommandRef p = EnvelopeCommand(env.RequestId, answer.AsRawByteString(), false);
      p->SetDestNID(kFontOperatorNodeId);
      SendEx(code, *p);
      return;
    }
    std::lock_guard g(fLock);
    fPackets.push_back(TVMKDSCommandRef::Share(&aCommand));
    fCond.notify_all();
  }
  TVMKDSCommandRef Next(int aMs) {
    std::unique_lock g(fLock);
    if (!fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return !fPackets.empty(); })) return {};
    TVMKDSCommandRef r = std::move(fPackets.front());
    fPackets.pop_front();
    return r;
  }
  void Send(uint32_t aCode, const std::string& aData) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(aData.empty() ? TVMKDSCommand::CreateEmpty()
                                                               : TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(kFontOperatorNodeId);
    SendEx(aCode, *p);
  }

 private:
  std::mutex fLock;
  std::condition_variable fCond;
  std::deque<TVMKDSCommandRef> fPackets;
};

class TLibNode : public TVMKDSCommandNode {
 public:
  explicit TLibNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("LIBM", MakeSignature("LIBM"), false, aRouter) {}
  ~TLibNode() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand&) override {}
  void Add(const std::string& aData) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(MakeSignature("LIBM"));
    SendEx(MakeSignature("ADD "), *p);
  }
};

// The FSMN node of the session client: takes the font status role, and counts the service's
// font-change broadcasts (one after every job with a success).
class TStatusNode : public TVMKDSCommandNode {
 public:
  explicit TStatusNode(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("FSMN", kFontStatusNodeId, false, aRouter) {}
  ~TStatusNode() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    std::lock_guard g(fLock);
    if (aCommand.CommandSig() == kFontStatusRoleCommand) fRole = true;
    if (aCommand.CommandSig() == TFontChangeBroadcastPayload::kCommand) ++fBroadcasts;
    fCond.notify_all();
  }
  void TakeRole() {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateEmpty());
    p->SetDestNID(kFontStatusNodeId);
    SendEx(kFontStatusRoleCommand, *p);
  }
  bool WaitRole(int aMs) {
    std::unique_lock g(fLock);
    return fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return fRole; });
  }
  int Broadcasts() {
    std::lock_guard g(fLock);
    return fBroadcasts;
  }
  // Waits until more than aSeen broadcasts came.
  bool WaitBroadcast(int aSeen, int aMs) {
    std::unique_lock g(fLock);
    return fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return fBroadcasts > aSeen; });
  }

 private:
  std::mutex fLock;
  std::condition_variable fCond;
  bool fRole = false;
  int fBroadcasts = 0;
};

struct TBench {
  fs::path Root, Lib;
  std::unique_ptr<testing::TestProcess> Service;
  int Fonts = 1000;
  std::unique_ptr<TVMKDSCommandRouter> Router;
  std::unique_ptr<TNode> Node;
  std::unique_ptr<TLibNode> Library;
  std::unique_ptr<TStatusNode> Status;
  platform::Event Ready{true, false};
  std::string Error;
  std::vector<uint32_t> Ids;

  std::string Sql(const std::string& aSQL) {
    return Run("printf '%s\\n' " + ShellQuote(".timeout 20000") + " " + ShellQuote(aSQL) + " | sqlite3 " + ShellQuote(MainDatabaseFile()) +
               " 2>/dev/null");
  }

  bool Setup() {
    if (const char* n = std::getenv("VELMORA_BENCH_FONTS")) Fonts = std::max(1, std::atoi(n));
    Root = fs::temp_directory_path() / ("fontoperator_bench." + std::to_string(platform::CurrentProcessId()));
    fs::create_directories(Root);
    setenv("VELMORA_ROOT", Root.c_str(), 1);
    Lib = Root / "Bench Fonts";
    fs::create_directories(Lib);
    // N small distinct fonts.
    const std::string script =
        "import sys\nfrom fontTools.fontBuilder import FontBuilder\nfrom fontTools.pens.ttGlyphPen import TTGlyphPen\n"
        "def glyph():\n p = TTGlyphPen(None); p.moveTo((0,0)); p.lineTo((0,500)); p.lineTo((400,0)); p.closePath(); return p.glyph()\n"
        "for i in range(int(sys.argv[2])):\n"
        " name = 'Bench Face %04d' % i\n fb = FontBuilder(1000, isTTF=True)\n fb.setupGlyphOrder(['.notdef', 'A'])\n"
        " fb.setupCharacterMap({65: 'A'})\n fb.setupGlyf({'.notdef': glyph(), 'A': glyph()})\n"
        " fb.setupHorizontalMetrics({'.notdef': (500, 0), 'A': (500, 0)})\n fb.setupHorizontalHeader(ascent=800, descent=-200)\n"
        " fb.setupNameTable({'familyName': name, 'styleName': 'Regular', 'uniqueFontIdentifier': name + ';1.0', 'fullName': name, 'psName': name.replace(' ', '') + '-Regular', 'version': 'Version 1.000'})\n fb.setupOS2(usWinAscent=800, usWinDescent=200, sTypoAscender=800, sTypoDescender=-200)\n fb.setupPost()\n"
        " fb.save('%s/bench%04d.ttf' % (sys.argv[1], i))\n";
    { std::ofstream(Root / "make.py") << script; }
    if (system(("/usr/bin/python3 " + ShellQuote((Root / "make.py").string()) + " " + ShellQuote(Lib.string()) + " " +
                std::to_string(Fonts)).c_str()) != 0) {
      Error = "font generation failed";
      return false;
    }
    if (system((ShellQuote(kKerndale) + " /install /silent >/dev/null 2>&1").c_str()) != 0) {
      Error = "install failed";
      return false;
    }
    {
      testing::TestProcess::Options options;
      options.outputFile = options.errorFile = (Root / "kerndale.log").string();
      Service = std::make_unique<testing::TestProcess>(std::vector<std::string>{kKerndale, "/foreground"}, options);
    }
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline &&
           Run("grep -c 'RUNNING' " + ShellQuote((Root / "kerndale.log").string()) + " 2>/dev/null").find('1') != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("FWCK", TVersionRec{1, 0, 0, 0}, "Bench", TVMKDSGuidBytes{});
    Router = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    Router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    Router->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) {
      if (aStatus == scReady) Ready.Set();
    };
    Node = std::make_unique<TNode>(*Router);
    Library = std::make_unique<TLibNode>(*Router);
    Status = std::make_unique<TStatusNode>(*Router);
    Router->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName)));
    if (!Ready.Wait(30000)) {
      Error = "no connection to the service";
      return false;
    }
    Status->TakeRole();
    if (!Status->WaitRole(30000)) {
      Error = "no font status role";
      return false;
    }
    Node->Send(kFontLoadingRoleCommand, {});
    if (!Node->Next(30000)) {
      Error = "no loading role";
      return false;
    }
    // The library, in the row form of LIBM "ADD ".
    if (!TSQLite3ModuleLoader::Loaded()) TSQLite3ModuleLoader::LoadLibrary(TSQLite3ModuleLoader::kSystemLibrary);
    auto conn = TMainDBMgr::NewConnection("bench");
    auto q = conn->NewQuery();
    auto rs = conn->NewResultSet();
    q->Prepare("SELECT 0 AS id, ?1 AS path, 3 AS flags, 0 AS interval");
    q->BindText(1, Lib.string());
    q->Execute(rs.get());
    Library->Add(WriteEnvelope(1, TStringDBResultSet::Serialize(*rs), false));
    rs.reset();
    q.reset();
    conn->Disconnect();
    const auto indexed = Clock::now() + std::chrono::seconds(1800);
    while (Clock::now() < indexed &&
           std::atoi(Sql("SELECT (SELECT COUNT(*) FROM fonts WHERE vault_id <> 0) + (SELECT COUNT(*) FROM "
                         "resources_error);").c_str()) < Fonts)
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::istringstream ids(Sql("SELECT id FROM fonts ORDER BY id;"));
    for (std::string line; std::getline(ids, line);)
      if (!line.empty()) Ids.push_back(static_cast<uint32_t>(std::atoi(line.c_str())));
    if (static_cast<int>(Ids.size()) < Fonts) {
      Error = "indexing incomplete";
      return false;
    }
    return true;
  }

  // One PERF with every font; the PERD status.
  uint32_t Perform(uint32_t aOperation) {
    TCardinalList list;
    for (uint32_t id : Ids) list.Add(id);
    Node->Send(TFontOperatorPacketHeader::kCommand, WriteFontOperatorPacket(1, 1, aOperation, 0, list.Serialize()));
    while (TVMKDSCommandRef p = Node->Next(1800000)) {
      if (p->CommandSig() != TFontOperatorDonePayload::kCommand) continue;
      TFontOperatorDonePayload done;
      ReadPayload(*p, done);
      return done.Status;
    }
    return 0xFFFFFFFF;
  }
  // One PERF with every font, to the service's broadcast after the job; false (with Error) when
  // the operation did not succeed or no broadcast came.
  bool Operate(uint32_t aOperation) {
    const int seen = Status->Broadcasts();
    const uint32_t status = Perform(aOperation);
    if (status != 1) {
      Error = "the operation failed (status " + std::to_string(status) + ")";
      return false;
    }
    if (!Status->WaitBroadcast(seen, 600000)) {
      Error = "no font-change broadcast after the operation";
      return false;
    }
    return true;
  }
  // How many files of aFolder fc-list lists under the configuration aConfig.
  static int Listed(const fs::path& aConfig, const fs::path& aFolder) {
    return std::atoi(Run("FONTCONFIG_FILE=" + ShellQuote(aConfig.string()) + " fc-list : file | grep -c " +
                         ShellQuote(aFolder.string() + "/"))
                         .c_str());
  }
  int ServiceListed() const { return Listed(platform::FontConfigFile(), platform::FontsFolder()); }

  // fontconfig's own folder, its configuration and cache folder.
  fs::path PeerFolder() const { return Root / "peer-fonts"; }
  fs::path PeerConfig() const { return Root / "peer-fonts.conf"; }
  bool WritePeerConfig() {
    fs::create_directories(PeerFolder());
    fs::create_directories(Root / "peer-cache");
    std::ofstream(PeerConfig()) << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
                                   "<fontconfig>\n  <dir>"
                                << platform::XmlText(PeerFolder().string()) << "</dir>\n  <cachedir>"
                                << platform::XmlText((Root / "peer-cache").string()) << "</cachedir>\n</fontconfig>\n";
    return true;
  }
  std::string PeerCache() const {
    return "FONTCONFIG_FILE=" + ShellQuote(PeerConfig().string()) + " fc-cache " + ShellQuote(PeerFolder().string());
  }
  std::string PeerInstall() const {
    return "cp -t " + ShellQuote(PeerFolder().string()) + " " + ShellQuote(Lib.string()) + "/*.ttf && " + PeerCache();
  }
  std::string PeerUninstall() const { return "rm -f " + ShellQuote(PeerFolder().string()) + "/*.ttf && " + PeerCache(); }

  ~TBench() {
    Node.reset();
    Library.reset();
    Status.reset();
    Router.reset();
    if (Service && Service->Started()) {
      testing::SendSignal(Service->Pid(), testing::TestSignal::Terminate);
      int status = 0;
      for (int i = 0; i < 600 && !Service->TryWait(status); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
      Service->Kill();  // still running after a minute
      Service->Wait();
    }
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
};

std::unique_ptr<TBench> gBench;

std::string Prepare() {
  if (!gBench) {
    gBench = std::make_unique<TBench>();
    if (gBench->Setup()) gBench->WritePeerConfig();
  }
  return gBench->Error;
}

// What fontconfig must list after a round: all the fonts, or none.
void Expect(int aListed, int aExpected, const char* aSide) {
  if (aListed != aExpected)
    throw bench::ERoundFailed(std::string(aSide) + ": fontconfig lists " + std::to_string(aListed) + " files, not " +
                              std::to_string(aExpected));
}

// A side's install and uninstall; aTimeInstall says which of them the round times.
double ServiceRound(bool aTimeInstall) {
  TBench& b = *gBench;
  const int n = static_cast<int>(b.Ids.size());
  double ms = 0;
  for (const bool install : {true, false}) {
    bool ok = false;
    const double t = bench::TimeMs([&] { ok = b.Operate(install ? 0 /* foInstall */ : 4 /* foUninstall */); });
    if (!ok) throw bench::ERoundFailed(b.Error);
    Expect(b.ServiceListed(), install ? n : 0, "the service");
    if (install == aTimeInstall) ms = t;
  }
  return ms;
}

double FontconfigRound(bool aTimeInstall) {
  TBench& b = *gBench;
  const int n = static_cast<int>(b.Ids.size());
  double ms = 0;
  for (const bool install : {true, false}) {
    const double t = bench::RunCommandMs(install ? b.PeerInstall() : b.PeerUninstall());
    Expect(TBench::Listed(b.PeerConfig(), b.PeerFolder()), install ? n : 0, "fontconfig alone");
    if (install == aTimeInstall) ms = t;
  }
  return ms;
}

bench::TComparison Activation(const char* aLabel, bool aInstall) {
  bench::TComparison c;
  c.Label = aLabel;
  c.EngineName = "kerndale";
  c.PeerName = "cp/rm and fc-cache";
  c.Kind = bench::TRatioKind::EngineOverPeer;
  c.Rounds = 5;
  c.Prepare = Prepare;
  c.Engine = [aInstall] { return ServiceRound(aInstall); };
  c.Peer = [aInstall] { return FontconfigRound(aInstall); };
  c.Counters = [](benchmark::State& aState) { aState.counters["fonts"] = static_cast<double>(gBench->Ids.size()); };
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Compare("BM_Install", Activation("install every font until fontconfig lists it (information)", true));
  bench::Compare("BM_Uninstall", Activation("uninstall every font until fontconfig no longer lists it (information)", false));
  return bench::RunComparisons(argc, argv, [] {
    if (gBench) std::printf("  fonts: %zu\n", gBench->Ids.size());
    gBench.reset();
  });
}
