#pragma once
// Error reports: UTF-16LE text files with fixed sections, written into "Velmora/Errors/" under the
// common application data folder when something goes wrong anywhere in the process, with the
// context collected between failures (named info values, database accesses currently held).
//
// The handler installs itself when the program starts as the handler of fatal signals and of
// exceptions that nothing catches (see platform/crash.h). At most kMaxReportsPerRun reports are
// written per run, and none when the program runs more than kMaxDaysAfterBuild days after its
// build date.
#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EExceptionHandlerException, Exception);

// Date-times in this unit are Unix milliseconds (UTC), shown in local time.
using TReportTime = int64_t;

// One named value printed in the "- Info -" section.
class TInfoObject : public TObjectEx {
  VM_CLASS(TInfoObject, EExceptionHandlerException)

  TInfoObject(std::string aName, std::string aValue, TReportTime aNow);

  const std::string& Name() const { return fName; }
  const std::string& Value() const { return fValue; }
  // Sets the value; Modified becomes aNow and Counter grows by one.
  void SetValue(std::string aValue, TReportTime aNow);
  TReportTime Created() const { return fCreated; }
  TReportTime Modified() const { return fModified; }
  uint32_t Counter() const { return fCounter; }

 private:
  std::string fName;
  std::string fValue;
  TReportTime fCreated;
  TReportTime fModified;
  uint32_t fCounter = 1;
};

// One database access held through a synchroniser, printed in the "- DBLock Items -" section.
class TDBLockItem : public TObjectEx {
  VM_CLASS(TDBLockItem, EExceptionHandlerException)

  static constexpr TReportTime kKeepAfterEndMs = 1000;

  TDBLockItem(std::string aName, uint32_t aThreadId, bool aFullAccess, TReportTime aNow);

  const std::string& Name() const { return fName; }
  uint32_t ThreadId() const { return fThreadId; }
  TReportTime Created() const { return fCreated; }
  TReportTime Deleted() const { return fDeleted; }
  bool MarkedForDeletion() const { return fMarkedForDeletion; }
  bool FullAccess() const { return fFullAccess; }
  // "yyyy-mm-dd hh:nn:ss:zzz" of Created and Deleted.
  std::string CreatedToString() const;
  std::string DeletedToString() const;
  // Ends the access: the entry stays listed for kKeepAfterEndMs.
  void MarkForDeletion(TReportTime aNow);
  bool CanBeDeleted(TReportTime aNow) const { return fMarkedForDeletion && aNow > fDeleteAfter; }

 private:
  std::string fName;
  uint32_t fThreadId;
  TReportTime fCreated;
  TReportTime fDeleted = 0;
  bool fMarkedForDeletion = false;
  TReportTime fDeleteAfter = 0;
  bool fFullAccess;
};

using TInfoObjectList = std::vector<std::unique_ptr<TInfoObject>>;
using TDBLockItemObjectList = std::vector<std::unique_ptr<TDBLockItem>>;

// Where a report comes from (the number after "Source       : ").
enum class TReportSource : int32_t {
  rsStoreException = 1,  // StoreException, LogFatal, the watchdog, crashes and handled exceptions
  rsLastChance = 3,      // an exception that nothing caught
  rsApplication = 4,     // the application's exception event
  rsSevere = 5,          // building the text of source 3 failed
  rsFrozen = 6,          // StoreFrozenException
};

class TExceptionHandler : public TObjectEx {
  VM_CLASS(TExceptionHandler, EExceptionHandlerException)

  static constexpr int32_t kMaxReportsPerRun = 10;
  static constexpr int32_t kMaxDaysAfterBuild = 100;

  // Writes a report of source 1 with aMessage.
  static void StoreException(std::string_view aMessage);
  // Writes a report of source 6 with aMessage.
  static void StoreFrozenException(std::string_view aMessage);
  // Sets the value of the info entry named exactly aName, or appends a new entry.
  static void StoreInfo(std::string_view aName, std::string_view aValue);
  // Appends a new info entry even when the name exists.
  static void StoreInfoAlways(std::string_view aName, std::string_view aValue);
  // Records that the calling thread began a database access (aWrite: a write access).
  static void BeginDBLock(std::string_view aName, bool aWrite);
  // Marks the calling thread's newest open access named aName as ended and purges entries that
  // ended more than a second ago; false when the thread has no open access of that name.
  static bool EndDBLock(std::string_view aName);
  // Shows aMessage to the user when aThreadID is the main thread and messages are allowed.
  static void ShowError(std::string_view aMessage, uint32_t aThreadID);
  // Installs the crash handlers again.
  static void ReInit();
  // Raises when this handler's crash handlers are not the ones in place.
  static void CheckCorrectExceptionHandlers();
  // Switched on only: after a report of a crash the process ends with exit code 1.
  static void SetTerminateOnError(bool aValue);
  // Switched on only: no message is ever shown to the user.
  static void SetSilent(bool aValue);
  static bool TerminateOnError();
  static bool Silent();

  // The program is a library loaded into another program: it never shows messages.
  static void SetIsLibrary(bool aValue);
  // The program has begun to end; crashes from now on are not reported through the handler.
  static void SetApplicationTerminating();
  static bool ApplicationTerminating();
  // The program has a user interface whose main thread runs queued calls (CheckSynchronize):
  // error messages are then shown with TranslatedMessageDlg. Off in the service and the library.
  // Such a program has an application object: its reports give its state ("Running" or
  // "Terminated", see SetApplicationTerminating); the others show "-".
  static void SetHasUserInterface(bool aValue);

  // The application's exception event: a report of source 4, then the message unless Silent.
  static void ApplicationException(const std::exception& aError, uint64_t aAddress = 0);

  // Writes a report; returns the file written, or an empty string when none was written (limits,
  // or a failure, which is swallowed).
  static std::string WriteReport(TReportSource aSource, std::string_view aMessage, uint64_t aAddress = 0);
  // The lines of a report as WriteReport would save them (does not count as a report).
  static std::vector<std::string> BuildReportLines(TReportSource aSource, std::string_view aMessage,
                                                   uint64_t aAddress, int32_t aErrorCount);
  // The folder reports are written to.
  static std::string ReportFolder();
  // Report attempts so far in this run.
  static int32_t ErrorCount();
  // Starts a new run in the same process, as a program start would: no reports counted, no info
  // or database lock entries, every switch off. For test programs that run the handler's cases
  // one after another in one process; the crash handlers stay in place.
  static void ResetRun();
};

// Hands an exception caught by a loop that goes on (a pool worker, a thread's step) to the crash
// reporter: it becomes a "handled" error report, and the caller continues.
void HandleException(const std::exception& aError);

// A byte count as the report writes it: "1 byte", "512 bytes", "12 KB", "3 MB", "931 GB".
std::string FormatReportSize(uint64_t aBytes);

}  // namespace vm
