/*
 * Measures how long a font takes to load and render a line of text, using FreeType alone.
 * DrawSample opens the font on the calling thread's own library instance, sets a size, then
 * renders character by character while counting glyphs, inked pixels and time. A font that cannot
 * be opened or sized gives an empty result with Drawn false.
 */
#include "app/typara/fontcache/drawprobe.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cmath>

namespace vm::typara {

namespace {

// One FreeType instance per thread: an instance and its faces serve one thread at a time.
class TThreadFreeType {
 public:
  TThreadFreeType() {
    if (FT_Init_FreeType(&fLibrary) != 0) fLibrary = nullptr;
  }
  ~TThreadFreeType() {
    if (fLibrary) FT_Done_FreeType(fLibrary);
  }
  TThreadFreeType(const TThreadFreeType&) = delete;
  TThreadFreeType& operator=(const TThreadFreeType&) = delete;
  FT_Library Library() const { return fLibrary; }

 private:
  FT_Library fLibrary = nullptr;
};

class TFace {
 public:
  TFace(FT_Library aLibrary, std::span<const uint8_t> aData, const std::string& aPath) {
    if (aLibrary == nullptr) return;
    // FreeType reads a memory face from aData without copying it, so the bytes must outlive this
    // object.
    const FT_Error error = aData.empty()
                               ? FT_New_Face(aLibrary, aPath.c_str(), 0, &fFace)
                               : FT_New_Memory_Face(aLibrary, aData.data(), static_cast<FT_Long>(aData.size()), 0, &fFace);
    if (error != 0) fFace = nullptr;
  }
  ~TFace() {
    if (fFace) FT_Done_Face(fFace);
  }
  TFace(const TFace&) = delete;
  TFace& operator=(const TFace&) = delete;
  FT_Face Get() const { return fFace; }

 private:
  FT_Face fFace = nullptr;
};

uint64_t InkOf(const FT_Bitmap& aBitmap) {
  uint64_t ink = 0;
  for (unsigned y = 0; y < aBitmap.rows; ++y) {
    // The row number is made signed because pitch is signed: in unsigned arithmetic a negative
    // pitch would become a huge offset.
    const unsigned char* row = aBitmap.buffer + static_cast<ptrdiff_t>(y) * aBitmap.pitch;
    for (unsigned x = 0; x < aBitmap.width; ++x) ink += row[x] != 0;
  }
  return ink;
}

// Outlines scale to aPixelSize; a font of bitmaps only (colour emoji, say) uses its strike nearest
// to it.
bool SetSize(FT_Face aFace, double aPixelSize) {
  if (FT_IS_SCALABLE(aFace) || aFace->num_fixed_sizes <= 0) {
    // FreeType takes sizes in 64ths of a point, and at 72 dpi a point is a pixel: 21.33 pixels
    // become 1365.
    const auto size = static_cast<FT_F26Dot6>(std::lround(aPixelSize * 64));
    return size > 0 && FT_Set_Char_Size(aFace, 0, size, 72, 72) == 0;
  }
  FT_Int best = 0;
  const auto distance = [&](FT_Int aIndex) { return std::abs(aFace->available_sizes[aIndex].y_ppem / 64.0 - aPixelSize); };
  for (FT_Int i = 1; i < aFace->num_fixed_sizes; ++i) {
    // The strict comparison keeps the earlier strike on a tie. With strikes of 20 and 32 pixels
    // and 21.33 wanted, the distances are 1.33 and 10.67, so the first wins.
    if (distance(i) < distance(best)) best = i;
  }
  return FT_Select_Size(aFace, best) == 0;
}

}  // namespace

TSampleDrawing DrawSample(std::span<const uint8_t> aData, const std::string& aPath, std::u16string_view aText,
                          double aPixelSize) {
  thread_local TThreadFreeType freeType;
  TSampleDrawing drawing;
  // The face is closed on return while the thread's library lives on; a face must not outlast its
  // library.
  const TFace face(freeType.Library(), aData, aPath);
  if (face.Get() == nullptr) return drawing;
  if (!SetSize(face.Get(), aPixelSize)) return drawing;
  drawing.Drawn = true;
  // The clock starts after opening and sizing, so slow file access at that stage does not count
  // against the font.
  const auto start = std::chrono::steady_clock::now();
  for (char16_t c : aText) {
    // A character the font does not map gives glyph 0, the missing-glyph shape, which is rendered
    // and counted like the others.
    const FT_UInt glyph = FT_Get_Char_Index(face.Get(), c);
    if (FT_Load_Glyph(face.Get(), glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER | FT_LOAD_COLOR) != 0) continue;
    const FT_Bitmap& bitmap = face.Get()->glyph->bitmap;
    ++drawing.Glyphs;
    // Outlines render as grey levels; a font of bitmaps only may hand over other pixel formats.
    if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY) drawing.InkedPixels += InkOf(bitmap);
  }
  drawing.Microseconds = static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count());
  return drawing;
}

}  // namespace vm::typara
