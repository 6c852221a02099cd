// Font activation: the real service (kerndale /foreground under a root of its own) indexes a
// library of N generated fonts (1,000 by default, VELMORA_BENCH_FONTS to change), then installs all
// of them with one PERF request and uninstalls them with another, while an in-process session
// client answers the load and unload lists. Reported: fonts per second for both, and beside each
// the time fontconfig needs to see the change (fc-list under the service's configuration, polled
// until it lists all N placed files, or none), with the ratio of the two times.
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

#include "common/lists/cardinallist.h"
#include "common/threading/threadex.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/fontoperator.h"
#include "common/vmkdsapi/status.h"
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

std::string Quote(const std::string& aText) {
  std::string r = "'";
  for (char c : aText) r += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return r + "'";
}
std::string Run(const std::string& aCommand) {
  std::string out;
  FILE* p = popen(aCommand.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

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

struct TBench {
  fs::path Root, Lib;
  std::unique_ptr<testing::TestProcess> Service;
  int Fonts = 1000;
  std::unique_ptr<TVMKDSCommandRouter> Router;
  std::unique_ptr<TNode> Node;
  std::unique_ptr<TLibNode> Library;
  std::string Error;
  std::vector<uint32_t> Ids;

  std::string Sql(const std::string& aSQL) {
    return Run("printf '%s\\n' " + Quote(".timeout 20000") + " " + Quote(aSQL) + " | sqlite3 " + Quote(MainDatabaseFile()) +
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
    if (system(("/usr/bin/python3 " + Quote((Root / "make.py").string()) + " " + Quote(Lib.string()) + " " +
                std::to_string(Fonts)).c_str()) != 0) {
      Error = "font generation failed";
      return false;
    }
    if (system((Quote(kKerndale) + " /install /silent >/dev/null 2>&1").c_str()) != 0) {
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
           Run("grep -c 'RUNNING' " + Quote((Root / "kerndale.log").string()) + " 2>/dev/null").find('1') != 0)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("FWCK", TVersionRec{1, 0, 0, 0}, "Bench", TVMKDSGuidBytes{});
    Router = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
    Router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
    Node = std::make_unique<TNode>(*Router);
    Library = std::make_unique<TLibNode>(*Router);
    Router->AddSocket(TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName)));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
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
  // Seconds until fc-list under the service's configuration lists aCount files of the fonts folder.
  double FontconfigSeconds(int aCount) {
    const auto start = Clock::now();
    const std::string folder = platform::FontsFolder().string();
    const std::string command = "FONTCONFIG_FILE=" + Quote(platform::FontConfigFile().string()) + " fc-list : file | grep -c " +
                                Quote(folder);
    while (std::chrono::duration<double>(Clock::now() - start).count() < 600) {
      if (std::atoi(Run(command).c_str()) == aCount) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
  }

  ~TBench() {
    Node.reset();
    Library.reset();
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

void BM_InstallThenUninstall(benchmark::State& aState) {
  TBench bench;
  if (!bench.Setup()) {
    aState.SkipWithError(bench.Error.c_str());
    return;
  }
  const int n = static_cast<int>(bench.Ids.size());
  double install = 0, uninstall = 0, fcInstall = 0, fcUninstall = 0;
  for (auto _ : aState) {
    auto t0 = Clock::now();
    const uint32_t s1 = bench.Perform(0 /* foInstall */);
    install = std::chrono::duration<double>(Clock::now() - t0).count();
    fcInstall = bench.FontconfigSeconds(n);
    t0 = Clock::now();
    const uint32_t s2 = bench.Perform(4 /* foUninstall */);
    uninstall = std::chrono::duration<double>(Clock::now() - t0).count();
    fcUninstall = bench.FontconfigSeconds(0);
    if (s1 != 1 || s2 != 1) aState.SkipWithError("an operation failed");
  }
  aState.counters["fonts"] = n;
  aState.counters["install_fonts_per_s"] = n / install;
  aState.counters["uninstall_fonts_per_s"] = n / uninstall;
  aState.counters["fontconfig_sees_install_s"] = fcInstall;
  aState.counters["fontconfig_sees_uninstall_s"] = fcUninstall;
  std::printf("install %d fonts: %.2f s (%.0f fonts/s); fontconfig sees them after %.3f s more (ratio %.2f)\n", n,
              install, n / install, fcInstall, fcInstall > 0 ? install / fcInstall : 0.0);
  std::printf("uninstall %d fonts: %.2f s (%.0f fonts/s); fontconfig sees it after %.3f s more (ratio %.2f)\n", n,
              uninstall, n / uninstall, fcUninstall, fcUninstall > 0 ? uninstall / fcUninstall : 0.0);
}
BENCHMARK(BM_InstallThenUninstall)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
