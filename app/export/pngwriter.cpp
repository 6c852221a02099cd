/*
 * Encodes an image as an 8-bit RGB PNG, optionally with one transparent colour, and writes it to a
 * file. EncodePng gathers the rows, compresses them with zlib and wraps the parts with Chunk; it
 * returns an empty string on failure, which WritePng turns into an exception.
 */
#include "app/export/pngwriter.h"

#include <zlib.h>

#include <fstream>
#include <stdexcept>

namespace vm::app {

namespace {

// Most significant byte first, as PNG requires: 740 becomes 00 00 02 E4.
void Be32(std::string& aOut, uint32_t aValue) {
  for (int shift = 24; shift >= 0; shift -= 8) aOut.push_back(static_cast<char>((aValue >> shift) & 0xFF));
}

// aType must have four characters. The checksum covers type and data but not the length, hence the
// start taken after it.
void Chunk(std::string& aOut, const char* aType, const std::string& aData) {
  Be32(aOut, static_cast<uint32_t>(aData.size()));
  const size_t start = aOut.size();
  aOut.append(aType, 4);
  aOut += aData;
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(aOut.data() + start), static_cast<uInt>(aOut.size() - start));
  Be32(aOut, static_cast<uint32_t>(crc));
}

}  // namespace

std::string EncodePng(const QImage& aImage, const std::optional<QColor>& aTransparent) {
  if (aImage.isNull() || aImage.width() > kMaxPngSide || aImage.height() > kMaxPngSide) return {};
  const QImage image = aImage.convertToFormat(QImage::Format_RGB888);
  const int w = image.width(), h = image.height();
  std::string raw;
  raw.reserve(static_cast<size_t>(h) * (static_cast<size_t>(w) * 3 + 1));
  for (int y = 0; y < h; ++y) {
    raw.push_back(0);  // no filter
    // QImage pads its rows to 4 bytes, so just the pixel bytes are copied: at width 741 that is
    // 2223 of 2224.
    raw.append(reinterpret_cast<const char*>(image.constScanLine(y)), static_cast<size_t>(w) * 3);
  }
  // size goes in as the room available and comes back as the bytes used, to which packed is then
  // cut.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string packed(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
                static_cast<uLong>(raw.size()), 6) != Z_OK)
    return {};
  packed.resize(size);

  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string header;
  Be32(header, static_cast<uint32_t>(w));
  Be32(header, static_cast<uint32_t>(h));
  // The explicit length is needed because the text contains zero bytes.
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, adaptive filters, no interlace
  Chunk(out, "IHDR", header);
  // PNG wants this chunk before the image data. Each sample takes two bytes, the high one zero at
  // 8 bits.
  if (aTransparent) {
    std::string trns;
    for (const int c : {aTransparent->red(), aTransparent->green(), aTransparent->blue()}) {
      trns.push_back(0);
      trns.push_back(static_cast<char>(c));
    }
    Chunk(out, "tRNS", trns);
  }
  Chunk(out, "IDAT", packed);
  Chunk(out, "IEND", {});
  return out;
}

void WritePng(const QImage& aImage, const std::optional<QColor>& aTransparent, const std::filesystem::path& aPath) {
  // Encoding comes before opening, so a picture that cannot be encoded leaves an existing file
  // untouched.
  const std::string data = EncodePng(aImage, aTransparent);
  if (data.empty()) throw std::runtime_error("Cannot encode a picture of " + std::to_string(aImage.width()) + " x " +
                                            std::to_string(aImage.height()) + " pixels");
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  if (!out) throw std::runtime_error("Cannot write " + aPath.string());
}

}  // namespace vm::app
