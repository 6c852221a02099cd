#pragma once
// One main application per user session: the first process to start is the primary instance; a
// later one finds the primary, hands it its command-line arguments and ends.
//
// The primary is known by the machine-wide named mutex "Global\" + identity (created by the first
// process). Once its main window exists, the primary listens on a message pipe of its own user,
// named after the identity and the user id (socket mode 0600); a later process talks to it there.
//
// Protocol: one request per connection, one reply. A request is a 4-byte little-endian kind, a
// 4-byte parameter and, for an argument block, the block itself; the reply is one 4-byte value.
//   kind 1 (instance question), parameter 1 "are you the primary instance?": 2 yes, 1 no
//   kind 1, parameter 2 "become the primary instance": 2
//   kind 2 (argument block), parameter kCopyDataArgs: the arguments 1 to n of the sender, each as
//     UTF-16LE characters and a 0 character, then one more 0; reply 1 when a primary accepted it
//     (then it hands the arguments, each preceded by a blank, to TCommandLineArgsProcessor with
//     the source casOtherInstance and raises its window), 0 from an instance that is not primary.
// The questions wait at most 2000 ms for their reply. A peer that is not this process's user is
// not answered: its connection is closed and the refusal logged.
//
// Threads: the handler is made, used and freed on the main thread. The listening thread owns the
// listener and every connection it accepts; what an argument block asks of the program runs on the
// main thread through TThreadEx::Synchronize, while the sender waits for its reply.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/threading/synchronisation.h"
#include "common/threading/threadex.h"
#include "platform/namedpipe.h"

namespace vm::app {

inline constexpr uint32_t kInstanceQuestion = 1;
inline constexpr uint32_t kInstanceArgBlock = 2;
inline constexpr uint32_t kAskAreYouPrimary = 1;
inline constexpr uint32_t kAskBecomePrimary = 2;
inline constexpr uint32_t kReplyNotPrimary = 1;
inline constexpr uint32_t kReplyPrimary = 2;
inline constexpr uint32_t kCopyDataArgs = 700000;
inline constexpr uint32_t kInstanceQuestionTimeOutMs = 2000;

// The argument block of aArgs (see the protocol above).
std::string BuildArgumentBlock(const std::vector<std::string>& aArgs);
// The text an argument block carries: its strings up to the empty one, each preceded by a blank.
std::string ArgumentBlockText(const std::string& aBlock);
// Whether a connection's peer may be answered: its credentials are known and it is aSelfUid.
bool InstancePeerAccepted(const platform::PipePeer& aPeer, uint32_t aSelfUid);
// The pipe of an identity for one user.
std::string InstancePipeName(const std::string& aUniqueId, uint32_t aUid);

// Another running instance as the sender sees it.
struct TOtherInstance {
  bool fIsPrimary = false;
  std::string fPipeName;
};

class TOtherInstanceList : public std::vector<std::unique_ptr<TOtherInstance>> {
 public:
  // The first instance marked primary, or null.
  TOtherInstance* GetPrimary() const;
};

class TMultiInstanceListener;

class TMultiInstanceHandler : public TObjectEx {
  VM_CLASS(TMultiInstanceHandler, Exception)
  std::string_view LogTagName() const override { return "MultiInstanceHandler"; }

  explicit TMultiInstanceHandler(std::string aUniqueId);
  ~TMultiInstanceHandler() override;
  TMultiInstanceHandler(const TMultiInstanceHandler&) = delete;
  TMultiInstanceHandler& operator=(const TMultiInstanceHandler&) = delete;

  bool PrimaryInstance() const { return fPrimaryInstance.load(); }
  // Starts answering other instances; aRaise brings the main window to the front (main thread).
  void SetMainWindow(std::function<void()> aRaise);
  // Sends this process's arguments (aArgs: arguments 1 to n) to the primary; true when it took them.
  bool SendArgsToPrimaryInstance(const std::vector<std::string>& aArgs);
  // Connections refused because their peer was another user (for diagnostics).
  uint32_t RefusedPeers() const { return fRefusedPeers.load(); }

 private:
  friend class TMultiInstanceListener;
  TOtherInstanceList FindOtherInstances() const;
  // One request from a connection of this user: the reply.
  uint32_t Answer(uint32_t aKind, uint32_t aParam, const std::string& aPayload);

  std::unique_ptr<TNamedMutex> fMutex;
  std::string fUniqueId;
  std::atomic<bool> fPrimaryInstance{false};
  std::unique_ptr<TMultiInstanceListener> fWindowHook;
  std::function<void()> fRaise;  // main thread only
  std::atomic<uint32_t> fRefusedPeers{0};
};

}  // namespace vm::app
