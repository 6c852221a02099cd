#pragma once
// Logging: TLogCollector, a class without instances whose class operations are the logging entry
// points, and its one log client TLogClient, a thread that would batch records for a log viewer.
//
// In the programs of this system the text, warning, error, control, alert, watch and counter
// operations do nothing (they neither queue records nor format their arguments); LogFatal writes
// an error report. The tag registry hands out tag numbers from 1000 on. The client's thread runs
// but never holds a viewer connection id, so no viewer is ever contacted.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/debug/logging/pipes/client.h"
#include "common/debug/logging/pipes/types.h"
#include "common/oop/patterns/singleton.h"
#include "common/utils/exceptions.h"
#include "common/utils/strings.h"

namespace vm {

namespace platform {
class Event;
class Thread;
}  // namespace platform

VM_EXCEPTION(ELogCollectorException, Exception);

// The standard log tags, defined by the client when its thread starts.
inline constexpr uint32_t ltInfo = 0;
inline constexpr uint32_t ltFontIssue = 100;
inline constexpr uint32_t ltPerformance = 200;
inline constexpr uint32_t ltGarbage = 210;
inline constexpr uint32_t ltThread = 300;
inline constexpr uint32_t ltSQLite = 400;
inline constexpr uint32_t ltProgress = 500;
inline constexpr uint32_t ltConsole = 600;
inline constexpr uint32_t ltObject = 700;
inline constexpr uint32_t ltOrder = 800;
inline constexpr uint32_t ltRunTime = 1234;  // the run-time library's own objects
inline constexpr uint32_t ltCommunication = 2500;
inline constexpr uint32_t ltImportant = 2900;
inline constexpr uint32_t ltWarning = 6666;
inline constexpr uint32_t ltFatal = 8877;
inline constexpr uint32_t ltError = 9999;
// The number of the first registered tag.
inline constexpr uint32_t ltFirstRegistered = 1000;

inline constexpr std::string_view kLogServerPipe = "VM_LogServer_1";

// The log client: a plain thread that sends queued records to the viewer's pipe.
class TLogClient : public TObjectEx {
  VM_CLASS(TLogClient, ELogCollectorException)

  // Starts the thread.
  TLogClient();
  // Stops the thread (it flushes once more) and frees the queue.
  ~TLogClient() override;
  TLogClient(const TLogClient&) = delete;
  TLogClient& operator=(const TLogClient&) = delete;

  // The number of tag aName: 1000 + its place in the registry, appended when new.
  uint32_t LogRegTag(std::string_view aName);

  bool Active() const { return fActive.load(); }
  void SetActive(bool aValue);
  bool Instant() const { return fInstant.load(); }
  void SetInstant(bool aValue) { fInstant = aValue; }
  bool IsHighResolution() const { return fIsHighResolution; }

  // The client forms of the collector's operations; they do nothing.
  void LogCommand(std::string_view, uint32_t) {}
  void LogAlert(std::string_view, uint32_t) {}
  void LogString(std::string_view, uint32_t) {}
  void WatchValue(std::string_view, std::string_view) {}
  void TouchCounter(std::string_view) {}
  void ReleaseCounter(std::string_view) {}

  // Records queued and not yet flushed (none in the programs of this system).
  size_t QueuedCount();

 private:
  void Execute();
  // Sends and frees every queued record.
  void Flush();
  void Send(TNamedPipeObject& aRecord);
  void DefineStandardTags();

  std::unique_ptr<TPipeClient> fPipeClient;
  // Guards fLogMessages.
  std::mutex fCriticalSection;
  std::unique_ptr<platform::Event> fEventObject;
  TNamedPipeObjectList fLogMessages;
  int64_t fStart = 0;
  int64_t fFrequency = 0;
  bool fIsHighResolution = false;
  // The viewer connection id; 0 means not connected, and nothing sets it.
  std::atomic<uint32_t> fLogSignature{0};
  std::atomic<bool> fActive{false};
  std::atomic<bool> fInstant{false};
  std::atomic<bool> fTerminated{false};
  // Guards fRegLogTags: tags are registered from any thread.
  std::mutex fTagLock;
  std::vector<std::string> fRegLogTags;
  std::unique_ptr<platform::Thread> fThread;
};

// The logging entry points. The operations that share a name with a message hook of TObjectEx are
// member templates taking any text (std::string, std::string_view, a literal), so that they can be
// called on the class: TLogCollector::LogFatal("...").
class TLogCollector : public TSingleton<TLogClient, TLogCollector> {
  VM_CLASS(TLogCollector, ELogCollectorException)

  // The tag of aName; creates the log client when needed.
  template <class S>
  static uint32_t RegLogTag(const S& aName) { return DoRegLogTag(std::string_view(aName)); }
  uint32_t GetLogTag() const override { return DoRegLogTag(LogTagName()); }
  std::string_view LogTagName() const override { return kClassName; }

  static void LogString(std::string_view, uint32_t) {}
  static void LogString(std::string_view, FormatArgs, uint32_t) {}

  template <class S>
  static void LogWarning(const S&) {}
  template <class S>
  static void LogWarning(const S&, FormatArgs) { LogString(std::string_view(), ltWarning); }

  template <class S>
  static void LogError(const S&) { LogString(std::string_view(), ltError); }
  template <class S>
  static void LogError(const S&, FormatArgs) { LogString(std::string_view(), ltError); }

  // Writes an error report of aString.
  template <class S>
  static void LogFatal(const S& aString) { DoLogFatal(std::string_view(aString)); }
  // Writes an error report of SafeFormat(aFormat, aArgs).
  template <class S>
  static void LogFatal(const S& aFormat, FormatArgs aArgs) { DoLogFatal(SafeFormat(std::string_view(aFormat), aArgs)); }

  static void LogCommand(std::string_view, uint32_t = ltInfo) {}
  static void LogAlert(std::string_view, uint32_t) {}
  static void LogAlert(std::string_view, FormatArgs, uint32_t) {}
  static void WatchValue(std::string_view, std::string_view) {}
  static void WatchValue(std::string_view, int64_t) {}
  static void WatchValue(std::string_view, FormatArgs, std::string_view) {}
  static void TouchCounter(std::string_view) {}
  static void TouchCounter(std::string_view, FormatArgs) {}
  static void ReleaseCounter(std::string_view) {}
  static void ReleaseCounter(std::string_view, FormatArgs) {}
  static void CleanUp() { LogCommand("CleanUp"); }

 private:
  static uint32_t DoRegLogTag(std::string_view aName);
  static void DoLogFatal(std::string_view aText);
};

}  // namespace vm
