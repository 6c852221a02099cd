#pragma once
// Typing into another program's window: the desktop's keyboard input synthesised through the X
// server's test extension (XTest) on the display that DISPLAY names, and the window order, titles
// and keyboard focus as the X server and its window manager keep them. The X libraries are loaded
// when a TDesktopInput is made, so a program without an X server (Wayland alone, no display) runs
// as well and hears why typing is not available.
//
// One thread at a time per object; every call returns at once (nothing waits for the other
// program: the caller looks again later).
#include <cstdint>
#include <memory>
#include <string>

namespace vm::platform {

class TDesktopInput {
 public:
  TDesktopInput();
  ~TDesktopInput();
  TDesktopInput(const TDesktopInput&) = delete;
  TDesktopInput& operator=(const TDesktopInput&) = delete;

  // Connected to an X server with the test extension; otherwise Unavailable() says why.
  bool Available() const;
  const std::string& Unavailable() const { return fUnavailable; }

  // The top-level window that lies next below aOwnWindow (an X window id, or a window inside it)
  // in the stacking order and is shown, not minimised, titled and not of this process; 0 when
  // there is none.
  uint64_t WindowBelow(uint64_t aOwnWindow);
  // The title of a top-level window (empty when it has none).
  std::string Title(uint64_t aWindow);
  // Asks for aWindow to become the active window with the keyboard focus (through the window
  // manager when there is one, else by raising it and giving it the focus).
  void Activate(uint64_t aWindow);
  // Whether the keyboard focus is in aWindow (the window or one inside it).
  bool HasFocus(uint64_t aWindow);
  // One key press and release that types aCodePoint (a control character below 32 is the Enter
  // key), on a spare key given that character for the time being; false when nothing was sent.
  bool TypeCodePoint(char32_t aCodePoint);
  // Ctrl+V, the paste of most programs.
  bool PressPaste();
  // Gives the spare key back its own (empty) meaning once the typed keys have been read.
  void RestoreKeys();

 private:
  struct TImpl;
  std::unique_ptr<TImpl> fImpl;
  std::string fUnavailable;
};

}  // namespace vm::platform
