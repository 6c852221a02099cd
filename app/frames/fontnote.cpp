/*
 * Lets the user edit one note for the selected fonts and sends it to the tag module with a delay.
 * A change of the memo runs through NoteChanged, which fixes the fonts of the edit in fEditFonts
 * and starts the timer. SaveNote then sends the text to those fonts, whether the timer, a focus
 * loss, a selection change or the release of the listeners calls it. Reports from the selection
 * handler and the tag module refill the memo through ShowNote. The flags fUpdating, fAsking and
 * fEditing keep these paths apart, so that a refill is not taken for typing.
 */
#include "app/frames/fontnote.h"

#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/datamodule/shared.h"
#include "app/frames/fontviews.h"
#include "app/typara/clientmodules.h"
#include "app/typara/requestmanager.h"
#include "app/typara/selectedfont.h"
#include "app/typara/tagmanager.h"

namespace vm::app {

using namespace typara;

namespace {

const TSnippetRec kNoteCaption{"NoteFrameConfirmCaption", "Confirm add note to %d fonts"};
const TSnippetRec kNoteQuestion{"NoteFrameConfirmQuestion",
                                "You are about to change the Note field on more than %d fonts. Continue?"};

// The first aMax characters (UTF-16 units, as the memo counts them) of aText.
std::string CutNote(const QString& aText, size_t aMax) { return FromQ(aText.left(static_cast<qsizetype>(aMax))); }

}  // namespace

TNoteFrame::TNoteFrame(TTyparaClientModules* aModules, TFontViewFrame* aFontViews, TSharedModule* aShared,
                       QWidget* aParent)
    : TVMBaseFrame(aParent), fModules(aModules), fFontViews(aFontViews), fShared(aShared) {
  // Runs once, for the first frame built; later frames find the static already set.
  static const bool registered = [] {
    RegisterSnippet(kNoteCaption);
    RegisterSnippet(kNoteQuestion);
    return true;
  }();
  (void)registered;
  setObjectName("NoteFrame1");
  mmoUserNote = new QPlainTextEdit(this);
  mmoUserNote->setObjectName("mmoUserNote");
  mmoUserNote->installEventFilter(this);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(mmoUserNote);
  tmrSave = new QTimer(this);
  tmrSave->setSingleShot(true);
  tmrSave->setInterval(kSaveDelay);
  connect(tmrSave, &QTimer::timeout, this, &TNoteFrame::SaveNote);
  connect(mmoUserNote, &QPlainTextEdit::textChanged, this, &TNoteFrame::NoteChanged);

  if (fModules && fModules->fSelectedFontHandler) {
    fModules->fSelectedFontHandler->RegisterSelectedSummaryReadyEvent(TOnSelectedSummaryReady::Of<&TNoteFrame::SelectionReady>(this));
    fModules->fSelectedFontHandler->RegisterSelectionCountChange(
        TOnSelectedCountChange::Of<&TNoteFrame::SelectionCountChanged>(this));
  }
  if (fModules && fModules->fTagManager)
    fModules->fTagManager->AddChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TNoteFrame::TagsChanged>(this));
  if (fModules) TGlobalRequestManager::Instance().Add(TNotifyEvent::Of<&TNoteFrame::ReleaseListeners>(this));
  // True even if the handler or the tag manager is null, so ReleaseListeners tests each of them
  // again.
  fListening = fModules != nullptr;

  // Loaded.
  ShowNote();
  mmoUserNote->setEnabled(false);
}

// Leaves the request manager first, so that it cannot call a frame being destroyed.
// ReleaseListeners then does nothing if it has already run.
TNoteFrame::~TNoteFrame() {
  if (fModules) TGlobalRequestManager::Instance().Remove(TNotifyEvent::Of<&TNoteFrame::ReleaseListeners>(this));
  ReleaseListeners();
}

void TNoteFrame::ReleaseListeners(TObjectEx*) {
  if (!fListening) return;
  fListening = false;
  if (fEditing) SaveNote();
  if (fModules && fModules->fSelectedFontHandler) {
    fModules->fSelectedFontHandler->UnRegisterSelectedSummaryReadyEvent(TOnSelectedSummaryReady::Of<&TNoteFrame::SelectionReady>(this));
    fModules->fSelectedFontHandler->UnRegisterSelectedCountChange(
        TOnSelectedCountChange::Of<&TNoteFrame::SelectionCountChanged>(this));
  }
  if (fModules && fModules->fTagManager)
    fModules->fTagManager->RemoveChangeNotifier(tagmanager::TTagManagerChangedEvent::Of<&TNoteFrame::TagsChanged>(this));
}

TCardinalList TNoteFrame::SelectedFonts() const {
  TCardinalList ids;
  if (fFontViews) fFontViews->Controller().GetSelectedFontIds(&ids, 0, true);
  return ids;
}

void TNoteFrame::ShowNote() {
  // setPlainText emits textChanged, and this flag makes NoteChanged ignore it. It is reset on an
  // exception too, or later typing would be ignored.
  fUpdating = true;
  try {
    mmoUserNote->setPlainText(fFontViews ? ToQ(fFontViews->Controller().GetNoteStatus()) : QString());
  } catch (...) {
    fUpdating = false;
    throw;
  }
  fUpdating = false;
}

void TNoteFrame::SelectionCountChanged(int32_t, int32_t) {
  // The selection changed without a new focused font: its summary stays the handler's current one.
  SelectionReady(fModules->fSelectedFontHandler->SelectedSummary());
}

void TNoteFrame::SelectionReady(const TFontSummary* aSummary) {
  // An edit under way belongs to the fonts it began with.
  if (fEditing) SaveNote();
  // Must follow the save, because SaveNote reads the memo text that this call replaces.
  ShowNote();
  mmoUserNote->setEnabled(aSummary != nullptr && SelectedFonts().Count() > 0);
}

void TNoteFrame::TagsChanged(TTyparaTagManager*) {
  if (!fEditing) ShowNote();
}

void TNoteFrame::NoteChanged() {
  if (fUpdating || fAsking) return;
  if (!fEditing) {
    fEditFonts = SelectedFonts();
    if (fEditFonts.Count() == 0) return;
    const auto count = static_cast<int64_t>(fEditFonts.Count());
    fAsking = true;
    // 99 fonts pass unasked. For 250 fonts the caption shows 250 and the question 100. Without
    // fShared an edit of 100 fonts or more counts as refused.
    const bool go = count < kConfirmCount ||
                    (fShared && fShared->ConfirmAction("notemanyfonts", FormatSnippet(kNoteCaption, {count}),
                                                       FormatSnippet(kNoteQuestion, {static_cast<int64_t>(kConfirmCount)})));
    fAsking = false;
    if (!go) {
      fEditFonts.Clear();
      ShowNote();  // refused: the stored note again
      return;
    }
    // Set only after the answer, so a focus loss caused by the question itself does not make
    // eventFilter save.
    fEditing = true;
  }
  // Starting a running timer restarts it, so the 800 ms count from the last change.
  tmrSave->start();
}

void TNoteFrame::SaveNote() {
  tmrSave->stop();
  if (!fEditing) return;
  // Cleared before the note is sent, so that a TagsChanged arriving during the call finds no edit
  // and may refill the memo.
  fEditing = false;
  if (fModules && fModules->fTagManager && fEditFonts.Count() > 0)
    fModules->fTagManager->NoteFonts(fEditFonts, CutNote(mmoUserNote->toPlainText(), kMaxNoteLength));
  fEditFonts.Clear();
}

bool TNoteFrame::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == mmoUserNote && aEvent->type() == QEvent::FocusOut && fEditing) SaveNote();
  return TVMBaseFrame::eventFilter(aWatched, aEvent);
}

}  // namespace vm::app
