// The rename and save-view dialogs, offscreen: the save-view form's proposal, its question before
// overwriting and its view list arriving late or never; the rename form's case-only renames and
// the caller's name check.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/baseforms/resources.h"
#include "app/forms/renametag.h"
#include "app/forms/saveview.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "common/utils/messagedialog.h"
#include "common/utils/strings.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// The view generator as the form sees it: requests wait until the test delivers them.
class FakeViewList : public IViewListSource {
 public:
  void RequestViewList(uint8_t aSection, const void* aCaller, TViewNamesReady aReady) override {
    sections.push_back(aSection);
    pending.push_back({aCaller, std::move(aReady)});
  }
  void AbortRequests(const void* aCaller) override {
    for (Request& r : pending) {
      if (r.caller == aCaller) r.ready = nullptr;
    }
    aborted.push_back(aCaller);
  }
  // Answers every pending request; an aborted one reaches nobody.
  void Deliver(const std::vector<std::string>& aNames) {
    std::vector<Request> requests;
    requests.swap(pending);
    for (Request& r : requests) {
      if (r.ready) r.ready(aNames);
    }
  }
  struct Request {
    const void* caller;
    TViewNamesReady ready;
  };
  std::vector<Request> pending;
  std::vector<uint8_t> sections;
  std::vector<const void*> aborted;
};

const std::vector<std::string> kViews = {"Classic Serifs", "Headlines", "Monospaced"};

TEST(SaveViewForm, ProposesTheNextViewNumberOnceTheListArrives) {
  vt::TestApplication();
  FakeViewList views;
  std::unique_ptr<TSaveViewForm> form(TVMBaseForm::CreateForm<TSaveViewForm>(views));
  ASSERT_EQ(views.sections, std::vector<uint8_t>{2});
  form->show();
  EXPECT_FALSE(form->btnSave->isEnabled());
  EXPECT_TRUE(form->pbLoading->isVisible());
  views.Deliver(kViews);
  EXPECT_EQ(form->lbViews->count(), 3);
  EXPECT_EQ(FromQ(form->lbViews->item(1)->text()), "Headlines");
  EXPECT_EQ(FromQ(form->edViewName->text()), "View 4");
  EXPECT_TRUE(form->btnSave->isEnabled());
  EXPECT_FALSE(form->pbLoading->isVisible());
  // Blanks only: nothing to save.
  form->edViewName->setText("   ");
  EXPECT_FALSE(form->btnSave->isEnabled());
  form->btnSave->click();
  EXPECT_EQ(form->ModalResult(), mrNone);
  // A click on a view takes its name; a new name is saved without a question.
  form->lbViews->itemClicked(form->lbViews->item(2));
  EXPECT_EQ(FromQ(form->edViewName->text()), "Monospaced");
  form->edViewName->setText(" Display faces");
  form->btnSave->click();
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(form->ViewName(), " Display faces");  // as typed
  form.reset();
  EXPECT_EQ(views.aborted.size(), 1u);
}

// A name typed while the list is on its way stays when the list arrives (it is not replaced by
// the proposal), and Save waits for the list, so that a name of an existing view is still asked
// about before it is overwritten.
TEST(SaveViewForm, ANameTypedBeforeTheListArrivesStaysAndIsCheckedAgainstIt) {
  vt::TestApplication();
  for (const std::string typed : {"Fixed", "headlines"}) {
    SCOPED_TRACE(typed);
    FakeViewList views;
    std::unique_ptr<TSaveViewForm> form(TVMBaseForm::CreateForm<TSaveViewForm>(views));
    form->show();
    form->edViewName->setText(ToQ(typed));
    EXPECT_FALSE(form->btnSave->isEnabled());
    views.Deliver(kViews);
    EXPECT_EQ(FromQ(form->edViewName->text()), typed);
    EXPECT_TRUE(form->btnSave->isEnabled());
    QString question;
    if (typed == "headlines") vt::ClickInNextModal("No", &question);
    form->btnSave->click();
    EXPECT_EQ(form->ModalResult(), typed == "Fixed" ? mrOk : mrNone);
    EXPECT_EQ(FromQ(question), typed == "Fixed" ? "" : "The selected view already exists. Do you want to overwrite it?");
    if (typed == "Fixed") EXPECT_EQ(form->ViewName(), "Fixed");
  }
}

TEST(SaveViewForm, AsksBeforeOverwritingAViewOfTheSameNameInAnyCase) {
  vt::TestApplication();
  FakeViewList views;
  std::unique_ptr<TSaveViewForm> form(TVMBaseForm::CreateForm<TSaveViewForm>(views));
  views.Deliver(kViews);
  form->show();
  form->edViewName->setText("classic SERIFS");
  QString question;
  vt::ClickInNextModal("No", &question);
  form->btnSave->click();
  EXPECT_EQ(FromQ(question), "The selected view already exists. Do you want to overwrite it?");
  EXPECT_EQ(form->ModalResult(), mrNone);  // still open
  EXPECT_TRUE(form->isVisible());
  vt::ClickInNextModal("Yes");
  form->btnSave->click();
  EXPECT_EQ(form->ModalResult(), mrOk);
  EXPECT_EQ(form->ViewName(), "classic SERIFS");
}

TEST(SaveViewForm, RunsModallyInBothModes) {
  vt::TestApplication();
  TResourceModule resources;
  // The window's icon is the menu-size save (24) or save-as (25) icon.
  const auto icon = [&](const QWidget* aWindow, int aIndex) {
    return aWindow->windowIcon().pixmap(16).toImage() == resources.ScaledIcon(aIndex, 100).pixmap(16).toImage();
  };
  bool saveAsIcon = false, saveIcon = false;
  FakeViewList views;
  std::unique_ptr<TSaveViewForm> form(TVMBaseForm::CreateForm<TSaveViewForm>(views));
  views.Deliver({});
  EXPECT_EQ(FromQ(form->edViewName->text()), "View 1");
  QString caption;
  vt::WhenModalAppears([&](QWidget* aModal) {
    caption = aModal->windowTitle();
    saveAsIcon = icon(aModal, 25) && !icon(aModal, 24);
    form->edViewName->setText("Favourites");
    form->btnSave->click();
  });
  EXPECT_TRUE(form->ExecuteAs());
  EXPECT_EQ(FromQ(caption), "Save View As...");
  EXPECT_EQ(form->ViewName(), "Favourites");
  vt::WhenModalAppears([&](QWidget* aModal) {
    caption = aModal->windowTitle();
    saveIcon = icon(aModal, 24) && !icon(aModal, 25);
    aModal->close();
  });
  EXPECT_FALSE(form->Execute());
  EXPECT_EQ(FromQ(caption), "Save View");
  EXPECT_EQ(form->ModalResult(), mrCancel);
  EXPECT_TRUE(saveAsIcon);
  EXPECT_TRUE(saveIcon);
}

TEST(SaveViewForm, ClosedBeforeTheListArrivesGetsNoAnswer) {
  vt::TestApplication();
  FakeViewList views;
  auto* form = TVMBaseForm::CreateForm<TSaveViewForm>(views);
  form->show();
  EXPECT_EQ(form->lbViews->count(), 0);
  EXPECT_FALSE(form->btnSave->isEnabled());
  form->edViewName->setText("Mine");
  EXPECT_FALSE(form->btnSave->isEnabled());  // Save waits for the list
  const void* caller = form;
  delete form;
  EXPECT_EQ(views.aborted, std::vector<const void*>{caller});
  views.Deliver(kViews);  // reaches no freed form
}

TEST(RenameTagForm, SameNameInOtherCaseIsAcceptedWithoutTheCheck) {
  vt::TestApplication();
  // The tag list's check: no empty name, no name of another existing tag (any case).
  const std::vector<std::string> existing = {"Serif", "Sans", "Display"};
  struct Case {
    std::string typed;
    bool accepted;
    std::vector<std::string> checked;
  };
  const std::vector<Case> cases = {
      {"SERIF", true, {}},
      {"  serif  ", true, {}},
      {"Handwriting", true, {"Handwriting"}},
      {" Script ", true, {"Script"}},
      {"   ", false, {""}},
      {"sans", false, {"sans"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    std::unique_ptr<TRenameTagForm> form(TVMBaseForm::CreateForm<TRenameTagForm>());
    std::vector<std::string> checked;
    form->IsValidNameCheck = [&](const std::string& aName) {
      checked.push_back(aName);
      if (aName.empty()) return false;
      for (const std::string& e : existing) {
        if (SameTextAscii(e, aName)) return false;
      }
      return true;
    };
    form->Initialize("Serif", "Tag");
    EXPECT_EQ(FromQ(form->windowTitle()), "Rename Tag");
    EXPECT_EQ(FromQ(form->gbNewTagName->title()), "New Tag Name");
    EXPECT_EQ(form->edTag->selectedText(), form->edTag->text());
    form->show();
    form->edTag->setText(ToQ(c.typed));
    form->btnOk->click();
    EXPECT_EQ(form->ModalResult(), c.accepted ? mrOk : mrNone);
    EXPECT_EQ(checked, c.checked);
    if (c.accepted) {
      EXPECT_EQ(form->NewName(), TrimAscii(c.typed));
    }
  }
}

TEST(RenameTagForm, RunsModallyForViewsAndCancels) {
  vt::TestApplication();
  std::unique_ptr<TRenameTagForm> form(TVMBaseForm::CreateForm<TRenameTagForm>());
  form->IsValidNameCheck = [](const std::string&) { return true; };
  form->Initialize("Headlines", "View");
  EXPECT_EQ(FromQ(form->windowTitle()), "Rename View");
  EXPECT_EQ(FromQ(form->gbNewTagName->title()), "New View Name");
  vt::ClickInNextModal("Cancel");
  EXPECT_EQ(form->ShowModal(), mrCancel);
  vt::WhenModalAppears([&](QWidget*) {
    form->edTag->setText("Titles");
    form->btnOk->click();
  });
  EXPECT_EQ(form->ShowModal(), mrOk);
  EXPECT_EQ(form->NewName(), "Titles");
}

}  // namespace
}  // namespace vm::app
