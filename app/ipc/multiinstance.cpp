/*
 * Holds both ends of the talk between a later process and the primary one. The sender looks for an
 * instance, makes sure it is or becomes primary, and then sends its arguments; each of these
 * requests opens a connection of its own through Ask. On the other end a listening thread accepts
 * one connection at a time, checks the peer, and lets Answer work out the reply. Arguments are
 * handled on the main thread while that thread and the sender both wait.
 */
#include "app/ipc/multiinstance.h"

#include <cstring>

#include "app/module/commandlineargs.h"
#include "common/utils/readerwriter.h"

namespace vm::app {

namespace {

// Writes the lowest byte first, whatever the machine's own order: 700000 is 0x000AAE60 and becomes
// 60 AE 0A 00.
void PutU32(std::string& aOut, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aOut += static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

// Each byte is widened before its shift; as a plain int, a top byte of 128 or more would be
// shifted into the sign bit. The caller must have checked that four bytes are there.
uint32_t GetU32(const uint8_t* aBytes) {
  return uint32_t(aBytes[0]) | uint32_t(aBytes[1]) << 8 | uint32_t(aBytes[2]) << 16 | uint32_t(aBytes[3]) << 24;
}

// Sends one request and reads its 4-byte reply; false when the instance does not answer in time.
bool Ask(const std::string& aPipeName, uint32_t aKind, uint32_t aParam, const std::string& aPayload,
         uint32_t aTimeOutMs, uint32_t& aReply, std::string& aError) {
  platform::PipeError error;
  // The time-out is passed to connecting, writing and reading in turn, not shared between them, so
  // a question can take longer than one time-out in all.
  std::unique_ptr<platform::PipeEnd> end = platform::ConnectPipe(aPipeName, aTimeOutMs, error);
  if (!end) {
    aError = error.text;
    return false;
  }
  // Checked before anything is written, so the arguments never go to a pipe held by another user.
  if (!InstancePeerAccepted(end->Peer(), platform::CurrentUserId())) {
    aError = "the instance's pipe belongs to another user";
    return false;
  }
  std::string request;
  PutU32(request, aKind);
  PutU32(request, aParam);
  request += aPayload;
  if (!end->WriteMessage(request.data(), request.size(), error, aTimeOutMs)) {
    aError = error.text;
    return false;
  }
  platform::PipeReadResult reply;
  // GetU32 reads exactly four bytes, so any other length counts as a failure. An instance that
  // closes the connection without a reply ends up here as well.
  if (!end->ReadMessage(reply, aTimeOutMs) || reply.bytes != 4) {
    aError = reply.error ? reply.error.text : "malformed reply";
    return false;
  }
  aReply = GetU32(reply.buffer.get());
  return true;
}

}  // namespace

// For the arguments "a" and "b" the block is 61 00 00 00 62 00 00 00 00 00: each string with its
// own 0 character, then the closing one. No arguments give just two zero bytes.
std::string BuildArgumentBlock(const std::vector<std::string>& aArgs) {
  std::string block;
  for (const std::string& arg : aArgs) {
    for (char16_t c : Utf8ToUtf16(arg)) {
      block += static_cast<char>(c & 0xFF);
      block += static_cast<char>(c >> 8);
    }
    block.append(2, '\0');
  }
  block.append(2, '\0');
  return block;
}

// Turns the block of "a" and "b" into " a b". An empty string looks the same as the closing 0, so
// the text stops at an empty argument. Characters with no 0 after them are left out.
std::string ArgumentBlockText(const std::string& aBlock) {
  std::string text;
  std::u16string current;
  // Reads whole pairs only; an odd last byte is ignored rather than read past the end.
  for (size_t i = 0; i + 1 < aBlock.size(); i += 2) {
    const char16_t c = static_cast<char16_t>(static_cast<uint8_t>(aBlock[i]) | static_cast<uint8_t>(aBlock[i + 1]) << 8);
    if (c != 0) {
      current += c;
      continue;
    }
    if (current.empty()) break;
    text += " " + Utf16ToUtf8(current);
    current.clear();
  }
  return text;
}

// Used at both ends: by Ask before it sends and by Serve before it reads. The user id counts only
// when the credentials are valid.
bool InstancePeerAccepted(const platform::PipePeer& aPeer, uint32_t aSelfUid) {
  return aPeer.valid && aPeer.uid == aSelfUid;
}

// Sender and listener must both build the name here, or they miss each other. Identity "X" and
// user 1000 give "X.instance.1000".
std::string InstancePipeName(const std::string& aUniqueId, uint32_t aUid) {
  return aUniqueId + ".instance." + std::to_string(aUid);
}

TOtherInstance* TOtherInstanceList::GetPrimary() const {
  for (const auto& instance : *this)
    if (instance->fIsPrimary) return instance.get();
  return nullptr;
}

// The listening thread of the primary's main window (see the top of the header).
class TMultiInstanceListener final : public TThreadEx {
  VM_CLASS(TMultiInstanceListener, EThreadExException)

  TMultiInstanceListener(TMultiInstanceHandler& aHandler, std::unique_ptr<platform::PipeListener> aListener)
      : TThreadEx("MultiInstanceListener", false), fHandler(aHandler), fListener(std::move(aListener)) {}
  // The thread has to end here, while fListener and fStop still exist; it uses both up to its last
  // moment.
  ~TMultiInstanceListener() override { TerminateAndWait(); }

 protected:
  // Wakes Execute from its wait, which would otherwise last until the next connection.
  void TerminatedSet() override { fStop.Set(); }

  void Execute() override {
    while (!CheckTerminated()) {
      if (!fListener->StartAccept()) return;
      platform::Event* events[] = {&fListener->AcceptCompleted(), &fStop};
      // Index 0 is the finished accept. Any other result ends the thread, and the accept still
      // pending is cancelled first.
      if (platform::WaitForAny(events) != 0) {
        fListener->CancelAccept();
        return;
      }
      std::unique_ptr<platform::PipeEnd> end;
      platform::PipeError error;
      if (!fListener->CollectAccept(end, error)) {
        // Only a broken listener ends the thread; other errors concern a single connection, and
        // the next one is awaited.
        if (error.code == platform::PipeErrorCode::ListenerFailed) return;
        continue;
      }
      Serve(*end);
    }
  }

 private:
  void Serve(platform::PipeEnd& aEnd) {
    if (!InstancePeerAccepted(aEnd.Peer(), platform::CurrentUserId())) {
      ++fHandler.fRefusedPeers;
      fHandler.LogWarning("Request of another user (%d) ignored", {static_cast<int64_t>(aEnd.Peer().uid)});
      return;
    }
    // An argument block of at most 1 MiB; more is not an argument list.
    aEnd.SetMessageLimit(size_t{1} << 20);
    platform::PipeReadResult request;
    // Kind and parameter take 8 bytes. A shorter request would make GetU32 read past the data and
    // the payload length below wrap round to a huge number.
    if (!aEnd.ReadMessage(request, kInstanceQuestionTimeOutMs) || request.bytes < 8) return;
    const uint8_t* bytes = request.buffer.get();
    const std::string payload(reinterpret_cast<const char*>(bytes) + 8, request.bytes - 8);
    const uint32_t reply = fHandler.Answer(GetU32(bytes), GetU32(bytes + 4), payload);
    // For an argument block, 0 is a real answer meaning "not accepted" and is sent.
    if (reply == 0 && GetU32(bytes) == kInstanceQuestion) return;  // unknown question: no reply
    std::string out;
    PutU32(out, reply);
    platform::PipeError error;
    aEnd.WriteMessage(out.data(), out.size(), error, kInstanceQuestionTimeOutMs);
  }

  TMultiInstanceHandler& fHandler;
  std::unique_ptr<platform::PipeListener> fListener;
  platform::Event fStop{true, false};
};

TMultiInstanceHandler::TMultiInstanceHandler(std::string aUniqueId) : fUniqueId(std::move(aUniqueId)) {
  // Made in the body because fMutex is declared before fUniqueId: in the initializer list it would
  // be built before the identity it needs.
  fMutex = std::make_unique<TNamedMutex>("Global\\" + fUniqueId);
  fPrimaryInstance = fMutex->FirstInstance();
}

TMultiInstanceHandler::~TMultiInstanceHandler() {
  // Freeing the listener waits for its thread, which uses this handler; only then is the mutex let
  // go.
  fWindowHook.reset();
  fMutex.reset();
}

void TMultiInstanceHandler::SetMainWindow(std::function<void()> aRaise) {
  // Set before the thread exists, so the first argument block already finds it.
  fRaise = std::move(aRaise);
  platform::PipeError error;
  auto listener = platform::PipeListener::Create(InstancePipeName(fUniqueId, platform::CurrentUserId()), 0600, error);
  if (!listener) {
    LogError("Cannot listen for other instances: %s", {error.text});
    return;
  }
  fWindowHook = TThreadEx::Create<TMultiInstanceListener>(*this, std::move(listener));
}

// Runs on the listening thread, which is why fPrimaryInstance is atomic and fRaise is touched only
// inside Synchronize.
uint32_t TMultiInstanceHandler::Answer(uint32_t aKind, uint32_t aParam, const std::string& aPayload) {
  if (aKind == kInstanceQuestion) {
    if (aParam == kAskAreYouPrimary) return fPrimaryInstance ? kReplyPrimary : kReplyNotPrimary;
    if (aParam == kAskBecomePrimary) {
      // Changes only this flag; the named mutex plays no part in the handover.
      fPrimaryInstance = true;
      return kReplyPrimary;
    }
    return 0;
  }
  if (aKind != kInstanceArgBlock || !fPrimaryInstance) return 0;
  const std::string text = aParam == kCopyDataArgs ? ArgumentBlockText(aPayload) : std::string();
  // Returns once the main thread has run the lambda, so capturing the local text by reference is
  // sound and the reply 1 means the arguments were handled.
  TThreadEx::Synchronize(
      [&] {
        if (fRaise) fRaise();
        TCommandLineArgsProcessor::ProcessManually(TCommandLineArgsSource::casOtherInstance, text);
      },
      "TMultiInstanceHandler.ArgumentBlock");
  return 1;
}

// Holds one entry at most, as there is a single pipe name per user. An instance that has not begun
// to listen yet is not found.
TOtherInstanceList TMultiInstanceHandler::FindOtherInstances() const {
  TOtherInstanceList list;
  const std::string name = InstancePipeName(fUniqueId, platform::CurrentUserId());
  uint32_t reply = 0;
  std::string error;
  if (!Ask(name, kInstanceQuestion, kAskAreYouPrimary, {}, kInstanceQuestionTimeOutMs, reply, error)) {
    if (!error.empty()) LogInfo("Failed to send message: " + error);
    return list;
  }
  auto instance = std::make_unique<TOtherInstance>();
  instance->fPipeName = name;
  instance->fIsPrimary = reply == kReplyPrimary;
  list.push_back(std::move(instance));
  return list;
}

bool TMultiInstanceHandler::SendArgsToPrimaryInstance(const std::vector<std::string>& aArgs) {
  TOtherInstanceList list = FindOtherInstances();
  if (list.empty()) return false;
  TOtherInstance* taken = list.GetPrimary();
  std::string error;
  if (!taken) {
    for (const auto& instance : list) {
      uint32_t reply = 0;
      // The reply is checked too, since an answer other than kReplyPrimary means the role was not
      // taken.
      if (Ask(instance->fPipeName, kInstanceQuestion, kAskBecomePrimary, {}, kInstanceQuestionTimeOutMs, reply, error) &&
          reply == kReplyPrimary) {
        taken = instance.get();
        break;
      }
    }
  }
  if (!taken) return false;
  uint32_t reply = 0;
  // A plain, waiting send: the primary answers once it has handled the arguments.
  const bool sent = Ask(taken->fPipeName, kInstanceArgBlock, kCopyDataArgs, BuildArgumentBlock(aArgs),
                        platform::kInfinite, reply, error);
  // An answer alone is not enough: 0 comes from an instance that does not hold itself to be
  // primary.
  return sent && reply == 1;
}

}  // namespace vm::app
