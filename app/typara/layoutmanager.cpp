/*
 * Saves and restores named screen layouts: window placement, docks, toolbar and a table of live
 * panel settings. Each layout is a settings section named "layout." plus its id, while the section
 * "layouts" holds the id list, the shortcut slots and the id counter; ReadLists mirrors list and
 * slots in memory. SaveLayout copies live values into the section and LoadLayoutById copies them
 * back through the same table. Docks may be applied twice, the second time by a keeper object once
 * the window has reached its size. The remaining methods store form geometry and list columns, in
 * the manager's own settings or in a store the caller passes.
 */
#include "app/typara/layoutmanager.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSignalBlocker>
#include <QTableView>
#include <QTimer>

#include <cmath>

namespace vm::typara {

namespace {

constexpr const char* kLayouts = "layouts";
// The dock state is applied only when the stored version equals this number; a layout of another
// version still gets its window placement and copied values.
constexpr int32_t kLayoutVersion = 8;
constexpr const char* kMainForm = "mainform";

std::string Section(const std::string& aId) { return "layout." + aId; }

// Keeps empty parts, because an empty shortcut slot is one: "a||b" gives a, an empty part and b.
// Empty text gives one empty part, not none, so a caller that wants an empty list has to test the
// text first.
std::vector<std::string> Split(const std::string& aText) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t bar = aText.find('|', start);
    parts.push_back(aText.substr(start, bar == std::string::npos ? std::string::npos : bar - start));
    if (bar == std::string::npos) return parts;
    start = bar + 1;
  }
}

// The inverse of Split. No parts and a single empty part both give empty text.
std::string Join(const std::vector<std::string>& aParts) {
  std::string text;
  for (size_t i = 0; i < aParts.size(); ++i) text += (i ? "|" : "") + aParts[i];
  return text;
}

// The live values a layout carries: {live section, live key, layout key, kind, default}.
struct TCopiedValue {
  const char* section;
  const char* key;
  const char* layoutKey;
  enum { kText, kInteger, kFloat } kind;
  // Shared by both number kinds; Copy casts it to int32_t for integers and does not read it for
  // text.
  double fallback;
};
// The order of the rows matters: SaveLayout skips the first kColumnTextValues rows when it has
// taken the columns from the live font list, so the three column rows must stay on top.
constexpr TCopiedValue kCopiedValues[] = {
    {"fontlist", "columns.visible", "fontlist.columns.visible", TCopiedValue::kText, 0},
    {"fontlist", "columns.width", "fontlist.columns.width", TCopiedValue::kText, 0},
    {"fontlist", "columns.order", "fontlist.columns.order", TCopiedValue::kText, 0},
    {"fontlist", "preview.size", "fontlist.preview.size", TCopiedValue::kInteger, 14},
    {"fontlist", "preview.factor", "fontlist.preview.factor", TCopiedValue::kFloat, 1.0},
    {"samplepanel", "textsize", "samplepanel.textsize", TCopiedValue::kInteger, 14},
    {"charactergrid", "charsize", "charactergrid.charsize", TCopiedValue::kInteger, 20},
    {"charactergrid", "sizefactor", "charactergrid.sizefactor", TCopiedValue::kFloat, 1.0},
    {"zoompanel", "zoomsize1", "zoompanel.zoomsize1", TCopiedValue::kInteger, -1},
};

// Text is copied only when the source has it; otherwise the target keeps what it had. Numbers are
// always written, so a missing source puts the default into the target: loading a layout without
// "fontlist.preview.size" sets the live size to 14.
void Copy(TTyparaSettings& s, const std::string& aFromSection, const char* aFromKey, const std::string& aToSection,
          const char* aToKey, const TCopiedValue& v) {
  switch (v.kind) {
    case TCopiedValue::kText: {
      std::string text;
      if (s.ReadStringEx(aFromSection, aFromKey, text)) s.WriteString(aToSection, aToKey, text);
      break;
    }
    case TCopiedValue::kInteger:
      s.WriteInteger(aToSection, aToKey, s.ReadInteger(aFromSection, aFromKey, static_cast<int32_t>(v.fallback)));
      break;
    case TCopiedValue::kFloat: s.WriteFloat(aToSection, aToKey, s.ReadFloat(aFromSection, aFromKey, v.fallback)); break;
  }
}

// One settings batch; EndUpdate also when the body raises.
struct TBatch {
  explicit TBatch(TTyparaSettings& aSettings) : settings(aSettings) { settings.BeginUpdate(); }
  ~TBatch() { settings.EndUpdate(); }
  TTyparaSettings& settings;
};

// Such a form cannot be resized, so RestoreFormPlacement keeps its present size and uses the rest
// of the stored placement.
bool FixedSize(const QWidget& aForm) { return aForm.minimumSize() == aForm.maximumSize(); }

// The first three copied values are the font list's column texts.
constexpr size_t kColumnTextValues = 3;

// One batch of a settings store; EndUpdate also when the body raises.
struct TStoreBatch {
  explicit TStoreBatch(TAbstractSettings& aSettings) : settings(aSettings) { settings.BeginUpdate(); }
  ~TStoreBatch() { settings.EndUpdate(); }
  TAbstractSettings& settings;
};

// The header of a tree list; of a plain list view (aPlain) also a table's.
QHeaderView* ListHeader(QWidget* aList, bool aPlain) {
  if (auto* tree = qobject_cast<QTreeView*>(aList)) return tree->header();
  if (auto* table = qobject_cast<QTableView*>(aList); table && aPlain) return table->horizontalHeader();
  return nullptr;
}

// The width a column has or, hidden, would have when shown again (the header keeps it aside).
int SectionWidth(QHeaderView& aHeader, int aLogical) {
  if (!aHeader.isSectionHidden(aLogical)) return aHeader.sectionSize(aLogical);
  // The header reports 0 for a hidden section, so the column is shown for the measurement and
  // hidden again. Signals are blocked meanwhile so that listeners do not take this for a change by
  // the user.
  const QSignalBlocker blocker(&aHeader);
  aHeader.setSectionHidden(aLogical, false);
  const int width = aHeader.sectionSize(aLogical);
  aHeader.setSectionHidden(aLogical, true);
  return width;
}

// A width of 100 stored at 96 PPI becomes 150 at 144 PPI. Without a usable stored PPI the width is
// taken as it is.
int ScaleWidth(int aWidth, int aPPI, int aStoredPPI) {
  if (aStoredPPI <= 0) return aWidth;
  return static_cast<int>(std::lround(static_cast<double>(aWidth) * aPPI / aStoredPPI));
}

}  // namespace

// The first layout with that name wins when names repeat; empty text means there is none.
std::string TLayoutList::IdByName(const std::string& aName) const {
  for (const TLayoutEntry& e : fItems)
    if (e.Name == aName) return e.ID;
  return {};
}

std::string TLayoutList::NameById(const std::string& aId) const {
  for (const TLayoutEntry& e : fItems)
    if (e.ID == aId) return e.Name;
  return {};
}

TLayoutManager::TLayoutManager(TTyparaSettings& aSettings, QMainWindow& aMainWindow, QToolBar* aMainToolbar)
    : fSettings(aSettings), fMainWindow(aMainWindow), fMainToolbar(aMainToolbar) {
  // The lists are filled before the listener is registered, so they are usable from the start;
  // later changes of the settings read them again.
  ReadLists();
  fSettings.RegisterNotifier(TOnSettingsChange::Of<&TLayoutManager::ReadLists>(this));
}

TLayoutManager::~TLayoutManager() {
  // The keeper is a child of the main window and its function uses this manager, so it must not
  // outlive the manager.
  delete fPendingDockState.data();
  fSettings.UnRegisterNotifier(TOnSettingsChange::Of<&TLayoutManager::ReadLists>(this));
}

void TLayoutManager::ReadLists() {
  fLayouts.Clear();
  const std::string list = fSettings.ReadString(kLayouts, "list", "");
  // Split would turn empty text into one layout with an empty id. A layout without a stored name
  // goes by its id.
  if (!list.empty()) {
    for (const std::string& id : Split(list)) fLayouts.Add({id, fSettings.ReadString(Section(id), "name", id)});
  }
  // The stored text may hold more or fewer slots than kShortCutCount. The list is padded and then
  // cut to exactly that size, which the methods that index it after checking against
  // kShortCutCount rely on.
  fShortCuts = Split(fSettings.ReadString(kLayouts, "shortcuts", "||||"));
  while (fShortCuts.size() < kShortCutCount) fShortCuts.emplace_back();
  fShortCuts.resize(kShortCutCount);
}

void TLayoutManager::WriteShortCuts() { fSettings.WriteString(kLayouts, "shortcuts", Join(fShortCuts)); }

void TLayoutManager::SaveLayout(const std::string& aId, const std::string& aName) {
  // With neither id nor name there is nothing to save under. A given id wins; a name alone
  // overwrites the layout that has it, and only an unknown name creates a new one.
  if (aId.empty() && aName.empty()) return;
  TBatch batch(fSettings);
  std::string id = aId.empty() ? fLayouts.IdByName(aName) : aId;
  if (id.empty()) {
    // The counter only grows and deleting a layout leaves it alone, so an id is not given out
    // twice. A counter of 0 gives "layout1".
    const int32_t uuid = fSettings.ReadInteger(kLayouts, "uuid", 0) + 1;
    id = "layout" + std::to_string(uuid);
    fSettings.WriteInteger(kLayouts, "uuid", uuid);
    const std::string list = fSettings.ReadString(kLayouts, "list", "");
    fSettings.WriteString(kLayouts, "list", list.empty() ? id : list + "|" + id);
    // A new layout takes the first free shortcut slot; when all are taken it gets none. The slots
    // are written further down by WriteShortCuts.
    for (std::string& slot : fShortCuts) {
      if (slot.empty()) {
        slot = id;
        break;
      }
    }
  }
  const std::string section = Section(id);
  // Saving by id alone keeps the name already stored.
  if (!aName.empty()) fSettings.WriteString(section, "name", aName);
  fSettings.WriteInteger(section, "layout.version", kLayoutVersion);
  fSettings.WriteString(section, "dockpositions", GetDockLayout());
  // The size belongs to the dock state: ApplyDockState compares the window with it to decide
  // whether the state has to be given a second time.
  fSettings.WriteInteger(section, "dockpositions.width", fMainWindow.width());
  fSettings.WriteInteger(section, "dockpositions.height", fMainWindow.height());
  fSettings.WriteBool(section, "maintoolbar.visible", fMainToolbar ? fMainToolbar->isVisible() : false);
  StoreFormPlacement(section, kMainForm, fMainWindow);
  WriteShortCuts();
  fSettings.WriteInteger(section, "fontlist.version", 1);
  // The font list's columns as it shows them; without it, as the list last stored them.
  size_t first = 0;
  // The live header is newer than the stored "fontlist" values, so its texts go straight into the
  // layout and the loop below starts behind them; starting at 0 would overwrite them with the
  // stored ones.
  if (fFontList) {
    const TColumInfo columns = ColumnTexts(*fFontList->header(), fFontList->logicalDpiX());
    fSettings.WriteString(section, "fontlist.columns.visible", columns.Visible);
    fSettings.WriteString(section, "fontlist.columns.order", columns.Order);
    fSettings.WriteString(section, "fontlist.columns.width", columns.Width);
    first = kColumnTextValues;
  }
  for (size_t i = first; i < std::size(kCopiedValues); ++i) {
    const TCopiedValue& v = kCopiedValues[i];
    Copy(fSettings, v.section, v.key, section, v.layoutKey, v);
  }
}

namespace {

// Gives a main window a dock state again once the window has the size the state was taken at, and
// ends then; also ends when the window has not got that size within a while (another screen).
class TDockStateKeeper final : public QObject {
 public:
  // aApply gives the state to the window once more.
  TDockStateKeeper(QMainWindow& aWindow, const QSize& aSize, std::function<void()> aApply)
      : QObject(&aWindow), fWindow(aWindow), fSize(aSize), fApply(std::move(aApply)) {
    // The window is both parent and watched object, so the keeper cannot outlive it.
    aWindow.installEventFilter(this);
    // Ends the wait after 30 seconds. The timer is tied to this object and does not fire once the
    // keeper is gone.
    QTimer::singleShot(kPatienceMs, this, &QObject::deleteLater);
  }

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override {
    // Only the exact size counts; sizes passed through on the way there are ignored.
    if (aWatched == &fWindow && aEvent->type() == QEvent::Resize && fWindow.size() == fSize) {
      // Removed before the state is applied, since applying it may resize the window again and
      // would otherwise lead back here.
      fWindow.removeEventFilter(this);
      fApply();
      // Deletion is put off because this object's own filter is still running.
      deleteLater();
    }
    // The event is only observed; the window must still handle the resize itself.
    return false;
  }

 private:
  static constexpr int kPatienceMs = 30000;
  QMainWindow& fWindow;
  QSize fSize;
  std::function<void()> fApply;
};

}  // namespace

std::string TLayoutManager::GetDockLayout() const {
  // An attached layout window has its own format for docks, so reading and setting must both go
  // through it; without one the main window's state is used as base64 text.
  if (fLayoutWindow) return fLayoutWindow->GetDockLayout();
  return fMainWindow.saveState().toBase64().toStdString();
}

bool TLayoutManager::SetDockLayout(const std::string& aBase64) {
  if (fLayoutWindow) return fLayoutWindow->SetDockLayout(aBase64);
  // Decoding is strict: a foreign character, an empty result or a state the window rejects gives
  // false.
  const auto decoded =
      QByteArray::fromBase64Encoding(QByteArray::fromStdString(aBase64), QByteArray::AbortOnBase64DecodingErrors);
  return decoded && !decoded.decoded.isEmpty() && fMainWindow.restoreState(decoded.decoded);
}

bool TLayoutManager::ApplyDockState(const std::string& aBase64, const QSize& aSize) {
  // A keeper left from an earlier layout would bring that layout's docks back at a later resize.
  delete fPendingDockState.data();
  if (!SetDockLayout(aBase64)) return false;
  // The state was taken at aSize, and a visible window may get that size only later. For a state
  // taken at 1600 x 900 and a window still at 1200 x 800, the docks are set now and again on
  // reaching 1600 x 900. A size missing in the settings reads as 0 x 0 and makes no keeper.
  if (fMainWindow.isVisible() && aSize.isValid() && !aSize.isEmpty() && fMainWindow.size() != aSize)
    fPendingDockState = new TDockStateKeeper(fMainWindow, aSize, [this, aBase64] {
      // The listener hears only of this second, successful restore; the first one is reported by
      // the return value.
      if (SetDockLayout(aBase64) && fOnDocksRestored) fOnDocksRestored();
    });
  return true;
}

bool TLayoutManager::LoadLayoutById(const std::string& aId) {
  const std::string section = Section(aId);
  {
    TBatch batch(fSettings);
    // A section without docks is no layout: nothing of it is applied.
    const std::string docks = fSettings.ReadString(section, "dockpositions", "");
    if (docks.empty()) return false;
    // Comes before the docks, because ApplyDockState compares the window's size as it is after
    // this step.
    RestoreFormPlacement(section, kMainForm, fMainWindow, true);
    const QSize size(fSettings.ReadInteger(section, "dockpositions.width", 0),
                     fSettings.ReadInteger(section, "dockpositions.height", 0));
    // Docks that cannot be read keep the panels as they are; the rest of the layout still applies.
    if (fSettings.ReadInteger(section, "layout.version", 0) == kLayoutVersion && !ApplyDockState(docks, size))
      LogError(SafeFormat("The dock layout of \"%s\" cannot be read; the panels stay as they are", {aId}));
    // A layout without this value leaves the toolbar as it is.
    if (fMainToolbar)
      fMainToolbar->setVisible(fSettings.ReadBool(section, "maintoolbar.visible", fMainToolbar->isVisible()));
    // The factory layout asks the font list to set up its columns anew, whatever column texts are
    // copied below.
    if (aId == kFactoryId) fSettings.WriteBool("fontlist", "ReInitializeColumns", true);
    // The same table as in SaveLayout with source and target swapped.
    for (const TCopiedValue& v : kCopiedValues) Copy(fSettings, section, v.layoutKey, v.section, v.key, v);
    if (aId == kFactoryId)
      fSettings.WriteBool("samplepanel", "otlfmode", fSettings.ReadBool(section, "samplepanel.otlfmode", true));
  }
  // Runs after the block so that the settings batch has ended and the panels find the layout's
  // values in place.
  if (fLayoutWindow) fLayoutWindow->RescalePanels();
  return true;
}

bool TLayoutManager::LoadLayoutByName(const std::string& aName) {
  const std::string id = fLayouts.IdByName(aName);
  return !id.empty() && LoadLayoutById(id);
}

bool TLayoutManager::LoadLayoutByShortCutIndex(int32_t aIndex) {
  // Indexes count from 0; an index out of range and an empty slot both answer false and change
  // nothing.
  if (aIndex < 0 || aIndex >= kShortCutCount || fShortCuts[static_cast<size_t>(aIndex)].empty()) return false;
  return LoadLayoutById(fShortCuts[static_cast<size_t>(aIndex)]);
}

void TLayoutManager::DeleteLayoutById(const std::string& aId) {
  if (!LayoutExists(aId)) return;
  fSettings.DeleteSection(Section(aId));
  std::vector<std::string> ids = Split(fSettings.ReadString(kLayouts, "list", ""));
  // An id that is not in the list leaves it unchanged, and removing the last one leaves empty
  // text, which ReadLists takes as no layouts.
  std::erase(ids, aId);
  fSettings.WriteString(kLayouts, "list", Join(ids));
  fSettings.SaveChanges();
  // The lists in memory are built again from the settings, so this has to follow the writes.
  ReadLists();
}

bool TLayoutManager::LayoutExists(const std::string& aId) const { return fSettings.SectionExists(Section(aId)); }

void TLayoutManager::GetLayoutNames(std::vector<std::string>& aItems) const {
  aItems.clear();
  for (const TLayoutEntry& e : fLayouts.Items()) aItems.push_back(e.Name);
}

// Both lists are filled from the same items in the same order, so aNames[i] belongs to aIds[i].
void TLayoutManager::GetLayoutNamesAndIds(std::vector<std::string>& aNames, std::vector<std::string>& aIds) const {
  GetLayoutNames(aNames);
  aIds.clear();
  for (const TLayoutEntry& e : fLayouts.Items()) aIds.push_back(e.ID);
}

// An empty id finds nothing; without that test it would match the first free slot.
int32_t TLayoutManager::GetShortcutIndex(const std::string& aId) const {
  for (int32_t i = 0; i < kShortCutCount; ++i)
    if (!aId.empty() && fShortCuts[static_cast<size_t>(i)] == aId) return i;
  return -1;
}

bool TLayoutManager::GetShortCutName(int32_t aIndex, std::string& aName) const {
  // Cleared first, so a caller never keeps an old name when the answer is false.
  aName.clear();
  if (aIndex < 0 || aIndex >= kShortCutCount || fShortCuts[static_cast<size_t>(aIndex)].empty()) return false;
  aName = fLayouts.NameById(fShortCuts[static_cast<size_t>(aIndex)]);
  return true;
}

void TLayoutManager::SetLayoutProperties(const std::string& aId, const TLayoutProperties& aProps) {
  fSettings.WriteString(Section(aId), "name", aProps.Name);
}

void TLayoutManager::SetLayoutShortcut(const std::string& aId, int32_t aIndex) {
  const int32_t old = GetShortcutIndex(aId);
  if (old == aIndex) return;
  // A layout has at most one slot. Moving it from slot 1 to slot 3 empties slot 1 and replaces
  // whatever was in slot 3; an index out of range, such as -1, only takes the shortcut away.
  if (old >= 0) fShortCuts[static_cast<size_t>(old)].clear();
  if (aIndex >= 0 && aIndex < kShortCutCount) fShortCuts[static_cast<size_t>(aIndex)] = aId;
  WriteShortCuts();
}

void TLayoutManager::StoreFormPlacement(const std::string& aSection, const std::string& aFormName,
                                        const QWidget& aForm) {
  // Without a settings store nothing is written.
  if (TAbstractSettings* settings = fSettings.Wrapper()) StoreFormPlacement(*settings, aSection, aFormName, aForm);
}

bool TLayoutManager::RestoreFormPlacement(const std::string& aSection, const std::string& aFormName, QWidget& aForm,
                                          bool aAutoPlaceOnFail) {
  TAbstractSettings* settings = fSettings.Wrapper();
  if (settings) return RestoreFormPlacement(*settings, aSection, aFormName, aForm, aAutoPlaceOnFail);
  // No store counts as a failed restore, so the form is still placed when the caller asks for it.
  if (aAutoPlaceOnFail) AutoPlace(aForm);
  return false;
}

void TLayoutManager::StoreFormPlacement(TAbstractSettings& aSettings, const std::string& aSection,
                                        const std::string& aFormName, const QWidget& aForm) {
  // A maximized or minimized form stores the geometry it returns to, not the one it has now; the
  // maximized state is kept in its own value.
  const QRect r = aForm.isMaximized() || aForm.isMinimized() ? aForm.normalGeometry() : aForm.geometry();
  aSettings.WriteInteger(aSection, aFormName + ".left", r.x());
  aSettings.WriteInteger(aSection, aFormName + ".top", r.y());
  aSettings.WriteInteger(aSection, aFormName + ".width", r.width());
  aSettings.WriteInteger(aSection, aFormName + ".height", r.height());
  aSettings.WriteBool(aSection, aFormName + ".maximized", aForm.isMaximized());
}

bool TLayoutManager::RestoreFormPlacement(const TAbstractSettings& aSettings, const std::string& aSection,
                                          const std::string& aFormName, QWidget& aForm, bool aAutoPlaceOnFail) {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool maximized = false;
  // All five values are needed; the first missing one ends the reading and the placement counts as
  // absent.
  bool ok = aSettings.ReadIntegerEx(aSection, aFormName + ".left", left) &&
            aSettings.ReadIntegerEx(aSection, aFormName + ".top", top) &&
            aSettings.ReadIntegerEx(aSection, aFormName + ".width", width) &&
            aSettings.ReadIntegerEx(aSection, aFormName + ".height", height) &&
            aSettings.ReadBoolEx(aSection, aFormName + ".maximized", maximized);
  if (ok) {
    if (FixedSize(aForm)) {
      width = aForm.width();
      height = aForm.height();
    }
    const QRect rect(left, top, width, height);
    // The centre must lie on a connected screen. A form stored at 2000, 100 with 800 x 600 has its
    // centre at 2399, 399 and is refused when the only screen is 1920 wide.
    ok = width > 0 && height > 0 && QGuiApplication::screenAt(rect.center()) != nullptr;
    if (ok) {
      // Set before the state, so that a form which is then maximized returns to this rectangle.
      aForm.setGeometry(rect);
      // The show calls would make a hidden form appear, so a hidden one only gets its window state
      // for later.
      if (aForm.isVisible())
        maximized ? aForm.showMaximized() : aForm.showNormal();
      else
        aForm.setWindowState(maximized ? Qt::WindowMaximized : Qt::WindowNoState);
    }
  }
  if (!ok && aAutoPlaceOnFail) AutoPlace(aForm);
  return ok;
}

void TLayoutManager::AutoPlace(QWidget& aForm) {
  // A maximized form is brought back to normal first so that the geometry below takes effect.
  if (aForm.isMaximized()) aForm.showNormal();
  // Stays on the screen that holds the form's top left corner, and falls back to the primary
  // screen. With no screen at all the form is left alone.
  QScreen* screen = QGuiApplication::screenAt(aForm.geometry().topLeft());
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  // Leaves a margin of a twentieth on each side: an area of 1920 x 1040 at 0, 0 gives 96, 52 with
  // 1728 x 936.
  aForm.setGeometry(area.x() + static_cast<int>(std::lround(area.width() * 0.05)),
                    area.y() + static_cast<int>(std::lround(area.height() * 0.05)),
                    static_cast<int>(std::lround(area.width() * 0.9)), static_cast<int>(std::lround(area.height() * 0.9)));
}

}  // namespace vm::typara

namespace vm::typara {

// All three texts run by position on screen, not by column number. Columns 0, 1, 2 shown as 2, 0,
// 1 with widths 80, 60, 120 and column 0 hidden give the order "2,0,1,", the visibility "YNY" and
// the widths "120,80,60,".
TColumInfo TLayoutManager::ColumnTexts(QHeaderView& aHeader, int32_t aPPI) {
  TColumInfo info;
  info.Valid = true;
  info.PPI = aPPI;
  for (int position = 0; position < aHeader.count(); ++position) {
    const int column = aHeader.logicalIndex(position);
    info.Order += std::to_string(column) + ",";
    info.Visible += aHeader.isSectionHidden(column) ? "N" : "Y";
    info.Width += std::to_string(SectionWidth(aHeader, column)) + ",";
  }
  return info;
}

// An item counts only when a comma ends it, which is why the texts are written with a closing
// comma: "120,80," gives two values, "120,80" gives one. An unreadable item becomes aDefault, so
// the later items keep their positions: "120,x,60," with 100 gives 120, 100, 60.
std::vector<int32_t> TLayoutManager::ColumnValues(const std::string& aText, int32_t aDefault) {
  std::vector<int32_t> values;
  size_t start = 0;
  for (size_t comma = aText.find(','); comma != std::string::npos; comma = aText.find(',', start)) {
    const std::string item = aText.substr(start, comma - start);
    int32_t value = aDefault;
    // Ten characters hold the largest int32_t, 2147483647, and keep strtoll far from overflowing.
    if (!item.empty() && item.size() <= 10) {
      char* end = nullptr;
      const long long number = std::strtoll(item.c_str(), &end, 10);
      // The number must fill the whole item; "80px" gets the default.
      if (end && *end == 0 && number >= INT32_MIN && number <= INT32_MAX) value = static_cast<int32_t>(number);
    }
    values.push_back(value);
    start = comma + 1;
  }
  return values;
}

TColumInfo TLayoutManager::ReadColumnInfo(const TAbstractSettings& aSettings, const std::string& aSection,
                                          const std::string& aPrefix) {
  TColumInfo info;
  const bool visible = aSettings.ReadStringEx(aSection, aPrefix + "columns.visible", info.Visible);
  const bool width = aSettings.ReadStringEx(aSection, aPrefix + "columns.width", info.Width);
  const bool order = aSettings.ReadStringEx(aSection, aPrefix + "columns.order", info.Order);
  // Widths stored without a PPI are taken as made at 96.
  info.PPI = aSettings.ReadInteger(aSection, aPrefix + "ppi", 96);
  info.Valid = visible || width || order;
  return info;
}

bool TLayoutManager::SaveColumns(TAbstractSettings& aSettings, QWidget* aTreeView, const std::string& aName,
                                 TColumnFlags aColumnFlags) {
  // Only trees qualify; for a table or another widget the answer is false and nothing is written.
  QHeaderView* header = ListHeader(aTreeView, false);
  if (!header) return false;
  const TColumInfo info = ColumnTexts(*header, aTreeView->logicalDpiX());
  TStoreBatch batch(aSettings);
  aSettings.WriteInteger(aName, "version", 1);
  if (aColumnFlags & cfVisibility) aSettings.WriteString(aName, "columns.visible", info.Visible);
  if (aColumnFlags & cfOrder) aSettings.WriteString(aName, "columns.order", info.Order);
  // The PPI is written only along with the widths, because LoadColumns scales by it; changing it
  // alone would distort the widths stored earlier.
  if (aColumnFlags & cfWidth) {
    aSettings.WriteInteger(aName, "ppi", info.PPI);
    aSettings.WriteString(aName, "columns.width", info.Width);
  }
  return true;
}

bool TLayoutManager::LoadColumns(TAbstractSettings& aSettings, QWidget* aTreeView, const std::string& aName,
                                 TColumnFlags aColumnFlags) {
  QHeaderView* header = ListHeader(aTreeView, false);
  if (!header) return false;
  const TColumInfo info = ReadColumnInfo(aSettings, aName, "");
  const size_t columns = static_cast<size_t>(header->count());
  const std::vector<int32_t> widths = ColumnValues(info.Width, 100);
  std::vector<int32_t> order = ColumnValues(info.Order, 0);
  // An order is each column once; any other list is as good as none.
  std::vector<bool> seen(columns, false);
  // Order, widths and visibility are judged one by one, each needing as many entries as the header
  // has columns. One bad text does not spoil the others.
  bool orderUsable = (aColumnFlags & cfOrder) && order.size() == columns;
  for (size_t p = 0; orderUsable && p < columns; ++p) {
    const int32_t column = order[p];
    // For three columns "2,0,0," fails at its third entry, as column 0 was seen already.
    orderUsable = column >= 0 && static_cast<size_t>(column) < columns && !seen[static_cast<size_t>(column)];
    if (orderUsable) seen[static_cast<size_t>(column)] = true;
  }
  const bool widthUsable = (aColumnFlags & cfWidth) && widths.size() == columns;
  const bool visibleUsable = (aColumnFlags & cfVisibility) && info.Visible.size() == columns;
  const int ppi = aTreeView->logicalDpiX();
  for (size_t p = 0; p < columns; ++p) {
    // Without a usable order, entry p belongs to column p.
    const int column = orderUsable ? order[p] : static_cast<int>(p);
    // Done while the column's number is at hand, also for hidden columns, so that they have their
    // width when shown again. A negative width counts as 0.
    if (widthUsable) header->resizeSection(column, std::max(0, ScaleWidth(widths[p], ppi, info.PPI)));
    // Filling positions from left to right leaves those before p settled, because a column still
    // to be placed can only come from p or further right. Its present position is asked anew each
    // time, since earlier moves shift it.
    if (orderUsable) header->moveSection(header->visualIndex(column), static_cast<int>(p));
    // Only "Y" shows a column; another character hides it.
    if (visibleUsable) header->setSectionHidden(column, info.Visible[p] != 'Y');
  }
  // True means that the widget had a header, not that stored values were found.
  return true;
}

void TLayoutManager::SaveColumns2(TAbstractSettings& aSettings, QWidget* aListView, const std::string& aName,
                                  TColumnFlags aColumnFlags) {
  QHeaderView* header = ListHeader(aListView, true);
  if (!header) return;
  TStoreBatch batch(aSettings);
  aSettings.WriteInteger(aName, "version", 1);
  // Without the width flag only the version is written; these lists store neither order nor
  // visibility.
  if (!(aColumnFlags & cfWidth)) return;
  std::string widths;
  // Runs by column number, unlike ColumnTexts, and LoadColumns2 reads it the same way.
  for (int column = 0; column < header->count(); ++column) widths += std::to_string(SectionWidth(*header, column)) + ",";
  aSettings.WriteInteger(aName, "ppi", aListView->logicalDpiX());
  aSettings.WriteString(aName, "columns.width", widths);
}

bool TLayoutManager::LoadColumns2(TAbstractSettings& aSettings, QWidget* aListView, const std::string& aName,
                                  TColumnFlags aColumnFlags) {
  QHeaderView* header = ListHeader(aListView, true);
  // Every path of this method answers true, also when there is no header or nothing to load.
  if (!header || !(aColumnFlags & cfWidth)) return true;
  const TColumInfo info = ReadColumnInfo(aSettings, aName, "");
  const std::vector<int32_t> widths = ColumnValues(info.Width, 100);
  // With another number of columns the widths cannot be matched, so the header keeps its own.
  if (widths.size() != static_cast<size_t>(header->count())) return true;
  for (int column = 0; column < header->count(); ++column)
    header->resizeSection(column, std::max(0, ScaleWidth(widths[static_cast<size_t>(column)], aListView->logicalDpiX(), info.PPI)));
  return true;
}

bool TLayoutManager::SaveColumns(QWidget* aTreeView, const std::string& aName, TColumnFlags aColumnFlags) {
  TAbstractSettings* settings = fSettings.Wrapper();
  // Without a settings store the answer is false, as for a widget that is not a tree.
  return settings && SaveColumns(*settings, aTreeView, aName, aColumnFlags);
}

bool TLayoutManager::LoadColumns(QWidget* aTreeView, const std::string& aName, TColumnFlags aColumnFlags) {
  TAbstractSettings* settings = fSettings.Wrapper();
  return settings && LoadColumns(*settings, aTreeView, aName, aColumnFlags);
}

void TLayoutManager::SaveColumns2(QWidget* aListView, const std::string& aName, TColumnFlags aColumnFlags) {
  if (TAbstractSettings* settings = fSettings.Wrapper()) SaveColumns2(*settings, aListView, aName, aColumnFlags);
}

bool TLayoutManager::LoadColumns2(QWidget* aListView, const std::string& aName, TColumnFlags aColumnFlags) {
  TAbstractSettings* settings = fSettings.Wrapper();
  // A missing store answers true here, in line with the overload that takes a store.
  return !settings || LoadColumns2(*settings, aListView, aName, aColumnFlags);
}

}  // namespace vm::typara
