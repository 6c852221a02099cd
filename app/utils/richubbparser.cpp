#include "app/utils/richubbparser.h"

#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextObjectInterface>
#include <QWidget>

#include "app/Ncl/languagehandlers.h"

namespace vm::app {

namespace {

// Shared colours on a light background; on a dark one their lightness is mirrored.
QColor Readable(QColor aColor, const QPalette& aPalette) {
  if (aPalette.color(QPalette::Base).lightness() >= 128) return aColor;
  float h, s, l, a;
  aColor.getHslF(&h, &s, &l, &a);
  return QColor::fromHslF(h < 0 ? 0 : h, s, 1.0f - l * 0.6f, a);
}

// Inline controls: the object takes the control's size in the text, and the control is moved to
// where the object is drawn (the view does not scroll, so document and view positions agree).
class TControlObject : public QObject, public QTextObjectInterface {
  Q_OBJECT
  Q_INTERFACES(QTextObjectInterface)

 public:
  using QObject::QObject;
  QSizeF intrinsicSize(QTextDocument*, int, const QTextFormat& aFormat) override {
    const QWidget* control = Control(aFormat);
    return control ? QSizeF(control->sizeHint()) : QSizeF();
  }
  void drawObject(QPainter*, const QRectF& aRect, QTextDocument*, int, const QTextFormat& aFormat) override {
    if (QWidget* control = Control(aFormat)) control->setGeometry(aRect.toRect());
  }

 private:
  static QWidget* Control(const QTextFormat& aFormat) {
    return qobject_cast<QWidget*>(aFormat.property(TRichUBBParser::kControlProperty).value<QObject*>());
  }
};

}  // namespace

QTextCharFormat RichTextStyleFormat(int aStyle, const QPalette& aPalette) {
  struct Style {
    const char* family;
    int points;
    bool bold, italic, underline;
    QColor color;  // invalid: the palette's text colour; link styles take the palette's link colour
  };
  static const Style kStyles[rtsStyleCount] = {
      {"sans-serif", 10, false, false, false, QColor()},        {"sans-serif", 16, true, false, false, QColor()},
      {"sans-serif", 12, true, false, false, QColor(0, 0, 128)}, {"serif", 12, false, true, false, QColor(128, 0, 0)},
      {"sans-serif", 10, false, false, true, QColor()},         {"serif", 12, false, true, true, QColor()},
      {"monospace", 10, false, false, false, QColor(0, 0, 128)}, {"sans-serif", 10, false, false, false, QColor(255, 0, 0)},
  };
  const Style& s = kStyles[aStyle >= 0 && aStyle < rtsStyleCount ? aStyle : 0];
  QTextCharFormat format;
  format.setFontFamilies({QString::fromLatin1(s.family)});
  format.setFontStyleHint(s.family[0] == 'm' ? QFont::Monospace : s.family[2] == 'n' ? QFont::SansSerif : QFont::Serif);
  format.setFontPointSize(s.points);
  format.setFontWeight(s.bold ? QFont::Bold : QFont::Normal);
  format.setFontItalic(s.italic);
  format.setFontUnderline(s.underline);
  const bool link = aStyle == rtsLink || aStyle == rtsLinkItalic;
  format.setForeground(link ? aPalette.color(QPalette::Link)
                            : s.color.isValid() ? Readable(s.color, aPalette) : aPalette.color(QPalette::Text));
  format.setProperty(TRichUBBParser::kStyleProperty, aStyle);
  return format;
}

std::string TStringStack::Pop() {
  if (fItems.empty()) return {};
  std::string top = std::move(fItems.back());
  fItems.pop_back();
  return top;
}

void TRichUBBParser::NewParagraph() {
  if (fFirstParagraph) {
    fFirstParagraph = false;
  } else {
    fCursor->insertBlock(QTextBlockFormat(), RichTextStyleFormat(rtsNormal, fRichView->palette()));
  }
}

void TRichUBBParser::AddText(const QString& aText, int aStyle) {
  if (fNeedNewline) {
    if (aText.isEmpty()) return;
    NewParagraph();
    fNeedNewline = false;
  }
  fCursor->insertText(aText, RichTextStyleFormat(aStyle, fRichView->palette()));
}

void TRichUBBParser::AddLink(int aStyle) {
  const std::string kind = fStack.Pop();
  (void)kind;
  const std::string address = fStack.Pop();
  int number = fRichView->property(kLinkCounter).toInt();
  QTextCharFormat format = RichTextStyleFormat(aStyle, fRichView->palette());
  format.setAnchor(true);
  format.setAnchorHref(QStringLiteral("link:%1").arg(number));
  if (fNeedNewline && !fBuffer.isEmpty()) {
    NewParagraph();
    fNeedNewline = false;
  }
  if (!fNeedNewline) fCursor->insertText(fBuffer, format);
  if (OnRegisterURL) OnRegisterURL(number, address);
  fRichView->setProperty(kLinkCounter, number + 1);
}

void TRichUBBParser::OpenTag(const QString& aTag) {
  const std::string tag = FromQ(aTag);
  if (aTag.startsWith("a=", Qt::CaseInsensitive)) {
    fStack.Push(tag.substr(2));
    fStack.Push("a");
    fElemOpen = true;
  } else if (aTag.startsWith("j=", Qt::CaseInsensitive)) {
    fStack.Push("$" + tag.substr(2));
    fStack.Push("j");
    fElemOpen = true;
  } else if (aTag.startsWith("control=", Qt::CaseInsensitive)) {
    QWidget* control = OnNeedControl ? OnNeedControl(tag.substr(8)) : nullptr;
    if (!control) return;
    control->setParent(fRichView->viewport());
    QTextCharFormat format;
    format.setObjectType(QTextFormat::UserObject + 1);
    format.setProperty(kControlProperty, QVariant::fromValue(static_cast<QObject*>(control)));
    if (fNeedNewline) {
      NewParagraph();
      fNeedNewline = false;
    }
    fCursor->insertText(QString(QChar::ObjectReplacementCharacter), format);
    control->show();
  } else if (tag == "br") {
    if (fNeedNewline) {
      NewParagraph();
      fCursor->insertText(" ", RichTextStyleFormat(rtsNormal, fRichView->palette()));
    }
    fNeedNewline = true;
  } else if (tag == "li") {
    NewParagraph();
    fCursor->insertText(QString::fromUtf8("\xE2\x80\xA2 "), RichTextStyleFormat(rtsNormal, fRichView->palette()));
    fNeedNewline = false;
  } else if (tag == "hr") {
    NewParagraph();
    QTextBlockFormat rule;
    rule.setProperty(QTextFormat::BlockTrailingHorizontalRulerWidth, QTextLength(QTextLength::PercentageLength, 100));
    fCursor->setBlockFormat(rule);
    fNeedNewline = true;
  } else {
    fStack.Push(tag);
    fElemOpen = true;
  }
}

void TRichUBBParser::CloseTag(const QString& aName) {
  const bool wasOpen = fElemOpen;
  fElemOpen = false;
  const std::string name = FromQ(aName);
  const bool matches = wasOpen && fStack.Peek() == name;
  if (matches && name == "a") {
    AddLink(rtsLink);
  } else if (matches && name == "j") {
    AddLink(rtsLink);
  } else if (matches && (name == "h1" || name == "h2")) {
    AddText(fBuffer, name == "h1" ? rtsHeading1 : rtsHeading2);
    fStack.Pop();
  } else if (wasOpen && !matches && (name == "a" || name == "j" || name == "h1" || name == "h2")) {
    // A closing tag of an element that is not the open one: its text shows as it is.
    AddText(fBuffer, rtsNormal);
  }
  // Any other closing name: the element's text is not shown.
}

void TRichUBBParser::Parse() {
  fRichView->clear();
  QTextDocument* document = fRichView->document();
  if (!document->findChild<TControlObject*>()) {
    document->documentLayout()->registerHandler(QTextFormat::UserObject + 1, new TControlObject(document));
  }
  QTextCursor cursor(document);
  fCursor = &cursor;
  fStack.Clear();
  fBuffer.clear();
  fElemOpen = false;
  fFirstParagraph = true;
  QString content = ToQ(fContent);
  content.replace("\r\n", "[br]");
  content.replace("\n", "[br]");
  fNeedNewline = true;
  qsizetype at = 0;
  while (at < content.size()) {
    const qsizetype open = content.indexOf('[', at);
    const qsizetype close = open < 0 ? -1 : content.indexOf(']', open + 1);
    if (open < 0 || close < 0) break;  // no further tag: the rest is text
    fBuffer = content.mid(at, open - at);
    if (!fElemOpen) AddText(fBuffer, rtsNormal);
    const QString tag = content.mid(open + 1, close - open - 1);
    if (tag.startsWith('/')) CloseTag(tag.mid(1));
    else OpenTag(tag);
    at = close + 1;
  }
  const QString rest = content.mid(at);
  if (!rest.trimmed().isEmpty()) AddText(rest, rtsNormal);
  fCursor = nullptr;
}

}  // namespace vm::app

#include "richubbparser.moc"
