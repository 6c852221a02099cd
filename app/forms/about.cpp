/*
 * Builds the about window once in the constructor and leaves what depends on font, colours and
 * width to one layout method. The constructor puts the version block, operating system, memory
 * size and site address into labels; the credits are kept as text and painted into a pixmap.
 * Setting the credits and the show, press, resize, palette and font events all lead to the layout
 * method, which can run repeatedly because it starts from the dialog's current state. Releases on
 * the link and typed keys take their own paths, to the web site and to the hidden crash button.
 */
#include "app/forms/about.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QVBoxLayout>
#include <atomic>
#include <cmath>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/utils/textformat.h"
#include "app/utils/weblink.h"
#include "common/module/versioninfo.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/exceptions.h"
#include "common/utils/strings.h"
#include "platform/sysinfo.h"

namespace vm::app {

namespace {

const TSnippetRec kAboutCaption{"AboutDialogCaption", "About %s"};
const TSnippetRec kCrashMessage{"AboutDialogCrash", "We hope you enjoyed clicking this crash button"};
const TSnippetRec kAboutVersion{"AboutDialogVersion", "Version %s"};

// The dialog's constructor holds one of these as a static, so the snippets are registered once,
// before the first is formatted, however many dialogs are opened.
struct TSnippetRegistration {
  TSnippetRegistration() {
    RegisterSnippet(kAboutCaption);
    RegisterSnippet(kCrashMessage);
    RegisterSnippet(kAboutVersion);
  }
};

std::string ProductName() {
  TVersionInfo info;
  ReadOwnVersionInfo(info);
  return info.ProductName.empty() ? std::string("Typara") : info.ProductName;
}

// "Debian GNU/Linux 12 (bookworm), Linux 6.1.0-18-amd64 x86_64".
std::string SystemVersionText() {
  const platform::OsRelease os = platform::ReadOsRelease();
  // Either half may be empty: without a system name the kernel text stands alone with no leading
  // comma, and without kernel information only the name remains.
  std::string text = !os.PrettyName.empty() ? os.PrettyName : os.Name;
  platform::KernelInfo kernel;
  if (platform::GetKernelInfo(kernel)) {
    if (!text.empty()) text += ", ";
    text += kernel.Sysname + " " + kernel.Release + " " + kernel.Machine;
  }
  return text;
}

}  // namespace

// Sizes derive from aHeight: at 90 pixels the title's font is 30 pixels high and starts 18 from
// the left edge. Below a height of 36 the font stays at 12.
QPixmap ProgramHeaderPicture(int aWidth, int aHeight, const QString& aTitle) {
  QPixmap header(aWidth, aHeight);
  QPainter painter(&header);
  QLinearGradient gradient(0, 0, aWidth, aHeight);
  gradient.setColorAt(0, QColor(40, 70, 140));
  gradient.setColorAt(1, QColor(120, 160, 220));
  painter.fillRect(header.rect(), gradient);
  painter.setPen(Qt::white);
  QFont font = painter.font();
  font.setPixelSize(std::max(12, aHeight / 3));
  font.setBold(true);
  painter.setFont(font);
  painter.drawText(header.rect().adjusted(aHeight / 5, 0, 0, 0), Qt::AlignVCenter, aTitle);
  return header;
}

// Each line break starts a new line of the credits picture, eleven lines here. A break at the end
// would add an empty line to its height.
std::string CreditsText() {
  return "Typara is built with these libraries:\n"
         "Qt 6, under the GNU Lesser General Public License version 3\n"
         "FreeType, under the FreeType License\n"
         "fontconfig, under the fontconfig licence (MIT style)\n"
         "SQLite, in the public domain\n"
         "libcurl, under the curl licence (MIT style)\n"
         "Expat, under the MIT License\n"
         "zlib, under the zlib licence\n"
         "OpenSSL, under the Apache License 2.0\n"
         "libsystemd (sd-bus), under the GNU Lesser General Public License version 2.1\n"
         "The Unicode Character Database, under the Unicode License";
}

TAbstractAboutDialog::TAbstractAboutDialog(QWidget* aParent, const TAbstractSettings* aSettings) : TModalForm(aParent) {
  static const TSnippetRegistration registration;
  setObjectName("AboutDialog");
  setWindowFlag(Qt::WindowContextHelpButtonHint, false);
  setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
  const std::string product = ProductName();
  setWindowTitle(ToQ(FormatSnippet(kAboutCaption, {product})));

  imgHeader = new QLabel(this);
  imgHeader->setObjectName("imgHeader");
  imgHeader->setPixmap(ProgramHeaderPicture(480, 90, "Velmora"));
  imgHeader->setScaledContents(true);
  imgHeader->setFixedHeight(90);
  lblAppName = new QLabel("Velmora Typara", this);
  lblAppName->setObjectName("lblAppName");
  // The version as the program's version block states it, the same text the title bar and
  // Dalewright's version page show.
  TVersionInfo info;
  ReadOwnVersionInfo(info);
  // The numeric version serves only when the version block has no version text.
  const std::string version = !info.FileVersion.empty() ? info.FileVersion : info.FileVersionEx.ToString();
  lblVersion = new QLabel(ToQ(FormatSnippet(kAboutVersion, {version})), this);
  lblVersion->setObjectName("lblVersion");
  lblCopyright = new QLabel(ToQ(info.LegalCopyright.empty() ? std::string("Velmora") : info.LegalCopyright), this);
  lblCopyright->setObjectName("lblCopyright");
  lblWinVersion = new QLabel(ToQ(SystemVersionText()), this);
  lblWinVersion->setObjectName("lblWinVersion");
  lblWinVersion->setWordWrap(true);
  lblWinVersion->setAlignment(Qt::AlignHCenter);
  lblMemAvailable = new QLabel("Physical memory available to the system:", this);
  lblMemAvailable->setObjectName("lblMemAvailable");
  platform::MemoryStatus memory;
  lblMemory = new QLabel(platform::GetMemoryStatus(memory) ? ToQ(FormatByteSizeShort(static_cast<int64_t>(memory.PhysicalTotal)))
                                                            : QString(),
                         this);
  lblMemory->setObjectName("lblMemory");
  lblMemory->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  fSiteAddress = WebLinkAddress(aSettings, 0);
  // The link: the address in the palette's link colour, underlined, opened by a click.
  llblDomainName = new QLabel(ToQ(fSiteAddress), this);
  llblDomainName->setObjectName("llblDomainName");
  llblDomainName->setTextFormat(Qt::PlainText);
  llblDomainName->setCursor(Qt::PointingHandCursor);
  QFont underlined = llblDomainName->font();
  underlined.setUnderline(true);
  llblDomainName->setFont(underlined);
  llblDomainName->setForegroundRole(QPalette::Link);
  // QLabel has no clicked signal, so the dialog watches the label's events and reacts in
  // eventFilter.
  llblDomainName->installEventFilter(this);
  // No address of the maker's site in the settings: no link.
  llblDomainName->setVisible(!fSiteAddress.empty());

  pnlCredits = new QScrollArea(this);
  pnlCredits->setObjectName("pnlCredits");
  // The label isn't stretched to the panel: LayoutDialog sizes it to the picture, and the panel
  // scrolls what doesn't fit.
  pnlCredits->setWidgetResizable(false);
  pnlCredits->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  pnlCredits->setFrameShape(QFrame::NoFrame);
  // Made without a parent because setWidget hands it to the scroll area, which then owns it.
  imgCredits = new QLabel;
  imgCredits->setObjectName("imgCredits");
  imgCredits->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  pnlCredits->setWidget(imgCredits);

  sbCrash = new QPushButton("Crash", this);
  sbCrash->setObjectName("sbCrash");
  sbCrash->setVisible(false);
  connect(sbCrash, &QPushButton::clicked, this, [] {
    // Thrown and caught inside the slot: HandleException gets a real exception, and this one
    // doesn't escape into Qt's event loop.
    try {
      throw Exception(TranslateSnippet(kCrashMessage));
    } catch (const std::exception& e) {
      HandleException(e);
    }
  });
  btnClose = new QPushButton("Close", this);
  btnClose->setObjectName("btnClose");
  connect(btnClose, &QPushButton::clicked, this, [this] { SetModalResult(mrCancel); });
  SetDefaultButton(btnClose);
  SetCancelButton(btnClose);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 12);
  layout->addWidget(imgHeader);
  auto* body = new QVBoxLayout;
  body->setContentsMargins(16, 8, 16, 0);
  for (QLabel* label : {lblAppName, lblVersion, lblCopyright}) body->addWidget(label, 0, Qt::AlignHCenter);
  body->addWidget(lblWinVersion);
  auto* memoryRow = new QHBoxLayout;
  memoryRow->addWidget(lblMemAvailable);
  memoryRow->addStretch(1);
  memoryRow->addWidget(lblMemory);
  body->addLayout(memoryRow);
  body->addWidget(llblDomainName, 0, Qt::AlignHCenter);
  body->addWidget(pnlCredits, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(sbCrash);
  // Equal stretches on both sides centre btnClose while sbCrash is hidden.
  buttons->addStretch(1);
  buttons->addWidget(btnClose);
  buttons->addStretch(1);
  body->addLayout(buttons);
  layout->addLayout(body, 1);
  resize(500, 500);
}

// Redraws at once, so the credits can also change while the dialog is open. Before the first show
// the panel's width is provisional, and showEvent repeats the work.
void TAbstractAboutDialog::SetCredits(const std::string& aCredits) {
  fCredits = aCredits;
  LayoutDialog();
}

namespace {
// One switch for the whole program, not one per dialog; atomic, so another thread may set it while
// the dialog reads it.
std::atomic<bool> gDebugSwitch{false};
}

void TAbstractAboutDialog::SetDebugSwitch(bool aOn) { gDebugSwitch = aOn; }

bool TAbstractAboutDialog::CrashButtonAllowed() {
  if (gDebugSwitch) return true;
  for (const QString& arg : QCoreApplication::arguments())
    if (arg.compare("/debug", Qt::CaseInsensitive) == 0 || arg == "--debug") return true;
  return false;
}

void TAbstractAboutDialog::LayoutDialog() {
  const QFont base = font();
  // A font sized in pixels reports -1 points; 9 then serves as the base.
  const double h = base.pointSizeF() > 0 ? base.pointSizeF() : 9.0;
  QFont appName = base;
  // Whole point sizes, with halves going to the even number in the default rounding mode: base 9
  // gives 13.5 and so 14 here, 10.8 and so 11 for the version, 7.2 and so 7 for the credits.
  appName.setPointSizeF(std::nearbyint(h * 1.5));
  appName.setBold(true);
  lblAppName->setFont(appName);
  QFont larger = base;
  larger.setPointSizeF(std::nearbyint(h * 1.2));
  lblVersion->setFont(larger);
  lblCopyright->setFont(larger);

  // The credits: no wrapping, a line for each line break of the text, cut at the picture's width.
  QFont small = base;
  small.setPointSizeF(std::max(1.0, std::nearbyint(h * 0.8)));
  const QFontMetrics metrics(small, imgCredits);
  const QStringList lines = ToQ(fCredits).split('\n');
  // Width and height are at least 1, since a pixmap with a zero side is null and can't be painted
  // on.
  const int width = std::max(1, pnlCredits->viewport()->width());
  const int height = std::max(1, metrics.lineSpacing() * static_cast<int>(lines.size()));
  const qreal ratio = devicePixelRatioF();
  // The pixmap is allocated in device pixels while the painter works in logical ones: a width of
  // 400 at a ratio of 1.5 takes 600. This keeps the text sharp on scaled screens.
  QPixmap picture(static_cast<int>(width * ratio), static_cast<int>(height * ratio));
  picture.setDevicePixelRatio(ratio);
  picture.fill(palette().color(QPalette::Window));
  QPainter painter(&picture);
  painter.setFont(small);
  painter.setPen(palette().color(QPalette::PlaceholderText));
  // drawText takes the baseline, hence the ascent: with a line spacing of 12 and an ascent of 9,
  // the third line sits at 33.
  for (int i = 0; i < lines.size(); ++i)
    painter.drawText(QPoint(0, i * metrics.lineSpacing() + metrics.ascent()), lines[i]);
  painter.end();
  imgCredits->setPixmap(picture);
  imgCredits->setFixedSize(width, height);
}

void TAbstractAboutDialog::showEvent(QShowEvent* aEvent) {
  TModalForm::showEvent(aEvent);
  LayoutDialog();
}

void TAbstractAboutDialog::mousePressEvent(QMouseEvent* aEvent) {
  TModalForm::mousePressEvent(aEvent);
  LayoutDialog();
}

void TAbstractAboutDialog::changeEvent(QEvent* aEvent) {
  TModalForm::changeEvent(aEvent);
  // Colours and font are painted into the picture, so it doesn't follow a change by itself.
  // LayoutDialog sets fonts on the labels, not on the dialog, so it doesn't trigger this branch
  // again.
  if (aEvent->type() == QEvent::PaletteChange || aEvent->type() == QEvent::FontChange) LayoutDialog();
}

void TAbstractAboutDialog::resizeEvent(QResizeEvent* aEvent) {
  TModalForm::resizeEvent(aEvent);
  LayoutDialog();
}

// Consumes the left-button release on the link; other events go on to the base class.
bool TAbstractAboutDialog::eventFilter(QObject* aWatched, QEvent* aEvent) {
  if (aWatched == llblDomainName && aEvent->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(aEvent)->button() == Qt::LeftButton) {
    OpenSiteLink();
    return true;
  }
  return TModalForm::eventFilter(aWatched, aEvent);
}

void TAbstractAboutDialog::OpenSiteLink() { OpenSafeWebLink(fSiteAddress); }

void TAbstractAboutDialog::keyPressEvent(QKeyEvent* aEvent) {
  const QString text = aEvent->text();
  // Tested before fCrashCount is updated, because the 3 itself clears the flag. Typing 7, 7, 3
  // shows the button; 7, 5, 3 doesn't.
  if (text == "3" && fCrashCount && CrashButtonAllowed()) sbCrash->setVisible(true);
  fCrashCount = text == "7";
  TModalForm::keyPressEvent(aEvent);
}

// Adds nothing of its own; it is the class ShowModalEx creates when no other is named.
TAboutDialog::TAboutDialog(QWidget* aParent, const TAbstractSettings* aSettings)
    : TAbstractAboutDialog(aParent, aSettings) {}

}  // namespace vm::app
