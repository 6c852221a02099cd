// The warning dialog with its show-again box, the bracket markup as paragraphs, lists and links of
// a rich-text view, the rich-text dialog's links, and the web page links, offscreen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <map>
#include <memory>

#include "app/Ncl/languagehandlers.h"
#include "app/forms/confirmaction.h"
#include "app/tests/modaldriver.h"
#include "app/tests/qtapp.h"
#include "app/utils/richtextdialog.h"
#include "app/utils/richubbparser.h"
#include "app/utils/warningdialog.h"
#include "app/utils/weblink.h"
#include "common/utils/settings.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;

// Handed to ConfirmAction and the web link functions as their settings. The empty SaveChanges
// means a test can write choices and addresses without a save step of its own.
struct MemorySettings : TCustomSettings {
  void SaveChanges() override {}
};

// The handler is installed first because the dialog call blocks until the modal closes, so all
// clicks have to come from inside it.
TEST(WarningDialog, NoIsDisabledWhileTheBoxIsTicked) {
  vt::TestApplication();
  // Both flags start at the opposite of what is expected below, so a handler that never runs fails
  // the test instead of passing it by default.
  bool noWhileTicked = true, noAfterUntick = false;
  QString yesCaption;
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* dialog = qobject_cast<TWarningDialog*>(aModal);
    // A fatal assertion inside a lambda returns from the lambda only; the test body goes on.
    ASSERT_NE(dialog, nullptr);
    yesCaption = dialog->btnYes->text();
    dialog->cbDontShowAgain->click();
    noWhileTicked = dialog->btnNo->isEnabled();
    dialog->cbDontShowAgain->click();
    noAfterUntick = dialog->btnNo->isEnabled();
    // Third click on the box: ticked, unticked, ticked. It ends ticked, which is why showAgain
    // comes back false.
    dialog->cbDontShowAgain->click();
    dialog->btnNo->click();  // disabled: does nothing
    dialog->btnYes->click();
  });
  // The result pairs the button pressed with whether to ask again. The last argument asks for a No
  // button; the next test passes false there.
  const auto [result, showAgain] =
      ShowWarningDialog(nullptr, "Delete", "Delete three fonts?", TMsgDlgType::mtConfirmation, -1, true);
  EXPECT_FALSE(noWhileTicked);
  EXPECT_TRUE(noAfterUntick);
  EXPECT_EQ(FromQ(yesCaption), "&Yes");
  EXPECT_EQ(result, mrYes);
  EXPECT_FALSE(showAgain);
}

TEST(WarningDialog, OkOnlyAnswersYesAndIconsFollowTheType) {
  vt::TestApplication();
  bool noVisible = true;
  QString caption;
  vt::WhenModalAppears([&](QWidget* aModal) {
    auto* dialog = qobject_cast<TWarningDialog*>(aModal);
    noVisible = dialog->btnNo->isVisible();
    caption = dialog->btnYes->text();
    dialog->btnYes->click();
  });
  // With the last argument false there is no No button and Yes reads OK, yet the answer is still
  // mrYes. The box was left alone, so the second value stays true.
  EXPECT_EQ(ShowWarningDialog(nullptr, "Note", "Done.", TMsgDlgType::mtWarning, -1, false),
            std::make_pair(mrYes, true));
  EXPECT_FALSE(noVisible);
  EXPECT_EQ(FromQ(caption), "OK");
  for (const auto& [type, icon] : std::vector<std::pair<TMsgDlgType, bool>>{
           {TMsgDlgType::mtWarning, true}, {TMsgDlgType::mtError, true}, {TMsgDlgType::mtCustom, false}}) {
    // The form is prepared but not run, so no modal handler is needed; unique_ptr frees it on each
    // round.
    std::unique_ptr<TWarningDialog> dialog(TVMBaseForm::CreateForm<TWarningDialog>());
    dialog->Prepare("Message", type, -1, true);
    EXPECT_EQ(!dialog->imIcon->pixmap().isNull(), icon);
  }
}

// The steps share one settings object and depend on their order: a refusal leaves it empty, an
// agreement with the box ticked fills it, and the last call relies on what was stored.
TEST(WarningDialog, ConfirmationsKeepTheChoiceInTheWarningsSection) {
  vt::TestApplication();
  MemorySettings settings;
  // No: nothing stored, asked again.
  vt::ClickInNextModal("No");
  EXPECT_FALSE(ConfirmAction(settings, "DeleteFonts", "Delete", "Delete the fonts?"));
  EXPECT_FALSE(settings.SectionExists("warnings"));
  // Yes with the box ticked: not asked again.
  vt::WhenModalAppears([](QWidget* aModal) {
    auto* dialog = qobject_cast<TWarningDialog*>(aModal);
    dialog->cbDontShowAgain->click();
    dialog->btnYes->click();
  });
  EXPECT_TRUE(ConfirmAction(settings, "DeleteFonts", "Delete", "Delete the fonts?"));
  // The default passed here is true, so reading false proves the key was really written. False
  // stands for "do not ask".
  EXPECT_FALSE(settings.ReadBool("warnings", "DeleteFonts", true));
  EXPECT_TRUE(ConfirmAction(settings, "DeleteFonts", "Delete", "Delete the fonts?"));  // no dialog
}

struct Link {
  int number;
  std::string address;
  std::string text;
  bool operator==(const Link&) const = default;
};
// Lets GoogleTest print a readable link when a comparison fails.
std::ostream& operator<<(std::ostream& aOut, const Link& aLink) {
  return aOut << aLink.number << " " << aLink.address << " '" << aLink.text << "'";
}

// One entry per text block goes into both paragraphs and rules, so the same index means the same
// block. Links are collected across the whole document.
struct Rendered {
  std::vector<std::string> paragraphs;  // each fragment as "text" or "{style}text" for styles other than 0
  std::vector<Link> links;
  std::vector<bool> rules;
};

// Parses the markup into the view, then walks the resulting document and flattens it into values
// that can be compared. The view is the caller's, so state kept on it carries over to the next
// call.
Rendered Render(QTextBrowser& aView, const std::string& aContent) {
  Rendered out;
  std::map<int, std::string> addresses;
  TRichUBBParser parser(&aView);
  parser.LoadFromString(aContent);
  // Must be set before Parse, which reports each link's number and address here; the document
  // itself holds just the number.
  parser.OnRegisterURL = [&](int aNumber, const std::string& aURL) { addresses[aNumber] = aURL; };
  parser.Parse();
  for (QTextBlock block = aView.document()->begin(); block.isValid(); block = block.next()) {
    std::string paragraph;
    // A fragment is a run of text with one format, so a style change starts a new one. "Visit ",
    // "our page" in style 4 and " today" give "Visit {4}our page today"; going back to style 0
    // leaves no mark.
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QTextCharFormat format = fragment.charFormat();
      const int style = format.property(TRichUBBParser::kStyleProperty).toInt();
      if (style != 0) paragraph += "{" + std::to_string(style) + "}";
      paragraph += FromQ(fragment.text());
      if (format.isAnchor()) {
        // Skips the five characters of "link:", so "link:6" gives 6. A number that was not
        // registered looks up an empty address and shows as a mismatch.
        const int number = format.anchorHref().mid(5).toInt();
        out.links.push_back({number, addresses[number], FromQ(fragment.text())});
      }
    }
    out.paragraphs.push_back(paragraph);
    out.rules.push_back(block.blockFormat().hasProperty(QTextFormat::BlockTrailingHorizontalRulerWidth));
  }
  return out;
}

TEST(RichMarkup, ParagraphsListsAndLinks) {
  vt::TestApplication();
  struct Case {
    std::string markup;
    std::vector<std::string> paragraphs;
    std::vector<Link> links;
  };
  const std::string bullet = "\xE2\x80\xA2 ";
  // Links and actions share one numbering from 0, and an action's address is its name with "$" in
  // front. An empty line between two breaks becomes a paragraph holding one space.
  const std::vector<Case> cases = {
      {"Line one\r\nLine two", {"Line one", "Line two"}, {}},
      {"Unix line\nnext", {"Unix line", "next"}, {}},
      {"First[br][br]Second", {"First", " ", "Second"}, {}},
      {"Fruit:[li]apples[li]pears", {"Fruit:", bullet + "apples", bullet + "pears"}, {}},
      {"[h1]Welcome[/h1][br][h2]Start here[/h2][br]Body text",
       {"{1}Welcome", "{2}Start here", "Body text"}, {}},
      {"Visit [a=https://example.com/fonts]our page[/a] today",
       {"Visit {4}our page today"}, {{0, "https://example.com/fonts", "our page"}}},
      {"[A=mailto:help@example.com]Mail[/a] or [j=refresh]refresh[/j]",
       {"{4}Mail or {4}refresh"}, {{0, "mailto:help@example.com", "Mail"}, {1, "$refresh", "refresh"}}},
      {"Shown [b]hidden[/b] shown", {"Shown  shown"}, {}},
      {"  [br]  ", {"  "}, {}},
      // Broken markup shows as text; markup of another kind is never read.
      {"a [b and c", {"a [b and c"}, {}},
      {"[h1]Oops[/a] after", {"Oops after"}, {}},
      {"<b>not bold</b> &amp;", {"<b>not bold</b> &amp;"}, {}},
      {"[/a]stray close", {"stray close"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.markup);
    // A fresh view for each case, since link numbers run on within a view and the cases expect
    // them to start at 0.
    QTextBrowser view;
    const Rendered r = Render(view, c.markup);
    EXPECT_EQ(r.paragraphs, c.paragraphs);
    EXPECT_EQ(r.links, c.links);
  }
  QTextBrowser view;
  // The rule takes a block of its own between the two texts, hence three entries.
  EXPECT_EQ(Render(view, "Above[hr]Below").rules, (std::vector<bool>{false, true, false}));
}

TEST(RichMarkup, LinkNumbersRunOnAcrossRenderingsAndControlsAreInserted) {
  vt::TestApplication();
  QTextBrowser view;
  // The counter lives on the view, not the parser: Render builds a new parser each time, yet the
  // numbers go 3, then 4.
  view.setProperty(TRichUBBParser::kLinkCounter, 3);
  EXPECT_EQ(Render(view, "[a=https://a.example/]a[/a]").links, (std::vector<Link>{{3, "https://a.example/", "a"}}));
  EXPECT_EQ(Render(view, "[a=https://a.example/]a[/a]").links, (std::vector<Link>{{4, "https://a.example/", "a"}}));
  auto* button = new QPushButton("Start");
  TRichUBBParser parser(&view);
  // Returning null for an unknown name leaves the control out and keeps the text around it.
  parser.OnNeedControl = [&](const std::string& aName) -> QWidget* { return aName == "start" ? button : nullptr; };
  parser.LoadFromString("Press [control=start] or [control=missing]");
  parser.Parse();
  // Insertion makes the viewport the button's parent, so the button is destroyed with the view.
  EXPECT_EQ(button->parentWidget(), view.viewport());
  EXPECT_EQ(view.document()->toPlainText(), QString("Press ") + QChar::ObjectReplacementCharacter + " or ");
}

// Records what would be opened or executed instead of doing it. Just "refresh" is registered, so
// the "format" link stands for an unknown action.
class LinkDialog : public TRichTextDialog {
 public:
  LinkDialog() { RegisterAction("refresh"); }
  // In order, the links get numbers 0 web, 1 mail, 2 file, 3 script, 4 refresh and 5 format.
  void GetContent(std::string& aText) override {
    aText =
        "[h1]Links[/h1][br][a=https://example.com/]web[/a] [a=mailto:help@example.com]mail[/a] "
        "[a=file:///etc/passwd]file[/a] [a=javascript:alert(1)]script[/a] [j=refresh]refresh[/j] "
        "[j=format]format[/j]";
  }
  void OpenURL(const std::string& aURL) override { opened.push_back(aURL); }
  void ExecuteAction(const std::string& aAction) override { actions.push_back(aAction); }
  std::vector<std::string> opened, actions;
};

TEST(RichTextDialog, LinksOpenOnlyWebAndMailAddressesAndRegisteredActions) {
  vt::TestApplication();
  std::unique_ptr<LinkDialog> dialog(TVMBaseForm::CreateForm<LinkDialog>());
  dialog->Render();
  // Runs one past the last link, 5, and then below zero, to show that unknown numbers are ignored.
  // Of the real ones, 0 and 1 open and 4 executes.
  for (int n = 0; n <= 6; ++n) dialog->LinkClicked(n);
  dialog->LinkClicked(-1);
  EXPECT_EQ(dialog->opened, (std::vector<std::string>{"https://example.com/", "mailto:help@example.com"}));
  EXPECT_EQ(dialog->actions, std::vector<std::string>{"refresh"});
  // A language switch renders again with new numbers that find the same addresses; a click in the
  // view arrives through its anchor.
  dialog->LanguageChanged("en");
  dialog->opened.clear();
  // The first rendering used 0 to 5, so after the second one the web link is number 6.
  emit dialog->rvContent->anchorClicked(QUrl("link:6"));
  // Neither a number that does not parse nor a full address without the link prefix may open
  // anything, so one entry is expected.
  emit dialog->rvContent->anchorClicked(QUrl("link:x"));
  emit dialog->rvContent->anchorClicked(QUrl("https://example.com/direct"));
  EXPECT_EQ(dialog->opened, std::vector<std::string>{"https://example.com/"});
  EXPECT_GE(dialog->height(), 300);
}

TEST(WebLinks, PagesAreSettingsAndOnlySafeAddressesOpen) {
  vt::TestApplication();
  std::vector<std::string> opened;
  // Keeps the earlier opener for restoring later: the lambda refers to a local vector and must not
  // stay installed after the test returns.
  const TUrlOpener previous = SetUrlOpener([&](const std::string& aAddress) {
    opened.push_back(aAddress);
    return true;
  });
  // The version ends up in the query of the first opened address, where the third argument of
  // OpenWebLink is true.
  QCoreApplication::setApplicationVersion("1.2.3");
  MemorySettings settings;
  settings.WriteString(kWebLinkSection, WebLinkKey(7), "https://forum.example.org/");
  settings.WriteString(kWebLinkSection, WebLinkKey(2), "file:///etc/passwd");
  // No address is built in: a page without a setting opens nothing.
  EXPECT_FALSE(OpenWebLink(nullptr, 0, false, &settings));
  EXPECT_FALSE(OpenWebLink(nullptr, 12, false, nullptr));
  EXPECT_EQ(WebLinkAddress(nullptr, 12), "");
  settings.WriteString(kWebLinkSection, WebLinkKey(0), "https://home.example.org/");
  settings.WriteString(kWebLinkSection, WebLinkKey(12), "mailto:help@example.org");
  EXPECT_TRUE(OpenWebLink(nullptr, 7, true, &settings));
  EXPECT_TRUE(OpenWebLink(nullptr, 99, false, &settings));  // unknown: home page
  EXPECT_TRUE(OpenWebLink(nullptr, 12, false, &settings));
  // Page 2 has a setting, but a file address is refused, and unlike page 99 it does not fall back
  // to the home page.
  EXPECT_FALSE(OpenWebLink(nullptr, 2, false, &settings));
  EXPECT_EQ(opened, (std::vector<std::string>{"https://forum.example.org/?prod=ty&ver=1.2.3",
                                              "https://home.example.org/", "mailto:help@example.org"}));
  // A sentence naming a page is there only with the page's address.
  EXPECT_EQ(WebLinkSentence(&settings, 0, " See %s."), " See https://home.example.org/.");
  // A sentence has no such fallback either: page 6 has no address, so the text is empty although
  // page 0 is set.
  EXPECT_EQ(WebLinkSentence(&settings, 6, " See %s."), "");
  EXPECT_EQ(WebLinkSentence(nullptr, 0, " See %s."), "");
  // Covers an empty string, a web scheme with no host, other schemes and a bare path.
  for (const char* bad : {"", "http://", "ftp://example.com/", "JAVASCRIPT:x", "/local/path"}) {
    EXPECT_FALSE(IsSafeWebLink(bad)) << bad;
  }
  // The scheme is matched without regard to case.
  EXPECT_TRUE(IsSafeWebLink("HTTPS://example.com/"));
  SetUrlOpener(previous);
  QCoreApplication::setApplicationVersion(QString());
  QTabWidget tabs;
  // The tab widget takes ownership of the pages.
  tabs.addTab(new QWidget, "One");
  tabs.addTab(new QWidget, "Two");
  SetAllTabsVisible(&tabs, false);
  EXPECT_FALSE(tabs.isTabVisible(0));
  EXPECT_FALSE(tabs.isTabVisible(1));
  SetAllTabsVisible(&tabs, true);
  EXPECT_TRUE(tabs.isTabVisible(0) && tabs.isTabVisible(1));
}

}  // namespace
}  // namespace vm::app
