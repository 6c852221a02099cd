#include "app/utils/richtextdialog.h"

#include <QEvent>
#include <QScreen>
#include <QVBoxLayout>

#include "app/utils/richubbparser.h"
#include "app/utils/weblink.h"

namespace vm::app {

namespace {
constexpr int kContentMargin = 10;
constexpr int kMinHeight = 300;
}  // namespace

TRichTextDialog::TRichTextDialog(QWidget* aParent) : TModalForm(aParent) {
  setObjectName("RichTextDialog");
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint);
  ApplySystemFont(this, 0);
  setFixedWidth(560);
  imgHeader = new QLabel(this);
  imgHeader->setObjectName("imgHeader");
  imgHeader->setFixedHeight(120);
  imgHeader->setScaledContents(true);
  imgHeader->hide();
  rvContent = new QTextBrowser(this);
  rvContent->setObjectName("rvContent");
  rvContent->setOpenLinks(false);
  rvContent->setOpenExternalLinks(false);
  rvContent->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rvContent->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  rvContent->setFrameShape(QFrame::NoFrame);
  rvContent->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  rvContent->document()->setDocumentMargin(kContentMargin);
  rvContent->setProperty(TRichUBBParser::kLinkCounter, 0);
  // The background panel: the palette's base colour (white in a light palette).
  setBackgroundRole(QPalette::Base);
  setAutoFillBackground(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(imgHeader);
  layout->addWidget(rvContent, 1);
  connect(rvContent, &QTextBrowser::anchorClicked, this, [this](const QUrl& aUrl) {
    if (aUrl.scheme() != "link") return;
    bool ok = false;
    const int number = aUrl.path().toInt(&ok);
    if (ok) LinkClicked(number);
  });
}

void TRichTextDialog::LanguageChanged(const std::string&) { Render(); }

bool TRichTextDialog::event(QEvent* aEvent) {
  // The styles follow the palette: a new palette renders the content again.
  const bool handled = TModalForm::event(aEvent);
  if (aEvent->type() == QEvent::PaletteChange && fRendered) {
    // The view learns of the change after its parent: give it the palette first.
    rvContent->setPalette(palette());
    Render();
  }
  if (aEvent->type() == QEvent::Show && !fRendered) Render();
  return handled;
}

void TRichTextDialog::SetHeaderPicture(const QPixmap& aPicture) {
  imgHeader->setPixmap(aPicture);
  imgHeader->setVisible(!aPicture.isNull());
}

void TRichTextDialog::Render() {
  TRichUBBParser parser(rvContent);
  std::string content;
  GetContent(content);
  parser.LoadFromString(content);
  parser.OnNeedControl = [this](const std::string& aName) { return NeedControl(aName); };
  parser.OnRegisterURL = [this](int aNumber, const std::string& aURL) {
    // The first address registered for a number stays (numbers run on across renderings).
    if (aNumber < 0) return;
    if (static_cast<size_t>(aNumber) >= fURLs.size()) fURLs.resize(static_cast<size_t>(aNumber) + 1);
    if (fURLs[static_cast<size_t>(aNumber)].empty()) fURLs[static_cast<size_t>(aNumber)] = aURL;
  };
  parser.Parse();
  fRendered = true;
  FitHeight();
}

void TRichTextDialog::FitHeight() {
  QTextDocument* document = rvContent->document();
  document->setTextWidth(width());
  const int contentHeight = static_cast<int>(document->size().height() + 0.999);
  // Everything else the layout holds: the header picture and whatever rows a dialog adds below.
  const int header = layout() ? std::max(0, layout()->sizeHint().height() - rvContent->sizeHint().height())
                              : (imgHeader->isVisible() ? imgHeader->height() : 0);
  const QScreen* screen = this->screen();
  const int maxHeight = screen ? screen->availableGeometry().height() - 100 : 2000;
  // The whole content, at least 300 pixels, at most the screen less 100; a content taller than
  // that scrolls instead of being cut.
  const int wanted = header + contentHeight + 20;
  const int height = std::clamp(wanted, kMinHeight, std::max(kMinHeight, maxHeight));
  rvContent->setVerticalScrollBarPolicy(wanted > height ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
  setFixedHeight(height);
}

void TRichTextDialog::LinkClicked(int aNumber) {
  if (aNumber < 0 || static_cast<size_t>(aNumber) >= fURLs.size()) return;
  const std::string& url = fURLs[static_cast<size_t>(aNumber)];
  if (url.empty()) return;
  if (url[0] == '$') {
    const std::string action = url.substr(1);
    if (fActions.count(action)) ExecuteAction(action);
  } else if (IsSafeWebLink(url)) {
    OpenURL(url);
  }
}

void TRichTextDialog::OpenURL(const std::string& aURL) { OpenSafeWebLink(aURL); }
void TRichTextDialog::ExecuteAction(const std::string&) {}
void TRichTextDialog::GetContent(std::string& aText) { aText.clear(); }
QWidget* TRichTextDialog::NeedControl(const std::string&) { return nullptr; }

}  // namespace vm::app
