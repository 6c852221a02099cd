/*
 * Reads a naming block by walking a fixed sequence of name ids, looking up the target list for
 * each id and storing the text read there as its default name. The custom records come first in
 * the stream but are applied last, so that they win over the plain texts. The block's version
 * decides which parts are read, and since the parts carry no markers, one skipped or reordered
 * read would shift everything after it. One table, ListByNameID, serves both passes.
 */
#include "fontengine/container/projectnaming.h"

#include <vector>

#include "fontengine/core/fontstreams.h"

namespace vm::fe {
namespace {

// The stream layer reads missing bytes as zero: the block checks what is left itself.
int32_t ReadBlockInteger(TStream& aStream) {
  if (RemainingBytes(aStream) < 4) throw EReadError("Naming block: truncated");
  return ReadInteger(aStream);
}

std::u16string ReadBlockText(TStream& aStream) {
  const int32_t count = ReadBlockInteger(aStream);
  if (count <= 0) return {};
  // The product is formed in 64 bits, so a huge count cannot wrap around and pass the check.
  if (static_cast<int64_t>(count) * 2 > RemainingBytes(aStream)) throw EReadError("Naming block: text past the end");
  std::vector<uint8_t> bytes(static_cast<size_t>(count) * 2);
  if (aStream.Read(bytes.data(), count * 2) != count * 2) throw EReadError("Naming block: truncated");
  std::u16string text(static_cast<size_t>(count), u'\0');
  // Units are assembled low byte first whatever the host's byte order: the bytes 16 04 give
  // 0x0416.
  for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<char16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
  return text;
}

}  // namespace

// The lists are split between two owners: family-wide names live in the global metrics, those that
// differ per instance in the instance. Id 1 therefore comes from the instance, while id 16 comes
// from the metrics.
TSingleNameList* TFontNaming::ListByNameID(TGlobalMetrics& aGlobalMetrics, TVarInstance& aVarInstance,
                                           int32_t aNameID) {
  TGlobalMetrics& m = aGlobalMetrics;
  TVarInstance& i = aVarInstance;
  switch (aNameID) {
    case 0: return &m.NameCopyright;
    case 1: return &i.NameFontFamily;
    case 2: return &i.NameFontSubfamily;
    case 3: return &i.NameUniqueFontID;
    case 4: return &i.NameFullFontName;
    case 5: return &i.NameVersion;
    case 6: return &i.NamePostScript;
    case 7: return &m.NameTrademark;
    case 8: return &m.NameVendor;
    case 9: return &m.NameDesigner;
    case 10: return &m.NameDescription;
    case 11: return &m.NameVendorURL;
    case 12: return &m.NameDesignerURL;
    case 13: return &m.NameLicense;
    case 14: return &m.NameLicenseURL;
    case 16: return &m.FontName;
    case 17: return &i.StyleName;
    case 18: return &i.NameCompatibleFull;
    case 19: return &m.NameSample;
    case 20: return &i.NamePostScriptCIDFindfontName;
    case 21: return &i.NameWWSFamily;
    case 22: return &i.NameWWSSubfamily;
    case 23: return &m.NamePaletteBackgroundLight;
    case 24: return &m.NamePaletteBackgroundDark;
    case 25: return &m.NameVarPostScriptPrefix;
    default: return nullptr;
  }
}

void TFontNaming::FillFromCustom(TSingleNameList& aSingleNameList, int32_t aNameID) const {
  for (int32_t i = 0; i < fNameInfoList.Count(); ++i) {
    const TNameInfo* r = fNameInfoList.Items(i);
    if (r->NameID == aNameID) aSingleNameList.ForceName(r->LanguageID, r->NameString);
  }
}

void TFontNaming::LoadFromStream(TStream& aStream, TGlobalMetrics& aGlobalMetrics, TVarInstance& aVarInstance) {
  const int32_t v = ReadBlockInteger(aStream);
  if (v > 2) {
    if (RemainingBytes(aStream) < 4) throw EReadError("Naming block: truncated");
    fNameInfoList.LoadFromStream(aStream);
    // Only versions 3 and 4 get here with records, and their tags are converted before
    // FillFromCustom compares or uses any field.
    if (v <= 4) fNameInfoList.UpdateTagsToV5();
  }
  if (v > 3) {
    if (RemainingBytes(aStream) < 1) throw EReadError("Naming block: truncated");
    (void)ReadByte(aStream);
  }
  const auto store = [&](std::initializer_list<int32_t> aNameIDs) {
    // The lookup result is used without a null check, so the id lists below may hold only ids that
    // ListByNameID knows. An empty text is stored too and still takes its turn in the stream.
    for (int32_t id : aNameIDs) ListByNameID(aGlobalMetrics, aVarInstance, id)->SetDefaultName(ReadBlockText(aStream));
  };
  // Name ids in the block's order: full name, family, copyright; then subfamily, the family name,
  // the style, WWS family and subfamily, version, unique id, PostScript, CID findfont, compatible
  // full, sample, trademark, licence, licence URL, vendor, vendor URL, designer, designer URL and
  // description; then the palette names and the variation PostScript prefix.
  if (v > 0) store({4, 1, 0});
  if (v > 1) store({2, 16, 17, 21, 22, 5, 3, 6, 20, 18, 19, 7, 13, 14, 8, 11, 9, 12, 10});
  if (v > 6) store({23, 24, 25});
  // The loop covers the whole id range and relies on the null result to skip 15.
  for (int32_t id = 0; id <= 25; ++id)
    if (TSingleNameList* list = ListByNameID(aGlobalMetrics, aVarInstance, id)) FillFromCustom(*list, id);
}

}  // namespace vm::fe
