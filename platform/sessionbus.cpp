#include "platform/sessionbus.h"

#include <systemd/sd-bus.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

namespace vm::platform {

namespace {
constexpr const char* kPath = "/org/velmora/Application";
constexpr const char* kInterface = "org.velmora.Application";
constexpr const char* kMember = "Message";

std::string ErrorText(int aCode) { return std::strerror(-aCode); }
}  // namespace

bool AppMessageSenderObeyed(const AppMessage& aMessage, uint32_t aOwnUid) {
  return aMessage.senderKnown && aMessage.senderUid == aOwnUid;
}

namespace {
// The sending connection stays open: a listener learns the sender's user by asking the bus about
// the sender's connection, which the bus answers only while that connection exists. It is opened
// again when the session bus address changes or the connection broke.
std::mutex gSendLock;  // guards gSendBus, gSendAddress
sd_bus* gSendBus = nullptr;
std::string gSendAddress;
}  // namespace

bool PostAppMessage(uint32_t aTarget, uint32_t aCommand, std::string& aError) {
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
  r = sd_bus_emit_signal(gSendBus, kPath, kInterface, kMember, "uu", aTarget, aCommand);
  if (r >= 0) r = sd_bus_flush(gSendBus);
  if (r < 0) {
    sd_bus_flush_close_unref(gSendBus);
    gSendBus = nullptr;
    aError = "Cannot send the message: " + ErrorText(r);
    return false;
  }
  return true;
}

struct AppMessageListener::Impl {
  sd_bus* bus = nullptr;
  sd_bus_slot* slot = nullptr;
  Handler handler;
  std::atomic<bool> stop{false};
  std::thread thread;

  static int OnSignal(sd_bus_message* aMessage, void* aUserData, sd_bus_error*) {
    auto* self = static_cast<Impl*>(aUserData);
    AppMessage m;
    if (sd_bus_message_read(aMessage, "uu", &m.target, &m.command) < 0) return 0;
    sd_bus_creds* creds = nullptr;
    uid_t uid = 0;
    if (sd_bus_query_sender_creds(aMessage, SD_BUS_CREDS_EUID | SD_BUS_CREDS_AUGMENT, &creds) >= 0 &&
        sd_bus_creds_get_euid(creds, &uid) >= 0) {
      m.senderKnown = true;
      m.senderUid = uid;
    }
    sd_bus_creds_unref(creds);
    if (self->handler) self->handler(m);
    return 0;
  }

  void Run() {
    while (!stop.load()) {
      const int r = sd_bus_process(bus, nullptr);
      if (r < 0) break;
      if (r > 0) continue;
      sd_bus_wait(bus, 100000);
    }
  }

  ~Impl() {
    stop = true;
    if (thread.joinable()) thread.join();
    sd_bus_slot_unref(slot);
    sd_bus_flush_close_unref(bus);
  }
};

AppMessageListener::AppMessageListener(std::unique_ptr<Impl> aImpl) : fImpl(std::move(aImpl)) {}
AppMessageListener::~AppMessageListener() = default;

std::unique_ptr<AppMessageListener> AppMessageListener::Open(Handler aHandler, std::string& aError) {
  auto impl = std::make_unique<Impl>();
  impl->handler = std::move(aHandler);
  int r = sd_bus_open_user(&impl->bus);
  if (r < 0) {
    aError = "Cannot reach the session bus: " + ErrorText(r);
    return nullptr;
  }
  // The match is in place once the bus has confirmed it (synchronous call).
  r = sd_bus_match_signal(impl->bus, &impl->slot, nullptr, kPath, kInterface, kMember, &Impl::OnSignal, impl.get());
  if (r < 0) {
    aError = "Cannot listen on the session bus: " + ErrorText(r);
    return nullptr;
  }
  Impl* raw = impl.get();
  impl->thread = std::thread([raw] { raw->Run(); });
  return std::unique_ptr<AppMessageListener>(new AppMessageListener(std::move(impl)));
}

}  // namespace vm::platform
