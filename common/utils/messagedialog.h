#pragma once
// TranslatedMessageDlg: a modal message dialog on the calling (main) thread, with button captions
// from the translation manager. The foundation only defines the call; a program with a window
// fills it in at start-up with SetMessageDialogHook. Without a hook (the service, the client
// library, tests) the call shows nothing and returns mrNone.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string_view>

namespace vm {

enum class TMsgDlgType : uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

enum class TMsgDlgBtn : uint8_t {
  mbYes = 0, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp, mbClose
};

// A set of buttons: TMsgDlgButtons{TMsgDlgBtn::mbOK}.
class TMsgDlgButtons {
 public:
  constexpr TMsgDlgButtons() = default;
  constexpr TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> aButtons) {
    for (TMsgDlgBtn b : aButtons) fBits |= Bit(b);
  }
  constexpr bool Contains(TMsgDlgBtn aButton) const { return (fBits & Bit(aButton)) != 0; }
  constexpr uint32_t Bits() const { return fBits; }
  constexpr bool operator==(const TMsgDlgButtons&) const = default;

 private:
  static constexpr uint32_t Bit(TMsgDlgBtn b) { return 1u << static_cast<uint32_t>(b); }
  uint32_t fBits = 0;
};

// Modal results: the button that closed the dialog.
inline constexpr int32_t mrNone = 0;
inline constexpr int32_t mrOk = 1;
inline constexpr int32_t mrCancel = 2;
inline constexpr int32_t mrAbort = 3;
inline constexpr int32_t mrRetry = 4;
inline constexpr int32_t mrIgnore = 5;
inline constexpr int32_t mrYes = 6;
inline constexpr int32_t mrNo = 7;
inline constexpr int32_t mrAll = 8;
inline constexpr int32_t mrNoToAll = 9;
inline constexpr int32_t mrYesToAll = 10;
inline constexpr int32_t mrClose = 11;

using TMessageDialogHook =
    std::function<int32_t(std::string_view aMessage, TMsgDlgType aDialogType, TMsgDlgButtons aButtons,
                          int32_t aHelpContext)>;

// Installs the program's dialog (an empty hook removes it); returns the previous hook.
TMessageDialogHook SetMessageDialogHook(TMessageDialogHook aHook);

// Shows the dialog through the installed hook and returns its modal result; mrNone without one.
int32_t TranslatedMessageDlg(std::string_view aMessage, TMsgDlgType aDialogType, TMsgDlgButtons aButtons,
                             int32_t aHelpContext);

}  // namespace vm
