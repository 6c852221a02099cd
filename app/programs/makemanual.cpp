// makemanual OUTPUT.pdf PAGE.html...: the printable manual, the help pages one after another in an
// A4 PDF (the pages' own headings, each page on a new sheet), made at build time offscreen.
#include <QFile>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QTextDocument>
#include <cstdio>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (argc < 3) {
    std::fprintf(stderr, "usage: makemanual OUTPUT.pdf PAGE.html...\n");
    return 2;
  }
  QString html = "<html><body>";
  for (int i = 2; i < argc; ++i) {
    QFile page(QString::fromLocal8Bit(argv[i]));
    if (!page.open(QIODevice::ReadOnly)) {
      std::fprintf(stderr, "makemanual: cannot read %s\n", argv[i]);
      return 1;
    }
    QString text = QString::fromUtf8(page.readAll());
    // The body of the page; links between the pages mean nothing on paper.
    const QRegularExpression body("<body[^>]*>(.*)</body>", QRegularExpression::DotMatchesEverythingOption |
                                                               QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = body.match(text);
    if (m.hasMatch()) text = m.captured(1);
    text.replace(QRegularExpression("</?a\\b[^>]*>", QRegularExpression::CaseInsensitiveOption), "");
    if (i > 2) html += "<p style=\"page-break-before: always\"></p>";
    html += text;
  }
  html += "</body></html>";
  QPdfWriter writer(QString::fromLocal8Bit(argv[1]));
  writer.setTitle("Typara Manual");
  writer.setCreator("Typara");
  writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                   QPageLayout::Millimeter));
  QTextDocument document;
  document.setDefaultStyleSheet("h1 { font-size: 20pt; } h2 { font-size: 14pt; } body { font-size: 11pt; }");
  document.setHtml(html);
  document.print(&writer);
  return 0;
}
