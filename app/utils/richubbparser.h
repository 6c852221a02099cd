#pragma once
// A simple bracket markup rendered into a rich-text view (QTextBrowser):
//   [h1]Title[/h1], [h2]Heading[/h2], [br], [li], [hr], [a=address]text[/a], [j=action]text[/j],
//   [control=name]; a line break in the text is a [br]. Text inside any other element ([b]...[/b])
//   is not shown.
// Paragraphs are the view's blocks; text styles are numbered as in TRichTextStyles (0 normal,
// 1 first-level heading, 2 second-level heading, 4 link). A link carries its running number as
// the anchor "link:N" and is reported with its address; the number is kept on the view and runs on
// across renderings. Text is inserted as text, never as HTML; markup that is broken (a "[" with no
// "]", a closing tag of another element) shows as plain text.
#include <QPalette>
#include <QString>
#include <QTextCharFormat>
#include <QStringList>
#include <functional>
#include <string>
#include <vector>

class QTextBrowser;
class QTextCursor;
class QWidget;

namespace vm::app {

class TStringStack {
 public:
  void Push(const std::string& aText) { fItems.push_back(aText); }
  // The top text, removed; "" when empty.
  std::string Pop();
  std::string Peek() const { return fItems.empty() ? std::string() : fItems.back(); }
  bool Empty() const { return fItems.empty(); }
  void Clear() { fItems.clear(); }

 private:
  std::vector<std::string> fItems;
};

// The text styles of the rich-text views: generic families, sizes in points.
enum TRichTextStyle : int { rtsNormal = 0, rtsHeading1 = 1, rtsHeading2 = 2, rtsItalic = 3, rtsLink = 4,
                            rtsLinkItalic = 5, rtsCode = 6, rtsAlert = 7, rtsStyleCount = 8 };

// The character format of a style for a view with aPalette: the shared sheet's sizes and
// emphasis, generic families (sans-serif, serif, monospace); its colours follow the palette, so
// that a dark palette reads as well as a light one.
QTextCharFormat RichTextStyleFormat(int aStyle, const QPalette& aPalette);

class TRichUBBParser {
 public:
  using TOnNeedControl = std::function<QWidget*(const std::string& aName)>;
  using TOnRegisterURL = std::function<void(int aURLID, const std::string& aURL)>;

  explicit TRichUBBParser(QTextBrowser* aRichView) : fRichView(aRichView) {}
  void LoadFromString(const std::string& aContent) { fContent = aContent; }
  // Clears the view and renders the content.
  void Parse();
  TOnNeedControl OnNeedControl;
  TOnRegisterURL OnRegisterURL;

  // The property of the view that holds the next link number.
  static constexpr const char* kLinkCounter = "vmLinkCounter";
  // The style number of a text fragment (a property of its character format).
  static constexpr int kStyleProperty = 0x100100;
  // The widget of an inline control (a property of its character format).
  static constexpr int kControlProperty = 0x100101;

 private:
  void AddText(const QString& aText, int aStyle);
  void NewParagraph();
  void OpenTag(const QString& aTag);
  void CloseTag(const QString& aName);
  void AddLink(int aStyle);

  QTextBrowser* fRichView;
  std::string fContent;
  TStringStack fStack;
  QString fBuffer;
  bool fElemOpen = false;
  bool fNeedNewline = false;
  bool fFirstParagraph = true;
  QTextCursor* fCursor = nullptr;
};

}  // namespace vm::app
