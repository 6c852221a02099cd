// Attacks a running service's command pipe as an outside local program would, and measures what
// the attacks leave in the service (from its /proc entry; the service's process is the one that
// listens on the pipe, found from the socket's peer credentials). Each mode prints "name: value"
// lines and a last line "result: held" (exit 0) or "result: FAILED ..." (exit 1); 2 means wrong
// arguments or no service to attack.
//
//   transport_attack bigframes [CONNECTIONS=8] [MIB=250] [LIMIT_MB=100]
//       CONNECTIONS connections each start one frame announcing MIB MiB (and send it as far as the
//       service reads), before any handshake. Held when the service's peak resident memory
//       (VmHWM, and VmRSS sampled during the attack) stays under LIMIT_MB and it still completes
//       a handshake afterwards.
//   transport_attack handshakes [CONNECTIONS=2000] [PARALLEL=8]
//       CONNECTIONS connections, PARALLEL at a time, each ending in a handshake error, in turn: a
//       wrong "HAND" answer, a frame of garbage, after a completed handshake a packet to every node,
//       after a completed handshake a "STAT" sent to the service. Held when the service ended
//       every one of them and its threads (/proc/PID/task), descriptors (/proc/PID/fd) and memory
//       maps (/proc/PID/maps) come back to where they were before (within a small constant slack:
//       4 threads, 4 descriptors, 32 + 2 * the connection limit maps) and it still completes a
//       handshake.
//   transport_attack settings [CLIENTS=50] [SECONDS=5] [MAX_WAIT_MS=5000] [LIMIT_MB=100]
//       CLIENTS connected clients for SECONDS seconds, each in a loop: "SSET" of a value of its own
//       followed at once by "GSET", then waiting for the GSET's answer. Held when every GSET was
//       answered, none waited MAX_WAIT_MS or longer, no client's requests were overtaken by a
//       median of more than 4 * CLIENTS requests sent after them (fair service, whatever the run's
//       length; the largest count of a single request is printed too), every answer showed the
//       client's own latest value (its packets were handled in the order it sent them) and the
//       service's peak resident memory stayed under LIMIT_MB.
//   transport_attack flood [REQUESTS=200000] [GROWTH_LIMIT_MB=64] [AFTER_SLACK_MB=16]
//       One connection writes REQUESTS "CINF" requests to the cycle manager and reads none of the
//       answers, until all are written or its writes stop completing (none finishes within 2 s:
//       the service has stopped reading it). Another client, connected before, asks "CINF" once
//       the flooder is blocked (or done) and must be answered within 5 s. Then the flooder leaves.
//       Held when the service's resident memory (VmRSS sampled throughout, VmHWM) grew by less than
//       GROWTH_LIMIT_MB over what it was before, the other client was answered, and after the
//       flooder left the service's VmRSS came back to within AFTER_SLACK_MB of where it started.
//   transport_attack silent [CONNECTIONS=64] [ROUNDS=2] [MAX_HANDSHAKE_MS=2000]
//       Each round, CONNECTIONS connections of the service's own user that never send anything,
//       then one client's whole handshake, timed. Held when every round's handshake ended in the
//       service's "ready" within MAX_HANDSHAKE_MS, and the service closed every silent connection
//       (it may turn some away with "Too many connections ...", the others at its deadline for a
//       client's identification), the last of them within 10 s of its connect.
//   transport_attack hold [CONNECTIONS=64]
//       Up to CONNECTIONS connections of this program through their handshake, kept idle until
//       standard input ends. Held when the service turned one away before this program had every
//       place (the test then finds a client of another program served).
//   transport_attack libadd FOLDER [UID=65534]
//       As user UID (when started by root), LIBM "ADD " of FOLDER; prints the answer (LIST, or ERRA
//       with the service's message).
//   transport_attack config MAX_CONNECTIONS
//       Writes the machine setting "PipeMaxConnections" (read by the service when it starts).
//
// CI runs the small sizes (service/tests/transport_attack_test.cpp). The full-size attacks, by
// hand, from the build folder (the service's own connection limit, 64 by default, must admit the
// 200 clients of the last one):
//   export VELMORA_ROOT=$(mktemp -d)
//   service/kerndale /install /silent
//   service/service_transport_attack config 256
//   service/kerndale /foreground 2>"$VELMORA_ROOT/kerndale.log" &
//   service/service_transport_attack bigframes 8 250
//   service/service_transport_attack handshakes 30000 16
//   service/service_transport_attack settings 200 60
//   kill %1
#include <pwd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/utils/readerwriter.h"
#include "common/utils/settings.h"
#include "common/vmkdsapi/commands.h"
#include "common/vmkdsapi/commands/handshake.h"
#include "common/vmkdsapi/constants.h"
#include "common/vmkdsapi/handshakeconstants.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "common/vmkdsapi/payloads/failure.h"
#include "common/vmkdsapi/status.h"
#include "platform/namedpipe.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/testsupport/privileges.h"
#include "platform/testsupport/wait.h"
#include "service/connectors/pipeserver.h"
#include "service/db/virtualset.h"
#include "service/kerndale/dbmgr.h"

namespace {

using namespace vm;
using Clock = std::chrono::steady_clock;

const uint32_t kSettingsNode = MakeSignature("SETT");
const uint32_t kCycleNode = MakeSignature("CMGR");

// ---------------------------------------------------------------------------------------------
// What the service holds, from its /proc entry.

struct TProcessUse {
  long RssKb = -1;
  long HwmKb = -1;
  long Threads = -1;
  long Descriptors = -1;
  long Maps = -1;
};

long StatusKb(long aPid, const std::string& aField) {
  std::ifstream in("/proc/" + std::to_string(aPid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(aField + ":", 0) == 0) return std::atol(line.c_str() + aField.size() + 1);
  return -1;
}

long CountEntries(const std::filesystem::path& aFolder) {
  std::error_code ec;
  long n = 0;
  for (std::filesystem::directory_iterator it(aFolder, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return ec ? -1 : n;
}

long CountLines(const std::filesystem::path& aFile) {
  std::ifstream in(aFile);
  if (!in) return -1;
  long n = 0;
  std::string line;
  while (std::getline(in, line)) ++n;
  return n;
}

TProcessUse Use(long aPid) {
  const std::filesystem::path proc = "/proc/" + std::to_string(aPid);
  TProcessUse u;
  u.RssKb = StatusKb(aPid, "VmRSS");
  u.HwmKb = StatusKb(aPid, "VmHWM");
  u.Threads = CountEntries(proc / "task");
  u.Descriptors = CountEntries(proc / "fd");
  u.Maps = CountLines(proc / "maps");
  return u;
}

bool Alive(long aPid) { return std::filesystem::exists("/proc/" + std::to_string(aPid) + "/status"); }

// Samples the service's resident memory until stopped; the highest sample.
class TRssSampler {
 public:
  explicit TRssSampler(long aPid) : fPid(aPid), fThread([this] { Run(); }) {}
  ~TRssSampler() { Stop(); }
  long Stop() {
    fStop = true;
    if (fThread.joinable()) fThread.join();
    return fPeakKb.load();
  }

 private:
  void Run() {
    while (!fStop.load()) {
      fPeakKb = std::max(fPeakKb.load(), StatusKb(fPid, "VmRSS"));
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  long fPid;
  std::atomic<bool> fStop{false};
  std::atomic<long> fPeakKb{0};
  std::thread fThread;
};

// ---------------------------------------------------------------------------------------------
// A client that speaks the pipe's frames itself, so that it can misbehave.

struct TPacket {
  TVMKDSPacketHeader Header{};
  std::string Data;
};

enum class TEnd { Served, ServiceEnded, Refused, TooMany, TimedOut, Failed };

class TRawClient {
 public:
  bool Connect(std::string& aWhy) {
    platform::PipeError error;
    fEnd = platform::ConnectPipe(kVMKDSPipeName, 10000, error);
    if (!fEnd) aWhy = error.text;
    return fEnd != nullptr;
  }
  platform::PipeEnd& End() { return *fEnd; }
  // Leaves: the connection ends (a write still in flight is abandoned).
  void Close() { fEnd.reset(); }

  bool SendFrame(const void* aData, size_t aSize) {
    platform::PipeError error;
    return fEnd->WriteMessage(aData, aSize, error, 30000);
  }
  bool Send(uint32_t aSig, uint32_t aDestNid, const void* aData, size_t aSize, uint32_t aSourcePid = 0) {
    TVMKDSCommandRef p =
        TVMKDSCommandRef::Adopt(aSize ? TVMKDSCommand::CreateCopyBuffer(aData, aSize) : TVMKDSCommand::CreateEmpty());
    p->SetCommandSig(aSig);
    p->SetDestNID(aDestNid);
    p->SetSourceNID(aDestNid);
    p->SetSourcePID(aSourcePid);
    const auto image = p->WireImage();
    return SendFrame(image.data(), image.size());
  }
  // The next packet; false when the connection ended (aEnded) or nothing came within aTimeoutMs.
  bool Read(TPacket& aPacket, uint32_t aTimeoutMs, bool& aEnded) {
    aEnded = false;
    platform::PipeReadResult r;
    if (!fEnd->ReadMessage(r, aTimeoutMs)) {
      aEnded = r.error.code != platform::PipeErrorCode::TimedOut;
      return false;
    }
    if (r.bytes < kVMKDSPacketHeaderSize) return Read(aPacket, aTimeoutMs, aEnded);
    std::memcpy(&aPacket.Header, r.buffer.get(), kVMKDSPacketHeaderSize);
    aPacket.Data.assign(reinterpret_cast<const char*>(r.buffer.get()) + kVMKDSPacketHeaderSize,
                        r.bytes - kVMKDSPacketHeaderSize);
    return true;
  }
  // Waits until the service ends the connection (what it sends meanwhile is read and dropped).
  bool WaitForEnd(uint32_t aTimeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
    TPacket p;
    bool ended = false;
    while (Clock::now() < deadline) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (!Read(p, static_cast<uint32_t>(std::max<long long>(left, 1)), ended) && ended) return true;
    }
    return false;
  }

  // Runs the client's side of the handshake; with aWrongAnswer the "HAND" names another session.
  // Served once the service confirmed and reported ready; ServiceEnded when it closed the
  // connection (as it must after a wrong answer); TooMany/Refused for an "HSFL".
  TEnd Handshake(bool aWrongAnswer, std::string& aWhy) {
    const auto lib = TVMKDSCommandSocketHandshake::MakeIdent("KDSL", TVersionRec{6, 0, 0, 0}, "Glintcore",
                                                            kVMKDSClientLibGuid);
    const auto app = TVMKDSCommandSocketHandshake::MakeIdent("TYCL", TVersionRec{13, 0, 0, 0}, "Attacker",
                                                            TVMKDSGuidBytes{});
    const TVMKDSClientAppIdentInfo record = TVMKDSCommandSocketHandshake::MakeRecord(lib, app);
    if (!Send(kVMKDSCmdInit, 0, &record, sizeof record)) {
      // A connection refused at accept is told why and closed, maybe before INIT went out: the
      // reason is still there to read.
      TPacket p;
      bool ended = false;
      if (Read(p, 5000, ended) && p.Header.Command == kVMKDSCmdHsFl) return Refusal(p, aWhy);
      aWhy = "INIT could not be sent";
      return TEnd::Failed;
    }
    TVMKDSClientAppIdentInfo service{};
    bool sentHand = false;
    for (;;) {
      TPacket p;
      bool ended = false;
      if (!Read(p, 30000, ended)) {
        aWhy = ended ? "the service ended the connection" : "no answer within 30 s";
        return ended ? TEnd::ServiceEnded : TEnd::TimedOut;
      }
      const uint32_t sig = p.Header.Command;
      if (sig == kVMKDSCmdHsFl) return Refusal(p, aWhy);
      if (sig == kVMKDSCmdIden && p.Data.size() == sizeof service) {
        std::memcpy(&service, p.Data.data(), sizeof service);
      } else if (sig == kVMKDSCmdChal && !sentHand) {
        TVMKDSHandshakeAnswer answer;
        answer.TickCount = 1;
        answer.ServiceSession = service.LibIdent.SessGUID;
        if (aWrongAnswer) answer.ServiceSession[0] ^= 0x5A;
        ScrambleBytes(&answer, sizeof answer, kVMKDSHandshakeScramble);
        if (!Send(kVMKDSCmdHand, 0, &answer, sizeof answer)) {
          aWhy = "HAND could not be sent";
          return TEnd::Failed;
        }
        sentHand = true;
      } else if (sig == kVMKDSStatusCommand) {
        TVMKDSStatusInfo info;
        if (ReadStatusPayload(reinterpret_cast<const uint8_t*>(p.Data.data()), p.Data.size(), info) &&
            info.Status == scReady)
          return TEnd::Served;
        if (info.Status == scFatalError) {
          aWhy = "fatal status: " + info.Message;
          return TEnd::Refused;
        }
      }
    }
  }

 private:
  // What an "HSFL" says: turned away for too many connections, or refused.
  static TEnd Refusal(const TPacket& aPacket, std::string& aWhy) {
    uint8_t code = 0;
    ReadFailPayload(reinterpret_cast<const uint8_t*>(aPacket.Data.data()), aPacket.Data.size(), code, aWhy);
    return code == hsfcUnknownReadMsg && aWhy.find("Too many connections") != std::string::npos ? TEnd::TooMany
                                                                                                : TEnd::Refused;
  }

  std::unique_ptr<platform::PipeEnd> fEnd;
};

// The service's process: the one that listens on the pipe.
long ServicePid(std::string& aWhy) {
  TRawClient probe;
  if (!probe.Connect(aWhy)) return 0;
  const platform::PipePeer& peer = probe.End().Peer();
  if (!peer.valid || peer.pid <= 0) {
    aWhy = "the pipe's peer credentials carry no process id";
    return 0;
  }
  return peer.pid;
}

// A full handshake that ends in the service's "ready": the service still serves.
// Connections of the attack that the service has not freed yet still count against its limit, so
// a refusal for too many connections is tried again until they are gone.
bool StillServes(std::string& aWhy) {
  TEnd end = TEnd::TooMany;
  vm::testing::WaitUntil([&] {
    TRawClient client;
    end = client.Connect(aWhy) ? client.Handshake(false, aWhy) : TEnd::Failed;
    return end != TEnd::TooMany;
  });
  return end == TEnd::Served;
}

void Print(const std::string& aName, long long aValue) { std::cout << aName << ": " << aValue << "\n"; }
void Print(const std::string& aName, const std::string& aValue) { std::cout << aName << ": " << aValue << "\n"; }

int Result(const std::vector<std::string>& aFailures) {
  if (aFailures.empty()) {
    std::cout << "result: held" << std::endl;
    return 0;
  }
  std::string text;
  for (const std::string& f : aFailures) text += (text.empty() ? "" : "; ") + f;
  std::cout << "result: FAILED " << text << std::endl;
  return 1;
}

long Arg(int aArgc, char** aArgv, int aIndex, long aDefault) {
  return aIndex < aArgc ? std::atol(aArgv[aIndex]) : aDefault;
}

// ---------------------------------------------------------------------------------------------
// The attacks

int BigFrames(long aPid, long aConnections, long aMib, long aLimitMb) {
  const size_t size = static_cast<size_t>(aMib) * 1024 * 1024;
  // One frame's bytes for every connection, never written to: pages the system does not need to
  // back, so the attacker stays small whatever it announces.
  std::unique_ptr<void, void (*)(void*)> frame(std::calloc(size, 1), &std::free);
  if (!frame) {
    std::cerr << "cannot reserve a frame of " << aMib << " MiB\n";
    return 2;
  }
  const TProcessUse before = Use(aPid);
  Print("rss_before_kb", before.RssKb);
  TRssSampler sampler(aPid);
  std::vector<TRawClient> clients(static_cast<size_t>(aConnections));
  long started = 0;
  for (TRawClient& c : clients) {
    std::string why;
    if (c.Connect(why) && c.End().StartWrite(frame.get(), size)) ++started;
  }
  // Every frame is either refused (its write fails once the service closes the connection),
  // taken whole, or held back by the service; give it time to do what it does with them.
  long refused = 0, taken = 0, pending = 0;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  for (TRawClient& c : clients) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    c.End().WriteCompleted().Wait(static_cast<uint32_t>(std::max<long long>(left, 0)));
    platform::PipeWriteResult r;
    if (!c.End().CollectWrite(r)) {
      ++pending;
      continue;
    }
    r.ok ? ++taken : ++refused;
  }
  const long peakKb = std::max(sampler.Stop(), Use(aPid).RssKb);
  const TProcessUse after = Use(aPid);
  clients.clear();
  std::string why;
  const bool serves = Alive(aPid) && StillServes(why);
  Print("frames_started", started);
  Print("frames_refused", refused);
  Print("frames_taken", taken);
  Print("frames_pending", pending);
  Print("rss_peak_kb", peakKb);
  Print("hwm_kb", after.HwmKb);
  Print("still_serves", serves ? "yes" : "no (" + why + ")");
  std::vector<std::string> failures;
  const long limitKb = aLimitMb * 1024;
  if (peakKb >= limitKb || after.HwmKb >= limitKb)
    failures.push_back("the service grew to " + std::to_string(std::max(peakKb, after.HwmKb) / 1024) + " MB");
  if (!serves) failures.push_back("the service no longer serves: " + why);
  return Result(failures);
}

// One connection that ends in a handshake error of kind aKind (0..3): 1 when the service ended
// it, 0 when it did not (aWhy tells), -1 when it was refused for too many connections.
int FailOneHandshakeOnce(int aKind, std::string& aWhy) {
  TRawClient c;
  if (!c.Connect(aWhy)) return 0;
  if (aKind == 1) {
    // Garbage: a frame that is no packet.
    static const char kGarbage[] = "\x13\x37 not a packet at all \xff\xfe";
    if (!c.SendFrame(kGarbage, sizeof kGarbage)) return c.WaitForEnd(10000) ? 1 : 0;
    if (c.WaitForEnd(10000)) return 1;
    aWhy = "garbage did not end the connection";
    return 0;
  }
  const TEnd end = c.Handshake(aKind == 0, aWhy);
  if (end == TEnd::TooMany) return -1;
  if (aKind == 0) {
    if (end == TEnd::ServiceEnded) return 1;
    aWhy = "a wrong answer did not end the connection: " + aWhy;
    return 0;
  }
  if (end != TEnd::Served) {
    aWhy = "handshake: " + aWhy;
    return 0;
  }
  if (aKind == 2) {
    c.Send(MakeSignature("GSET"), kAllNodes, nullptr, 0, 1);
  } else {
    TVMKDSCommandRef status = TVMKDSCommandRef::Adopt(CreateStatusPacket(scReady, "I am the service", ecUnknown));
    c.Send(kVMKDSStatusCommand, 0, status->Data(), status->DataSize(), 1);
  }
  if (c.WaitForEnd(10000)) return 1;
  aWhy = aKind == 2 ? "a packet to every node did not end the connection"
                    : "a STAT sent to the service did not end the connection";
  return 0;
}

// One connection that ends in a handshake error of kind aKind (0..3); true when the service ended
// it. A connection refused because too many are live is tried again.
bool FailOneHandshake(int aKind, std::atomic<long>& aRetries, std::string& aWhy) {
  bool ended = false;
  const bool decided = vm::testing::WaitUntil([&] {
    int verdict = FailOneHandshakeOnce(aKind, aWhy);
    if (verdict < 0) ++aRetries;
    ended = verdict > 0;
    return verdict >= 0;
  });
  if (!decided) aWhy = "refused for too many connections until the time ran out";
  return decided && ended;
}

int Handshakes(long aPid, long aConnections, long aParallel) {
  // A few rounds first, as many at a time as the attack runs, so that what the service makes once
  // (its workers, the C library's allocator arenas for that many concurrent threads) is in the
  // starting point.
  std::atomic<long> retries{0};
  std::string why;
  auto attack = [&](long aCount, std::atomic<long>& aEnded, std::atomic<long>& aNotEnded, std::string& aFirstWhy) {
    std::atomic<long> next{0};
    std::mutex whyLock;
    std::vector<std::thread> workers;
    for (long w = 0; w < aParallel; ++w) {
      workers.emplace_back([&] {
        for (long i; (i = next.fetch_add(1)) < aCount;) {
          std::string w;
          if (FailOneHandshake(static_cast<int>(i % 4), retries, w)) {
            ++aEnded;
          } else {
            ++aNotEnded;
            std::lock_guard<std::mutex> g(whyLock);
            if (aFirstWhy.empty()) aFirstWhy = w;
          }
        }
      });
    }
    for (std::thread& t : workers) t.join();
  };
  {
    std::atomic<long> ended{0}, notEnded{0};
    attack(8 * aParallel, ended, notEnded, why);
  }
  if (!StillServes(why)) {
    std::cerr << "the service does not serve: " << why << "\n";
    return 2;
  }
  const TProcessUse before = Use(aPid);
  std::atomic<long> ended{0}, notEnded{0};
  std::string firstWhy;
  const auto start = Clock::now();
  attack(aConnections, ended, notEnded, firstWhy);
  const auto attackMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  // Ended connections are freed by the service in its own time: wait for it, with a limit.
  // The slack: what comes and goes whatever the attack (a worker more or less, a log file), and
  // for maps the stacks of ended connection threads that the C library keeps for reuse (a stack
  // and its guard page each): the service frees a connection after the client saw it end, so as
  // many as its connection limit may have lived at once. A leak grows with the connections made.
  const long kThreadSlack = 4, kDescriptorSlack = 4,
             kMapSlack = 32 + 2 * std::max<long>(aParallel, kDefaultPipeMaxConnections);
  TProcessUse after;
  const bool settled = vm::testing::WaitUntil(
      [&] {
        after = Use(aPid);
        return after.Threads <= before.Threads + kThreadSlack &&
               after.Descriptors <= before.Descriptors + kDescriptorSlack && after.Maps <= before.Maps + kMapSlack;
      },
      std::chrono::seconds(30));
  const bool serves = Alive(aPid) && StillServes(why);
  Print("connections", aConnections);
  Print("ended_by_service", ended.load());
  Print("not_ended", notEnded.load());
  Print("retried_too_many", retries.load());
  Print("attack_ms", attackMs);
  Print("threads", std::to_string(before.Threads) + " -> " + std::to_string(after.Threads));
  Print("descriptors", std::to_string(before.Descriptors) + " -> " + std::to_string(after.Descriptors));
  Print("maps", std::to_string(before.Maps) + " -> " + std::to_string(after.Maps));
  Print("rss_kb", std::to_string(before.RssKb) + " -> " + std::to_string(after.RssKb));
  Print("still_serves", serves ? "yes" : "no (" + why + ")");
  std::vector<std::string> failures;
  if (notEnded.load() != 0)
    failures.push_back(std::to_string(notEnded.load()) + " connections not ended by the service, first: " + firstWhy);
  if (!settled)
    failures.push_back("threads, descriptors or maps did not come back (threads " + std::to_string(before.Threads) +
                       " -> " + std::to_string(after.Threads) + ", descriptors " +
                       std::to_string(before.Descriptors) + " -> " + std::to_string(after.Descriptors) + ", maps " +
                       std::to_string(before.Maps) + " -> " + std::to_string(after.Maps) + ")");
  if (!serves) failures.push_back("the service no longer serves: " + why);
  return Result(failures);
}

// One answered request of the settings attack: its client and when it was sent and answered (ns).
struct TTiming {
  long Client;
  int64_t Sent;
  int64_t Answered;
};

// How often requests were overtaken: for each request, how many requests sent after it were
// answered before it. Max is the largest count of any request; WorstClientMedian the largest of
// the clients' median counts. A fair service lets each other client overtake a request only a
// few times; one that serves the newest first, or one connection before another, makes the
// requests of a client wait behind an unbounded number of newer ones again and again. A single
// request's count also grows with the time its client's thread was kept off the processor between
// reading the answer and reading the clock, which a loaded machine makes long: the medians are
// what tells the service's order.
struct TOvertaking {
  long Max = 0;
  long WorstClientMedian = 0;
};

TOvertaking Overtaking(std::vector<TTiming> aRequests) {
  std::vector<int64_t> answers;
  for (const TTiming& r : aRequests) answers.push_back(r.Answered);
  std::sort(answers.begin(), answers.end());
  std::vector<long> tree(answers.size() + 1, 0);  // counts by answer rank (a Fenwick tree)
  auto add = [&](size_t i) {
    for (++i; i < tree.size(); i += i & (~i + 1)) ++tree[i];
  };
  auto below = [&](size_t i) {  // entries with a rank below i
    long n = 0;
    for (; i > 0; i -= i & (~i + 1)) n += tree[i];
    return n;
  };
  std::sort(aRequests.begin(), aRequests.end(), [](const TTiming& a, const TTiming& b) { return a.Sent > b.Sent; });
  TOvertaking result;
  std::map<long, std::vector<long>> byClient;
  for (const TTiming& r : aRequests) {
    const size_t rank =
        static_cast<size_t>(std::lower_bound(answers.begin(), answers.end(), r.Answered) - answers.begin());
    const long overtaken = below(rank);
    result.Max = std::max(result.Max, overtaken);
    byClient[r.Client].push_back(overtaken);
    add(rank);
  }
  for (auto& [client, counts] : byClient) {
    auto middle = counts.begin() + static_cast<std::ptrdiff_t>(counts.size() / 2);
    std::nth_element(counts.begin(), middle, counts.end());
    result.WorstClientMedian = std::max(result.WorstClientMedian, *middle);
  }
  return result;
}

class TAttackSettings : public TCustomSettings {
 public:
  void SaveChanges() override {}
};

int Settings(long aPid, long aClients, long aSeconds, long aMaxWaitMs, long aLimitMb) {
  std::atomic<long> requests{0}, answered{0}, stale{0}, lost{0}, maxWaitMs{0}, connected{0};
  std::mutex whyLock;  // guards firstWhy and timings
  std::string firstWhy;
  std::vector<TTiming> timings;  // every answered request
  auto note = [&](const std::string& aWhy) {
    std::lock_guard<std::mutex> g(whyLock);
    if (firstWhy.empty()) firstWhy = aWhy;
  };
  TRssSampler sampler(aPid);
  const auto end = Clock::now() + std::chrono::seconds(aSeconds);
  std::vector<std::thread> clients;
  for (long c = 0; c < aClients; ++c) {
    clients.emplace_back([&, c] {
      TRawClient client;
      std::string why;
      if (!client.Connect(why) || client.Handshake(false, why) != TEnd::Served) {
        note("client " + std::to_string(c) + " was not served: " + why);
        ++lost;
        return;
      }
      ++connected;
      const std::string key = "client" + std::to_string(c);
      uint32_t pid = 0;
      std::vector<TTiming> mine;
      struct TMerge {
        std::mutex& lock;
        std::vector<TTiming>& all;
        std::vector<TTiming>& mine;
        ~TMerge() {
          std::lock_guard<std::mutex> g(lock);
          all.insert(all.end(), mine.begin(), mine.end());
        }
      } merge{whyLock, timings, mine};
      for (long round = 1; Clock::now() < end; ++round) {
        TAttackSettings change;
        change.WriteString("attack", key, std::to_string(round));
        const std::string data = change.SerializeDirty();
        const auto sent = Clock::now();
        ++requests;
        if (!client.Send(MakeSignature("SSET"), kSettingsNode, data.data(), data.size(), ++pid) ||
            !client.Send(MakeSignature("GSET"), kSettingsNode, nullptr, 0, ++pid)) {
          note("client " + std::to_string(c) + ": the connection ended");
          ++lost;
          return;
        }
        const uint32_t asked = pid;
        TPacket p;
        bool ended = false;
        for (;;) {
          // Far beyond the wait that fails the attack: a request that waits that long is lost.
          if (!client.Read(p, 120000, ended)) {
            note("client " + std::to_string(c) + (ended ? ": the connection ended" : ": no answer within 120 s"));
            ++lost;
            return;
          }
          if (p.Header.Command == MakeSignature("GSET") && p.Header.DestPID == asked) break;
        }
        const auto answeredAt = Clock::now();
        mine.push_back({c, sent.time_since_epoch().count(), answeredAt.time_since_epoch().count()});
        const long waited =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(answeredAt - sent).count());
        long seen = maxWaitMs.load();
        while (waited > seen && !maxWaitMs.compare_exchange_weak(seen, waited)) {
        }
        ++answered;
        TAttackSettings store;
        try {
          store.Deserialize(p.Data);
        } catch (const std::exception& e) {
          note(std::string("a GSET answer did not parse: ") + e.what());
        }
        if (store.ReadString("attack", key, "") != std::to_string(round)) {
          ++stale;
          note("client " + std::to_string(c) + " round " + std::to_string(round) + " saw \"" +
               store.ReadString("attack", key, "") + "\"");
        }
      }
    });
  }
  for (std::thread& t : clients) t.join();
  const long peakKb = std::max(sampler.Stop(), Use(aPid).RssKb);
  const TProcessUse after = Use(aPid);
  std::string why;
  const bool serves = Alive(aPid) && StillServes(why);
  Print("clients", aClients);
  Print("clients_served", connected.load());
  Print("requests", requests.load());
  Print("answered", answered.load());
  Print("lost", lost.load());
  Print("stale_answers", stale.load());
  Print("max_wait_ms", maxWaitMs.load());
  const TOvertaking overtaken = Overtaking(timings);
  Print("max_overtaken", overtaken.Max);
  Print("worst_client_median_overtaken", overtaken.WorstClientMedian);
  Print("rss_peak_kb", peakKb);
  Print("hwm_kb", after.HwmKb);
  Print("still_serves", serves ? "yes" : "no (" + why + ")");
  std::vector<std::string> failures;
  if (lost.load() != 0 || answered.load() != requests.load())
    failures.push_back(std::to_string(requests.load() - answered.load()) + " requests unanswered, " +
                       std::to_string(lost.load()) + " clients lost; first: " + firstWhy);
  if (maxWaitMs.load() >= aMaxWaitMs) failures.push_back("a request waited " + std::to_string(maxWaitMs.load()) + " ms");
  // Round-robin over the connections: each other client's request may overtake a waiting one
  // about once (its two packets against this one's two); allow for clients that read late.
  if (overtaken.WorstClientMedian > 4 * aClients)
    failures.push_back("a client's requests were overtaken by a median of " +
                       std::to_string(overtaken.WorstClientMedian) + " newer ones");
  if (stale.load() != 0) failures.push_back(std::to_string(stale.load()) + " answers out of order; first: " + firstWhy);
  if (peakKb >= aLimitMb * 1024) failures.push_back("the service grew to " + std::to_string(peakKb / 1024) + " MB");
  if (!serves) failures.push_back("the service no longer serves: " + why);
  return Result(failures);
}

// Asks the cycle manager for its report ("CINF", packet id aPid) and waits up to aTimeoutMs for
// the answer to it ("IRDY"); answers to other packets are read and dropped.
bool AskCycleInfo(TRawClient& aClient, uint32_t aPid, uint32_t aTimeoutMs, std::string& aWhy) {
  const int32_t requestId = static_cast<int32_t>(aPid);
  if (!aClient.Send(MakeSignature("CINF"), kCycleNode, &requestId, sizeof requestId, aPid)) {
    aWhy = "CINF could not be sent";
    return false;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(aTimeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    TPacket p;
    bool ended = false;
    if (left <= 0 || !aClient.Read(p, static_cast<uint32_t>(std::max<long long>(left, 1)), ended)) {
      aWhy = ended ? "the connection ended" : "no answer to CINF within " + std::to_string(aTimeoutMs) + " ms";
      return false;
    }
    if (p.Header.Command == MakeSignature("IRDY") && p.Header.DestPID == aPid) return true;
  }
}

int Flood(long aPid, long aRequests, long aGrowthLimitMb, long aAfterSlackMb) {
  std::string why;
  TRawClient other, flooder;
  if (!other.Connect(why) || other.Handshake(false, why) != TEnd::Served ||
      !flooder.Connect(why) || flooder.Handshake(false, why) != TEnd::Served) {
    std::cerr << "the service does not serve: " << why << "\n";
    return 2;
  }
  // A few answers first, so that what the service makes once (its workers and their allocator
  // arenas) is in the starting point.
  uint32_t otherPid = 0;
  for (int i = 0; i < 16; ++i)
    if (!AskCycleInfo(other, ++otherPid, 10000, why)) {
      std::cerr << "the service does not answer: " << why << "\n";
      return 2;
    }
  const TProcessUse before = Use(aPid);
  TRssSampler sampler(aPid);
  const int32_t requestId = 1;
  TVMKDSCommandRef request = TVMKDSCommandRef::Adopt(TVMKDSCommand::CreateCopyBuffer(&requestId, sizeof requestId));
  request->SetCommandSig(MakeSignature("CINF"));
  request->SetDestNID(kCycleNode);
  request->SetSourceNID(kCycleNode);
  const auto image = request->WireImage();
  long written = 0;
  bool blocked = false;
  std::string failed;
  const auto start = Clock::now();
  for (; written < aRequests; ++written) {
    platform::PipeEnd& end = flooder.End();
    if (!end.StartWrite(image.data(), image.size())) {
      failed = "a request could not be written";
      break;
    }
    // A write that does not finish for this long: the service has stopped reading this client.
    if (!end.WriteCompleted().Wait(2000)) {
      blocked = true;
      break;
    }
    platform::PipeWriteResult r;
    if (!end.CollectWrite(r) || !r.ok) {
      failed = "a request could not be written: " + r.error.text;
      break;
    }
  }
  const auto floodMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
  const bool answered = AskCycleInfo(other, ++otherPid, 5000, why);
  const std::string otherWhy = answered ? std::string() : why;
  const long peakKb = std::max(sampler.Stop(), Use(aPid).RssKb);
  const TProcessUse during = Use(aPid);
  flooder.Close();
  // The service gives back what the flooder cost once it has seen it leave.
  const long slackKb = aAfterSlackMb * 1024;
  TProcessUse after;
  const bool returned = vm::testing::WaitUntil(
      [&] {
        after = Use(aPid);
        return after.RssKb >= 0 && after.RssKb <= before.RssKb + slackKb;
      },
      std::chrono::seconds(30));
  const bool serves = Alive(aPid) && StillServes(why);
  Print("requests", aRequests);
  Print("written", written);
  Print("blocked", blocked ? "yes" : "no");
  Print("flood_ms", floodMs);
  Print("rss_before_kb", before.RssKb);
  Print("rss_peak_kb", peakKb);
  Print("hwm_before_kb", before.HwmKb);
  Print("hwm_kb", during.HwmKb);
  Print("growth_kb", peakKb - before.RssKb);
  Print("rss_after_kb", after.RssKb);
  Print("other_answered", answered ? "yes" : "no (" + otherWhy + ")");
  Print("still_serves", serves ? "yes" : "no (" + why + ")");
  std::vector<std::string> failures;
  const long limitKb = aGrowthLimitMb * 1024;
  if (!failed.empty()) failures.push_back(failed);
  if (peakKb - before.RssKb >= limitKb || during.HwmKb >= std::max(before.HwmKb, before.RssKb + limitKb))
    failures.push_back("the service grew by " + std::to_string((std::max(peakKb, during.HwmKb) - before.RssKb) / 1024) +
                       " MB");
  if (!answered) failures.push_back("another client was not answered: " + otherWhy);
  if (!returned)
    failures.push_back("after the flooder left the service kept " + std::to_string((after.RssKb - before.RssKb) / 1024) +
                       " MB more than before");
  if (!serves) failures.push_back("the service no longer serves: " + why);
  return Result(failures);
}

// Waits until the service ends a connection that has sent nothing (up to 40 s after its connect);
// the time from its connect to its end in ms, or -1. aToldTooMany: it was told "Too many
// connections ..." first.
long SilentConnectionEnd(TRawClient& aClient, Clock::time_point aConnectedAt, bool& aToldTooMany) {
  aToldTooMany = false;
  const auto deadline = aConnectedAt + std::chrono::seconds(40);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return -1;
    TPacket p;
    bool ended = false;
    if (aClient.Read(p, static_cast<uint32_t>(left), ended)) {
      uint8_t code = 0;
      std::string text;
      if (p.Header.Command == kVMKDSCmdHsFl &&
          ReadFailPayload(reinterpret_cast<const uint8_t*>(p.Data.data()), p.Data.size(), code, text))
        aToldTooMany = aToldTooMany || text.find("Too many connections") != std::string::npos;
      continue;
    }
    if (!ended) return -1;
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - aConnectedAt).count());
  }
}

int Silent(long aConnections, long aRounds, long aMaxHandshakeMs) {
  std::vector<std::string> failures;
  long slowestMs = 0, turnedAway = 0, closedAtDeadline = 0, notClosed = 0, lastClosedMs = 0, notConnected = 0;
  for (long round = 1; round <= aRounds; ++round) {
    std::vector<TRawClient> silent(static_cast<size_t>(aConnections));
    std::vector<Clock::time_point> connectedAt(silent.size());
    for (size_t i = 0; i < silent.size(); ++i) {
      std::string why;
      if (!silent[i].Connect(why)) ++notConnected;
      connectedAt[i] = Clock::now();
    }
    std::string why;
    const auto started = Clock::now();
    TRawClient client;
    const TEnd end = client.Connect(why) ? client.Handshake(false, why) : TEnd::Failed;
    const long ms =
        static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started).count());
    slowestMs = std::max(slowestMs, ms);
    if (end != TEnd::Served)
      failures.push_back("round " + std::to_string(round) + ": the handshake was not served: " + why);
    else if (ms > aMaxHandshakeMs)
      failures.push_back("round " + std::to_string(round) + ": the handshake took " + std::to_string(ms) + " ms");
    for (size_t i = 0; i < silent.size(); ++i) {
      bool toldTooMany = false;
      const long closedMs = SilentConnectionEnd(silent[i], connectedAt[i], toldTooMany);
      if (closedMs < 0) {
        ++notClosed;
        continue;
      }
      lastClosedMs = std::max(lastClosedMs, closedMs);
      toldTooMany ? ++turnedAway : ++closedAtDeadline;
    }
  }
  Print("connections", aConnections * aRounds);
  Print("not_connected", notConnected);
  Print("slowest_handshake_ms", slowestMs);
  Print("turned_away", turnedAway);
  Print("closed_at_deadline", closedAtDeadline);
  Print("not_closed", notClosed);
  Print("last_closed_ms", lastClosedMs);
  if (notClosed != 0) failures.push_back(std::to_string(notClosed) + " silent connections were not closed within 40 s");
  if (lastClosedMs >= 10000)
    failures.push_back("a silent connection was closed only after " + std::to_string(lastClosedMs) + " ms");
  return Result(failures);
}

// Up to aConnections connections of this program, each through its handshake and then idle:
// prints how many were served ("held") and whether the service turned one away ("turned_away"),
// and keeps them until its standard input ends. Held when the service turned this program away
// before it had every place: the test then connects a client of another program, which must be
// served.
int Hold(long aConnections) {
  std::vector<std::unique_ptr<TRawClient>> held;
  bool turnedAway = false;
  std::string why;
  for (long i = 0; i < aConnections; ++i) {
    auto client = std::make_unique<TRawClient>();
    const TEnd end = client->Connect(why) ? client->Handshake(false, why) : TEnd::Failed;
    if (end == TEnd::TooMany) {
      turnedAway = true;
      break;
    }
    if (end != TEnd::Served) {
      std::cout << "failed: " << why << std::endl;
      return 2;
    }
    held.push_back(std::move(client));
  }
  Print("held", static_cast<long long>(held.size()));
  Print("turned_away", turnedAway ? "yes" : "no");
  std::cout << "holding" << std::endl;
  for (std::string line; std::getline(std::cin, line);) {
  }
  return Result(turnedAway ? std::vector<std::string>{} : std::vector<std::string>{"every place went to one program"});
}

// As user aUid (when run by root), asks the library manager to add aFolder as a library, and prints
// the answer: "answer: LIST" when the folder was taken, "answer: ERRA <message>" when refused.
int LibraryAdd(const std::string& aFolder, long aUid) {
  if (platform::IsSuperUser() && aUid != 0) {
    std::string error;
    passwd* pw = getpwuid(static_cast<uid_t>(aUid));
    if (!pw || !vm::testing::BecomeUser(static_cast<uint32_t>(aUid), pw->pw_gid, error)) {
      std::cout << "failed: cannot become user " << aUid << ": " << error << std::endl;
      return 2;
    }
  }
  TRawClient client;
  std::string why;
  const TEnd end = client.Connect(why) ? client.Handshake(false, why) : TEnd::Failed;
  if (end != TEnd::Served) {
    std::cout << "failed: not served: " << why << std::endl;
    return 2;
  }
  std::string row;
  {
    TTransferSetWriter writer(row, {"id", "path", "flags", "interval"});
    const std::u16string path = Utf8ToUtf16(aFolder);
    writer.Integer(0);
    writer.Text(std::string_view(reinterpret_cast<const char*>(path.data()), path.size() * 2));
    writer.Integer(3);
    writer.Integer(0);
    writer.EndRow();
    writer.Finish();
  }
  const std::string request = WriteEnvelope(7, row, false);
  const uint32_t node = MakeSignature("LIBM");
  if (!client.Send(MakeSignature("ADD "), node, request.data(), request.size(), 1)) {
    std::cout << "failed: ADD could not be sent" << std::endl;
    return 2;
  }
  for (;;) {
    TPacket p;
    bool ended = false;
    if (!client.Read(p, 30000, ended)) {
      std::cout << "failed: no answer" << std::endl;
      return 2;
    }
    if (p.Header.Command == MakeSignature("LIST")) {
      Print("answer", "LIST");
      return 0;
    }
    if (p.Header.Command == MakeSignature("ERRA")) {
      TServiceFailurePayload failure;
      ReadPayload(p.Data, failure);
      Print("answer", "ERRA " + failure.Message);
      return 0;
    }
  }
}

int Config(long aMaxConnections) {
  auto key = platform::RegistryKey::Create(platform::RegistryHive::LocalMachine, kServiceRegistryKey);
  if (!key || !key->WriteInteger(kPipeMaxConnectionsValue, static_cast<uint32_t>(aMaxConnections))) {
    std::cerr << "cannot write " << kPipeMaxConnectionsValue << "\n";
    return 2;
  }
  Print(std::string(kPipeMaxConnectionsValue), aMaxConnections);
  return 0;
}

int Usage() {
  std::cerr << "usage: transport_attack bigframes [CONNECTIONS=8] [MIB=250] [LIMIT_MB=100]\n"
               "       transport_attack handshakes [CONNECTIONS=2000] [PARALLEL=8]\n"
               "       transport_attack settings [CLIENTS=50] [SECONDS=5] [MAX_WAIT_MS=5000] [LIMIT_MB=100]\n"
               "       transport_attack flood [REQUESTS=200000] [GROWTH_LIMIT_MB=64] [AFTER_SLACK_MB=16]\n"
               "       transport_attack silent [CONNECTIONS=64] [ROUNDS=2] [MAX_HANDSHAKE_MS=2000]\n"
               "       transport_attack hold [CONNECTIONS=64]\n"
               "       transport_attack libadd FOLDER [UID=65534]\n"
               "       transport_attack config MAX_CONNECTIONS\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string mode = argv[1];
  if (mode == "config") return argc == 3 ? Config(Arg(argc, argv, 2, 0)) : Usage();
  if (mode == "hold") return Hold(std::max(1L, Arg(argc, argv, 2, 64)));
  if (mode == "libadd") return argc >= 3 ? LibraryAdd(argv[2], Arg(argc, argv, 3, 65534)) : Usage();
  if (mode != "bigframes" && mode != "handshakes" && mode != "settings" && mode != "flood" && mode != "silent")
    return Usage();
  std::string why;
  const long pid = ServicePid(why);
  if (pid == 0) {
    std::cerr << "no service to attack: " << why << "\n";
    return 2;
  }
  Print("service_pid", pid);
  if (mode == "bigframes")
    return BigFrames(pid, Arg(argc, argv, 2, 8), Arg(argc, argv, 3, 250), Arg(argc, argv, 4, 100));
  if (mode == "handshakes") return Handshakes(pid, Arg(argc, argv, 2, 2000), std::max(1L, Arg(argc, argv, 3, 8)));
  if (mode == "flood") return Flood(pid, Arg(argc, argv, 2, 200000), Arg(argc, argv, 3, 64), Arg(argc, argv, 4, 16));
  if (mode == "silent")
    return Silent(std::max(1L, Arg(argc, argv, 2, 64)), std::max(1L, Arg(argc, argv, 3, 2)), Arg(argc, argv, 4, 2000));
  return Settings(pid, Arg(argc, argv, 2, 50), Arg(argc, argv, 3, 5), Arg(argc, argv, 4, 5000),
                  Arg(argc, argv, 5, 100));
}
