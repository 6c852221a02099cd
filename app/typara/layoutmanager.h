#pragma once
// The layout manager: saves and restores the main window's docked-panel layouts (with five layout
// shortcuts) and the placement of any form, in the settings.
//
// Storage: "layouts"/"uuid" (counter of new ids), "layouts"/"list" (ids joined by "|"),
// "layouts"/"shortcuts" (the ids on shortcuts 0 to 4 joined by "|"); per layout the section
// "layout." + id with "name", "layout.version" (8), "dockpositions" (the window's saved state in
// base64), "dockpositions.width" and "dockpositions.height" (the size of the window that state was
// taken at), "maintoolbar.visible", the window's placement under "mainform", and the font list's,
// sample panel's, character grid's and zoom panel's sizes copied from their live sections.
//
// The column state of a list lives in a section of its own: "version" (1), "columns.visible" (one
// letter per display position, "Y" or "N"), "columns.order" (the column at each position) and
// "columns.width" (its width), each item of the two lists followed by ",", and "ppi", the pixels
// per inch the widths were measured at. A layout carries the font list's three texts.
//
// Main thread only; the lists are read again whenever the settings change.
#include <QByteArray>
#include <QMainWindow>
#include <QPointer>
#include <QToolBar>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/typara/settings.h"

class QHeaderView;

namespace vm::typara {

// Which parts of a list's column state are saved and restored.
enum TColumnFlag : uint32_t { cfVisibility = 1, cfWidth = 2, cfOrder = 4 };
using TColumnFlags = uint32_t;
inline constexpr TColumnFlags cfAllColumnFlags = cfVisibility | cfWidth | cfOrder;

// The column state of a list as stored (Valid: the section holds one).
struct TColumInfo {
  bool Valid = false;
  std::string Visible;
  int32_t PPI = 96;
  std::string Width;
  std::string Order;
};

struct TLayoutEntry {
  std::string ID;
  std::string Name;
};

class TLayoutList {
 public:
  void Clear() { fItems.clear(); }
  void Add(TLayoutEntry aEntry) { fItems.push_back(std::move(aEntry)); }
  const std::vector<TLayoutEntry>& Items() const { return fItems; }
  // The first match; empty when there is none.
  std::string IdByName(const std::string& aName) const;
  std::string NameById(const std::string& aId) const;

 private:
  std::vector<TLayoutEntry> fItems;
};

struct TLayoutProperties {
  std::string Name;
};

// The main window as the layout manager stores and applies its dock layouts.
class TLayoutWindow {
 public:
  virtual ~TLayoutWindow() = default;
  // The dock layout as text; empty when it cannot be made.
  virtual std::string GetDockLayout() const = 0;
  // Applies a dock layout text, then repairs the dock site; false when the text cannot be applied.
  virtual bool SetDockLayout(const std::string& aDockData) = 0;
  // The window's icons at its current density, after a layout was applied.
  virtual void RescalePanels() = 0;
};

class TLayoutManager : public TObjectEx {
  VM_CLASS(TLayoutManager, Exception)
  std::string_view LogTagName() const override { return "LayoutManager"; }

  static constexpr int32_t kShortCutCount = 5;
  static constexpr const char* kFactoryId = "factory";

  // aMainToolbar may be null.
  TLayoutManager(TTyparaSettings& aSettings, QMainWindow& aMainWindow, QToolBar* aMainToolbar);
  ~TLayoutManager() override;

  void SaveLayout(const std::string& aId, const std::string& aName);
  // Applies a stored layout: the window's placement, its docks (only from a layout of the current
  // version), the main toolbar, the copied values, then the window rescales its panels. Docks that
  // cannot be read leave the panels as they are (the error is logged) and the rest still applies.
  // False when no layout with docks is stored under aId.
  bool LoadLayoutById(const std::string& aId);
  bool LoadLayoutByName(const std::string& aName);
  bool LoadLayoutByShortCutIndex(int32_t aIndex);
  void DeleteLayoutById(const std::string& aId);
  bool LayoutExists(const std::string& aId) const;
  void GetLayoutNames(std::vector<std::string>& aItems) const;
  void GetLayoutNamesAndIds(std::vector<std::string>& aNames, std::vector<std::string>& aIds) const;
  int32_t GetShortcutIndex(const std::string& aId) const;
  bool GetShortCutName(int32_t aIndex, std::string& aName) const;
  void SetLayoutProperties(const std::string& aId, const TLayoutProperties& aProps);
  void SetLayoutShortcut(const std::string& aId, int32_t aIndex);

  // Form placement: aFormName + ".left", ".top", ".width", ".height", ".maximized" in aSection.
  void StoreFormPlacement(const std::string& aSection, const std::string& aFormName, const QWidget& aForm);
  bool RestoreFormPlacement(const std::string& aSection, const std::string& aFormName, QWidget& aForm,
                            bool aAutoPlaceOnFail);
  // The same with any settings store (the dialogs that have no layout manager at hand).
  static void StoreFormPlacement(TAbstractSettings& aSettings, const std::string& aSection,
                                 const std::string& aFormName, const QWidget& aForm);
  static bool RestoreFormPlacement(const TAbstractSettings& aSettings, const std::string& aSection,
                                   const std::string& aFormName, QWidget& aForm, bool aAutoPlaceOnFail);
  // 90% of the work area of the screen nearest to the form's top-left corner, with 5% margins.
  static void AutoPlace(QWidget& aForm);

  // The column state of a tree list (a QTreeView) in section aName; other widgets are left alone
  // (false). Loading applies only the parts whose stored lists have one item per column; widths
  // are scaled from the stored "ppi" to the list's own.
  bool SaveColumns(QWidget* aTreeView, const std::string& aName, TColumnFlags aColumnFlags);
  bool LoadColumns(QWidget* aTreeView, const std::string& aName, TColumnFlags aColumnFlags);
  // The column widths of a plain list view (a QTreeView or a QTableView), in column order.
  void SaveColumns2(QWidget* aListView, const std::string& aName, TColumnFlags aColumnFlags);
  bool LoadColumns2(QWidget* aListView, const std::string& aName, TColumnFlags aColumnFlags);
  // The same with any settings store (the panels that have no layout manager at hand).
  static bool SaveColumns(TAbstractSettings& aSettings, QWidget* aTreeView, const std::string& aName,
                          TColumnFlags aColumnFlags);
  static bool LoadColumns(TAbstractSettings& aSettings, QWidget* aTreeView, const std::string& aName,
                          TColumnFlags aColumnFlags);
  static void SaveColumns2(TAbstractSettings& aSettings, QWidget* aListView, const std::string& aName,
                           TColumnFlags aColumnFlags);
  static bool LoadColumns2(TAbstractSettings& aSettings, QWidget* aListView, const std::string& aName,
                           TColumnFlags aColumnFlags);
  // The three column texts of a header, from left to right (the texts of hidden columns too).
  static TColumInfo ColumnTexts(QHeaderView& aHeader, int32_t aPPI);
  // The column state stored in aSection under aPrefix ("" or "fontlist.").
  static TColumInfo ReadColumnInfo(const TAbstractSettings& aSettings, const std::string& aSection,
                                   const std::string& aPrefix);
  // The items of a stored integer list: each ends at ","; an item that is no number is aDefault;
  // text after the last "," is not an item.
  static std::vector<int32_t> ColumnValues(const std::string& aText, int32_t aDefault);
  // The font list a layout carries the columns of (null: the stored ones are copied).
  void SetFontList(QTreeView* aFontList) { fFontList = aFontList; }
  // Called after a dock state was given to the window once more (see ApplyDockState), for what
  // the window does after a layout was loaded.
  void SetOnDocksRestored(std::function<void()> aHandler) { fOnDocksRestored = std::move(aHandler); }
  // The window whose GetDockLayout and SetDockLayout store and apply the dock layouts, and which
  // rescales its panels after a layout was loaded. Without one the main window's state is saved
  // and restored as it stands, in the same format.
  void SetLayoutWindow(TLayoutWindow* aWindow) { fLayoutWindow = aWindow; }

  const TLayoutList& Layouts() const { return fLayouts; }
  const std::vector<std::string>& ShortCuts() const { return fShortCuts; }

 private:
  void ReadLists();
  void WriteShortCuts();
  // Applies the dock state; false when it cannot be read or applied. A shown window that is still
  // to get the size the state was taken at (aSize; the window manager sizes and maximises a window
  // after the program asked) gets the state once more when it has that size, so that each dock
  // keeps its share of the window.
  bool ApplyDockState(const std::string& aBase64, const QSize& aSize);
  std::string GetDockLayout() const;
  bool SetDockLayout(const std::string& aBase64);

  TTyparaSettings& fSettings;
  QMainWindow& fMainWindow;
  TLayoutWindow* fLayoutWindow = nullptr;
  QToolBar* fMainToolbar;
  QPointer<QTreeView> fFontList;
  QPointer<QObject> fPendingDockState;  // applies a state again once the window has its size
  std::function<void()> fOnDocksRestored;
  TLayoutList fLayouts;
  std::vector<std::string> fShortCuts;
};

}  // namespace vm::typara
