#include "common/debug/logging.h"

#include <chrono>

#include "common/utils/exceptionhandler.h"
#include "common/utils/initializer.h"
#include "platform/event.h"
#include "platform/thread.h"

namespace vm {

namespace {

struct TStandardTag {
  uint32_t number;
  std::string_view name;
};

constexpr TStandardTag kStandardTags[] = {
    {ltInfo, "Info"},           {ltConsole, "Console"},         {ltFontIssue, "FontIssue"},
    {ltWarning, "Warning"},     {ltError, "Error"},             {ltFatal, "Fatal"},
    {ltPerformance, "Performance"}, {ltGarbage, "Garbage"},     {ltThread, "Thread"},
    {ltSQLite, "SQLite"},       {ltProgress, "Progress"},       {ltObject, "Object"},
    {ltOrder, "Order"},         {ltCommunication, "Communication"}, {ltImportant, "Important"},
    {ltRunTime, "RunTime"},
};

void LoggingUnitProc(TInitializerEvent aEvent) {
  switch (aEvent) {
    case TInitializerEvent::ieRegister: TUnitInitializer::Register(&LoggingUnitProc, 0); break;
    case TInitializerEvent::ieInitialize: break;
    case TInitializerEvent::ieFinalize:
      // The client is freed once; a second finalisation finds it gone.
      try {
        TLogCollector::FreeInstance();
      } catch (const Exception&) {
      }
      break;
  }
}

}  // namespace

// --- TLogClient --------------------------------------------------------------------------------

TLogClient::TLogClient()
    : fPipeClient(std::make_unique<TPipeClient>("", kLogServerPipe)),
      fEventObject(std::make_unique<platform::Event>(false, false)) {
  // The steady clock is the high-resolution counter here; it is always there.
  using namespace std::chrono;
  fFrequency = static_cast<int64_t>(steady_clock::period::den / steady_clock::period::num);
  fIsHighResolution = fFrequency > 1000;
  fStart = steady_clock::now().time_since_epoch().count();
  fActive = true;
  fThread = std::make_unique<platform::Thread>([this] { Execute(); });
}

TLogClient::~TLogClient() {
  // "TLogClient Gotta go now..." and the thread listing would be logged here through operations
  // that do nothing.
  fTerminated = true;
  fEventObject->Set();
  fThread->Join();
  fActive = false;
}

void TLogClient::Execute() {
  try {
    platform::SetCurrentThreadName("TLogClient");
    DefineStandardTags();
    // The start-up lines (title and time, file name, program name, version) go through LogString,
    // which does nothing; they are not even formatted.
    Flush();
    for (;;) {
      fEventObject->Wait();
      Flush();
      if (fTerminated.load()) break;
    }
  } catch (...) {
    // An exception ends the loop silently.
  }
}

void TLogClient::DefineStandardTags() {
  for (const TStandardTag& tag : kStandardTags) {
    (void)tag;  // each would be announced by LogCommand("Tag=%d:<name>"), which does nothing
  }
}

void TLogClient::Flush() {
  TNamedPipeObjectList taken;
  {
    std::lock_guard guard(fCriticalSection);
    taken.swap(fLogMessages);
  }
  for (auto& record : taken) Send(*record);
}

void TLogClient::Send(TNamedPipeObject& aRecord) {
  const uint32_t signature = fLogSignature.load();
  if (signature == 0) return;
  aRecord.ConnectID = signature;
  fPipeClient->SendMessage(aRecord);
}

uint32_t TLogClient::LogRegTag(std::string_view aName) {
  std::lock_guard guard(fTagLock);
  for (size_t i = 0; i < fRegLogTags.size(); ++i) {
    if (fRegLogTags[i] == aName) return ltFirstRegistered + static_cast<uint32_t>(i);
  }
  fRegLogTags.emplace_back(aName);
  // Announced by LogCommand("Tag=%d:%s"), which does nothing.
  return ltFirstRegistered + static_cast<uint32_t>(fRegLogTags.size() - 1);
}

void TLogClient::SetActive(bool aValue) {
  fActive = aValue;
  if (!aValue) {
    std::lock_guard guard(fCriticalSection);
    fLogMessages.clear();
  }
}

size_t TLogClient::QueuedCount() {
  std::lock_guard guard(fCriticalSection);
  return fLogMessages.size();
}

// --- TLogCollector -----------------------------------------------------------------------------

uint32_t TLogCollector::DoRegLogTag(std::string_view aName) { return Instance().LogRegTag(aName); }

void TLogCollector::DoLogFatal(std::string_view aText) { TExceptionHandler::StoreException(aText); }

}  // namespace vm

VM_INITIALIZER_UNIT(debug_logging, vm::LoggingUnitProc)
