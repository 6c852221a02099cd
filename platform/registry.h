#pragma once
// The system's registry: a tree of keys holding named, typed values, in two hives (the whole
// machine's and the current user's).
//
// Keys are paths such as "Software\Velmora\Kerndale": "\" and "/" both separate the parts,
// leading, trailing and doubled separators are ignored, and the empty path is the hive's root.
// Key and value names keep the case they were first written with and are matched without regard
// to case (ASCII, Latin-1, Latin Extended-A, Greek and Cyrillic letters). A key's default value is
// the value with the empty name.
//
// Each hive is one SQLite file: the machine hive is FolderPath(Folder::MachineConfig)/registry.db,
// the user hive FolderPath(Folder::UserConfig)/registry.db (platform/paths.h). The file and its
// folders are made on the first write; until then the hive reads as an empty root. Every write is
// one transaction, so several processes may read and write a hive at once and a crash never
// leaves a change half-made. Writing a hive needs write permission on its file. A file that is not
// a registry hive (not SQLite at all, or another program's database) is refused with
// RegistryError::BadHive and left untouched.
//
// The registry has a single view: the 32- and 64-bit view flags are accepted and ignored.
//
// Threads: one RegistryKey or RegistryWatch object is used by one thread at a time; different
// objects, also of the same key, may be used on different threads at once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vm::platform {

enum class RegistryHive {
  LocalMachine,  // settings of the whole machine
  CurrentUser,   // settings of the user running the process
};

// The type of a stored value; the numbers are those of the classic registry value types.
enum class RegistryValueType : uint32_t {
  None = 0,          // no such value (never stored)
  String = 1,        // text (UTF-8)
  ExpandString = 2,  // text with %VAR% references to the environment, expanded by the reader
  Binary = 3,        // bytes
  Integer = 4,       // 32-bit unsigned integer
  MultiString = 7,   // a list of texts
  Int64 = 11,        // 64-bit unsigned integer
};

enum class RegistryAccess {
  Read,       // reading, enumerating and watching only; writes fail with AccessDenied
  ReadWrite,  // everything
};

// The 32/64-bit registry views of other systems; there is only one view here.
enum class RegistryView { Default, View32, View64 };

// One change of ApplyTexts: the text value aName set to text, or deleted when text is empty.
struct RegistryTextChange {
  std::string name;
  std::optional<std::string> text;
};

// How far a value write or deletion through a key survives once it has returned.
enum class RegistryDurability {
  PowerLoss,     // the change is on the disk: it outlasts a crash of the machine (the default)
  ProcessCrash,  // the change is in the system's file cache: it outlasts a crash or kill of the
                 // writing process, not of the machine; much cheaper (no wait for the disk)
};

enum class RegistryError {
  None,
  NotFound,         // the key or value does not exist (or the key was deleted meanwhile)
  WrongType,        // the value exists with another type than the one read
  AccessDenied,     // a write through a read-access key, or no write permission on the hive file
  InvalidArgument,  // a bad key path or name (too long, or deleting the root)
  BadHive,          // the hive file is not a registry hive, is damaged, or has a newer format
  Busy,             // the hive stayed locked by other processes beyond the wait
  IoError,          // any other failure of the file system or of SQLite
};

// The result of a failed operation: the kind and a text for logs and error messages.
struct RegistryStatus {
  RegistryError error = RegistryError::None;
  std::string message;
  bool Ok() const { return error == RegistryError::None; }
};

// A short English name of the error kind ("not found", "wrong type", ...).
std::string_view RegistryErrorName(RegistryError aError);

// The hive's file (whether or not it exists yet).
std::filesystem::path RegistryHivePath(RegistryHive aHive);

// Expands every %NAME% of aText whose NAME is set in the environment (an exact match first, then
// one that differs only in ASCII case); unknown names and a lone % stay as they are.
std::string ExpandEnvironmentStrings(std::string_view aText);

// Case folding used for key and value names; exposed for callers that keep their own maps of
// registry names.
std::string RegistryFoldName(std::string_view aName);

// An open key. Opened keys stay bound to the key they opened: when another process deletes it,
// later operations fail with NotFound even if a key of the same path is created again.
//
// Every operation returns false (or an empty result) on failure and leaves the reason in
// LastStatus(); a successful operation clears it.
class RegistryKey {
 public:
  // Opens the key aPath of aHive. With aCreate the key and its missing parents are created
  // (aAccess is then ReadWrite whatever was asked); without it a missing key fails with NotFound.
  // Returns nullptr on failure, with the reason in *aStatus when given.
  static std::unique_ptr<RegistryKey> Open(RegistryHive aHive, std::string_view aPath,
                                           RegistryAccess aAccess = RegistryAccess::Read,
                                           bool aCreate = false,
                                           RegistryView aView = RegistryView::Default,
                                           RegistryStatus* aStatus = nullptr);
  // Open(aHive, aPath, ReadWrite, true).
  static std::unique_ptr<RegistryKey> Create(RegistryHive aHive, std::string_view aPath,
                                             RegistryStatus* aStatus = nullptr);
  // Whether the key aPath exists (false also when the hive cannot be read).
  static bool KeyExists(RegistryHive aHive, std::string_view aPath,
                        RegistryView aView = RegistryView::Default);
  // Deletes the key aPath with all its subkeys and values. False with NotFound when it does not
  // exist, InvalidArgument for the root.
  static bool DeleteKey(RegistryHive aHive, std::string_view aPath,
                        RegistryStatus* aStatus = nullptr,
                        RegistryView aView = RegistryView::Default);

  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  RegistryHive Hive() const { return fHive; }
  // The normalised path ("A\B\C", in the case of the Open call); empty for the root.
  const std::string& Path() const { return fPath; }
  RegistryAccess Access() const { return fAccess; }
  // Applies to the value writes and deletions made through this key object from now on; other
  // keys of the same hive keep their own. Any write keeps the hive consistent either way.
  void SetDurability(RegistryDurability aDurability) { fDurability = aDurability; }
  RegistryDurability Durability() const { return fDurability; }
  const RegistryStatus& LastStatus() const { return fStatus; }
  RegistryError LastError() const { return fStatus.error; }

  // Opens or creates aSubPath below this key (same rules as Open). Keys opened from a read-access
  // key may still ask for ReadWrite.
  std::unique_ptr<RegistryKey> OpenSubKey(std::string_view aSubPath,
                                          RegistryAccess aAccess = RegistryAccess::Read,
                                          bool aCreate = false);

  // Strings. ReadString reads String and ExpandString values (the latter unexpanded);
  // ReadExpandString reads the same two types and expands an ExpandString value.
  bool ReadString(std::string_view aName, std::string& aValue);
  bool WriteString(std::string_view aName, std::string_view aValue);
  bool ReadExpandString(std::string_view aName, std::string& aValue);
  bool WriteExpandString(std::string_view aName, std::string_view aValue);

  // Integers: each reads only its own type.
  bool ReadInteger(std::string_view aName, uint32_t& aValue);
  bool WriteInteger(std::string_view aName, uint32_t aValue);
  bool ReadInt64(std::string_view aName, uint64_t& aValue);
  bool WriteInt64(std::string_view aName, uint64_t aValue);

  // Bytes of a Binary value.
  bool ReadBinary(std::string_view aName, std::vector<uint8_t>& aValue);
  bool WriteBinary(std::string_view aName, std::span<const uint8_t> aValue);

  // A list of texts, stored in the classic layout: each text followed by a NUL, then one more NUL.
  // Reading follows that layout: data of at most one byte is the empty list; otherwise the first
  // text is always taken (even when empty), then the following ones up to the first empty one or
  // the end of the data. So an empty text inside a written list ends the list when read back.
  bool ReadMultiString(std::string_view aName, std::vector<std::string>& aValue);
  bool WriteMultiString(std::string_view aName, const std::vector<std::string>& aValue);

  // Any value's stored bytes and type. The byte layouts: texts as UTF-8 without a terminator,
  // integers little-endian (4 or 8 bytes), lists as described at ReadMultiString.
  bool ReadRaw(std::string_view aName, RegistryValueType& aType, std::vector<uint8_t>& aData);
  // Stores aData as is under aType (None is refused with InvalidArgument).
  bool WriteRaw(std::string_view aName, RegistryValueType aType, std::span<const uint8_t> aData);

  // Applies aChanges in their order as one transaction (all or none; a watch sees one change).
  // Deleting a value that does not exist is no error here.
  bool ApplyTexts(std::span<const RegistryTextChange> aChanges);

  // The value's type, or None when it does not exist.
  RegistryValueType ValueType(std::string_view aName);
  bool ValueExists(std::string_view aName);
  // Deletes the value; false with NotFound when it does not exist.
  bool DeleteValue(std::string_view aName);

  // The names of the values in the order they were first written, and of the direct subkeys in
  // case-insensitive order; both in the case they were first written with.
  std::vector<std::string> GetValueNames();
  std::vector<std::string> GetKeyNames();
  bool HasSubKeys();

  // Relative to this key: whether aSubPath exists; deleting aSubPath with its subtree (deleting
  // this key itself with an empty aSubPath is refused: use the static DeleteKey).
  bool KeyExists(std::string_view aSubPath);
  bool DeleteKey(std::string_view aSubPath);

  struct Store;  // the shared connection to one hive file (registry.cpp)

 private:
  RegistryKey(RegistryHive aHive, std::shared_ptr<Store> aStore, int64_t aId, std::string aPath,
              RegistryAccess aAccess);
  bool Fail(RegistryError aError, std::string aMessage);
  bool Fail(const RegistryStatus& aStatus);
  bool Succeed();
  // The refusal of a change through a key opened for reading.
  bool FailReadOnly();
  // The names that aSql (with the key's row as ?1) lists, in its order; aWhat tells a failure.
  std::vector<std::string> ListNames(const char* aSql, const char* aWhat);
  bool ReadTyped(std::string_view aName, std::initializer_list<RegistryValueType> aTypes,
                 RegistryValueType& aType, std::vector<uint8_t>& aData);
  bool WriteTyped(std::string_view aName, RegistryValueType aType, std::span<const uint8_t> aData);
  // Runs aChange on the hive's open store inside one write transaction that records a change of
  // this key's values; aWhat tells a failure.
  bool ChangeValues(const std::string& aWhat, const std::function<bool(Store&, RegistryStatus&)>& aChange);

  RegistryHive fHive;
  std::shared_ptr<Store> fStore;
  int64_t fId;  // row of the key in its hive
  std::string fPath;
  RegistryAccess fAccess;
  RegistryDurability fDurability = RegistryDurability::PowerLoss;
  RegistryStatus fStatus;
};

// What a RegistryWatch reports; the numbers are those of the classic change filter.
enum RegistryNotifyFilter : uint32_t {
  kRegNotifyName = 0x1,        // a subkey was added or deleted
  kRegNotifyAttributes = 0x2,  // accepted, never reported (keys have no attributes here)
  kRegNotifyValue = 0x4,       // a value was written or deleted
  kRegNotifySecurity = 0x8,    // accepted, never reported
  kRegNotifyAll = 0xF,
};

// A wake-up for RegistryWatch::WaitAny: a counter that Signal raises and Consume clears, usable
// from any thread (eventfd).
class RegistryWakeEvent {
 public:
  RegistryWakeEvent();
  ~RegistryWakeEvent();
  RegistryWakeEvent(const RegistryWakeEvent&) = delete;
  RegistryWakeEvent& operator=(const RegistryWakeEvent&) = delete;
  void Signal();
  // True when it was signalled; clears it.
  bool Consume();
  // Readable while signalled; -1 when no descriptor could be made (Signal/Consume still work,
  // waits then notice the signal at their next poll).
  int Fd() const { return fFd; }

 private:
  friend class RegistryWatch;
  // True when signalled, without clearing it.
  bool Peek() const;

  int fFd;
  std::atomic<bool> fFallbackFlag{false};  // the signal when fFd < 0
};

// Watches one key (and, when recursive, its subtree) for changes made by any process. A watch
// reports each change at most once: Wait/Changed answer true when something changed since the
// watch was opened or since they last answered true (the watch re-arms itself). Several changes
// in between are reported as one. Deleting the watched key counts as a change of it.
//
// Changes made by other processes are noticed through the file system's change notification on
// the hive's folder, with a poll every second as a safety net (every 250 ms when no notification
// is available), so another process's write is reported within about a second at worst.
class RegistryWatch {
 public:
  // Opens a watch on the existing key aPath (a missing key fails with NotFound and creates
  // nothing). aFilter is a combination of RegistryNotifyFilter bits.
  static std::unique_ptr<RegistryWatch> Open(RegistryHive aHive, std::string_view aPath,
                                             bool aRecursive, uint32_t aFilter = kRegNotifyAll,
                                             RegistryStatus* aStatus = nullptr,
                                             RegistryView aView = RegistryView::Default);
  ~RegistryWatch();
  RegistryWatch(const RegistryWatch&) = delete;
  RegistryWatch& operator=(const RegistryWatch&) = delete;

  RegistryHive Hive() const { return fHive; }
  const std::string& Path() const { return fPath; }
  bool Recursive() const { return fRecursive; }
  uint32_t Filter() const { return fFilter; }

  // Without waiting: true when a change is pending (and re-arms).
  bool Changed();
  // Waits up to aTimeoutMs (negative: without limit) for a change: true when one is reported;
  // false on time-out or when Cancel was called (from any thread) before or during the wait,
  // which consumes that Cancel.
  bool Wait(int aTimeoutMs);
  // Makes the current or the next Wait return false. Safe from any thread.
  void Cancel();

  // Waits for the first of several watches to report a change, or for aWake (may be null) to be
  // signalled. Returns the index of the changed watch (re-armed; only that one is consumed),
  // aWatches.size() when aWake was signalled (not consumed), or -1 on time-out. A pending Cancel
  // of one of the watches also ends the wait with -1 (and is consumed).
  static int WaitAny(std::span<RegistryWatch* const> aWatches, int aTimeoutMs,
                     RegistryWakeEvent* aWake = nullptr);

 private:
  struct Impl;
  RegistryWatch(RegistryHive aHive, std::string aPath, bool aRecursive, uint32_t aFilter,
                std::unique_ptr<Impl> aImpl);
  // Checks the store; true (and re-armed) on a pending change.
  bool Check();
  // Drains the file-system notification; true when the hive's files were touched.
  bool DrainNotify();

  RegistryHive fHive;
  std::string fPath;
  bool fRecursive;
  uint32_t fFilter;
  std::unique_ptr<Impl> fImpl;
};

}  // namespace vm::platform
