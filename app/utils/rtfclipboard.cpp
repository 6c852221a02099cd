// The clipboard side of the RTF writer (Qt's clipboard; the writer itself has no Qt).
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include "app/utils/rtf.h"

namespace vm::app {

void CopyTextToClipboard(std::u16string_view aText, bool aIncludeRtf, std::u16string_view aFontName,
                         TRtfFontStyles aStyle, bool aIsSymbol, int32_t aSize) {
  auto data = std::make_unique<QMimeData>();
  if (aIncludeRtf) {
    const std::string rtf = BuildRtf(aText, aFontName, aStyle, aSize, aIsSymbol, false);
    data->setData(kRtfMimeType, QByteArray(rtf.data(), static_cast<qsizetype>(rtf.size())));
  }
  data->setText(QString(reinterpret_cast<const QChar*>(aText.data()), static_cast<qsizetype>(aText.size())));
  QGuiApplication::clipboard()->setMimeData(data.release());  // the clipboard takes it over
}

}  // namespace vm::app
