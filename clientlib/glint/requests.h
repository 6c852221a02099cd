#pragma once
// The pending requests of a request-and-answer feature node: request ids from an atomic counter
// (the first is 1), a locked list that owns the requests until their answer takes them out, and
// the node unit's registration.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <string>

#include "clientlib/glint/client.h"
#include "common/utils/initializer.h"
#include "common/vmkdsapi/payloads/envelope.h"
#include "platform/clock.h"

namespace vm {

template <class TCallback>
struct TGlintRequest {
  int32_t RequestId = 0;
  uint64_t RequestTime = 0;
  TCallback Callback = nullptr;
  void* UserData = nullptr;
};

template <class TCallback>
class TGlintRequestList final : public TGlintPendingRequests {
 public:
  using TRequest = TGlintRequest<TCallback>;

  // Registers a new request (before its command is sent) and returns its id.
  int32_t Add(TCallback aCallback, void* aUserData) {
    const int32_t id = ++fCounter;
    std::lock_guard g(fLock);
    fRequests.push_back({id, platform::TickMs(), aCallback, aUserData});
    return id;
  }
  // Takes the first request with that id out of the list.
  std::optional<TRequest> Take(int32_t aRequestId) {
    std::lock_guard g(fLock);
    for (auto it = fRequests.begin(); it != fRequests.end(); ++it) {
      if (it->RequestId != aRequestId) continue;
      TRequest r = *it;
      fRequests.erase(it);
      return r;
    }
    return std::nullopt;
  }
  bool Forget(int32_t aRequestId) override { return Take(aRequestId).has_value(); }
  // Drops every request without answering it.
  void Clear() override {
    std::lock_guard g(fLock);
    fRequests.clear();
  }
  size_t Count() {
    std::lock_guard g(fLock);
    return fRequests.size();
  }

 private:
  std::atomic<int32_t> fCounter{0};
  std::mutex fLock;
  std::list<TRequest> fRequests;
};

// Makes a node of class N on a router for the registry.
template <class N, class I>
IGlintUnknown* MakeGlintNode(TVMKDSCommandRouter& aRouter) {
  return static_cast<I*>(new N(aRouter));
}

}  // namespace vm

// Registers node class N under aIID with the client's registry at unit initialisation (priority 50).
#define VM_GLINT_NODE_UNIT(name, N, I, aIID)                                                          \
  namespace {                                                                                         \
  void GlintNodeUnitProc_##name(vm::TInitializerEvent aEvent) {                                       \
    if (aEvent == vm::TInitializerEvent::ieRegister)                                                  \
      vm::TUnitInitializer::Register(&GlintNodeUnitProc_##name, 50);                                  \
    else if (aEvent == vm::TInitializerEvent::ieInitialize)                                           \
      vm::TGlintVMKDSClient::RegisterNode(&vm::MakeGlintNode<N, I>, aIID);                            \
  }                                                                                                   \
  }                                                                                                   \
  VM_INITIALIZER_UNIT(name, GlintNodeUnitProc_##name)

namespace vm {

// The envelope request of the list nodes (user data, groups, libraries, previews): request id,
// the caller's byte count n, n bytes (zeros when no pointer came), one zero byte. A negative
// count is sent as 0.
inline std::string GlintEnvelopeRequest(int32_t aRequestId, const void* aData, int32_t aSize) {
  const size_t n = aSize > 0 ? static_cast<size_t>(aSize) : 0;
  std::string data(n, '\0');
  if (aData && n) std::memcpy(data.data(), aData, n);
  return WriteEnvelope(aRequestId, data, true);
}

// Hands an envelope answer (request id, m, m bytes) to the request it answers. An answer shorter
// than its own byte count, or for no pending request, is logged and dropped; an exception of a
// callback is logged and goes no further.
template <class TCallback>
void DeliverGlintEnvelopeAnswer(TObjectEx& aNode, TGlintRequestList<TCallback>& aRequests, TVMKDSCommand& aCommand,
                                const char* aUnknownLog, const char* aCallbackLog) {
  TRequestEnvelope answer;
  if (!ReadEnvelope(aCommand, answer)) {
    aNode.LogError("Dropped an answer that is shorter than its byte count");
    return;
  }
  auto request = aRequests.Take(answer.RequestId);
  if (!request) {
    aNode.LogDebug(aUnknownLog);
    return;
  }
  if (!request->Callback) return;
  try {
    request->Callback(request->UserData, answer.RequestId, answer.Data.data(), static_cast<int32_t>(answer.Data.size()));
  } catch (const std::exception& e) {
    aNode.LogDebug(std::string(aCallbackLog) + " " + e.what());
  }
}

}  // namespace vm
