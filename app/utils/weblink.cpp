/*
 * Turns a page number into an address from the settings and opens it if its scheme is allowed.
 * OpenWebLink looks the address up through WebLinkAddress, adds the query if asked, and passes it
 * to OpenSafeWebLink, which checks the scheme before either the replaced opener or the desktop's
 * gets it. The replacement is one function shared by the whole process.
 */
#include "app/utils/weblink.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QTabWidget>
#include <QUrl>

#include "app/Ncl/languagehandlers.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {
TUrlOpener& Opener() {
  static TUrlOpener opener;
  return opener;
}
}  // namespace

bool IsSafeWebLink(const std::string& aAddress) {
  for (const char* scheme : {"http://", "https://", "mailto:"}) {
    const std::string_view prefix(scheme);
    if (aAddress.size() > prefix.size() && SameTextAscii(std::string_view(aAddress).substr(0, prefix.size()), prefix)) {
      return true;
    }
  }
  return false;
}

bool OpenSafeWebLink(const std::string& aAddress) {
  if (!IsSafeWebLink(aAddress)) return false;
  if (Opener()) return Opener()(aAddress);
  // Strict mode makes a malformed address an invalid QUrl rather than having Qt correct it.
  return QDesktopServices::openUrl(QUrl(ToQ(aAddress), QUrl::StrictMode));
}

TUrlOpener SetUrlOpener(TUrlOpener aOpener) {
  TUrlOpener previous = std::move(Opener());
  Opener() = std::move(aOpener);
  return previous;
}

std::string WebLinkKey(int aPage) { return "page" + std::to_string(aPage); }

std::string WebLinkAddress(const TAbstractSettings* aSettings, int aPage) {
  static const int kPages[] = {0, 1, 2, 6, 7, 9, 10, 11, 12};
  bool known = false;
  for (int p : kPages) known = known || p == aPage;
  // Page 3, for example, is not listed and reads "page0". A listed page without a setting stays
  // empty and does not fall back to page 0.
  if (!known) aPage = 0;
  return aSettings ? aSettings->ReadString(kWebLinkSection, WebLinkKey(aPage), "") : std::string();
}

std::string WebLinkSentence(const TAbstractSettings* aSettings, int aPage, const std::string& aText) {
  const std::string address = WebLinkAddress(aSettings, aPage);
  if (address.empty()) return {};
  std::string out = aText;
  const size_t at = out.find("%s");
  // Replaces the first "%s" only; a text without one comes back unchanged.
  if (at != std::string::npos) out.replace(at, 2, address);
  return out;
}

bool OpenWebLink(QWidget*, int aPage, bool aWithQuery, const TAbstractSettings* aSettings) {
  std::string address = WebLinkAddress(aSettings, aPage);
  // Tested before the query is added, since the address would no longer be empty afterwards.
  if (address.empty()) return false;
  if (aWithQuery) address += "?prod=ty&ver=" + FromQ(QCoreApplication::applicationVersion());
  return OpenSafeWebLink(address);
}

void SetAllTabsVisible(QTabWidget* aPageControl, bool aVisible) {
  for (int i = aPageControl->count() - 1; i >= 0; --i) aPageControl->setTabVisible(i, aVisible);
}

}  // namespace vm::app
