#pragma once
// The ink of rendered text compared with hb-view's rendering of the same text: the pixels darker
// than mid grey, cropped to their bounding box, and the share of ink the two have in common.
#include <QImage>
#include <algorithm>
#include <string>
#include <vector>

#include "platform/testsupport/process.h"
#include "platform/testsupport/testroot.h"

namespace vm::testing {

using TInk = std::vector<std::vector<bool>>;

inline TInk Ink(const QImage& aImage) {
  const QImage grey = aImage.convertToFormat(QImage::Format_Grayscale8);
  int left = grey.width(), top = grey.height(), right = -1, bottom = -1;
  for (int y = 0; y < grey.height(); ++y)
    for (int x = 0; x < grey.width(); ++x)
      if (qGray(grey.pixel(x, y)) < 128) {
        left = std::min(left, x), right = std::max(right, x), top = std::min(top, y), bottom = std::max(bottom, y);
      }
  TInk ink;
  for (int y = top; y <= bottom; ++y) {
    ink.emplace_back();
    for (int x = left; x <= right; ++x) ink.back().push_back(qGray(grey.pixel(x, y)) < 128);
  }
  return ink;
}

// Intersection over union of two inks laid over each other at their top-left corners.
inline double InkIoU(const TInk& a, const TInk& b) {
  size_t both = 0, either = 0;
  const size_t rows = std::max(a.size(), b.size());
  for (size_t y = 0; y < rows; ++y) {
    const size_t cols = std::max(y < a.size() ? a[y].size() : 0, y < b.size() ? b[y].size() : 0);
    for (size_t x = 0; x < cols; ++x) {
      const bool p = y < a.size() && x < a[y].size() && a[y][x];
      const bool q = y < b.size() && x < b[y].size() && b[y][x];
      both += p && q;
      either += p || q;
    }
  }
  return either ? static_cast<double>(both) / static_cast<double>(either) : 0;
}

inline std::string InkSize(const TInk& aInk) {
  return std::to_string(aInk.size()) + "x" + std::to_string(aInk.empty() ? 0 : aInk[0].size());
}

inline bool HaveHbView() { return !RunCommand("command -v hb-view").empty(); }

// hb-view's picture of aText (UTF-8) in aFontFile at aPixels pixels per em; an error text in
// aError when it fails.
inline QImage HbView(const std::string& aFontFile, const std::string& aText, int aPixels, std::string& aError) {
  const std::string png = (TestRoot() / "hb.png").string();
  int status = -1;
  const std::string out = RunCommand("hb-view --font-size=" + std::to_string(aPixels) +
                                         " --margin=20 --output-format=png -o " + ShellQuote(png) + " " +
                                         ShellQuote(aFontFile) + " " + ShellQuote(aText) + " 2>&1",
                                     &status);
  QImage image;
  if (status != 0 || !image.load(QString::fromStdString(png))) aError = out.empty() ? "hb-view failed" : out;
  return image;
}

}  // namespace vm::testing
