/*
 * Shows a start window with a help text put together from translated snippets, and remembers
 * through a check box whether to appear again. ShowAtStartup reads that setting and creates the
 * form, and the destructor writes it back. GetContent builds the text with its web links and two
 * local links, whose names the constructor registers and ExecuteAction carries out. The form
 * deletes itself when closed, so the settings object has to outlive it.
 */
#include "app/forms/welcome.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <tuple>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/forms/about.h"
#include "app/utils/helpfiles.h"
#include "app/utils/weblink.h"
#include "common/module/versioninfo.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

const TSnippetRec kCaption{"WelcomeDialogCaption", "Welcome to %s"};
const TSnippetRec kShowNextTime{"WelcomeDialogShowNextTime", "Show this Welcome dialog next time you start %s"};
// The welcome text, in parts: the links to the maker's pages are part of it only while their
// addresses are set (app/utils/weblink.h; none by default), and a heading only with an item.
const TSnippetRec kWelcomeIntro{"WelcomeText",
                                "Thank you for choosing Velmora Typara. These pages help you get to know it and "
                                "answer your questions.[br][br]"};
const TSnippetRec kWelcomeManual{"WelcomeTextManual", "[h2]User Manual and Tutorials[/h2]"};
const TSnippetRec kWelcomeHelp{"WelcomeTextHelp", "[li][j=help]Open the help[/j] on this computer."};
const TSnippetRec kWelcomeOnline{"WelcomeTextOnline", "[li]Read the [a=%s]online manual and tutorials[/a]."};
const TSnippetRec kWelcomePdf{"WelcomeTextPdf", "[li]Open the [j=pdf]printable manual[/j] (PDF).[br]"};
const TSnippetRec kWelcomeFaqHeading{"WelcomeTextFaqHeading", "[h2]FAQ[/h2]"};
const TSnippetRec kWelcomeFaq{"WelcomeTextFaq", "[li]The [a=%s]answers to frequent questions[/a].[br]"};
const TSnippetRec kWelcomeForumHeading{"WelcomeTextForumHeading", "[h2]Forum[/h2]"};
const TSnippetRec kWelcomeForum{"WelcomeTextForum", "[li]Ask other users in the [a=%s]user forum[/a].[br]"};
const TSnippetRec kWelcomeMailHeading{"WelcomeTextMailHeading", "[h2]Email Support[/h2]"};
const TSnippetRec kWelcomeMail{"WelcomeTextMail", "[li]Write to the [a=%s]support team[/a]."};
// The pages of the links: the support page (manual and questions), the forum, the support mail.
constexpr int kSupportPage = 1, kForumPage = 7, kMailPage = 12;

// Used through a static in the dialog's constructor, so the texts are registered with the first
// dialog and not again for later ones.
struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const TSnippetRec* s : {&kCaption, &kShowNextTime, &kWelcomeIntro, &kWelcomeManual, &kWelcomeHelp,
                                 &kWelcomeOnline, &kWelcomePdf, &kWelcomeFaqHeading, &kWelcomeFaq,
                                 &kWelcomeForumHeading, &kWelcomeForum, &kWelcomeMailHeading, &kWelcomeMail})
      RegisterSnippet(*s);
  }
};

std::string ProductName() {
  TVersionInfo info;
  ReadOwnVersionInfo(info);
  // The fixed name steps in when the version data has none, so the caption and the check box text
  // have no gap.
  return info.ProductName.empty() ? std::string("Typara") : info.ProductName;
}

}  // namespace

TAbstractWelcomeDialog::TAbstractWelcomeDialog(QWidget* aParent) : TRichTextDialog(aParent) {
  static const TSnippetRegistration registration;
  setObjectName("WelcomeForm");
  // Closing deletes the object, so it has to be created on the heap, and a pointer to it must not
  // be used after that.
  setAttribute(Qt::WA_DeleteOnClose);
  const std::string product = ProductName();
  setWindowTitle(ToQ(FormatSnippet(kCaption, {product})));
  cbShowStartup = new QCheckBox(ToQ(FormatSnippet(kShowNextTime, {product})), this);
  cbShowStartup->setObjectName("cbShowStartup");
  btnClose = new QPushButton("&Close", this);
  btnClose->setObjectName("btnClose");
  connect(btnClose, &QPushButton::clicked, this, [this] { close(); });
  SetCancelButton(btnClose);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(12, 8, 12, 12);
  row->addWidget(cbShowStartup);
  row->addStretch(1);
  row->addWidget(btnClose);
  // The cast is not checked: it relies on the base dialog having a QVBoxLayout. The row goes below
  // what the layout already holds.
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

TWelcomeForm::TWelcomeForm(QWidget* aParent, TAbstractSettings* aSettings)
    : TAbstractWelcomeDialog(aParent), fSettings(aSettings) {
  SetHeaderPicture(ProgramHeaderPicture(560, 120, "Velmora Typara"));
  cbShowStartup->setChecked(true);
  // These names have to match the [j=...] marks in the snippets and the comparisons in
  // ExecuteAction.
  RegisterAction("help");
  RegisterAction("pdf");
}

TWelcomeForm::~TWelcomeForm() {
  // Written when the form is destroyed, with the box as it stands then; a form whose box was left
  // alone writes true.
  if (fSettings) fSettings->WriteBool(kWelcomeSection, kWelcomeKey, cbShowStartup->isChecked());
}

TWelcomeForm* TWelcomeForm::ShowAtStartup(QWidget* aMainWindow, TAbstractSettings* aSettings) {
  // A missing entry counts as true, so the form appears until the user clears the box. Without
  // settings it appears too.
  if (aSettings && !aSettings->ReadBool(kWelcomeSection, kWelcomeKey, true)) return nullptr;
  auto* form = CreateForm<TWelcomeForm>(aMainWindow, aSettings);
  // Set before show(), because changing window flags hides a widget in Qt.
  form->setWindowFlag(Qt::Window, true);
  form->show();
  return form;
}

void TWelcomeForm::GetContent(std::string& aText) {
  const auto link = [this](const TSnippetRec& aItem, int aPage) {
    return WebLinkSentence(fSettings, aPage, TranslateSnippet(aItem));
  };
  aText = TranslateSnippet(kWelcomeIntro) + TranslateSnippet(kWelcomeManual) + TranslateSnippet(kWelcomeHelp) +
          link(kWelcomeOnline, kSupportPage) + TranslateSnippet(kWelcomePdf);
  for (const auto& [heading, item, page] : {std::tuple{&kWelcomeFaqHeading, &kWelcomeFaq, kSupportPage},
                                            std::tuple{&kWelcomeForumHeading, &kWelcomeForum, kForumPage},
                                            std::tuple{&kWelcomeMailHeading, &kWelcomeMail, kMailPage}}) {
    // The item is built before its heading is added, since an empty item is the sign to leave both
    // out. Without a forum address the text goes from the questions straight to the mail part.
    const std::string text = link(*item, page);
    if (!text.empty()) aText += TranslateSnippet(*heading) + text;
  }
}

void TWelcomeForm::ExecuteAction(const std::string& aAction) {
  const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
  // A name other than these two does nothing.
  if (aAction == "pdf") OpenHelpDocument(UserManualFile(program));
  else if (aAction == "help") OpenHelpDocument(HelpContentsFile(program));
}

}  // namespace vm::app
