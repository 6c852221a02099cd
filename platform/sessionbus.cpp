/*
 * Sends and receives two D-Bus signals on the user's session bus through sd-bus. Both senders go
 * through Emit, which shares one long-lived connection under a lock. Both public listeners wrap a
 * SignalListener, which has its own connection and thread. A received signal travels from the Run
 * loop through OnSignal, which asks the bus for the sender's user, to a small lambda that passes
 * it to the owner's handler. Handlers therefore run on the listener's thread, and destroying a
 * listener waits for that thread.
 */
#include "platform/sessionbus.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace vm::platform {

namespace {
struct Signal {
  const char* path;
  const char* interface;
  const char* member;
};
constexpr Signal kAppMessage{"/org/velmora/Application", "org.velmora.Application", "Message"};
constexpr Signal kFontChange{"/org/velmora/Fonts", "org.velmora.Fonts", "FontChange"};

// sd-bus reports failure as a negative errno value, so the sign is turned before the lookup.
std::string ErrorText(int aCode) { return std::strerror(-aCode); }

// The sending connection stays open: a listener learns the sender's user by asking the bus about
// the sender's connection, which the bus answers only while that connection exists. It is opened
// again when the session bus address changes or the connection broke.
std::mutex gSendLock;  // guards gSendBus, gSendAddress
sd_bus* gSendBus = nullptr;
std::string gSendAddress;

// Emits one signal (aEmit writes it on the bus) and waits until the bus has taken it: without a
// limit when aTimeoutMs is negative, else at most that long.
template <class F>
bool Emit(F&& aEmit, int64_t aTimeoutMs, const char* aWhat, std::string& aError) {
  // Held until the signal is out or has failed, so concurrent senders take turns and none uses the
  // connection while another replaces it.
  std::lock_guard<std::mutex> guard(gSendLock);
  const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  const std::string current = address ? address : "";
  if (gSendBus && (current != gSendAddress || sd_bus_is_open(gSendBus) <= 0)) {
    sd_bus_flush_close_unref(gSendBus);
    gSendBus = nullptr;
  }
  int r = 0;
  if (!gSendBus) {
    r = sd_bus_open_user(&gSendBus);
    if (r < 0) {
      gSendBus = nullptr;
      aError = "Cannot reach the session bus: " + ErrorText(r);
      return false;
    }
    gSendAddress = current;
  }
  r = aEmit(gSendBus);
  if (r >= 0 && aTimeoutMs < 0) {
    r = sd_bus_flush(gSendBus);
  } else {
    // Milliseconds become the microseconds that sd_bus_wait takes. With 100 the limit is 100000:
    // ten waits of 10000 pass, and if data is still queued at the eleventh check the call gives up
    // with ETIMEDOUT. With 0 there is one processing round and no wait. A failed aEmit also lands
    // here, even without a time limit, but skips the loop because r is negative.
    const uint64_t limit = static_cast<uint64_t>(aTimeoutMs) * 1000;
    uint64_t waited = 0;
    while (r >= 0) {
      // This also drives a newly opened connection through its handshake; until that is done the
      // signal stays in the write queue.
      r = sd_bus_process(gSendBus, nullptr);
      if (r < 0) break;
      uint64_t queued = 0;
      if (sd_bus_get_n_queued_write(gSendBus, &queued) < 0 || queued == 0) break;
      if (waited >= limit) {
        r = -ETIMEDOUT;
        break;
      }
      sd_bus_wait(gSendBus, 10000);
      waited += 10000;
    }
  }
  if (r < 0) {
    // Dropping the connection on any error makes the next call open a fresh one.
    sd_bus_flush_close_unref(gSendBus);
    gSendBus = nullptr;
    aError = std::string("Cannot send the ") + aWhat + ": " + ErrorText(r);
    return false;
  }
  return true;
}

// A connection of its own that matches one signal and hands each one, with its sender's user, to
// aOnSignal on a thread of its own.
class SignalListener {
 public:
  using Callback = std::function<void(sd_bus_message* aMessage, bool aKnown, uint32_t aUid)>;

  static std::unique_ptr<SignalListener> Open(const Signal& aSignal, Callback aOnSignal, std::string& aError) {
    std::unique_ptr<SignalListener> l(new SignalListener);
    l->fOnSignal = std::move(aOnSignal);
    int r = sd_bus_open_user(&l->fBus);
    if (r < 0) {
      l->fBus = nullptr;
      aError = "Cannot reach the session bus: " + ErrorText(r);
      return nullptr;
    }
    // The match is in place once the bus has confirmed it (synchronous call).
    r = sd_bus_match_signal(l->fBus, &l->fSlot, nullptr, aSignal.path, aSignal.interface, aSignal.member,
                            &SignalListener::OnSignal, l.get());
    if (r < 0) {
      aError = "Cannot listen on the session bus: " + ErrorText(r);
      return nullptr;
    }
    // The object lives on the heap, so raw stays valid when the unique_ptr is moved to the caller.
    // The thread starts last because a bus connection must not be used by two threads at once.
    SignalListener* raw = l.get();
    l->fThread = std::thread([raw] { raw->Run(); });
    return l;
  }

  ~SignalListener() {
    // The thread must be joined before the slot and the bus are released, since Run uses both. Run
    // may sit in sd_bus_wait for up to 100 ms before it sees fStop, and a running handler is
    // finished first. A handler must not destroy its own listener: the thread would be joining
    // itself.
    fStop = true;
    if (fThread.joinable()) fThread.join();
    sd_bus_slot_unref(fSlot);
    if (fBus) sd_bus_flush_close_unref(fBus);
  }

 private:
  SignalListener() = default;

  static int OnSignal(sd_bus_message* aMessage, void* aUserData, sd_bus_error*) {
    auto* self = static_cast<SignalListener*>(aUserData);
    sd_bus_creds* creds = nullptr;
    // Zero is also root's user id, so the number means nothing unless known is true.
    uid_t uid = 0;
    bool known = false;
    if (sd_bus_query_sender_creds(aMessage, SD_BUS_CREDS_EUID | SD_BUS_CREDS_AUGMENT, &creds) >= 0 &&
        sd_bus_creds_get_euid(creds, &uid) >= 0)
      known = true;
    sd_bus_creds_unref(creds);
    if (self->fOnSignal) self->fOnSignal(aMessage, known, static_cast<uint32_t>(uid));
    return 0;
  }

  void Run() {
    while (!fStop.load()) {
      const int r = sd_bus_process(fBus, nullptr);
      if (r < 0) break;
      // A positive result means something was processed and more may be pending, so the loop waits
      // only when nothing is left to do.
      if (r > 0) continue;
      sd_bus_wait(fBus, 100000);
    }
  }

  sd_bus* fBus = nullptr;
  sd_bus_slot* fSlot = nullptr;
  Callback fOnSignal;
  std::atomic<bool> fStop{false};
  std::thread fThread;
};
}  // namespace

bool AppMessageSenderObeyed(const AppMessage& aMessage, uint32_t aOwnUid) {
  // The flag is tested as well as the number because an unknown sender carries uid 0, which would
  // otherwise match a listener run by root.
  return aMessage.senderKnown && aMessage.senderUid == aOwnUid;
}

bool PostAppMessage(uint32_t aTarget, uint32_t aCommand, std::string& aError) {
  return Emit(
      [&](sd_bus* aBus) {
        return sd_bus_emit_signal(aBus, kAppMessage.path, kAppMessage.interface, kAppMessage.member, "uu", aTarget,
                                  aCommand);
      },
      -1, "message", aError);
}

struct AppMessageListener::Impl {
  std::unique_ptr<SignalListener> listener;
};

AppMessageListener::AppMessageListener(std::unique_ptr<Impl> aImpl) : fImpl(std::move(aImpl)) {}
// Defaulted here, where Impl is a complete type, because unique_ptr needs that to delete it.
AppMessageListener::~AppMessageListener() = default;

std::unique_ptr<AppMessageListener> AppMessageListener::Open(Handler aHandler, std::string& aError) {
  auto impl = std::make_unique<Impl>();
  impl->listener = SignalListener::Open(
      kAppMessage,
      [handler = std::move(aHandler)](sd_bus_message* aMessage, bool aKnown, uint32_t aUid) {
        AppMessage m;
        // A message that does not start with two 32-bit unsigned values is dropped and the handler
        // is not called.
        if (sd_bus_message_read(aMessage, "uu", &m.target, &m.command) < 0) return;
        m.senderKnown = aKnown;
        m.senderUid = aKnown ? aUid : 0;
        if (handler) handler(m);
      },
      aError);
  if (!impl->listener) return nullptr;
  return std::unique_ptr<AppMessageListener>(new AppMessageListener(std::move(impl)));
}

bool PostFontChange(std::string& aError, uint32_t aTimeoutMs) {
  // Widening the unsigned timeout to 64 bits keeps it from turning negative, so Emit takes its
  // time-limited branch here.
  return Emit(
      [](sd_bus* aBus) {
        return sd_bus_emit_signal(aBus, kFontChange.path, kFontChange.interface, kFontChange.member, "");
      },
      static_cast<int64_t>(aTimeoutMs), "font change", aError);
}

struct FontChangeListener::Impl {
  std::unique_ptr<SignalListener> listener;
};

FontChangeListener::FontChangeListener(std::unique_ptr<Impl> aImpl) : fImpl(std::move(aImpl)) {}
FontChangeListener::~FontChangeListener() = default;

std::unique_ptr<FontChangeListener> FontChangeListener::Open(Handler aHandler, std::string& aError) {
  auto impl = std::make_unique<Impl>();
  impl->listener = SignalListener::Open(
      kFontChange,
      [handler = std::move(aHandler)](sd_bus_message*, bool aKnown, uint32_t aUid) {
        if (handler) handler(aKnown, aUid);
      },
      aError);
  if (!impl->listener) return nullptr;
  return std::unique_ptr<FontChangeListener>(new FontChangeListener(std::move(impl)));
}

}  // namespace vm::platform
