#pragma once
// The proxy's watcher of the font-change broadcast on the user's session bus: while enabled, every
// broadcast sent by this session's user is handed to the handler that Enable was given; broadcasts
// of other users (or of a sender the bus cannot name) are ignored.
//
// Threads: the broadcasts arrive on the bus listener's thread. fLock is held while a handler runs,
// so Disable returns only once no handler runs any more and none will start: whatever the handler
// uses may be released right after Disable.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/sessionfonts.h"

namespace vm {

class TFontChangeNotifier {
 public:
  using THandler = std::function<void()>;
  // Hears which broadcasts were passed on and which were ignored (a trace; may be empty).
  using TNote = std::function<void(const std::string& aText)>;

  // Opens the listener (disabled); without a session bus nothing is ever reported.
  explicit TFontChangeNotifier(TNote aNote = {});
  ~TFontChangeNotifier();
  TFontChangeNotifier(const TFontChangeNotifier&) = delete;
  TFontChangeNotifier& operator=(const TFontChangeNotifier&) = delete;

  bool Listening() const { return fListener != nullptr; }
  const std::string& ListenError() const { return fListenError; }
  void Enable(THandler aHandler);
  void Disable();
  bool Enabled();

 private:
  void Received(bool aKnown, uint32_t aSenderUid);

  TNote fNote;
  std::string fListenError;
  std::mutex fLock;  // guards fHandler; held while it runs
  THandler fHandler;
  std::unique_ptr<platform::FontChangeListener> fListener;
};

}  // namespace vm
