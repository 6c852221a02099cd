#pragma once
// The real service program for the tests and benchmarks of its clients (no test framework here):
// installed under the process's root (VELMORA_ROOT), started and waited for until its log says it
// runs, and stopped with no process of it left behind; and a host object and the identity a test
// host gives the client library. Needs VELMORA_KERNDALE.

#include <algorithm>
#include <fstream>
#include <string>

#include "clientlib/glintapi/client.h"
#include "platform/servicemanager.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/wait.h"

namespace vm::glinttest {

// A host object of the client library that does nothing when the library reports; a test's host
// overrides what it watches. Not reference counted: its owner keeps it alive.
class TGlintHostBase : public IGlintClient {
 public:
  int32_t QueryInterface(const TGlintGuid&, void** aObject) override {
    if (aObject) *aObject = nullptr;
    return kGlintE_NOINTERFACE;
  }
  int32_t AddRef() override { return 1; }
  int32_t Release() override { return 1; }
  void IOnConnectFailed(int32_t) override {}
  void IOnConnected() override {}
  void IOnReadyToRock() override {}
  void IOnDisconnected() override {}
  void IOnServiceStarting() override {}
  void IOnServiceStopping() override {}
  void IOnReceiveError(int32_t, const char16_t*, int32_t) override {}
};

inline TGlintClientIdentRecord HostRecord(int32_t aSize = 167) {
  TGlintClientIdentRecord r;
  r.Size = aSize;
  const char16_t id[4] = {u'T', u'Y', u'C', u'L'};
  std::copy(id, id + 4, r.Id);
  r.Version[0] = 13;
  const std::u16string name = u"Velmora test host";
  std::copy(name.begin(), name.end(), r.Name);
  return r;
}

// Runs the service program with aArgs to its end; its exit code.
inline int Kerndale(const std::string& aArgs, std::string* aOutput = nullptr) {
  int status = -1;
  const std::string out =
      vm::testing::RunCommand(vm::testing::ShellQuote(VELMORA_KERNDALE) + " " + aArgs + " 2>&1", &status);
  if (aOutput) *aOutput = out;
  return vm::testing::TestProcess::ExitCode(status);
}

// The pid of the service running on the test's root (from its pid file), or 0.
inline int KerndalePid() {
  std::ifstream in(platform::ServicePidFile("VMkds"));
  int pid = 0;
  if (!(in >> pid) || pid <= 1 || !vm::testing::ProcessExists(pid)) return 0;
  return pid;
}

// Stops the service of the test's root and makes sure no service process of it is left behind.
inline void StopKerndale() {
  const int pid = KerndalePid();
  Kerndale("/stop");
  if (pid > 1 && vm::testing::ProcessExists(pid)) {
    vm::testing::SendSignal(pid, vm::testing::TestSignal::Kill);
    vm::testing::WaitUntil([&] { return !vm::testing::ProcessExists(pid); });
  }
}

// The service's log on the test's root (empty while there is none).
inline std::string ServiceLog() {
  return vm::testing::RunCommand("cat " + vm::testing::ShellQuote(platform::ServiceLogFile("VMkds").string()) +
                                 " 2>/dev/null");
}

// Waits until the service's log says it runs (a client that connects while it is still starting
// is not made ready); false when the long wait passed first.
inline bool WaitUntilKerndaleRuns() {
  return vm::testing::WaitUntil([] { return ServiceLog().find("----- RUNNING -----") != std::string::npos; });
}

// Installs and starts the service and waits until it runs: "" then, else what failed.
inline std::string StartKerndale() {
  std::string out;
  if (Kerndale("/install /silent", &out) != 0) return "the service did not install: " + out;
  if (Kerndale("/start", &out) != 0) return "the service did not start: " + out;
  if (!WaitUntilKerndaleRuns()) return "the service did not report itself running: " + ServiceLog();
  return {};
}

}  // namespace vm::glinttest
