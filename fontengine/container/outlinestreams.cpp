// The outline's geometry operations, decomposition and its editor streams.
#include <algorithm>
#include <cmath>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/glyphcontainer.h"
#include "fontengine/container/outlinebase.h"

namespace vm::fe {
namespace {

TCM Identity() {
  TCM m;
  IdentityMatrix(m);
  return m;
}

// Matrices are written row by row, with the offsets third in the first and second rows.
TCM Translation(double aX, double aY) { return {1, 0, aX, 0, 1, aY, 0, 0, 1}; }
TCM Scaling(double aX, double aY) { return {aX, 0, 0, 0, aY, 0, 0, 0, 1}; }

// The least bytes of one legacy member record and of one point of the internal contour form.
constexpr int64_t kLegacyMemberBytes = 2 + 5 + 6 * 8 + 4 + 3;
// Five bytes is a lower bound used to test a count before reading, not the real size of a contour.
constexpr int64_t kContourHeaderBytes = 2 + 1 + 2;

TDoubleRect ReadBox(TStream& aStream) { return ReadDoubleRect(aStream); }

// aLength bytes, checked against the rest of the stream before anything is allocated.
void ReadBytes(TStream& aStream, uint32_t aLength, std::vector<uint8_t>& aBytes) {
  // Without this test a damaged length field could ask for up to 4 GB before the read failed. The
  // old contents of aBytes are replaced, also when the length is 0.
  if (aLength > static_cast<uint64_t>(RemainingBytes(aStream))) throw EReadError("Stream read error");
  aBytes.resize(aLength);
  if (aLength > 0 && aStream.Read(aBytes.data(), aLength) != static_cast<int64_t>(aLength))
    throw EReadError("Stream read error");
}

// The length is a big-endian uint32, the counterpart of WriteMemoryBlock.
void ReadMemoryBlock(TStream& aStream, std::vector<uint8_t>& aBytes) { ReadBytes(aStream, ReadUInt32BE(aStream), aBytes); }

// An empty block is still written as a length of zero, so the reader always finds a length field.
void WriteMemoryBlock(TStream& aStream, const std::vector<uint8_t>& aBytes) {
  WriteUInt32BE(aStream, static_cast<uint32_t>(aBytes.size()));
  if (!aBytes.empty() && aStream.Write(aBytes.data(), static_cast<int64_t>(aBytes.size())) !=
                             static_cast<int64_t>(aBytes.size()))
    throw EWriteError("Stream write error");
}

// A uint16 length and that many bytes.
void ReadShortBlock(TStream& aStream, std::vector<uint8_t>& aBytes) { ReadBytes(aStream, ReadUInt16BE(aStream), aBytes); }

// A count that can't fit is refused before any element is added: 1000 contours of at least 5 bytes
// need 5000, so 300 remaining bytes throw. Passing proves only that the least size fits, and the
// records may still run out. The product is formed in 64 bits, so a uint32 count doesn't overflow
// it.
void CheckCount(int64_t aCount, int64_t aBytesEach, TStream& aStream) {
  if (aCount * aBytesEach > RemainingBytes(aStream)) throw EReadError("Stream read error");
}

}  // namespace

// ---- geometry ----

void TOutlineBase::TransMatrix(const TCM& aMatrix) {
  // The outline and the glyph's anchors get the same matrix, which keeps attached marks in place
  // relative to the shape. An outline without a glyph or font transforms its elements alone.
  fElements.TransMatrix(aMatrix);
  if (TFontContainer* font = fGlyph ? fGlyph->FontContainer() : nullptr) {
    // The default master's anchors are asked for without a layer.
    const TBaseLayer* at = fLayer ? fLayer->BaseLayer() : nullptr;
    if (at == font->FontMasters().DefaultMaster()) at = nullptr;
    font->FeatureSet().TransformAnchors(*fGlyph, at, aMatrix);
  }
  Changed();
}

// Moving goes through TransMatrix and so takes the anchors along. The scaling methods below work
// on the elements only.
void TOutlineBase::MoveOutline(double aDiffX, double aDiffY) {
  TransMatrix(Translation(aDiffX, aDiffY));
  Changed();
}

void TOutlineBase::ScaleOutline(double aFactor) {
  fElements.TransMatrixEx(Scaling(aFactor, aFactor));
  Changed();
}

void TOutlineBase::DoTransformScale(double aScaleX, double aScaleY, const TCoordinatePoint& aPoint) {
  // The rightmost matrix acts first: move aPoint to the origin, scale, move back. Scaling by 2
  // about (100, 50) takes (150, 50) to (50, 0), then (100, 0), then (200, 50), while (100, 50)
  // itself stays put.
  fElements.TransMatrix(
      MultiplyMatrix(Translation(aPoint.X, aPoint.Y), MultiplyMatrix(Scaling(aScaleX, aScaleY),
                                                                     Translation(-aPoint.X, -aPoint.Y))));
  Changed();
}

void TOutlineBase::DoTransformScalePerContour(double aScaleX, double aScaleY, TCornerKind aCornerKind) {
  fElements.TransMatrixSolo(Scaling(aScaleX, aScaleY), aCornerKind);
  Changed();
}

bool TOutlineBase::ConvertToSimple(TOutlineContours& aContours) const {
  return ConvertToSimple(aContours, Identity(), false);
}

bool TOutlineBase::ConvertToSimple(TOutlineContours& aContours, const TCM& aMatrix, bool aOppositeDirection) const {
  // Decomposing into a list of its own lets contours already in aContours stay as they are. New
  // ones are appended, and only those are reversed when aOppositeDirection is set.
  TOutlineContours decomposed;
  const bool whole = fElements.Decompose(decomposed, aMatrix);
  for (int32_t i = 0; i < decomposed.Count(); ++i) {
    TContour* c = aContours.AddNew(decomposed[i]->BezierCurve());
    c->Assign(*decomposed[i]);
    if (aOppositeDirection) c->ChangeDirection();
  }
  return whole;
}

void TOutlineBase::Decompose() {
  TOutlineContours contours;
  // The contours must be collected before the elements are cleared, since they are derived from
  // them.
  ConvertToSimple(contours);
  fElements.Clear();
  fElements.AddContours(contours);
  Changed();
}

void TOutlineBase::DecomposeHybrids() {
  if (GlyphType() == gtHybrid) Decompose();
}

// Only glyphs placed directly are looked at, not those that the placed glyphs use in turn.
bool TOutlineBase::HasComponentsMarkedForDeletion() const {
  for (const TCompositeMember* m : fElements.OutlineComponents())
    if (m->Glyph() && m->Glyph()->Has(gsDeletePending)) return true;
  return false;
}

void TOutlineBase::DecomposeWhere(const std::function<bool(const TCompositeMember&)>& aWhich) {
  // From the last to the first: each decomposition appends its paths at the end.
  for (int32_t i = fElements.Count() - 1; i >= 0; --i) {
    TOutlineComponent* c = nullptr;
    // Paths fail the component test and are passed by. Going down also keeps the indexes below i
    // valid, and the paths appended at the end are not visited again.
    if (fElements.ElementAsComponent(i, c) && aWhich(c->Component())) fElements.DecomposeElement(i);
  }
}

void TOutlineBase::DecomposeComponentsMarkedForDeletion() {
  DecomposeWhere([](const TCompositeMember& m) { return m.Glyph() && m.Glyph()->Has(gsDeletePending); });
}

// True means that at least one member qualifies: any with a glyph if aAllMembers is set, otherwise
// only those whose glyph is pending deletion. The masters of all layers of such glyphs are added
// to aMasters, skipping layers without a master and masters already listed, so one list can be
// filled over several outlines.
bool TOutlineBase::NeedsSimplification(std::vector<TFontMaster*>& aMasters, bool aAllMembers) const {
  bool needs = false;
  for (const TCompositeMember* m : fElements.OutlineComponents()) {
    TGlyphContainer* g = m->Glyph();
    if (!g || (!aAllMembers && !g->Has(gsDeletePending))) continue;
    needs = true;
    const TGlyphLayers& layers = g->Layers();
    for (int32_t i = 0; i < layers.Count(); ++i)
      if (TFontMaster* master = layers[i].Master();
          master && std::find(aMasters.begin(), aMasters.end(), master) == aMasters.end())
        aMasters.push_back(master);
  }
  return needs;
}

void TOutlineBase::FlattenComponents() {
  // With a depth below 2 there is no nesting to remove, so the elements stay as they are and no
  // change is reported.
  if (NumberOfComponentDepth() < 2) return;
  TOutlineElements flat(this);
  fElements.AddFlattened(flat, Identity());
  fElements.Swap(flat);
  Changed();
}

void TOutlineBase::RemoveHintingData() {
  fInstructions.clear();
  Changed();
}

void TOutlineBase::CopyFromEx(const TOutlineBase& aSource) { AssignWithConnections(aSource); }

std::string TOutlineBase::ToPath(bool aSingleLine, const std::string& aStyle) const {
  TOutlineContours contours;
  ConvertToSimple(contours);
  // The work is done on a decomposed copy, so the outline keeps its own curves. Bringing every
  // contour to cubic form first means the path text is built from one kind of curve.
  contours.SetAllBezierCurves(bcCubicCFF, 1);
  contours.OrderBySVG();
  return contours.ToPath(aSingleLine, aStyle);
}

// ---- editor streams ----

void TOutlineBase::SaveToUniversalStream(TStream& aStream) const {
  // Elements come first, then the instruction block. LoadFromUniversalStream relies on this order,
  // as neither part is tagged.
  fElements.SaveToStreamUniversal(aStream);
  WriteMemoryBlock(aStream, fInstructions);
}

void TOutlineBase::LoadFromUniversalStream(TStream& aStream, double aScale) {
  Clear();
  fElements.LoadFromStreamUniversal(aStream);
  // A factor within 0.0001 of 1 is taken as no scaling, so 1.00005 leaves the coordinates exactly
  // as read while 0.5 halves them. The instruction bytes are read afterwards and are not scaled.
  if (std::fabs(aScale - 1) > 1e-4) ScaleOutline(aScale);
  ReadMemoryBlock(aStream, fInstructions);
  Changed();
}

void TOutlineBase::PreciseSaveToStreamEx(TStream& aStream) const {
  fElements.SaveToStreamEx(aStream);
  WriteMemoryBlock(aStream, fInstructions);
}

void TOutlineBase::PreciseLoadFromStreamEx(TStream& aStream, uint32_t aVersion) {
  Clear();
  // Versions above 8 have the layout that PreciseSaveToStreamEx writes. Older ones begin with a
  // kind byte, 1 for contours and 2 for components, and with another value the outline stays
  // empty.
  if (aVersion > 8) {
    fElements.LoadFromStreamEx(aStream);
    ReadMemoryBlock(aStream, fInstructions);
  } else {
    const uint8_t kind = ReadByte(aStream);
    if (kind == 1) ReadLegacySimple(aStream, aVersion);
    else if (kind == 2) ReadLegacyComposite(aStream);
  }
  Changed();
}

void TOutlineBase::ReadLegacySimple(TStream& aStream, uint32_t aVersion) {
  // From version 7 on, four boxes and two state bytes stand before the contour count. Earlier
  // versions have only the point box, and it follows the count.
  if (aVersion >= 7) {
    fBoxes.BoundingBoxPoint = ReadBox(aStream);
    fBoxes.BoundingBoxInk = ReadBox(aStream);
    fBoxes.BoundingBoxOn = ReadBox(aStream);
    fBoxes.BoundingBoxRevSlanted = ReadBox(aStream);
    (void)ReadByte(aStream);  // the overlap state, which nothing uses
    fBoundingBoxesOutdated = ReadByte(aStream) != 0;
  }
  const int16_t count = ReadInt16BE(aStream);
  if (count < 1) RaiseFontExceptionFmt("Simple Glyph with %d number of contours", {count});
  if (aVersion < 7) fBoxes.BoundingBoxPoint = ReadBox(aStream);
  CheckCount(count, kContourHeaderBytes, aStream);
  for (int16_t i = 0; i < count; ++i) fElements.AddPath(bcQuadraticTTF).Contour().LoadFromStream(aStream);
  if (aVersion >= 7) {
    // Contours without points are removed from the last to the first, so a deletion doesn't shift
    // the indexes still to be checked.
    for (int32_t i = fElements.Count() - 1; i >= 0; --i) {
      TOutlinePath* p = nullptr;
      if (fElements.ElementAsPath(i, p) && p->Contour().Count() == 0) fElements.Delete(i);
    }
    ReadMemoryBlock(aStream, fInstructions);
  } else {
    // Before version 7 the instruction length is a uint16 and not a uint32. Reading the wrong
    // width would misplace everything that follows in the stream.
    ReadShortBlock(aStream, fInstructions);
  }
}

void TOutlineBase::ReadLegacyComposite(TStream& aStream) {
  const int16_t count = ReadInt16BE(aStream);
  // A contour count of -1 is how the TrueType glyph format marks a composite, so a different value
  // means the data is not what the kind byte announced.
  if (count != -1) RaiseFontExceptionFmt("Composite Glyph with %d number of contours", {count});
  fBoxes.BoundingBoxPoint = ReadBox(aStream);
  const uint16_t members = ReadUInt16BE(aStream);
  CheckCount(members, kLegacyMemberBytes, aStream);
  for (uint16_t i = 0; i < members; ++i) fElements.AddComponent().Component().LoadFromStream(aStream);
  ReadShortBlock(aStream, fInstructions);
  InitCompositeConnections();
}

void TOutlineBase::LoadFromProjectStream(TStream& aStream, uint32_t aVersion) {
  Clear();
  // Only the low byte of the 16-bit field carries the kind, so 0x0102 is read as 2. Kinds other
  // than 1 and 2 leave the outline empty.
  const uint8_t kind = static_cast<uint8_t>(ReadUInt16BE(aStream) & 0xFF);
  if (kind == 1) {
    fBoxes.BoundingBoxPoint = ReadBox(aStream);
    const uint32_t count = ReadUInt32BE(aStream);
    // The upper bound keeps the count within int32 range. It is tested before CheckCount and
    // before any path is added.
    if (count < 1 || count > 0x7FFFFFFF)
      RaiseFontExceptionFmt("Simple Glyph with %d number of contours", {static_cast<int32_t>(count)});
    CheckCount(count, 2 + 4, aStream);
    for (uint32_t i = 0; i < count; ++i)
      fElements.AddPath(bcQuadraticTTF).Contour().LoadFromProjectStream(aStream, aVersion);
    ReadMemoryBlock(aStream, fInstructions);
    // The byte is read only to move past it, so that the stream stands right for whatever comes
    // next.
    if (aVersion >= 4) (void)ReadByte(aStream);
  } else if (kind == 2) {
    fBoxes.BoundingBoxPoint = ReadBox(aStream);
    const uint32_t members = ReadUInt32BE(aStream);
    CheckCount(members, kLegacyMemberBytes, aStream);
    for (uint32_t i = 0; i < members; ++i) fElements.AddComponent().Component().LoadFromStream(aStream);
    ReadMemoryBlock(aStream, fInstructions);
    // Connecting comes after all members are read, because it goes over the whole list and deletes
    // members whose glyph can't be found.
    InitCompositeConnections();
  }
  Changed();
}

void TOutlineBase::SaveHintingDataToStream(TStream& aStream) const { WriteMemoryBlock(aStream, fInstructions); }

void TOutlineBase::LoadHintingDataFromStream(TStream& aStream) {
  // The stored instructions are replaced here, whereas HintingDataCopyFrom appends to them.
  ReadMemoryBlock(aStream, fInstructions);
  Changed();
}

// Each member's GlyphIndexOrg is looked up in the font that owns this outline: index 12 becomes
// that font's glyph 12 if it is valid, otherwise null. Without a font nothing is connected and
// nothing is deleted.
void TOutlineBase::InitCompositeConnections() {
  TFontContainer* font = fElements.FontContainer();
  if (!font) return;
  // Every member is connected anew: one copied from another font still points into that font.
  for (TCompositeMember* m : fElements.OutlineComponents())
    m->SetGlyph(font->ValidGlyphIndex(m->GlyphIndexOrg) ? &font->Glyph(m->GlyphIndexOrg) : nullptr);
  // A member whose glyph the font does not have is dropped, as is a path without points.
  fElements.DeleteInvalidElements();
}

}  // namespace vm::fe
