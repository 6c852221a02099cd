#include "app/forms/welcome.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/forms/about.h"
#include "app/utils/helpfiles.h"
#include "common/module/versioninfo.h"
#include "common/utils/settings.h"
#include "common/utils/strings.h"

namespace vm::app {

namespace {

const TSnippetRec kCaption{"WelcomeDialogCaption", "Welcome to %s"};
const TSnippetRec kShowNextTime{"WelcomeDialogShowNextTime", "Show this Welcome dialog next time you start %s"};
const TSnippetRec kWelcomeText{
    "WelcomeText",
    "Thank you for choosing Velmora Typara. These pages help you get to know it and answer your "
    "questions.[br][br]"
    "[h2]User Manual and Tutorials[/h2]"
    "[li][j=help]Open the help[/j] on this computer."
    "[li]Read the [a=https://example.com/manual]online manual and tutorials[/a]."
    "[li]Open the [j=pdf]printable manual[/j] (PDF).[br]"
    "[h2]FAQ[/h2]"
    "[li]The [a=https://example.com/faq]answers to frequent questions[/a].[br]"
    "[h2]Forum[/h2]"
    "[li]Ask other users in the [a=https://example.com/forum]user forum[/a].[br]"
    "[h2]Email Support[/h2]"
    "[li]Write to the [a=mailto:support@example.com]support team[/a]."};

struct TSnippetRegistration {
  TSnippetRegistration() {
    for (const TSnippetRec* s : {&kCaption, &kShowNextTime, &kWelcomeText}) RegisterSnippet(*s);
  }
};

std::string ProductName() {
  TVersionInfo info;
  ReadOwnVersionInfo(info);
  return info.ProductName.empty() ? std::string("Typara") : info.ProductName;
}

}  // namespace

TAbstractWelcomeDialog::TAbstractWelcomeDialog(QWidget* aParent) : TRichTextDialog(aParent) {
  static const TSnippetRegistration registration;
  setObjectName("WelcomeForm");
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
  static_cast<QVBoxLayout*>(layout())->addLayout(row);
}

TWelcomeForm::TWelcomeForm(QWidget* aParent, TAbstractSettings* aSettings)
    : TAbstractWelcomeDialog(aParent), fSettings(aSettings) {
  SetHeaderPicture(ProgramHeaderPicture(560, 120, "Velmora Typara"));
  cbShowStartup->setChecked(true);
  RegisterAction("help");
  RegisterAction("pdf");
}

TWelcomeForm::~TWelcomeForm() {
  if (fSettings) fSettings->WriteBool(kWelcomeSection, kWelcomeKey, cbShowStartup->isChecked());
}

TWelcomeForm* TWelcomeForm::ShowAtStartup(QWidget* aMainWindow, TAbstractSettings* aSettings) {
  if (aSettings && !aSettings->ReadBool(kWelcomeSection, kWelcomeKey, true)) return nullptr;
  auto* form = CreateForm<TWelcomeForm>(aMainWindow, aSettings);
  form->setWindowFlag(Qt::Window, true);
  form->show();
  return form;
}

void TWelcomeForm::GetContent(std::string& aText) { aText = TranslateSnippet(kWelcomeText); }

void TWelcomeForm::ExecuteAction(const std::string& aAction) {
  const std::filesystem::path program = QCoreApplication::applicationDirPath().toStdString();
  if (aAction == "pdf") OpenHelpDocument(UserManualFile(program));
  else if (aAction == "help") OpenHelpDocument(HelpContentsFile(program));
}

}  // namespace vm::app
