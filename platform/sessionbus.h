#pragma once
// Application-control messages on the user's session bus (D-Bus, through sd-bus). A message is
// the signal "Message" of interface org.velmora.Application at path /org/velmora/Application with
// two 32-bit values: a four-character target and a four-character command (bytes in memory are
// the letters in reading order). The font-change broadcast is the signal "FontChange" (no
// arguments) of interface org.velmora.Fonts at path /org/velmora/Fonts. The bus is the one
// DBUS_SESSION_BUS_ADDRESS names.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace vm::platform {

struct AppMessage {
  uint32_t target = 0;
  uint32_t command = 0;
  bool senderKnown = false;
  uint32_t senderUid = 0;
};

// Only messages of the listener's own user are obeyed; a sender whose user cannot be learnt is not.
bool AppMessageSenderObeyed(const AppMessage& aMessage, uint32_t aOwnUid);

// Broadcasts one message. False with the reason when the bus cannot be reached.
bool PostAppMessage(uint32_t aTarget, uint32_t aCommand, std::string& aError);

// Listens on a thread of its own and calls the handler (on that thread) with every message
// received, obeyed or not; the owner checks AppMessageSenderObeyed.
class AppMessageListener {
 public:
  using Handler = std::function<void(const AppMessage&)>;
  // Null with the reason when the bus cannot be reached. Once it returns, messages sent afterwards
  // are received.
  static std::unique_ptr<AppMessageListener> Open(Handler aHandler, std::string& aError);
  ~AppMessageListener();
  AppMessageListener(const AppMessageListener&) = delete;
  AppMessageListener& operator=(const AppMessageListener&) = delete;

  struct Impl;

 private:
  explicit AppMessageListener(std::unique_ptr<Impl> aImpl);
  std::unique_ptr<Impl> fImpl;
};

// Broadcasts the font-change signal; the bus gets at most aTimeoutMs to take it. False with the
// reason when the bus cannot be reached.
bool PostFontChange(std::string& aError, uint32_t aTimeoutMs = 100);

// Listens for the font-change signal on a thread of its own and calls the handler there with the
// sender's user (aKnown false when the bus could not tell it).
class FontChangeListener {
 public:
  using Handler = std::function<void(bool aKnown, uint32_t aSenderUid)>;
  // Null with the reason when the bus cannot be reached. Once it returns, signals sent afterwards
  // are received.
  static std::unique_ptr<FontChangeListener> Open(Handler aHandler, std::string& aError);
  ~FontChangeListener();
  FontChangeListener(const FontChangeListener&) = delete;
  FontChangeListener& operator=(const FontChangeListener&) = delete;

  struct Impl;

 private:
  explicit FontChangeListener(std::unique_ptr<Impl> aImpl);
  std::unique_ptr<Impl> fImpl;
};

}  // namespace vm::platform
