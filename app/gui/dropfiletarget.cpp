#include "app/gui/dropfiletarget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMetaObject>
#include <QMimeData>
#include <QUrl>

namespace vm::app {

TDropFileTarget::TDropFileTarget(QWidget* aTarget, QObject* aParent) : QObject(aParent), fTarget(aTarget) {
  if (aTarget == nullptr) return;
  aTarget->setAcceptDrops(true);
  aTarget->installEventFilter(this);
}

std::vector<std::string> TDropFileTarget::DroppedPaths(const QMimeData* aData) {
  std::vector<std::string> paths;
  if (aData == nullptr || !aData->hasUrls()) return paths;
  for (const QUrl& url : aData->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

bool TDropFileTarget::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched != fTarget) return QObject::eventFilter(aWatched, aEvent);
  switch (aEvent->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(aEvent);
      // A copy only: a move would have the source delete the user's files after the drop.
      if (drag->possibleActions().testFlag(Qt::CopyAction) && !DroppedPaths(drag->mimeData()).empty()) {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      } else {
        drag->ignore();
      }
      return true;
    }
    case QEvent::DragLeave: return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(aEvent);
      const std::vector<std::string> paths = DroppedPaths(drop->mimeData());
      if (paths.empty() || !drop->possibleActions().testFlag(Qt::CopyAction)) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      // After the drop has been answered: what OnDrop opens (a dialog) does not keep the source
      // waiting for the end of its drag.
      QMetaObject::invokeMethod(
          this, [this, paths] { if (OnDrop) OnDrop(paths); }, Qt::QueuedConnection);
      return true;
    }
    default: return QObject::eventFilter(aWatched, aEvent);
  }
}

}  // namespace vm::app
