#pragma once
// A drop target for files and folders on one widget: it takes a drag that carries local files or
// folders, always as a copy (the source keeps its files, whatever action the source proposed),
// and hands the dropped paths, in the drag's order, to OnDrop once the drop has been answered. Other drags (text, web addresses,
// remote files only) are refused, so the widget shows the no-drop cursor for them.
//
// Main thread only.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

class QMimeData;

namespace vm::app {

class TDropFileTarget : public QObject {
  Q_OBJECT

 public:
  // Watches aTarget (which then accepts drops) until either goes.
  explicit TDropFileTarget(QWidget* aTarget, QObject* aParent = nullptr);

  // The local files and folders a drag carries, in its order; empty when it carries none.
  static std::vector<std::string> DroppedPaths(const QMimeData* aData);

  std::function<void(const std::vector<std::string>& aPaths)> OnDrop;

 protected:
  bool eventFilter(QObject* aWatched, QEvent* aEvent) override;

 private:
  QPointer<QWidget> fTarget;
};

}  // namespace vm::app
