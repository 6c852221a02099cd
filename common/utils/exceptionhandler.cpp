#include "common/utils/exceptionhandler.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "common/Ncl/System.h"
#include "common/module/versioninfo.h"
#include "common/sysinfo/language.h"
#include "common/threading/threadlist.h"
#include "common/utils/messagedialog.h"
#include "common/utils/readerwriter.h"
#include "platform/clock.h"
#include "platform/crash.h"
#include "platform/paths.h"
#include "platform/sysinfo.h"
#include "platform/thread.h"

namespace vm {

namespace fs = std::filesystem;

namespace {

constexpr TReportTime kMsPerDay = 86400000;

// The handler's program-wide state, made once when the program starts.
struct THandlerState {
  // Serialises report writing, the info list and the database lock list. Recursive so that a
  // crash inside report writing on the same thread can still report; timed so that a crash never
  // waits forever on a thread that hangs while holding it.
  std::recursive_timed_mutex fReportLock;
  TReportTime fStartDate = platform::NowUnixMs();
  TReportTime fBuildDate = platform::BuildStamp() * 1000;
  int32_t fErrorCount = 0;
  std::atomic<bool> fTerminateOnError{false};
  std::atomic<bool> fSilent{false};
  // The run-time's "no error message" flag: set by either switch.
  std::atomic<bool> fNoErrorMessage{false};
  std::atomic<bool> fIsLibrary{false};
  std::atomic<bool> fTerminating{false};
  std::atomic<bool> fHasUserInterface{false};
  TInfoObjectList fInfoList;
  // The database lock list. Reports list it in the order of BeginDBLock, so every entry carries
  // its place in that order; it is kept in two parts so that neither end nor purge has to walk
  // it: the open entries of each thread (in begin order, so a nested access ends at the back),
  // and the ended entries in the order they ended, which is the order they expire in.
  struct TDBLockEntry {
    uint64_t Order;
    std::unique_ptr<TDBLockItem> Item;
  };
  uint64_t fDBLockOrder = 0;
  std::unordered_map<uint32_t, std::vector<TDBLockEntry>> fOpenDBLocks;
  std::deque<TDBLockEntry> fEndedDBLocks;
};

THandlerState& State() {
  // Never destroyed: reports may be written while static objects are being torn down.
  static THandlerState* state = new THandlerState();
  return *state;
}

std::string Pad2(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }
std::string Pad3(int v) { return (v < 100 ? "0" : "") + Pad2(v); }

// "yyyy-mm-dd hh:nn:ss" of a moment in local time.
std::string FormatDateTime(TReportTime aTime) {
  const platform::LocalDateTime t = platform::ToLocal(aTime);
  return std::to_string(t.year) + "-" + Pad2(t.month) + "-" + Pad2(t.day) + " " + Pad2(t.hour) + ":" +
         Pad2(t.minute) + ":" + Pad2(t.second);
}

// "yyyy-mm-dd hh:nn:ss:zzz".
std::string FormatDateTimeMs(TReportTime aTime) {
  return FormatDateTime(aTime) + ":" + Pad3(platform::ToLocal(aTime).millisecond);
}

// "yyyymmdd hhnnss zzz", the time part of a report's file name.
std::string FormatFileStamp(TReportTime aTime) {
  const platform::LocalDateTime t = platform::ToLocal(aTime);
  return std::to_string(t.year) + Pad2(t.month) + Pad2(t.day) + " " + Pad2(t.hour) + Pad2(t.minute) +
         Pad2(t.second) + " " + Pad3(t.millisecond);
}

std::string Hex(uint64_t aValue, int aDigits) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llX", aDigits, static_cast<unsigned long long>(aValue));
  return buf;
}

// Splits a text at CR LF, LF or CR.
void AppendLines(std::vector<std::string>& aLines, std::string_view aText) {
  std::string line;
  for (size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (c == '\r' || c == '\n') {
      aLines.push_back(std::move(line));
      line.clear();
      if (c == '\r' && i + 1 < aText.size() && aText[i + 1] == '\n') ++i;
    } else {
      line.push_back(c);
    }
  }
  aLines.push_back(std::move(line));
}

// --- Facts about the program ----------------------------------------------------------------

std::string ProgramName() { return TSystemUtils::AppName(); }
// The program's own version block, read from memory: a crash report neither opens the program's
// file nor reports another file that has replaced it since the start.
std::string ProgramVersion() {
  TVersionInfo info;
  if (ReadOwnVersionInfo(info) && !info.FileVersion.empty()) return info.FileVersion;
  return TSystemUtils::AppVersion();
}

// "1033 - English": the language's identifier and English name.
std::string LanguageText(const TLanguageInfo& aLanguage) {
  return std::to_string(aLanguage.LocaleId) + " - " + std::string(aLanguage.EnglishName);
}
std::string ProgramFileName() { return TSystemUtils::AppFileName(); }
std::string ModuleFileName() { return TSystemUtils::ModuleFileName(); }
std::string ModuleHash() { return TSystemUtils::ModuleHash(); }

// The registered name of the calling thread in the thread registry, when it is registered.
bool RegisteredThreadName(std::string& aName) {
  threading::TThreadObject entry;
  if (!threading::TThreadList::GetThreadObject(platform::ReportedThreadId(), entry)) return false;
  aName = entry.ThreadName;
  return true;
}

// The thread registry's listing of every registered thread.
std::vector<std::string> ThreadRegistryLines() { return threading::TThreadList::Lines(); }

// --- Writing ----------------------------------------------------------------------------------

bool SaveReport(const fs::path& aFolder, const std::string& aBaseName, const std::vector<std::string>& aLines,
                std::string& aFileName) {
  std::error_code ec;
  fs::create_directories(aFolder, ec);
  // UTF-16LE with its byte-order mark; a malformed UTF-8 sequence becomes U+FFFD.
  std::string bytes = "\xFF\xFE";
  for (const std::string& line : aLines) {
    AppendUtf8AsUtf16LE(line, bytes);
    bytes.append("\r\0\n\0", 4);
  }
  // The time is taken again until the name is new: "x" creates the file only when it does not
  // exist, so two reports in one millisecond (or two processes) never share a file.
  for (int attempt = 0; attempt < 5000; ++attempt) {
    const fs::path file = aFolder / (aBaseName + " " + FormatFileStamp(platform::NowUnixMs()) + ".dat");
    std::FILE* f = std::fopen(file.c_str(), "wbx");
    if (!f) {
      if (errno != EEXIST) return false;
      std::this_thread::yield();
      continue;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    const bool closed = std::fclose(f) == 0;
    aFileName = file.string();
    return ok && closed;
  }
  return false;
}

void ShowErrorDialog(const std::string& aMessage) {
  TranslatedMessageDlg(aMessage, TMsgDlgType::mtError, TMsgDlgButtons{TMsgDlgBtn::mbOK}, 0);
}

// At most one message dialog of the message thread is open at a time.
std::atomic<int32_t> gShowMessageCount{0};

// Shows aMessage from a thread of its own that hands the showing to the main thread, so that the
// thread that reports never waits for the user.
void StartShowMessageThread(const std::string& aMessage) {
  THandlerState& s = State();
  // Only a program with a user interface runs the main-thread calls that show the message.
  if (s.fNoErrorMessage.load() || s.fIsLibrary.load() || !s.fHasUserInterface.load()) return;
  std::thread([aMessage] {
    try {
      platform::RunOnMainThread([&aMessage] {
        if (State().fTerminating.load()) return;
        if (gShowMessageCount.fetch_add(1) + 1 == 1) ShowErrorDialog(aMessage);
        gShowMessageCount.fetch_sub(1);
      });
    } catch (...) {
    }
  }).detach();
}

// Called by the platform's crash handlers on the crashed thread.
void CrashReportHook(int aSource, std::string_view aMessage, uint64_t aAddress) noexcept {
  THandlerState& s = State();
  // The crash-report handler reports only while the program runs; the last-chance text always.
  if (!(aSource == platform::kCrashSourceHandler && s.fTerminating.load()))
    TExceptionHandler::WriteReport(static_cast<TReportSource>(aSource), aMessage, aAddress);
  if (s.fTerminateOnError.load()) platform::TerminateProcess(1);
}

void InitializeHandler() {
  State();
  TExceptionHandler::ReInit();
}

// The handler is in place from program start on.
const bool gHandlerInitialized = (InitializeHandler(), true);

}  // namespace

// --- TInfoObject / TDBLockItem ----------------------------------------------------------------

TInfoObject::TInfoObject(std::string aName, std::string aValue, TReportTime aNow)
    : fName(std::move(aName)), fValue(std::move(aValue)), fCreated(aNow), fModified(aNow) {}

void TInfoObject::SetValue(std::string aValue, TReportTime aNow) {
  fValue = std::move(aValue);
  fModified = aNow;
  ++fCounter;
}

TDBLockItem::TDBLockItem(std::string aName, uint32_t aThreadId, bool aFullAccess, TReportTime aNow)
    : fName(std::move(aName)), fThreadId(aThreadId), fCreated(aNow), fFullAccess(aFullAccess) {}

std::string TDBLockItem::CreatedToString() const { return FormatDateTimeMs(fCreated); }
std::string TDBLockItem::DeletedToString() const { return FormatDateTimeMs(fDeleted); }

void TDBLockItem::MarkForDeletion(TReportTime aNow) {
  fDeleted = aNow;
  fMarkedForDeletion = true;
  fDeleteAfter = aNow + kKeepAfterEndMs;
}

// --- TExceptionHandler ------------------------------------------------------------------------

void TExceptionHandler::StoreException(std::string_view aMessage) {
  WriteReport(TReportSource::rsStoreException, aMessage);
}

void TExceptionHandler::StoreFrozenException(std::string_view aMessage) {
  WriteReport(TReportSource::rsFrozen, aMessage);
}

void TExceptionHandler::StoreInfo(std::string_view aName, std::string_view aValue) {
  THandlerState& s = State();
  std::lock_guard guard(s.fReportLock);
  const TReportTime now = platform::NowUnixMs();
  for (auto& info : s.fInfoList) {
    if (info->Name() == aName) {
      info->SetValue(std::string(aValue), now);
      return;
    }
  }
  s.fInfoList.push_back(std::make_unique<TInfoObject>(std::string(aName), std::string(aValue), now));
}

void TExceptionHandler::StoreInfoAlways(std::string_view aName, std::string_view aValue) {
  THandlerState& s = State();
  std::lock_guard guard(s.fReportLock);
  s.fInfoList.push_back(std::make_unique<TInfoObject>(std::string(aName), std::string(aValue), platform::NowUnixMs()));
}

void TExceptionHandler::BeginDBLock(std::string_view aName, bool aWrite) {
  const uint32_t me = platform::CurrentThreadId();
  auto item = std::make_unique<TDBLockItem>(std::string(aName), me, aWrite, platform::NowUnixMs());
  THandlerState& s = State();
  std::lock_guard guard(s.fReportLock);
  s.fOpenDBLocks[me].push_back({++s.fDBLockOrder, std::move(item)});
}

bool TExceptionHandler::EndDBLock(std::string_view aName) {
  THandlerState& s = State();
  std::lock_guard guard(s.fReportLock);
  const uint32_t me = platform::CurrentThreadId();
  const TReportTime now = platform::NowUnixMs();
  bool found = false;
  // The calling thread's newest open entry of that name; its open entries of other names stay.
  auto open = s.fOpenDBLocks.find(me);
  if (open != s.fOpenDBLocks.end()) {
    auto& mine = open->second;
    for (size_t i = mine.size(); i-- > 0;) {
      if (mine[i].Item->Name() != aName) continue;
      found = true;
      mine[i].Item->MarkForDeletion(now);
      s.fEndedDBLocks.push_back(std::move(mine[i]));
      mine.erase(mine.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
    if (mine.empty()) s.fOpenDBLocks.erase(open);
  }
  // Entries that ended more than a second ago go, oldest end first. (Should the clock step back,
  // an entry behind a younger one merely stays listed a little longer.)
  while (!s.fEndedDBLocks.empty() && s.fEndedDBLocks.front().Item->CanBeDeleted(now)) s.fEndedDBLocks.pop_front();
  return found;
}

void TExceptionHandler::ShowError(std::string_view aMessage, uint32_t aThreadID) {
  THandlerState& s = State();
  if (s.fNoErrorMessage.load() || s.fIsLibrary.load() || !s.fHasUserInterface.load()) return;
  if (aThreadID == 0 || aThreadID != platform::MainThreadId()) return;
  ShowErrorDialog(std::string(aMessage));
}

void TExceptionHandler::ReInit() {
  platform::SetCrashReportHook(CrashReportHook);
  platform::InstallCrashHandlers();
}

void TExceptionHandler::CheckCorrectExceptionHandlers() {
  if (!platform::CrashHandlersInstalled())
    RaiseException(ExceptionClassOf<Exception>(),
                   "Application.OnException is not set correclty for our ExceptionHandler!");
}

void TExceptionHandler::SetTerminateOnError(bool aValue) {
  if (!aValue) return;
  State().fTerminateOnError = true;
  State().fNoErrorMessage = true;
}

void TExceptionHandler::SetSilent(bool aValue) {
  if (!aValue) return;
  State().fSilent = true;
  State().fNoErrorMessage = true;
}

bool TExceptionHandler::TerminateOnError() { return State().fTerminateOnError.load(); }
bool TExceptionHandler::Silent() { return State().fSilent.load(); }
void TExceptionHandler::SetIsLibrary(bool aValue) { State().fIsLibrary = aValue; }
void TExceptionHandler::SetApplicationTerminating() { State().fTerminating = true; }
bool TExceptionHandler::ApplicationTerminating() { return State().fTerminating.load(); }
void TExceptionHandler::SetHasUserInterface(bool aValue) { State().fHasUserInterface = aValue; }

void TExceptionHandler::ApplicationException(const std::exception& aError, uint64_t aAddress) {
  const auto* own = dynamic_cast<const Exception*>(&aError);
  const std::string className = own ? std::string(own->ClassName()) : platform::ExceptionClassName(aError);
  WriteReport(TReportSource::rsApplication,
              "Exception " + className + "\r\n" + aError.what() + " at address " + Hex(aAddress, 8), aAddress);
  if (!Silent()) ShowError(aError.what(), platform::CurrentThreadId());
}

int32_t TExceptionHandler::ErrorCount() {
  THandlerState& s = State();
  std::lock_guard guard(s.fReportLock);
  return s.fErrorCount;
}

void TExceptionHandler::ResetRun() {
  THandlerState& s = State();
  std::lock_guard guard(s.fReportLock);
  s.fStartDate = platform::NowUnixMs();
  s.fErrorCount = 0;
  s.fTerminateOnError = false;
  s.fSilent = false;
  s.fNoErrorMessage = false;
  s.fIsLibrary = false;
  s.fTerminating = false;
  s.fHasUserInterface = false;
  s.fInfoList.clear();
  s.fDBLockOrder = 0;
  s.fOpenDBLocks.clear();
  s.fEndedDBLocks.clear();
}

std::string TExceptionHandler::ReportFolder() {
  return (platform::FolderPath(platform::Folder::CommonAppData) / "Velmora" / "Errors").string();
}

std::vector<std::string> TExceptionHandler::BuildReportLines(TReportSource aSource, std::string_view aMessage,
                                                             uint64_t aAddress, int32_t aErrorCount) {
  THandlerState& s = State();
  const TReportTime now = platform::NowUnixMs();
  std::vector<std::string> lines;

  std::string callStack;
  try {
    callStack = platform::CallStackText();
  } catch (...) {
    callStack = "*Failed*";
  }
  callStack = "GetCallStack:\r\n" + callStack;

  lines.push_back("- Computer and Operating System -");
  platform::DiskTotals disk;
  if (!platform::GetDiskTotals("/", disk)) disk = {};
  lines.push_back("Total Disk C : " + FormatReportSize(disk.Total));
  lines.push_back("Free Disk C  : " + FormatReportSize(disk.Available));
  lines.push_back("Up Time      : " + std::to_string(std::max<int64_t>(platform::SystemUpTimeSeconds(), 0)) +
                  " seconds");
  const TLanguageInfo systemLanguage = LanguageOfTag(platform::SystemLanguage());
  const TLanguageInfo userLanguage = LanguageOfTag(platform::UserLanguage());
  if (systemLanguage.LocaleId == userLanguage.LocaleId) {
    lines.push_back("Language     : " + LanguageText(userLanguage));
  } else {
    lines.push_back("Language Sys : " + LanguageText(systemLanguage));
    lines.push_back("Language User: " + LanguageText(userLanguage));
  }
  const std::vector<platform::MonitorInfo> monitors = platform::Monitors();
  lines.push_back("Monitors     : " + std::to_string(monitors.size()));
  for (const platform::MonitorInfo& m : monitors) {
    lines.push_back("Monitor " + std::to_string(m.Number) + (m.Primary ? " [Primary]" : "") + "- PixelsPerInch " +
                    std::to_string(m.PixelsPerInch));
  }
  lines.push_back("");

  lines.push_back("- Application -");
  const std::string name = ProgramName();
  const std::string version = ProgramVersion();
  lines.push_back("Name         : " + (name.empty() ? std::string("-") : name) + " (64-bit)");
  lines.push_back("Version      : " + (version.empty() ? std::string("-") : version));
  lines.push_back("Path         : " + ProgramFileName());
  lines.push_back("Module Path  : " + ModuleFileName());
  lines.push_back("Hash         : " + ModuleHash());
  const auto& params = platform::CommandLineParameters();
  if (!params.empty()) {
    lines.push_back("ParamCount   : " + std::to_string(params.size()));
    lines.push_back("Param 1      : " + params.front());
  }
  lines.push_back("Build date   : " + FormatDateTime(s.fBuildDate));
  // Only the programs with a user interface have an application object.
  lines.push_back(std::string("State        : ") +
                  (!s.fHasUserInterface.load() ? "-" : s.fTerminating.load() ? "Terminated" : "Running"));
  lines.push_back("Start Date   : " + FormatDateTime(s.fStartDate));
  lines.push_back("Up Time      : " + std::to_string((now - s.fStartDate) / 1000) + " seconds");
  if (platform::DebuggerAttached()) lines.push_back("Debugger     : True");
  lines.push_back("");

  lines.push_back("- Error -");
  lines.push_back("Date         : " + FormatDateTime(now));
  lines.push_back("Address      : " + Hex(aAddress, 16));
  lines.push_back("Source       : " + std::to_string(static_cast<int32_t>(aSource)));
  std::string threadName;
  if (RegisteredThreadName(threadName))
    lines.push_back("Thread       : " + threadName + " " + Hex(platform::ReportedThreadId(), 8));
  lines.push_back("Error Count  : " + std::to_string(aErrorCount));
  lines.push_back("");

  lines.push_back("- Message -");
  AppendLines(lines, aMessage);
  lines.push_back("");
  if (callStack.size() > 64) {
    lines.push_back("Additional Call Stack Information:");
    AppendLines(lines, callStack);
  }
  lines.push_back("");

  lines.push_back("- Threads -");
  for (std::string& line : ThreadRegistryLines()) lines.push_back(std::move(line));
  lines.push_back("");

  lines.push_back("- Info -");
  for (const auto& info : s.fInfoList) {
    if (info->Counter() <= 1) {
      lines.push_back(info->Name() + ": " + info->Value() + " (" + FormatDateTime(info->Created()) + ")");
    } else {
      lines.push_back(info->Name() + ": " + info->Value() + " (" + FormatDateTime(info->Created()) + " - [" +
                      std::to_string(info->Counter()) + "] - " + FormatDateTime(info->Modified()) + ")");
    }
  }
  // Taken again (it is re-entrant) for callers other than WriteReport; never waited on for long,
  // so that a report is not held up by a thread that hangs while holding it.
  std::unique_lock dbGuard(s.fReportLock, std::chrono::seconds(1));
  if (dbGuard.owns_lock() && (!s.fOpenDBLocks.empty() || !s.fEndedDBLocks.empty())) {
    std::vector<const THandlerState::TDBLockEntry*> entries;
    for (const auto& [thread, open] : s.fOpenDBLocks)
      for (const auto& entry : open) entries.push_back(&entry);
    for (const auto& entry : s.fEndedDBLocks) entries.push_back(&entry);
    // Newest first, in the order the accesses began.
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->Order > b->Order; });
    lines.push_back("");
    lines.push_back("- DBLock Items -");
    for (const auto* entry : entries) {
      const TDBLockItem& item = *entry->Item;
      lines.push_back(Hex(item.ThreadId(), 8) + " : " + item.Name() + " (" + item.CreatedToString() + ")" +
                      (item.FullAccess() ? " W - " : " R - ") +
                      (item.MarkedForDeletion() ? " [Marked For Deletion] since " + item.DeletedToString()
                                                : std::string(" [Active]")));
    }
  }
  return lines;
}

std::string TExceptionHandler::WriteReport(TReportSource aSource, std::string_view aMessage, uint64_t aAddress) {
  try {
    THandlerState& s = State();
    if (s.fStartDate - s.fBuildDate > kMaxDaysAfterBuild * kMsPerDay) return {};
    // A report never waits forever: a thread that hangs while holding the lock loses its report.
    std::unique_lock guard(s.fReportLock, std::chrono::seconds(10));
    if (!guard.owns_lock()) return {};
    if (++s.fErrorCount > kMaxReportsPerRun) return {};
    const std::vector<std::string> lines = BuildReportLines(aSource, aMessage, aAddress, s.fErrorCount);
    const std::string appName = ProgramName();
    const std::string baseName = appName.empty() ? std::string("Report") : TSystemUtils::GetValidFileName(appName);
    std::string fileName;
    if (!SaveReport(ReportFolder(), baseName, lines, fileName)) return {};
    return fileName;
  } catch (...) {
    return {};
  }
}

void HandleException(const std::exception& aError) {
  try {
    const auto* own = dynamic_cast<const Exception*>(&aError);
    const std::string className = own ? std::string(own->ClassName()) : platform::ExceptionClassName(aError);
    if (State().fTerminating.load()) return;
    TExceptionHandler::StoreException(platform::HandledExceptionText(className, aError.what()));
    if (platform::CurrentThreadId() == platform::MainThreadId()) StartShowMessageThread(aError.what());
  } catch (...) {
  }
}

std::string FormatReportSize(uint64_t aBytes) {
  auto scaled = [](uint64_t aValue, double aUnit, const char* aSuffix) {
    double v = static_cast<double>(aValue) / aUnit;
    // Within 1% below a whole number counts as that number.
    const double whole = std::ceil(v);
    if (whole > v && whole - v < whole * 0.01) v = whole;
    return std::to_string(static_cast<long long>(std::llround(v))) + " " + aSuffix;
  };
  if (aBytes >= (1ull << 30)) return scaled(aBytes, 1073741824.0, "GB");
  if (aBytes >= (1ull << 20)) return scaled(aBytes, 1048576.0, "MB");
  if (aBytes < 1024) return std::to_string(aBytes) + (aBytes == 1 ? " byte" : " bytes");
  return scaled(aBytes, 1024.0, "KB");
}

}  // namespace vm
