// libFuzzer target: the editor's stream readers applied to glyphs of Debian's fonts: the undo
// records of point moves and point deletions, and the copy forms of the point, contour, element
// and anchor selections. The first byte picks the reader, the next two (little-endian) the glyph of
// DejaVuSans (glyph order), the rest is the stream. A record read against the glyph's outline
// either raises one of the engine's errors and leaves the outline as it was (its project form
// unchanged), or applies, after which the outline is boxed, checked and written. A point selection
// read is then used for a real edit: its deletion with a record, undone, gives the outline back
// byte for byte, and so does its move. Nothing may crash, hang, leak or allocate what the stream
// cannot hold.
//   build/fuzz/fontengine/editorstream_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/editorstream_fuzz
// The seeds (fontengine/fuzz/make_seeds.py) are records saved from real edits of DejaVuSans'
// glyphs, truncated and with flipped bits, and selections of their points.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/layerselection.h"
#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tests/containerfixtures.h"
#include "fontengine/tests/sfntfile.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

// DejaVuSans with every glyph decoded; a font of two squares and a composite when it is missing.
TFontContainer& Corpus() {
  static std::unique_ptr<TFontContainer> font = [] {
    auto f = std::make_unique<TFontContainer>();
    const char* path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    if (std::filesystem::exists(path)) {
      const std::vector<uint8_t> file = vm::fe::testing::ReadFileBytes(path);
      const vm::fe::testing::SfntFace face = vm::fe::testing::ReadSfntFace(file);
      f->LoadTrueTypeOutlines(face.Table(file, "loca"), face.Table(file, "glyf"),
                              static_cast<int16_t>(vm::fe::testing::BE16(face.Table(file, "head"), 50)),
                              static_cast<int32_t>(vm::fe::testing::BE16(face.Table(file, "maxp"), 4)));
    }
    if (f->GlyphCount() == 0) {
      TGlyphContainer& a = f->AddGlyph(u"a");
      vm::fe::testing::AddSquare(a.MainOutline(), 0, 100);
      vm::fe::testing::AddSquare(a.MainOutline(), 200, 50);
      f->AddGlyph(u"b").MainOutline().AddGlyphMember(&a);
    }
    TWarningCollector::Clear();
    return f;
  }();
  return *font;
}

std::vector<uint8_t> Project(const TOutlineElements& aElements) {
  TMemoryStream s;
  aElements.SaveToStreamEx(s);
  return s.Bytes();
}

// An applied record leaves an outline the engine can measure, check and write.
void Exercise(TOutlineElements& aElements) {
  if (aElements.NumberOfPoints() > 4096) return;  // the checks' pair tests grow with the square
  TElementSelection wrong, overlapping, small;
  TPointSelection knots, redundant, suspicious;
  aElements.CheckDuplicateKnots(knots);
  aElements.CheckRedundantPoints(redundant, suspicious, false, false, 0, 0);
  aElements.NeedsRemoveContoursWithOneAndTwoPoints(small);
  for (int32_t i = 0; i < aElements.Count(); ++i) (void)aElements.VisualBoundingBox(i);
  (void)Project(aElements);
}

// A real edit of the selected points, undone through its record, gives the outline back.
void EditAndUndo(TOutlineElements& aElements, const TPointSelection& aSelection, uint8_t aHow) {
  const std::vector<uint8_t> before = Project(aElements);
  TMemoryStream undo;
  if (aHow & 1) {
    aElements.DoMovePoints(aSelection, static_cast<int8_t>(aHow) / 2, 3, 0, &undo);
    undo.SetPosition(0);
    aElements.UndoPointMove(undo);
    if (Project(aElements) != before) Fail("undoing a move does not give the outline back");
  } else {
    aElements.DoDeletePoints(aSelection, false, 0, &undo);
    undo.SetPosition(0);
    aElements.UndoPointDeletion(undo);
    if (Project(aElements) != before) Fail("undoing a deletion does not give the outline back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 3) return 0;
  TFontContainer& font = Corpus();
  TGlyphContainer& glyph = font.Glyph((aData[1] | aData[2] << 8) % font.GlyphCount());
  // A working copy in the same font, so that components keep their glyphs.
  TOutlineElements work;
  work.Assign(glyph.MainOutline().Elements());
  const std::vector<uint8_t> before = Project(work);
  TMemoryStream s(aData + 3, aSize - 3);
  const uint8_t reader = aData[0] % 6;
  try {
    switch (reader) {
      case 0: work.UndoPointMove(s); break;
      case 1: work.UndoPointDeletion(s); break;
      case 2: {
        TPointSelection points;
        points.LoadFromStream(s);
        if (points.Count() <= 4096) EditAndUndo(work, points, aData[0] / 6);
        break;
      }
      case 3: {
        TContourSelection contours;
        contours.LoadFromStream(s);
        break;
      }
      case 4: {
        TElementSelection elements;
        elements.LoadFromStream(s);
        TElementSelectionInfo info = work.SelectionInfo(elements);
        (void)info;
        break;
      }
      case 5: {
        TAnchorSelection anchors;
        anchors.LoadFromStream(s);
        TAnchorSelection copy;
        copy.Assign(anchors);
        if (!copy.EqualAnchorSelection(anchors)) Fail("a copied anchor selection differs");
        break;
      }
    }
  } catch (const vm::Exception&) {
    if (Project(work) != before) Fail("a refused record changed the outline");
    TWarningCollector::Clear();
    return 0;
  }
  Exercise(work);
  TWarningCollector::Clear();
  return 0;
}
