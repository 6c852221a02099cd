// A window with one text field, titled "Text Catcher", for the tests that type into another
// program: it prints "ready" once the field has the focus, then the field's whole text on a line
// of its own each time the text changes.
#include <QApplication>
#include <QLineEdit>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QLineEdit field;
  field.setWindowTitle("Text Catcher");
  field.resize(400, 60);
  QObject::connect(&field, &QLineEdit::textChanged, [](const QString& aText) {
    std::printf("%s\n", aText.toUtf8().constData());
    std::fflush(stdout);
  });
  field.show();
  field.activateWindow();
  field.setFocus();
  // Ready once the window is on the screen and has the keyboard focus.
  QTimer ready;
  QObject::connect(&ready, &QTimer::timeout, [&] {
    if (!field.hasFocus() || !field.isActiveWindow()) {
      field.activateWindow();
      return;
    }
    ready.stop();
    std::printf("ready\n");
    std::fflush(stdout);
  });
  ready.start(50);
  return application.exec();
}
