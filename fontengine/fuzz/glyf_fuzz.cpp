// libFuzzer target: the 'glyf' reader and composite resolution over arbitrary glyph records. The
// input is a list of entries, each a big-endian uint16 length and that many bytes; they become the
// glyph data of one font (long 'loca' offsets). Every glyph is then asked for its kind, counts,
// depth, boxes and whether it reaches glyph 0; the font is written, read back and written again,
// and the second writing must equal the first. Nothing may crash, hang, leak or read outside the
// bytes; composite cycles and lattices must end.
//   build/fuzz/fontengine/glyf_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/glyf_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are glyph records cut from Debian's fonts and crafted
// cycles: A -> B -> A, a glyph placing itself, a chain 100 deep.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/core/unitwarningcollector.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

std::vector<uint8_t> LongLoca(const TOffsets& aOffsets) {
  std::vector<uint8_t> loca;
  for (int32_t o : aOffsets.Items())
    for (int shift = 24; shift >= 0; shift -= 8) loca.push_back(static_cast<uint8_t>(static_cast<uint32_t>(o) >> shift));
  return loca;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  std::vector<uint8_t> glyf;
  TOffsets offsets;
  for (size_t pos = 0; pos + 2 <= aSize && offsets.Count() < 256;) {
    const size_t length = std::min<size_t>(static_cast<size_t>(aData[pos] << 8 | aData[pos + 1]), aSize - pos - 2);
    offsets.Add(static_cast<int32_t>(glyf.size()));
    glyf.insert(glyf.end(), aData + pos + 2, aData + pos + 2 + length);
    pos += 2 + length;
  }
  const int32_t count = offsets.Count();
  offsets.Add(static_cast<int32_t>(glyf.size()));

  TFontContainer font;
  font.LoadTrueTypeOutlines(LongLoca(offsets), glyf, 1, count);
  for (int32_t g = 0; g < font.GlyphCount(); ++g) {
    TOutlineBase& o = font.Glyph(g).MainOutline();
    (void)o.HasOutlines();
    (void)o.NumberOfCompositePoints();
    (void)o.NumberOfCompositeContours();
    if (o.NumberOfComponentDepth() > kMaxComponentDepth) Fail("component depth past the limit");
    (void)o.UsesGlyph(0);
    o.CalcBoundingBoxes();  // decomposes
  }

  std::vector<uint8_t> first, second;
  TOffsets firstLoca, secondLoca;
  font.SaveTrueTypeOutlines(first, firstLoca);
  TFontContainer again;
  again.LoadTrueTypeOutlines(LongLoca(firstLoca), first, 1, count);
  again.SaveTrueTypeOutlines(second, secondLoca);
  if (first != second || firstLoca.Items() != secondLoca.Items()) Fail("written glyph data does not read back the same");
  TWarningCollector::Clear();
  return 0;
}
