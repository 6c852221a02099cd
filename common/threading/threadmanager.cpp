#include "common/threading/threadmanager.h"

#include <cstring>

#include "common/threading/threadex.h"
#include "common/utils/initializer.h"
#include "platform/thread.h"

namespace vm {

namespace {

void PutU32(TThreadManagerRecord& r, size_t aOffset, uint32_t v) {
  for (int i = 0; i < 4; ++i) r[aOffset + i] = static_cast<uint8_t>(v >> (8 * i));
}

void PutShortString(TThreadManagerRecord& r, size_t aOffset, std::string_view s) {
  size_t n = s.size() > 255 ? 255 : s.size();
  r[aOffset] = static_cast<uint8_t>(n);
  std::memcpy(r.data() + aOffset + 1, s.data(), n);
}

}  // namespace

void TThreadExManagerInstance::Deliver(const TThreadManagerRecord&) {}

TThreadManagerRecord TThreadManager::BuildRecord(TThreadManagerRecordKind aKind, int32_t aObjectId,
                                                 const void* aAddress, uint32_t aThreadId, std::string_view aText) {
  TThreadManagerRecord r{};
  r[4] = static_cast<uint8_t>(aKind);
  PutU32(r, 5, static_cast<uint32_t>(aObjectId));
  uint64_t address = reinterpret_cast<uintptr_t>(aAddress);
  for (int i = 0; i < 8; ++i) r[9 + i] = static_cast<uint8_t>(address >> (8 * i));
  PutU32(r, 17, aThreadId);
  PutShortString(r, 21, aText);
  return r;
}

int32_t TThreadManager::RegisterObject(const TObjectEx* aObject, std::string_view aName) {
  TThreadExManagerInstance& m = Instance();
  int32_t id = m.NextObjectId();
  TThreadManagerRecord r =
      BuildRecord(TThreadManagerRecordKind::rkObject, id, aObject, platform::CurrentThreadId(), aName);
  PutShortString(r, 277, aObject ? aObject->ClassName() : std::string_view());
  m.Deliver(r);
  return id;
}

void TThreadManager::RegisterThread(const TThreadEx* aThread) {
  Instance().Deliver(BuildRecord(TThreadManagerRecordKind::rkThread, 0, aThread,
                                 aThread ? aThread->ThreadId() : 0, "VCL Thread"));
}

void TThreadManager::RegisterThread(std::string_view aName) {
  // The current thread has no pseudo handle here; its registry identity is its id.
  Instance().Deliver(BuildRecord(TThreadManagerRecordKind::rkThread, 0, nullptr, platform::CurrentThreadId(), aName));
}

void TThreadManager::RegisterThreadEx(const TThreadEx* aThread) {
  Instance().Deliver(BuildRecord(TThreadManagerRecordKind::rkThread, 0, aThread, aThread ? aThread->ThreadId() : 0,
                                 aThread ? std::string_view(aThread->Name()) : std::string_view()));
}

void TThreadManager::SetWaitState(int32_t aObjectId, uint8_t aThreadState, const void* aObject, bool aActive,
                                  std::string_view aState, int32_t aRefCount) {
  TThreadManagerRecord r = BuildRecord(TThreadManagerRecordKind::rkWaitState, aObjectId, aObject,
                                       platform::CurrentThreadId(), aState);
  r[277] = aThreadState;
  r[278] = aActive ? 1 : 0;
  PutU32(r, 279, static_cast<uint32_t>(aRefCount));
  Instance().Deliver(r);
}

}  // namespace vm

namespace {
void ThreadManagerUnitProc(vm::TInitializerEvent aEvent) {
  switch (aEvent) {
    case vm::TInitializerEvent::ieRegister: vm::TUnitInitializer::Register(&ThreadManagerUnitProc, 1); break;
    case vm::TInitializerEvent::ieInitialize: break;
    case vm::TInitializerEvent::ieFinalize: vm::TThreadManager::FreeInstance(); break;
  }
}
}  // namespace
VM_INITIALIZER_UNIT(threading_threadmanager, ThreadManagerUnitProc)
