#pragma once
// The thread manager: hands out object numbers to synchronisation objects and builds the 533-byte
// notification records that describe threads, objects and wait states. The records are delivered
// to an instance operation that does nothing in every program, so no record leaves the process.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "common/oop/patterns/singleton.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EThreadManagerException, Exception);

class TThreadEx;

// Record layout (little-endian): 0 reserved (4), 4 kind (1), 5 object number (4), 9 address (8),
// 17 thread id (4), 21 text as a length-prefixed 8-bit string (256), 277 class name as a
// length-prefixed string (kind 1) or state, active flag and reference count (kind 2) (256).
inline constexpr size_t kThreadManagerRecordSize = 533;
using TThreadManagerRecord = std::array<uint8_t, kThreadManagerRecordSize>;

enum class TThreadManagerRecordKind : uint8_t { rkThread = 0, rkObject = 1, rkWaitState = 2 };

class TThreadExManagerInstance : public TObjectEx {
  VM_CLASS(TThreadExManagerInstance, EThreadManagerException)
  TThreadExManagerInstance() = default;

  int32_t NextObjectId() { return fLastObjectId.fetch_add(1) + 1; }
  // Where records go; nowhere.
  virtual void Deliver(const TThreadManagerRecord& aRecord);
  bool Running() const { return fRunning; }

 private:
  int32_t fSessionid = 0;
  std::atomic<int32_t> fLastObjectId{0};
  std::mutex fCriticalSection;  // kept for the record's sake; numbering is atomic
  bool fRunning = true;
};

class TThreadManager : public TSingleton<TThreadExManagerInstance, TThreadManager> {
  VM_CLASS(TThreadManager, EThreadManagerException)

  // The next object number (the first is 1), after delivering a kind 1 record.
  static int32_t RegisterObject(const TObjectEx* aObject, std::string_view aName);
  static void RegisterThread(const TThreadEx* aThread);
  static void RegisterThread(std::string_view aName);
  static void RegisterThreadEx(const TThreadEx* aThread);
  static void SetWaitState(int32_t aObjectId, uint8_t aThreadState, const void* aObject, bool aActive,
                           std::string_view aState, int32_t aRefCount);

  // The record as the operations above build it.
  static TThreadManagerRecord BuildRecord(TThreadManagerRecordKind aKind, int32_t aObjectId, const void* aAddress,
                                          uint32_t aThreadId, std::string_view aText);
};

}  // namespace vm
