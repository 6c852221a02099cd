#pragma once
// A PNG writer on zlib: 24-bit RGB, optionally with one transparent colour (a tRNS chunk), as the
// catalogue's preview pictures are kept. Any thread.
#include <QColor>
#include <QImage>
#include <filesystem>
#include <optional>
#include <string>

namespace vm::app {

// Largest picture written, in pixels per side.
inline constexpr int kMaxPngSide = 8192;

// The PNG file's bytes of aImage; empty for an empty or oversized image.
std::string EncodePng(const QImage& aImage, const std::optional<QColor>& aTransparent);
// Writes the file; raises on failure.
void WritePng(const QImage& aImage, const std::optional<QColor>& aTransparent, const std::filesystem::path& aPath);

}  // namespace vm::app
