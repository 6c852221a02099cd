#include "app/gui/programstart.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "app/typara/exceptionuploader.h"
#include "platform/thread.h"

namespace vm::app {

void StartDesktopProgram(const TAbstractSettings& aSettings) {
  QCoreApplication* application = QCoreApplication::instance();
  if (application == nullptr) throw std::logic_error("StartDesktopProgram needs the QApplication");
  // Runs on the queuing thread: posting an event is safe from any thread, and the event loop runs
  // the queued calls on the main thread.
  platform::SetSynchronizeWakeup([application] {
    QMetaObject::invokeMethod(application, [] { platform::CheckSynchronize(0); }, Qt::QueuedConnection);
  });
  TExceptionUploader::Configure(TUploaderSettings::FromSettings(aSettings));
  // The unit initialiser may have started the uploader already, with the settings of before.
  TExceptionUploader::Stop();
  TExceptionUploader::Start();
}

void EndDesktopProgram() {
  TExceptionUploader::Stop();
  platform::SetSynchronizeWakeup({});
}

}  // namespace vm::app
