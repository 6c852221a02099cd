#pragma once
// Text routines of the desktop programs for numbers, byte sizes, durations and versions, and the
// translated message dialog.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"

class QWidget;

namespace vm::app {

// A modal QMessageBox with the translated captions of the language manager; the default button is
// OK, else Yes, else Retry. Returns the modal result (mrOk ...).
int32_t ShowMessageDlg(std::string_view aMessage, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int32_t aHelpContext);
// Installs ShowMessageDlg as the program's TranslatedMessageDlg; its boxes carry the application
// title aTitle (when empty, the toolkit's, that is the application's name). With aAboveOthers they
// stay on top of other programs' windows, those that stay on top among them: a program whose
// boxes answer commands on another program's service (the configuration utility stopping it,
// which opens the main application's error report) keeps its answers in sight.
void InstallMessageDialog(const std::string& aTitle = {}, bool aAboveOthers = false);

// The first character, when it is an ASCII letter a to z, becomes upper case.
void CapitalizeFirst(std::string& aText);
// aFormat receives the number of decimals, the value and the unit prefix ("%.*f %sB"). Values of
// the sixth unit and above give "".
std::string FormatByteSizeFmt(std::string_view aFormat, uint64_t aBytes, int32_t aDigits, int aSystem);
// The value in fixed notation with aDigits decimals, a blank and the unit prefix ("1.50 Ki").
std::string FormatByteSize(uint64_t aBytes, int aSystem, int32_t aDigits);
// "1 byte", "%d bytes", then whole KB, MB or GB.
std::string FormatByteSizeShort(int64_t aBytes);
// Longer than aMaxLength: cut to aMaxLength - 3 characters, trailing blanks removed, "..." added.
std::string ShortenText(std::string_view aText, int32_t aMaxLength);
std::string DaysText(int64_t aCount);
std::string HoursText(int64_t aCount);
std::string MinutesText(int64_t aCount);
std::string SecondsText(int64_t aCount);
// The two largest units of a duration ("1 hour and 0 minutes"); "" for 0 or less.
std::string DurationText(int64_t aSeconds);
// -1, 0 or 1 by the first differing dotted part (a part that is not a number counts as -1).
int CompareVersionTexts(std::string_view aVersion1, std::string_view aVersion2);

}  // namespace vm::app
