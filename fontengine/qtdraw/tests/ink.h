#pragma once
// Ink masks of rendered images for comparing drawings with an oracle's (hb-view): the pixels
// darker than mid grey, cropped to their bounding box, and the overlap of two masks laid on each
// other at their top left corners (intersection over union).
#include <QImage>
#include <algorithm>
#include <vector>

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

}  // namespace vm::testing
