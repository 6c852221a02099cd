#pragma once
// Ink masks of rendered images for comparing drawings with an oracle's (hb-view): the pixels
// darker than mid grey, cropped to their bounding box, and the overlap of two masks laid on each
// other at their top left corners (intersection over union); hb-view's picture of a text.
#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {

using TInk = std::vector<std::vector<bool>>;

inline TInk Ink(const QImage& aImage) {
  const QImage grey = aImage.convertToFormat(QImage::Format_Grayscale8);
  int left = grey.width(), top = grey.height(), right = -1, bottom = -1;
  for (int y = 0; y < grey.height(); ++y) {
    const uchar* row = grey.constScanLine(y);
    for (int x = 0; x < grey.width(); ++x)
      if (row[x] < 128) left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
  }
  TInk ink;
  for (int y = top; y <= bottom; ++y) {
    const uchar* row = grey.constScanLine(y);
    ink.emplace_back();
    for (int x = left; x <= right; ++x) ink.back().push_back(row[x] < 128);
  }
  return ink;
}

// With b moved by (aDX, aDY) pixels against a.
inline double InkIoU(const TInk& a, const TInk& b, int aDX = 0, int aDY = 0) {
  const auto at = [](const TInk& aInk, long x, long y) {
    return y >= 0 && x >= 0 && static_cast<size_t>(y) < aInk.size() && static_cast<size_t>(x) < aInk[static_cast<size_t>(y)].size() &&
           aInk[static_cast<size_t>(y)][static_cast<size_t>(x)];
  };
  size_t both = 0, either = 0;
  const long rows = static_cast<long>(std::max(a.size(), b.size())) + std::abs(aDY);
  long cols = 0;
  for (const auto& r : a) cols = std::max(cols, static_cast<long>(r.size()));
  for (const auto& r : b) cols = std::max(cols, static_cast<long>(r.size()));
  cols += std::abs(aDX);
  for (long y = -std::abs(aDY); y < rows; ++y)
    for (long x = -std::abs(aDX); x < cols; ++x) {
      const bool p = at(a, x, y), q = at(b, x + aDX, y + aDY);
      both += p && q;
      either += p || q;
    }
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

// The best overlap with b moved by up to aShift pixels each way (for renderers that place the
// origin on different fractions of a pixel).
inline double BestInkIoU(const TInk& a, const TInk& b, int aShift) {
  double best = 0;
  for (int dy = -aShift; dy <= aShift; ++dy)
    for (int dx = -aShift; dx <= aShift; ++dx) best = std::max(best, InkIoU(a, b, dx, dy));
  return best;
}

inline std::string InkSize(const TInk& aInk) {
  return std::to_string(aInk.size()) + "x" + std::to_string(aInk.empty() ? 0 : aInk[0].size());
}

inline bool HaveHbView() { return !RunCommand("command -v hb-view").empty(); }

// hb-view's picture of aText (UTF-8) in aFontFile at aPixels pixels per em, with a margin of 20
// and aOptions added (as "--features=-kern"); an error text in aError when it fails.
inline QImage HbView(const std::string& aFontFile, const std::string& aText, int aPixels, std::string& aError,
                     const std::string& aOptions = "") {
  const std::string png = (TestRoot() / "hb.png").string();
  int status = -1;
  const std::string out = RunCommand("hb-view --font-size=" + std::to_string(aPixels) + " --margin=20 " + aOptions +
                                         " --output-format=png -o " + ShellQuote(png) + " " + ShellQuote(aFontFile) +
                                         " " + ShellQuote(aText) + " 2>&1",
                                     &status);
  QImage image;
  if (status != 0 || !image.load(QString::fromStdString(png))) aError = out.empty() ? "hb-view failed" : out;
  return image;
}

}  // namespace vm::testing
