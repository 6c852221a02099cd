// The progress dialog with a real worker thread, offscreen: what reaches the dialog of a worker's
// reports, an error kept on show until the user closes it, a cancel, and a dialog that goes while
// its worker still reports.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <atomic>
#include <functional>
#include <memory>

#include "app/dialogs/progress.h"
#include "app/tests/moduletesting.h"
#include "common/utils/messagedialog.h"

namespace vm::app {
namespace {

using moduletest::TMainLoop;

// Runs aWork as its task.
class TWorker final : public TProgressThreadEx {
 public:
  explicit TWorker(std::function<void(TWorker&)> aWork) : TProgressThreadEx("TWorker"), fWork(std::move(aWork)) {
    // Comes last in the constructor, when fWork is already in place for DoWork to call.
    AfterConstruction();
  }
  // The wait has to happen here: by the time the base class destructor runs, fWork and this DoWork
  // are gone, and a task still running would use them.
  ~TWorker() override { TerminateAndWait(); }
  using TProgressThreadEx::SetProgress;

 protected:
  void DoWork() override { fWork(*this); }

 private:
  std::function<void(TWorker&)> fWork;
};

// Counts the reports that reach the application progress, where the dialog shows them.
struct TCounter final : IApplicationProcessListener {
  int changes = 0;
  // Below every percentage the tests report, so a run in which nothing arrives can't pass the
  // check on the last value.
  int last = -1;
  void ProgressBegin(void*) override {}
  void ProgressEnd(void*) override {}
  void ProgressChanged(void*, const std::string&, int32_t aProgress) override {
    ++changes;
    last = aProgress;
  }
  void ProgressStateChanged(void*, TApplicationProgressState) override {}
};

TEST(ProgressDialog, ShowsThrottledReportsKeepsAnErrorUntilClosedCancelsAndGoesQuietly) {
  TMainLoop loop;
  TApplicationProgress progress;
  // One counter serves all four cases and is never reset. The upper bound in the first case
  // therefore holds only while that case runs first; the last case compares with a count taken on
  // the spot.
  auto counter = std::make_shared<TCounter>();
  progress.AddListener(counter);

  {
    SCOPED_TRACE("a hundred quick reports: the first, then only steps of more than four points");
    TWorker worker([](TWorker& w) {
      for (int i = 0; i <= 100; ++i) w.SetProgress("Step", i, i == 0);
    });
    TProgressDialog dialog(nullptr, progress, worker);
    dialog.show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.ModalResult() == vm::mrOk; }));
    EXPECT_GE(counter->changes, 1);
    // With a step of 4 this allows 100 / 5 + 2 = 22 changes for the 101 reports sent.
    EXPECT_LE(counter->changes, 100 / (TProgressThreadEx::kMinPercentStep + 1) + 2);
    // The throttle may swallow the final reports, so the last value shown can lag behind 100; with
    // a step of 4 it must be at least 95.
    EXPECT_GE(counter->last, 100 - TProgressThreadEx::kMinPercentStep - 1);
    EXPECT_FALSE(dialog.isVisible());
  }
  {
    SCOPED_TRACE("an error stays on show; the window system's close is refused, Close ends it");
    TWorker worker([](TWorker&) { throw Exception("Could not copy because: No space left on device"); });
    TProgressDialog dialog(nullptr, progress, worker);
    dialog.show();
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.btnCancel->text() == "&Close"; }));
    EXPECT_EQ(dialog.lblAction->text().toStdString(), "Could not copy because: No space left on device");
    EXPECT_TRUE(dialog.btnCancel->isEnabled());
    EXPECT_FALSE(dialog.close());
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.ModalResult(), vm::mrNone);
    dialog.btnCancel->click();
    EXPECT_EQ(dialog.ModalResult(), vm::mrClose);
    EXPECT_FALSE(dialog.isVisible());
  }
  {
    SCOPED_TRACE("Cancel says so at once and ends as cancelled when the worker stops");
    TWorker worker([](TWorker& w) {
      w.SetProgress("Working", 10, true);
      while (!w.Aborted()) TThreadEx::Sleep(1);
    });
    TProgressDialog dialog(nullptr, progress, worker);
    dialog.show();
    // The click must land while the worker is in its loop, and this text shows that it got there.
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.lblAction->text() == "Working"; }));
    dialog.btnCancel->click();
    // No event loop runs between the click and this check, so the click itself must have changed
    // the label.
    EXPECT_EQ(dialog.lblAction->text().toStdString(), "Cancelling...");
    EXPECT_FALSE(dialog.btnCancel->isEnabled());
    ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.ModalResult() == vm::mrCancel; }));
    EXPECT_EQ(worker.FinishedState(), TProgressThreadState::tfAbortedByUser);
  }
  {
    SCOPED_TRACE("a dialog destroyed while its worker reports hears nothing more");
    // Declared before the worker so that it outlives it: the task reads it through a reference
    // until the worker's destructor has waited.
    std::atomic<bool> go{false};
    TWorker worker([&](TWorker& w) {
      // Runs 0, 5, up to 95 and back to 0, so reports keep coming until go is set.
      for (int i = 0; !go; i = (i + 5) % 100) w.SetProgress("Before", i, true);
      for (int i = 0; i < 3; ++i) w.SetProgress("After", i, true);
    });
    {
      TProgressDialog dialog(nullptr, progress, worker);
      dialog.show();
      ASSERT_TRUE(TMainLoop::RunUntil([&] { return dialog.lblAction->text() == "Before"; }));
    }
    const int before = counter->changes;
    // Must come before WaitFor, as the task's first loop ends only on this flag.
    go = true;
    EXPECT_TRUE(worker.WaitFor());  // serves the reports still coming
    EXPECT_EQ(counter->changes, before);
    // Losing the dialog doesn't count as a cancel: the task runs to its end.
    EXPECT_EQ(worker.FinishedState(), TProgressThreadState::tfCompleted);
  }
  progress.RemoveListener(counter);
}

}  // namespace
}  // namespace vm::app
