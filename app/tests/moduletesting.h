#pragma once
// Shared by the client modules' tests: the Qt main loop that serves the calls library threads
// hand to the main thread, and a module list that keeps its log lines.
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "app/gui/programstart.h"
#include "app/tests/qtapp.h"
#include "app/typara/tymodule.h"
#include "common/utils/settings.h"
#include "platform/testsupport/wait.h"
#include "platform/thread.h"

namespace vm::moduletest {

// The program's start-up as the desktop programs do it: the Qt event loop serves
// TThreadEx::Synchronize. Undone when the scope ends.
class TMainLoop {
 public:
  TMainLoop() {
    vm::testing::TestApplication();
    app::StartDesktopProgram(fSettings);
  }
  ~TMainLoop() {
    app::EndDesktopProgram();
    while (platform::CheckSynchronize(0)) {
    }
  }
  TMainLoop(const TMainLoop&) = delete;
  TMainLoop& operator=(const TMainLoop&) = delete;

  // Runs the event loop until aDone() holds; false when the long wait passed first. The loop
  // sleeps until an event comes, as a program's does; a tick looks again at what other threads
  // change without an event.
  template <class F>
  static bool RunUntil(F&& aDone, std::chrono::milliseconds aTimeout = vm::testing::kLongWait) {
    const auto deadline = std::chrono::steady_clock::now() + aTimeout;
    QTimer tick;
    tick.start(kTick);
    while (!aDone()) {
      if (std::chrono::steady_clock::now() >= deadline) return false;
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
  }
  static constexpr std::chrono::milliseconds kTick{5};

 private:
  struct TNoSettings : TCustomSettings {
    void SaveChanges() override {}
  } fSettings;
};

// Log lines of an object, kept for the test.
template <class Base>
class TLogged : public Base {
 public:
  using Base::Base;
  void LogInfo(std::string_view aMessage) const override { Keep(aMessage); }
  void LogError(std::string_view aMessage) const override { Keep(aMessage); }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> guard(fLock);
    return fLines;
  }
  void ClearLines() {
    std::lock_guard<std::mutex> guard(fLock);
    fLines.clear();
  }

 private:
  void Keep(std::string_view aMessage) const {
    std::lock_guard<std::mutex> guard(fLock);
    fLines.emplace_back(aMessage);
  }
  mutable std::mutex fLock;
  mutable std::vector<std::string> fLines;
};

}  // namespace vm::moduletest
