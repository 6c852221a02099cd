#include "app/gui/dockmanager.h"

#include <QDockWidget>
#include <QEvent>
#include <QMainWindow>
#include <QWindow>

#include "app/baseforms/resources.h"

namespace vm::app {

TDockManager::TDockManager(QMainWindow& aSite) : QObject(&aSite), fSite(aSite) {
  setObjectName("dmDockManager");
  // Panels dock beside, below and above each other and share a place as tabs; the font views in
  // the centre are no tabbed document.
  fSite.setDockOptions(QMainWindow::AnimatedDocks | QMainWindow::AllowTabbedDocks | QMainWindow::AllowNestedDocks);
}

void TDockManager::AddPanel(QDockWidget* aPanel) {
  aPanel->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                      QDockWidget::DockWidgetFloatable);
  aPanel->setAllowedAreas(Qt::AllDockWidgetAreas);
  // A floating panel is a window of its own, but the program ends with its main window.
  aPanel->setAttribute(Qt::WA_QuitOnClose, false);
  aPanel->installEventFilter(this);
  connect(aPanel, &QDockWidget::topLevelChanged, this, [aPanel](bool aFloating) {
    if (!aFloating) return;
    PlaceFloatingPanel(*aPanel);
    ReleaseFromSite(*aPanel);
  });
  fPanels.push_back(aPanel);
}

void TDockManager::ReleaseFromSite(QDockWidget& aPanel) {
  if (!aPanel.isFloating()) return;
  if (QWindow* window = aPanel.windowHandle(); window && window->transientParent()) window->setTransientParent(nullptr);
}

bool TDockManager::eventFilter(QObject* aWatched, QEvent* aEvent) {
  // Each time a floating panel is shown (a layout that floats it, a toggle that shows it again),
  // before its window appears.
  if (aEvent->type() == QEvent::Show)
    if (auto* panel = qobject_cast<QDockWidget*>(aWatched)) ReleaseFromSite(*panel);
  return QObject::eventFilter(aWatched, aEvent);
}

void TDockManager::StoreDesignLayout() { fDesignLayout = fSite.saveState(); }

void TDockManager::ApplyDesignLayout() {
  if (!fDesignLayout.isEmpty()) fSite.restoreState(fDesignLayout);
}

std::string TDockManager::SaveToString() const { return fSite.saveState().toBase64().toStdString(); }

bool TDockManager::LoadFromString(const std::string& aLayout) {
  const auto decoded =
      QByteArray::fromBase64Encoding(QByteArray::fromStdString(aLayout), QByteArray::AbortOnBase64DecodingErrors);
  return decoded && !decoded.decoded.isEmpty() && fSite.restoreState(decoded.decoded);
}

}  // namespace vm::app
