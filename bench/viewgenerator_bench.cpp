// A saved view over an index of 100,000 fonts (generated rows): the view "weight is 700" compiled
// once with VCMP, then asked for with VNAM over the command pipe of the real service program (the
// time from sending the request to holding the whole VRDY answer: font data, dynamic data and tag
// counts of every matching font), beside the sqlite3 program running the same selection on the
// same database, round by round in the same run. BM_ViewAfterChange asks the same way right after
// another program committed a change to the font database (untimed), so the view's table and
// answer are made afresh each time. The ratios are printed after the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/benchservice.h"
#include "bench/ratioreporter.h"
#include "common/threading/threadex.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/commands/router.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/payloads/viewgenerator.h"
#include "common/vmkdsapi/status.h"
#include "platform/sysinfo.h"

using namespace vm;
namespace fs = std::filesystem;

namespace {

// The fill gives font i the weight 100 * (1 + i % 9), so 700 falls on 6, 15, 24 and so on up to
// 99996: 11,111 of the 100,000 fonts are in the view.
constexpr int kFontRows = 100000;
using Clock = std::chrono::steady_clock;

std::string Quote(const std::string& aText) { return "'" + aText + "'"; }

// Runs a shell command and returns its whole standard output. A shell that did not start and a
// command that printed nothing both give an empty text, and the exit code is dropped, so callers
// judge success by the text alone.
std::string Capture(const std::string& aCommand) {
  std::string out;
  FILE* p = popen(aCommand.c_str(), "r");
  if (p == nullptr) return out;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  pclose(p);
  return out;
}

// Stands in for the client library's view node: the router delivers VGEN packets to HandleCommand,
// which queues them, and the benchmark's thread takes them with Next. The destructor unregisters
// first, while the queue and its lock still exist for a delivery under way.
class TCollector : public TVMKDSCommandNode {
 public:
  explicit TCollector(TVMKDSCommandRouter& aRouter) : TVMKDSCommandNode("VGEN", MakeSignature("VGEN"), false, aRouter) {}
  ~TCollector() override { UnRegister(); }
  void HandleCommand(TVMKDSCommand& aCommand) override {
    std::lock_guard g(fLock);
    // The packet outlives this call in the queue, so it is shared, not adopted.
    fPackets.push_back(TVMKDSCommandRef::Share(&aCommand));
    fCond.notify_all();
  }
  // Takes the oldest packet, or gives an empty reference after aMs. The predicate also sees a
  // packet that came before the wait began. Nothing ties an answer to its request, so callers keep
  // one request in flight at a time.
  TVMKDSCommandRef Next(int aMs = 60000) {
    std::unique_lock g(fLock);
    if (!fCond.wait_for(g, std::chrono::milliseconds(aMs), [&] { return !fPackets.empty(); })) return {};
    TVMKDSCommandRef r = std::move(fPackets.front());
    fPackets.pop_front();
    return r;
  }
  void Request(const char* aCode, const std::string& aData) {
    TVMKDSCommandRef p = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(aData.data(), aData.size()));
    p->SetDestNID(MakeSignature("VGEN"));
    SendEx(MakeSignature(aCode), *p);
  }

 private:
  std::mutex fLock;
  std::condition_variable fCond;
  std::deque<TVMKDSCommandRef> fPackets;
};

// One installed service with its filled database, its connection and the compiled view, shared by
// both comparisons. The constructor does all the setup and leaves the outcome in Ok and Error.
struct TBench {
  fs::path Root;
  fs::path Db;
  fs::path Log;
  std::unique_ptr<testing::TestProcess> Service;
  std::unique_ptr<TVMKDSCommandRouter> Router;
  std::unique_ptr<TCollector> Node;
  // Written by the router's status callback and polled in Connect; 0 means that no status has come
  // yet.
  std::atomic<uint32_t> Status{0};
  std::string ViewName;
  std::string Error;
  bool Ok = false;

  TBench() {
    Root = fs::temp_directory_path() / ("viewgenerator_bench." + std::to_string(platform::CurrentProcessId()));
    fs::create_directories(Root);
    // Set before Prepare, because the install command inherits this environment and must put its
    // files under Root.
    setenv("VELMORA_ROOT", Root.c_str(), 1);
    Log = Root / "kerndale.log";
    Ok = Prepare();
  }
  ~TBench() {
    // The node goes before the router it is registered with, and the service stops before its
    // folder is removed.
    Node.reset();
    Router.reset();
    if (Service) benchservice::StopService(*Service);
    // With an error code remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ec;
    if (std::getenv("VELMORA_BENCH_KEEP") == nullptr) fs::remove_all(Root, ec);  // kept for a look at the log
  }

  void Start() { Service = benchservice::StartService(VELMORA_KERNDALE, Log.string()); }
  // Tries until the router reports scReady or 120 seconds have passed. The service may not be
  // listening yet, or may answer with another status while it starts; either way the attempt is
  // dropped and a new one begins after 5 ms with a fresh socket, router and node.
  bool Connect() {
    auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore", kVMKDSClientLibGuid);
    auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Bench", TVMKDSGuidBytes{});
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < deadline) {
      std::unique_ptr<TVMKDSCommandSocket> socket;
      try {
        socket = TVMKDSCommandSocket::OpenClient(std::string(kVMKDSPipeName));
      } catch (const std::exception&) {
      }
      if (!socket) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      // A status left from the attempt before would end the wait below at once.
      Status = 0;
      Node.reset();
      Router = TThreadEx::Create<TVMKDSCommandRouter>(false, 4, 0);
      Router->SetHandshakeIdent(TVMKDSCommandSocketHandshake::MakeRecord(lib, app));
      // Set before AddSocket, so that the first status cannot arrive unheard.
      Router->OnRouterStatus = [this](uint32_t aStatus, uint32_t, const std::string&) { Status = aStatus; };
      Node = std::make_unique<TCollector>(*Router);
      Router->AddSocket(std::move(socket));
      while (Status == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      if (Status == scReady) return true;
      Node.reset();
      Router.reset();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  bool Prepare() {
    if (std::system((Quote(VELMORA_KERNDALE) + " /install /silent >/dev/null 2>&1").c_str()) != 0) {
      Error = "install failed";
      return false;
    }
    // The install chooses the folder below Root, so the database is searched for by its file name.
    for (const auto& e : fs::recursive_directory_iterator(Root))
      if (e.path().filename() == "fonts.db3") Db = e.path();
    const std::string n = std::to_string(kFontRows);
    // Filled in one transaction before the service starts. Font 6, for example, gets family 1007,
    // weight 700, italic N, rating 6 (6 % 3 is 0) and tag 7 (it is even). Families run from 1001
    // to 6000, just the range of 1001 + id % 5000. The text holds single quotes only, since the
    // shell gets it between double ones.
    const std::string sql =
        "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + n +
        ") INSERT INTO fonts (id, collection_id) SELECT i, i FROM n; "
        "INSERT INTO families (id, name, upname) SELECT 1000 + i, 'Family ' || i, 'FAMILY ' || i FROM "
        "(WITH RECURSIVE m(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM m WHERE i < 5000) SELECT i FROM m); "
        "INSERT INTO fonts_data (font_id, fullfontname, family_id, style, weight, italic, signature2, original_size, modified) "
        "SELECT id, 'Font ' || id, 1001 + id % 5000, 'Style', 100 * (1 + id % 9), CASE WHEN id % 4 = 0 THEN 'Y' ELSE 'N' END, "
        "id, 1000 + id, id FROM fonts; INSERT INTO fonts_userdata (font_id, rating, comment) SELECT id, id % 100, '' FROM fonts "
        "WHERE id % 3 = 0; INSERT INTO tags_fonts (tag_id, font_id) SELECT 1 + id % 10, id FROM fonts WHERE id % 2 = 0; COMMIT;";
    if (Db.empty() || std::system(("sqlite3 " + Quote(Db.string()) + " \"" + sql + "\"").c_str()) != 0) {
      Error = "filling the database failed";
      return false;
    }
    Start();
    if (!Connect()) {
      Error = "the service did not become ready; see " + Log.string();
      return false;
    }
    TViewCompileRequest compile;
    compile.ViewID = 1;
    // The display name is what the query on views.db3 below finds the saved view by.
    compile.Source = "[ident]\ndispname=Bold\n[fields]\nweight=700\nweightop=is\n";
    Node->Request("VCMP", compile.Write());
    // The answer is awaited before views.db3 is read, so the lookup does not run ahead of the
    // compile.
    if (!Node->Next()) {
      Error = "no answer to VCMP";
      return false;
    }
    fs::path views = Db.parent_path() / "views.db3";
    // VNAM asks by the saved name, not the display name. The sqlite3 program ends its output with
    // a line break, which is cut off so that it does not become part of the name.
    ViewName = Capture("sqlite3 " + Quote(views.string()) + " \"SELECT name FROM views WHERE displayname = 'Bold'\"");
    while (!ViewName.empty() && (ViewName.back() == '\n' || ViewName.back() == '\r')) ViewName.pop_back();
    return !ViewName.empty();
  }
};

// Built at the first call and torn down at program exit. Both round functions call it before their
// clock starts, so setup is never part of a measured time.
TBench& Bench() {
  static TBench bench;
  return bench;
}

// One run of the sqlite3 program with the same selection, its answer read whole.
double SqliteProgram() {
  TBench& b = Bench();
  const std::string command = "sqlite3 " + Quote(b.Db.string()) + " \"SELECT font_id FROM fonts_data WHERE weight=700\"";
  std::string out;
  // The time covers starting the shell and the program, the query and reading every row.
  const double ms = bench::TimeMs([&] { out = Capture(command); });
  if (out.empty()) throw bench::ERoundFailed("the sqlite3 program gave no rows");
  return ms;
}

// One VNAM for the saved view, timed from sending it to holding the whole answer.
bool AskView(TBench& aBench, int32_t aId, double& aSeconds, uint32_t* aSize = nullptr) {
  TViewRequestHeader header;
  header.ViewID = aId;
  header.SetName(aBench.ViewName);
  // The clock starts with the header filled; writing the payload, sending it and waiting for the
  // answer are inside the time.
  const auto before = Clock::now();
  aBench.Node->Request("VNAM", WritePayload(header));
  TVMKDSCommandRef answer = aBench.Node->Next();
  aSeconds = std::chrono::duration<double>(Clock::now() - before).count();
  if (!answer) return false;
  if (aSize) *aSize = answer->DataSize();
  return true;
}

// Raised before each use, so the first request carries 101 and no two share an id, nor use the 1
// of the compile.
int32_t gViewId = 100;
uint32_t gAnswerBytes = 0;

double ViewOverPipe() {
  double seconds = 0;
  if (!AskView(Bench(), ++gViewId, seconds, &gAnswerBytes)) throw bench::ERoundFailed("no answer to VNAM");
  return seconds * 1000;
}

// Asked right after another program committed a change to the font database (outside the time).
double ViewAfterChange() {
  TBench& b = Bench();
  // Font 3 has a fonts_userdata row because 3 % 3 is 0, and adding 1 modulo 100 changes its rating
  // every time, so each round commits a real change. The timeout lets sqlite3 wait up to 20
  // seconds for a lock the service may hold.
  const std::string change = "sqlite3 " + Quote(b.Db.string()) +
                             " \".timeout 20000\" \"UPDATE fonts_userdata SET rating = (rating + 1) % 100 WHERE font_id = 3\"";
  if (std::system(change.c_str()) != 0) throw bench::ERoundFailed("changing the database failed");
  double seconds = 0;
  if (!AskView(b, ++gViewId, seconds)) throw bench::ERoundFailed("no answer to VNAM");
  return seconds * 1000;
}

std::string Ready() { return Bench().Ok ? "" : Bench().Error; }

}  // namespace

int main(int argc, char** argv) {
  bench::TComparison pipe;
  pipe.Label = "the saved view over the command pipe";
  pipe.EngineName = "service";
  pipe.PeerName = "sqlite3 program";
  pipe.Kind = bench::TRatioKind::EngineOverPeer;
  pipe.Rounds = 15;
  pipe.Prepare = Ready;
  pipe.Engine = ViewOverPipe;
  pipe.Peer = SqliteProgram;
  pipe.Counters = [](benchmark::State& aState) { aState.counters["answer_bytes"] = gAnswerBytes; };
  bench::Compare("BM_ViewOverPipe", std::move(pipe));

  // Runs on the same service, connection and saved view as the first comparison; only the engine's
  // round differs, by the commit before each request.
  bench::TComparison changed;
  changed.Label = "the saved view over the command pipe right after a change";
  changed.EngineName = "service";
  changed.PeerName = "sqlite3 program";
  changed.Kind = bench::TRatioKind::EngineOverPeer;
  changed.Rounds = 15;
  changed.Prepare = Ready;
  changed.Engine = ViewAfterChange;
  changed.Peer = SqliteProgram;
  bench::Compare("BM_ViewAfterChange", std::move(changed));
  return bench::RunComparisons(argc, argv);
}
