#pragma once
// The docking of the main window's panels. The dock site is the main window's dock areas around
// its central widget, the font views, which is no tabbed document and cannot be dragged. Every
// panel added here docks at any side of the site, tabs with other panels, floats (the stand-in
// for its pin button) and closes (its close button). A floating panel is a window of its own that
// is not kept above the main window: the user may bring the main window in front of it.
//
// A layout is the site's state (the docked and floating panels, their places and sizes, and which
// are shown) as text, the base64 of QMainWindow::saveState(); the design layout is the arrangement
// the window made before any layout was applied.
//
// Main thread only.
#include <QByteArray>
#include <QObject>
#include <string>
#include <vector>

class QDockWidget;
class QMainWindow;

namespace vm::app {

class TDockManager : public QObject {
  Q_OBJECT

 public:
  explicit TDockManager(QMainWindow& aSite);

  // A panel of the site (not yet placed): it gets its buttons and is watched while it floats.
  void AddPanel(QDockWidget* aPanel);
  const std::vector<QDockWidget*>& Panels() const { return fPanels; }

  // Keeps the site's current arrangement as the design layout; ApplyDesignLayout restores it.
  void StoreDesignLayout();
  void ApplyDesignLayout();

  // The layout as text; empty when it cannot be made.
  std::string SaveToString() const;
  // Applies a layout text; false when it is no layout of this site (nothing changes then).
  bool LoadFromString(const std::string& aLayout);

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  // A floating panel's window stays a window of its own, not one kept above the site.
  static void ReleaseFromSite(QDockWidget& aPanel);

  QMainWindow& fSite;
  std::vector<QDockWidget*> fPanels;
  QByteArray fDesignLayout;
};

}  // namespace vm::app
