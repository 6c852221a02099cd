#include "app/utils/textformat.h"

#include <QMessageBox>
#include <QPushButton>
#include <cmath>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "common/metrics/bytes.h"
#include "common/utils/readerwriter.h"

namespace vm::app {

namespace {

constexpr int32_t kModalResult[12] = {mrYes, mrNo,  mrOk,      mrCancel,   mrAbort, mrRetry,
                                      mrIgnore, mrAll, mrNoToAll, mrYesToAll, mrNone,  mrClose};

QMessageBox::Icon IconOf(TMsgDlgType aType) {
  switch (aType) {
    case TMsgDlgType::mtWarning: return QMessageBox::Warning;
    case TMsgDlgType::mtError: return QMessageBox::Critical;
    case TMsgDlgType::mtInformation: return QMessageBox::Information;
    case TMsgDlgType::mtConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// The largest unit k (1..5) whose divisor does not exceed aBytes; 0 below unit 1, -1 from unit 6 on.
int UnitOf(uint64_t aBytes, int aSystem) {
  if (aSystem < 0 || aSystem >= kByteUnitSystems) return -1;
  if (aBytes >= ByteUnitStep(aSystem, 6).Factor) return -1;
  int unit = 0;
  for (int k = 1; k <= 5; ++k) {
    if (ByteUnitStep(aSystem, k).Factor <= aBytes) unit = k;
  }
  return unit;
}

// How the message boxes show: the application title they carry, and whether they stay on top.
struct TMessageLook {
  std::string Title;
  bool AboveOthers = false;
};
TMessageLook& MessageLook() {
  static TMessageLook look;
  return look;
}

}  // namespace

int32_t ShowMessageDlg(std::string_view aMessage, TMsgDlgType aDlgType, TMsgDlgButtons aButtons, int32_t) {
  QMessageBox box;
  if (!MessageLook().Title.empty()) box.setWindowTitle(ToQ(MessageLook().Title));
  if (MessageLook().AboveOthers) box.setWindowFlag(Qt::WindowStaysOnTopHint);
  box.setIcon(IconOf(aDlgType));
  box.setText(ToQ(std::string(aMessage)));
  const TButtonCaptions captions = TLanguageManager::Instance().GetCustomButtonCaptions(aButtons);
  const TMsgDlgBtn preferred = aButtons.Contains(TMsgDlgBtn::mbOK)    ? TMsgDlgBtn::mbOK
                               : aButtons.Contains(TMsgDlgBtn::mbYes) ? TMsgDlgBtn::mbYes
                                                                      : TMsgDlgBtn::mbRetry;
  size_t next = 0;
  std::vector<std::pair<QAbstractButton*, int32_t>> results;
  for (int bit = 0; bit < 12; ++bit) {
    const auto button = static_cast<TMsgDlgBtn>(bit);
    if (!aButtons.Contains(button)) continue;
    const auto role = button == TMsgDlgBtn::mbHelp ? QMessageBox::HelpRole
                      : (button == TMsgDlgBtn::mbNo || button == TMsgDlgBtn::mbCancel || button == TMsgDlgBtn::mbClose)
                          ? QMessageBox::RejectRole
                          : QMessageBox::AcceptRole;
    QPushButton* b = box.addButton(ToQ(captions.at(next++)), role);
    if (button == preferred) box.setDefaultButton(b);
    results.emplace_back(b, kModalResult[bit]);
  }
  box.exec();
  for (const auto& [b, result] : results) {
    if (box.clickedButton() == b) return result;
  }
  return mrCancel;
}

void InstallMessageDialog(const std::string& aTitle, bool aAboveOthers) {
  MessageLook() = {aTitle, aAboveOthers};
  SetMessageDialogHook(&ShowMessageDlg);
}

void CapitalizeFirst(std::string& aText) {
  if (!aText.empty() && aText[0] >= 'a' && aText[0] <= 'z') aText[0] = static_cast<char>(aText[0] - 'a' + 'A');
}

std::string FormatByteSizeFmt(std::string_view aFormat, uint64_t aBytes, int32_t aDigits, int aSystem) {
  const int unit = UnitOf(aBytes, aSystem);
  if (unit < 0) return {};
  if (unit == 0) return Format(aFormat, {0, static_cast<double>(aBytes), std::string_view()});
  const TByteUnitStep& step = ByteUnitStep(aSystem, unit);
  return Format(aFormat, {aDigits, static_cast<double>(aBytes) / static_cast<double>(step.Factor), step.Prefix});
}

std::string FormatByteSize(uint64_t aBytes, int aSystem, int32_t aDigits) {
  const int unit = UnitOf(aBytes, aSystem);
  if (unit < 0) return {};
  if (unit == 0) return std::to_string(aBytes) + " ";
  const TByteUnitStep& step = ByteUnitStep(aSystem, unit);
  return Format("%.*f %s", {aDigits, static_cast<double>(aBytes) / static_cast<double>(step.Factor), step.Prefix});
}

std::string FormatByteSizeShort(int64_t aBytes) {
  if (aBytes < 1024) return Format(aBytes == 1 ? "%d byte" : "%d bytes", {aBytes});
  const double value = static_cast<double>(aBytes);
  if (aBytes < 1024 * 1024) return Format("%.*f KB", {0, value / 1024});
  if (aBytes < 1024 * 1024 * 1024) return Format("%.*f MB", {0, value / (1024.0 * 1024)});
  return Format("%.*f GB", {0, value / (1024.0 * 1024 * 1024)});
}

std::string ShortenText(std::string_view aText, int32_t aMaxLength) {
  const std::u16string text = Utf8ToUtf16(aText);
  if (static_cast<int64_t>(text.size()) <= aMaxLength) return std::string(aText);
  std::u16string cut = text.substr(0, static_cast<size_t>(std::max(0, aMaxLength - 3)));
  while (!cut.empty() && cut.back() == u' ') cut.pop_back();
  return Utf16ToUtf8(cut) + "...";
}

std::string DaysText(int64_t n) { return n == 1 ? "1 day" : std::to_string(n) + " days"; }
std::string HoursText(int64_t n) { return n == 1 ? "1 hour" : std::to_string(n) + " hours"; }
std::string MinutesText(int64_t n) { return n == 1 ? "1 minute" : std::to_string(n) + " minutes"; }
std::string SecondsText(int64_t n) { return n == 1 ? "1 second" : std::to_string(n) + " seconds"; }

std::string DurationText(int64_t aSeconds) {
  if (aSeconds <= 0) return {};
  const int64_t days = aSeconds / 86400, hours = aSeconds / 3600 % 24, minutes = aSeconds / 60 % 60,
                seconds = aSeconds % 60;
  if (days > 0) return DaysText(days) + " and " + HoursText(hours);
  if (hours > 0) return HoursText(hours) + " and " + MinutesText(minutes);
  if (minutes > 0) return MinutesText(minutes) + " and " + SecondsText(seconds);
  return SecondsText(seconds);
}

namespace {
// Parts at "." and blanks; a double-quoted run is one part.
std::vector<std::string> VersionParts(std::string_view aText) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false, any = false;
  for (char c : aText) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == '.' || c == ' ')) {
      parts.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any || !parts.empty() || !current.empty()) parts.push_back(current);
  return parts;
}
int64_t PartValue(const std::string& aPart) {
  if (aPart.empty() || aPart.size() > 10) return -1;
  size_t i = (aPart[0] == '-' || aPart[0] == '+') ? 1 : 0;
  if (i == aPart.size()) return -1;
  for (size_t k = i; k < aPart.size(); ++k) {
    if (aPart[k] < '0' || aPart[k] > '9') return -1;
  }
  const int64_t v = std::stoll(aPart);
  return (v < INT32_MIN || v > INT32_MAX) ? -1 : v;
}
}  // namespace

int CompareVersionTexts(std::string_view aVersion1, std::string_view aVersion2) {
  const std::vector<std::string> a = VersionParts(aVersion1), b = VersionParts(aVersion2);
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    const int64_t x = PartValue(a[i]), y = PartValue(b[i]);
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

}  // namespace vm::app
