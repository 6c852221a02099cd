// The layers of a glyph in the editor's project and undo streams.
#include <algorithm>

#include "fontengine/container/checkedreads.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/glyphlayers.h"

namespace vm::fe {
namespace {

// The least bytes of one layer record: tag object (6), two empty outlines (8 each), the metrics'
// four Singles, six empty expressions and six targets.
constexpr int64_t kMinLayerRecordBytes = 6 + 8 + 8 + 16 + 6 * 4 + 6;

// The product is taken in 64 bits, so a huge count cannot wrap round and pass. Checking it against
// the bytes left stops a damaged count before the callers start their loops: an undo record takes
// at least 8 + 68 = 76 bytes, so with 200 bytes left a count of 2 (152) passes and 3 (228) raises
// EReadError.
int32_t ReadCount(TStream& aStream, int64_t aBytesEach) {
  const int32_t count = ReadInteger(aStream);
  if (count < 0 || static_cast<int64_t>(count) * aBytesEach > RemainingBytes(aStream))
    throw EReadError("Stream read error");
  return count;
}

void WriteEmptyOutline(TStream& aStream) {
  TOutlineBase empty;
  empty.PreciseSaveToStreamEx(aStream);
}

}  // namespace

// ---- metrics ----

void TOutlineMetrics::SaveToStreamQS14(TStream& aStream) const {
  WriteSingle(aStream, static_cast<float>(fHorizontalOffset));
  WriteSingle(aStream, static_cast<float>(fAdvanceWidth));
  WriteSingle(aStream, static_cast<float>(fVerticalOffset));
  WriteSingle(aStream, static_cast<float>(fAdvanceHeight));
  SaveExpressionsToStream(aStream);
}

// The outline must be read before the metrics, because the horizontal offset is applied by moving
// it; the layer's load keeps that order. Streams up to version 5 hold no expressions, and those
// already in the metrics then stay.
void TOutlineMetrics::LoadFromStreamQS14(TStream& aStream, uint32_t aVersion) {
  const double horizontalOffset = ReadSingle(aStream);
  // The offset read places the outline; the metrics' own offset stays.
  MoveOutlineToOffset(horizontalOffset);
  fAdvanceWidth = ReadSingle(aStream);
  fVerticalOffset = ReadSingle(aStream);
  fAdvanceHeight = ReadSingle(aStream);
  if (aVersion > 5) LoadExpressionsFromStream(aStream);
}

void TOutlineMetrics::SaveExpressionsToStream(TStream& aStream) const {
  for (auto e : kExpressions) WriteUnicodeString(aStream, this->*e);
  for (auto t : kTargets) WriteByte(aStream, this->*t);
}

void TOutlineMetrics::LoadExpressionsFromStream(TStream& aStream) {
  for (auto e : kExpressions) this->*e = checked::ReadText(aStream);
  checked::Need(aStream, 6);
  for (auto t : kTargets) {
    const uint8_t b = ReadByte(aStream);
    if (b > etReset) RaiseFontExceptionFmt("Invalid expression target %d", {b});
    // etReset is accepted from the stream but stored as etValue; a byte above it has raised by
    // now, with the expressions and the earlier targets already replaced.
    this->*t = b == etReset ? etValue : static_cast<TExpressionTarget>(b);
  }
}

// ---- one layer ----

void TGlyphLayerNew::SaveToStreamQS14(TStream& aStream) {
  fTagObject.SaveToStream(aStream);
  SaveOutlineToStream(aStream);
  SaveMaskToStream(aStream);
  Metrics().SaveToStreamQS14(aStream);
}

// The fields carry no marks of their own, so this order must stay that of SaveToStreamQS14. Before
// version 10 there is no mask in the stream, and reading one would consume the metrics' bytes.
void TGlyphLayerNew::LoadFromStreamQS14(TStream& aStream, uint32_t aVersion) {
  fTagObject.LoadFromStream(aStream);
  LoadOutlineFromStream(aStream, aVersion);
  if (aVersion > 9) Mask().Outline.PreciseLoadFromStreamEx(aStream, aVersion);
  Metrics().LoadFromStreamQS14(aStream, aVersion);
}

void TBaseGlyphLayer::SaveOutlineToStream(TStream& aStream) const { fMain.Outline.PreciseSaveToStreamEx(aStream); }

void TBaseGlyphLayer::LoadOutlineFromStream(TStream& aStream, uint32_t aVersion) {
  Outline().PreciseLoadFromStreamEx(aStream, aVersion);
  // A selection made on the replaced outline would not fit the one just read.
  Selection().Clear();
}

// A layer without a mask still writes an outline, since the reader expects one at this place from
// version 10 on.
void TGlyphLayerNew::SaveMaskToStream(TStream& aStream) const {
  if (fMask) fMask->Outline.PreciseSaveToStreamEx(aStream);
  else WriteEmptyOutline(aStream);
}

void TGlyphLayerNew::LoadMaskFromStream(TStream& aStream) { Mask().Outline.PreciseLoadFromStreamEx(aStream, 20); }

// ---- the layer list ----

void TGlyphLayers::SaveToStreamQS14(TStream& aStream) const {
  WriteInteger(aStream, Count());
  for (const auto& layer : fItems) {
    // The master is stored by its index, so the font's masters must be in place, in the same
    // order, before the layers are read back.
    WriteInteger(aStream, layer->Master()->ItemIndex());
    layer->SaveToStreamQS14(aStream);
  }
}

void TGlyphLayers::LoadGlyphFromStreamQS14(TStream& aStream, uint32_t aVersion) {
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  if (!font) throw EListError("Layers load into a glyph of a font");
  // The count is checked before Clear, so a bad one leaves the present layers as they were. An
  // error further on leaves the layers read so far.
  const int32_t count = ReadCount(aStream, 4 + kMinLayerRecordBytes);
  Clear();
  for (int32_t i = 0; i < count; ++i) {
    TFontMaster& master = font->FontMasters()[ReadInteger(aStream)];
    AddMaster(&master).LoadFromStreamQS14(aStream, aVersion);
  }
  InvalidateCompatibility();
  InvalidateInstance();
}

void TGlyphLayers::SaveToUndoStreamMasters(TStream& aStream) const {
  int32_t count = 0;
  for (const auto& layer : fItems) count += layer->Master()->MarkedForDeletion() ? 1 : 0;
  WriteInteger(aStream, count);
  for (size_t i = 0; i < fItems.size(); ++i) {
    if (!fItems[i]->Master()->MarkedForDeletion()) continue;
    // The position is that in the whole list, not among the marked layers. With layers A B C D and
    // the masters of B and D marked, the stream holds the count 2, then B at 1 and D at 3.
    WriteInteger(aStream, static_cast<int32_t>(i));
    WriteInteger(aStream, fItems[i]->Master()->ItemIndex());
    fItems[i]->SaveToStreamQS14(aStream);
  }
}

void TGlyphLayers::LoadFromUndoStreamMasters(TStream& aStream) {
  TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr;
  if (!font) throw EListError("Layers load into a glyph of a font");
  const int32_t count = ReadCount(aStream, 8 + kMinLayerRecordBytes);
  // The records come in ascending position, so each insertion finds the earlier ones back in
  // place: from A C, B at 1 gives A B C, then D at 3 gives A B C D. A position equal to Count()
  // appends.
  for (int32_t i = 0; i < count; ++i) {
    const int32_t at = ReadInteger(aStream);
    TFontMaster& master = font->FontMasters()[ReadInteger(aStream)];
    if (at < 0 || at > Count()) throw EListError("List index out of bounds (" + std::to_string(at) + ")");
    auto layer = std::make_unique<TGlyphLayerMaster>(this, &master);
    {
      // The restored layer reports no change: what its reading marks on the layer, on this list
      // and on the glyph is put back.
      const TLayerStates states = fStates;
      const TGlyphContainerStates glyphStates = fGlyph->States;
      // Version 10 is the lowest that reads both the expressions and the mask, which the save
      // writes unconditionally.
      layer->LoadFromStreamQS14(aStream, 10);
      layer->SetStates({});
      fStates = states;
      fGlyph->DoStateChange(glyphStates, fGlyph->States - glyphStates);
    }
    fItems.push_back(std::move(layer));
    // The layer was appended last; the rotation brings it to its position and shifts those behind
    // it by one, keeping their order.
    std::rotate(fItems.begin() + at, fItems.end() - 1, fItems.end());
  }
  // What was derived without the layers is stale (not a change): the compatibility state, and the
  // interpolator, which would go on interpolating over the layers that were left.
  if (count > 0) {
    InvalidateCompatibility();
    InvalidateInstance();
  }
}

// Neither a count nor master indexes are written, so the outlines must be loaded into the same
// layers in the same order. Masks and metrics are not part of this stream.
void TGlyphLayers::OutlinesSaveToStream(TStream& aStream) const {
  for (const auto& layer : fItems) layer->SaveOutlineToStream(aStream);
}

void TGlyphLayers::OutlinesLoadFromStream(TStream& aStream) {
  for (const auto& layer : fItems) layer->LoadOutlineFromStream(aStream, 10);
}

}  // namespace vm::fe
