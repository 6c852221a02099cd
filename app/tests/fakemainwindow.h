#pragma once
// A main window as far as layouts go, for the layout tests: three named docks and a toolbar.
#include <QDockWidget>
#include <QLabel>
#include <QMainWindow>
#include <QToolBar>
#include <string>
#include <vector>

namespace vm::typara {

struct TFakeMainWindow {
  TFakeMainWindow() {
    window.setCentralWidget(new QLabel("fonts"));
    toolbar = window.addToolBar("main");
    toolbar->setObjectName("maintoolbar");
    for (const char* name : {"tags", "preview", "groups"}) {
      auto* dock = new QDockWidget(name, &window);
      dock->setObjectName(name);
      dock->setWidget(new QLabel(name));
      window.addDockWidget(Qt::LeftDockWidgetArea, dock);
      docks.push_back(dock);
    }
    window.setGeometry(40, 50, 500, 400);
    window.show();
  }
  // A different arrangement: docks moved and hidden, the toolbar hidden, the window elsewhere.
  void Rearrange() {
    window.addDockWidget(Qt::RightDockWidgetArea, docks[0]);
    docks[1]->hide();
    toolbar->hide();
    window.setGeometry(10, 20, 300, 250);
  }
  // Where each dock is and whether it and the toolbar show (sizes follow the window's size).
  std::string Arrangement() const {
    std::string text;
    for (QDockWidget* dock : docks)
      text += dock->objectName().toStdString() + (window.dockWidgetArea(dock) == Qt::LeftDockWidgetArea ? " left" : " right") +
              (dock->isHidden() ? " hidden, " : " shown, ");
    return text + (toolbar->isHidden() ? "toolbar hidden" : "toolbar shown");
  }
  QMainWindow window;
  QToolBar* toolbar;
  std::vector<QDockWidget*> docks;
};

}  // namespace vm::typara
