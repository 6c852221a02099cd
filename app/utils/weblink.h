#pragma once
// Opening addresses outside the program: only http, https and mailto addresses are opened, in the
// user's default browser or mail program; the addresses of the maker's pages are settings.
#include <functional>
#include <string>

class QTabWidget;
class QWidget;

namespace vm {
class TAbstractSettings;
}

namespace vm::app {

// True for an address with the scheme http, https or mailto (any letter case) and something after it.
bool IsSafeWebLink(const std::string& aAddress);
// Opens a safe address; false for any other address or when the system refuses it.
bool OpenSafeWebLink(const std::string& aAddress);
// Replaces the system's opener (tests); an empty function restores it. Returns the previous one.
using TUrlOpener = std::function<bool(const std::string& aAddress)>;
TUrlOpener SetUrlOpener(TUrlOpener aOpener);

// Settings section and key of page n's address ("weblinks", "page" + n).
inline constexpr const char* kWebLinkSection = "weblinks";
std::string WebLinkKey(int aPage);
// The address of a page: the setting, empty when there is none (the maker's pages are not built
// in); unknown numbers give the home page (0). Page 12 is the support mail.
std::string WebLinkAddress(const TAbstractSettings* aSettings, int aPage);
// A sentence that names page aPage's address: aText with "%s" replaced by the address, or empty
// while no address is set, so that a text never points to an address that is not there.
std::string WebLinkSentence(const TAbstractSettings* aSettings, int aPage, const std::string& aText);
// Opens page aPage (false when it has no address); with aWithQuery "?prod=ty&ver=" and the application's version are added.
bool OpenWebLink(QWidget* aParent, int aPage, bool aWithQuery, const TAbstractSettings* aSettings = nullptr);

// Shows or hides the tab of every page, from the last page to the first.
void SetAllTabsVisible(QTabWidget* aPageControl, bool aVisible);

}  // namespace vm::app
