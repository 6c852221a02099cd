/*
 * Reads a CFF table into a font set and answers lookups by glyph index. Load checks the header,
 * reads the four leading INDEXes in file order and builds one entry from the first font;
 * LoadTopDict collects offsets while it walks the DICT and follows them once the DICT has ended.
 * INDEX items stay views into the table's bytes, so the font set keeps those bytes, or a keeper
 * for them, as long as its entries. TTableCFF passes its units per em in before loading and sends
 * later calls to the first entry.
 */
#include "fontengine/tables/cfftable.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/cffstandardstrings.h"

namespace vm::fe {

// ---- INDEX ----

size_t TCFFIndex::LoadFromBytes(std::span<const uint8_t> aTable, size_t aOffset) {
  Clear();
  const TBigEndianReader r(aTable);
  if (!r.Has(aOffset, 2)) RaiseFontException("CFF INDEX lies past the table's end");
  const size_t count = r.UInt16At(aOffset);
  // An empty INDEX is its count alone, with no offset size and no offsets.
  if (count == 0) return aOffset + 2;
  if (!r.Has(aOffset + 2, 1)) RaiseFontException("CFF INDEX lies past the table's end");
  const size_t offSize = r.UInt8At(aOffset + 2);
  if (offSize < 1 || offSize > 4) RaiseFontExceptionFmt("CFF INDEX offset size %d is not 1 to 4", {offSize});
  const size_t offsets = aOffset + 3;
  if (!r.Has(offsets, (count + 1) * offSize)) RaiseFontException("CFF INDEX offsets lie past the table's end");
  // With count 2 and one-byte offsets at byte 3, this is 3 + 3 - 1 = 5, one before the items.
  // Offsets 1, 4 and 6 then put the items at bytes 6 to 8 and 9 to 10, and the return value 5 + 6
  // = 11 is where the next structure starts.
  const size_t data = offsets + (count + 1) * offSize - 1;  // offsets count from 1
  auto offsetAt = [&](size_t i) { return static_cast<size_t>(DecodeBigEndian(aTable.data() + offsets + i * offSize, offSize)); };
  size_t previous = offsetAt(0);
  if (previous != 1) RaiseFontException("CFF INDEX does not start at offset 1");
  const size_t last = offsetAt(count);
  // The end is checked once here; the loop then only has to hold each offset between its
  // predecessor and last. Testing last < 1 first keeps last - 1 from wrapping.
  if (last < 1 || !r.Has(data + 1, last - 1)) RaiseFontException("CFF INDEX data lies past the table's end");
  std::vector<uint32_t> starts(count + 1);
  for (size_t i = 0; i < count; ++i) {
    const size_t next = offsetAt(i + 1);
    if (next < previous || next > last) RaiseFontException("CFF INDEX offsets do not ascend");
    starts[i] = static_cast<uint32_t>(previous - 1);
    previous = next;
  }
  starts[count] = static_cast<uint32_t>(last - 1);
  // Set only after every offset has passed, so a raise above never leaves half of a new INDEX.
  fOffsets = std::move(starts);
  fData = aTable.subspan(data + 1, last - 1);
  return data + last;
}

void TCFFIndex::SaveToBytes(std::vector<uint8_t>& aOut) const {
  const size_t n = static_cast<size_t>(Count());
  if (n > 0xFFFF) RaiseFontException("Too many items to store");
  TBigEndianWriter w(aOut);
  w.WriteUInt16(static_cast<uint16_t>(n));
  if (n == 0) return;
  size_t total = 0;
  for (size_t i = 0; i < n; ++i) total += Item(static_cast<int32_t>(i)).size();
  // The largest offset is total + 1, so adding n, 2n or 3n keeps it within the chosen size and
  // sometimes picks a larger one than needed: 250 bytes in 10 items give 260 and so two-byte
  // offsets.
  const size_t offSize = total + n < 0x100 ? 1 : total + 2 * n < 0x10000 ? 2 : total + 3 * n < 0x1000000 ? 3 : 4;
  w.WriteUInt8(static_cast<uint8_t>(offSize));
  size_t offset = 1;
  w.WriteUnsigned(offset, offSize);
  for (size_t i = 0; i < n; ++i) {
    offset += Item(static_cast<int32_t>(i)).size();
    w.WriteUnsigned(offset, offSize);
  }
  for (size_t i = 0; i < n; ++i) w.WriteBytes(Item(static_cast<int32_t>(i)));
}

// Items read from a table come first and added ones follow, so an added item's index counts on
// from ReadCount. The span points into the INDEX's storage or the table; nothing is copied.
std::span<const uint8_t> TCFFIndex::Item(int32_t aIndex) const {
  if (aIndex < 0 || aIndex >= Count()) RaiseFontExceptionFmt("CFF INDEX element %d does not exist", {aIndex});
  const auto i = static_cast<size_t>(aIndex);
  if (i < ReadCount()) return fData.subspan(fOffsets[i], fOffsets[i + 1] - fOffsets[i]);
  return fAdded[i - ReadCount()];
}

// Works from Count, so it has to run after the INDEX is loaded. 1239 subroutines give 107, 1240
// give 1131 and 33900 give 32768; the interpreter adds the bias to the operand of each call.
void TCFFSubroutines::CalculateBias(int32_t aCharstringType) {
  if (aCharstringType == 1)
    fBias = 0;
  else
    fBias = Count() < 1240 ? 107 : Count() < 33900 ? 1131 : 32768;
}

// ---- DICT ----

namespace {
// Builds the number as text, one nibble at a time, and leaves aPos after the byte with the end
// mark 0xF. Bytes 1C 3F give "1E-3" and so 0.001.
double ReadReal(std::span<const uint8_t> aDict, size_t& aPos) {
  std::string text;
  for (bool done = false; !done;) {
    if (aPos >= aDict.size()) RaiseFontException("CFF DICT ends inside a real number");
    const uint8_t b = aDict[aPos++];
    for (uint8_t nibble : {static_cast<uint8_t>(b >> 4), static_cast<uint8_t>(b & 0xF)}) {
      // An end mark in the high nibble makes the low one padding.
      if (done) break;
      if (nibble <= 9) text += static_cast<char>('0' + nibble);
      else if (nibble == 0xA) text += '.';
      else if (nibble == 0xB) text += 'E';
      else if (nibble == 0xC) text += "E-";
      else if (nibble == 0xE) text += '-';
      else if (nibble == 0xF) done = true;
    }
    if (text.size() > 64) RaiseFontException("CFF DICT real number too long");
  }
  double v = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), v);
  // Text that does not parse as a whole, or does not fit a double, counts as 0 instead of failing
  // the font.
  return res.ec == std::errc() && res.ptr == text.data() + text.size() ? v : 0;
}
}  // namespace

// Returns true for an operand in aValue and false for an operator in aOperator. An escape 12 n
// comes back as 1200 + n, so 12 7 is 1207. aPos must lie inside aDict on entry, which the callers'
// loops ensure.
bool ReadDictToken(std::span<const uint8_t> aDict, size_t& aPos, double& aValue, int32_t& aOperator) {
  const TBigEndianReader r(aDict);
  auto need = [&](size_t n) {
    if (!r.Has(aPos, n)) RaiseFontException("CFF DICT ends inside a value");
  };
  const uint8_t b0 = aDict[aPos++];
  if (b0 >= 32 && b0 <= 246) {
    aValue = b0 - 139;
  } else if (b0 >= 247 && b0 <= 250) {
    need(1);
    aValue = (b0 - 247) * 256 + aDict[aPos++] + 108;
  } else if (b0 >= 251 && b0 <= 254) {
    need(1);
    aValue = -(b0 - 251) * 256 - aDict[aPos++] - 108;
  } else if (b0 == 28) {
    need(2);
    aValue = r.Int16At(aPos);
    aPos += 2;
  } else if (b0 == 29) {
    need(4);
    aValue = static_cast<int32_t>(r.UInt32At(aPos));
    aPos += 4;
  } else if (b0 == 30) {
    aValue = ReadReal(aDict, aPos);
  } else if (b0 == 12) {
    need(1);
    aOperator = 1200 + aDict[aPos++];
    return false;
  } else {
    // Bytes that start neither a number nor an escape, such as 31 and 255, also come out as
    // operators, and the callers decide: LoadTopDict skips an unknown single byte, LoadPrivateDict
    // raises.
    aOperator = b0;
    return false;
  }
  return true;
}

namespace {
// Operands of one DICT operator, taken in file order.
struct TDictOperands {
  TCFFOperandStack stack;
  double Take() { return stack.TakeFirst(); }
  // The clamp makes a value beyond 32 bits the nearest limit; a plain cast would wrap it to an
  // unrelated offset or count.
  int32_t TakeInt() { return static_cast<int32_t>(std::clamp<int64_t>(RoundValue(Take()), INT32_MIN, INT32_MAX)); }
};

// The DICT values an entry keeps as read (TCFFFontEntry::DictValues): of the Top DICT the CID
// values but CIDCount; of a Font DICT its numbers (FontBBox, UniqueID, XUID, isFixedPitch to
// CharstringType, StrokeWidth, SyntheticBase, BaseFontBlend), not its texts, offsets or FontMatrix.
bool KeptDictValue(int32_t aOperator, bool aIsFontDict) {
  switch (aOperator) {
    case 1231: case 1232: case 1233: case 1235: return !aIsFontDict;
    case 5: case 13: case 14: case 1201: case 1202: case 1203: case 1204: case 1205: case 1206: case 1208:
    case 1220: case 1223: return aIsFontDict;
    default: return false;
  }
}

// The Private DICT values an entry keeps as read: the hint values, not Subrs, the widths or a
// reserved operator.
bool KeptPrivateValue(int32_t aOperator) {
  return (aOperator >= 6 && aOperator <= 11) || (aOperator >= 1209 && aOperator <= 1219 && aOperator != 1215 && aOperator != 1216);
}

// Takes 64 bits so that a sum of offsets arrives without overflow. An offset equal to the table
// size is refused too, as it has no byte to read.
size_t CheckedOffset(std::span<const uint8_t> aTable, int64_t aOffset, const char* aWhat) {
  if (aOffset < 0 || static_cast<uint64_t>(aOffset) >= aTable.size())
    RaiseFontExceptionFmt("CFF %s offset %d lies outside the table", {aWhat, aOffset});
  return static_cast<size_t>(aOffset);
}
}  // namespace

void TCFFFontEntry::LoadTopDict(std::span<const uint8_t> aTable, std::span<const uint8_t> aDict, bool aIsFontDict) {
  TDictOperands ops;
  int32_t offsetCharset = 0, offsetCharStrings = 0, offsetFDArray = 0, offsetFDSelect = 0;
  std::vector<double> operands;  // the operator's operands, kept for the values written back
  for (size_t pos = 0; pos < aDict.size();) {
    double value = 0;
    int32_t op = 0;
    if (ReadDictToken(aDict, pos, value, op)) {
      ops.stack.Push(value);
      // The operator's case takes operands off the stack, so this second list keeps them whole for
      // DictValues.
      operands.push_back(value);
      continue;
    }
    if (KeptDictValue(op, aIsFontDict)) DictValues.push_back({op, operands});
    operands.clear();
    switch (op) {
      case 0: Version = fParent.StringOfSID(ops.TakeInt()); break;
      case 1: case 2: case 3: case 4: case 5: case 13: case 14: case 16: break;
      case 1200: case 1205: case 1208: case 1220: case 1221: case 1222: case 1223:
      case 1231: case 1232: case 1233: case 1235: break;
      case 1238:
        if (aIsFontDict) FontName = fParent.StringOfSID(ops.TakeInt());
        break;
      case 1234: CIDCount = ops.TakeInt(); break;
      case 1201: IsFixedPitch = ops.Take() == 1; break;
      case 1202: ItalicAngle = ops.Take(); break;
      case 1203: UnderlinePosition = ops.TakeInt(); break;
      case 1204: UnderlineThickness = ops.TakeInt(); break;
      case 1206: CharStringType = ops.TakeInt(); break;
      case 1207: {
        double m[6];
        for (double& v : m) v = ops.Take();
        // The DICT lists the matrix as a b c d tx ty; here the offsets go into the third column.
        // Scaling by the units per em turns 0.001 at 1000 units into 1, so UnitsPerEm has to be
        // set before loading. Fewer than six operands raise a stack underflow.
        const TCM font = {m[0], m[2], m[4], m[1], m[3], m[5], 0, 0, 1};
        const double s = fParent.UnitsPerEm;
        Matrix2 = MultiplyMatrix(font, {s, 0, 0, 0, s, 0, 0, 0, 1});
        RoundMatrix(Matrix2);
        break;
      }
      case 15: offsetCharset = ops.TakeInt(); break;
      case 17: offsetCharStrings = ops.TakeInt(); break;
      case 18: {
        const int32_t size = ops.TakeInt(), offset = ops.TakeInt();
        if (size < 0 || offset < 0) RaiseFontException("CFF Private DICT has a negative size or offset");
        LoadPrivateDict(aTable, static_cast<uint32_t>(offset), static_cast<uint32_t>(size));
        break;
      }
      case 1230:
        IsCID = true;
        Registry = fParent.StringOfSID(ops.TakeInt());
        Ordering = fParent.StringOfSID(ops.TakeInt());
        Supplement = ops.TakeInt();
        break;
      case 1236:
      case 1237:
        // Operator 1230 sets IsCID, so it has to come before these two in the DICT.
        if (!IsCID) RaiseFontException("CFF font not marked containing CID data, yet an FDSelect operator exists");
        (op == 1236 ? offsetFDArray : offsetFDSelect) = ops.TakeInt();
        break;
      default:
        if (op >= 1200) RaiseFontExceptionFmt("Wrong DICT bytes %d %d", {12, op - 1200});
        break;  // a stray single byte is skipped
    }
    // Drops the operands that the cases above leave unused.
    ops.stack.Clear();
  }
  // A Font DICT's offsets to further structures are not followed: they would let an FDArray hold
  // itself.
  if (aIsFontDict) return;
  // An offset of 0 means the operator was absent. CharStrings goes first; LoadFDSelect and
  // LoadCharset size their lists by GlyphCount.
  if (offsetCharStrings > 0) CharStrings.LoadFromBytes(aTable, CheckedOffset(aTable, offsetCharStrings, "CharStrings"));
  if (offsetFDArray > 0) {
    TCFFIndex dicts;
    dicts.LoadFromBytes(aTable, CheckedOffset(aTable, offsetFDArray, "FDArray"));
    if (dicts.Count() > TCFFFont::cMaxFontDicts)
      TWarningCollector::AddFmt("CFF FDArray holds %d Font DICTs; only the first %d can be selected and are read",
                                {dicts.Count(), TCFFFont::cMaxFontDicts});
    for (int32_t i = 0; i < dicts.Count() && i < TCFFFont::cMaxFontDicts; ++i) {
      FDArray.push_back(std::make_unique<TCFFFontEntry>(fParent));
      FDArray.back()->LoadTopDict(aTable, dicts.Item(i), true);
    }
  }
  if (offsetFDSelect > 0) LoadFDSelect(aTable, CheckedOffset(aTable, offsetFDSelect, "FDSelect"));
  // Offsets 0 to 2 name predefined charsets in the CFF specification and are no positions in the
  // table.
  if (offsetCharset > 2) LoadCharset(aTable, CheckedOffset(aTable, offsetCharset, "charset"));
}

void TCFFFontEntry::LoadPrivateDict(std::span<const uint8_t> aTable, uint32_t aOffset, uint32_t aSize) {
  StartOfPrivateDict = aOffset;
  if (aSize == 0) return;
  if (!TBigEndianReader(aTable).Has(aOffset, aSize)) RaiseFontException("CFF Private DICT lies outside the table");
  const std::span<const uint8_t> dict = aTable.subspan(aOffset, aSize);
  TDictOperands ops;
  std::vector<double> operands;
  for (size_t pos = 0; pos < dict.size();) {
    double value = 0;
    int32_t op = 0;
    if (ReadDictToken(dict, pos, value, op)) {
      // A 49th operand ends the reading here and keeps the values found so far, while in
      // LoadTopDict the same count raises through Push.
      if (ops.stack.Full()) return;
      ops.stack.Push(value);
      operands.push_back(value);
      continue;
    }
    if (KeptPrivateValue(op)) PrivateValues.push_back({op, operands});
    operands.clear();
    switch (op) {
      case 6: case 7: case 8: case 9: case 10: case 11: break;
      case 1210: case 1211: case 1212: case 1213: case 1215: case 1217: case 1218: case 1219: break;
      case 1209: BlueScale = ops.Take(); break;
      case 1214: ForceBold = ops.Take() == 1; break;
      case 19: {
        // The Subrs offset counts from the start of the Private DICT, not of the table: a DICT at
        // 2000 with offset 50 gives 2050.
        const size_t at = CheckedOffset(aTable, static_cast<int64_t>(aOffset) + ops.TakeInt(), "Subrs");
        // LoadFromBytes returns the INDEX's end, so the difference is its length. The sum runs
        // over all Font DICTs, since many of them could name the same large INDEX and each would
        // build its own offset list.
        fParent.fLocalSubrsBytes += Subrs.LoadFromBytes(aTable, at) - at;
        if (fParent.fLocalSubrsBytes > aTable.size())
          RaiseFontException("CFF local Subrs of the Font DICTs span more bytes than the table holds");
        Subrs.CalculateBias(CharStringType);
        break;
      }
      case 20: DefaultWidthX = ops.TakeInt(); break;
      case 21: NominalWidthX = ops.TakeInt(); break;
      default:
        if (op >= 1200) RaiseFontExceptionFmt("Wrong DICT bytes %d %d", {12, op - 1200});
        RaiseFontExceptionFmt("Wrong DICT byte %d", {op});
    }
    ops.stack.Clear();
  }
}

void TCFFFontEntry::LoadCharset(std::span<const uint8_t> aTable, size_t aOffset) {
  const size_t glyphs = static_cast<size_t>(GlyphCount());
  CharsetValues.assign(1, 0);  // .notdef
  CharsetValues.reserve(glyphs);
  const TBigEndianReader r(aTable);
  CIDs.assign(1, 0);
  auto add = [&](uint32_t value) {
    if (IsCID) CIDs.push_back(static_cast<uint16_t>(value));
    CharsetValues.push_back(value);
  };
  // Glyph 0 already has its value, as the file does not list it. A format other than 0 to 2 leaves
  // it the only one.
  const uint8_t format = r.UInt8At(aOffset);
  size_t at = aOffset + 1;
  if (format == 0) {
    for (size_t g = 1; g < glyphs; ++g, at += 2) add(r.UInt16At(at));
  } else if (format == 1 || format == 2) {
    while (CharsetValues.size() < glyphs) {
      const uint32_t first = r.UInt16At(at);
      // The count excludes the first glyph: first 10 with nLeft 3 gives 10, 11, 12 and 13. The
      // loops also stop at the glyph count, so a range that is too long is cut.
      const uint32_t nLeft = format == 1 ? r.UInt8At(at + 2) : r.UInt16At(at + 2);
      at += format == 1 ? 3 : 4;
      for (uint32_t k = 0; k <= nLeft && CharsetValues.size() < glyphs; ++k) add(first + k);
    }
  }
}

std::string TCFFFontEntry::GlyphName(int32_t aIndex) const {
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= CharsetValues.size()) return {};
  const uint32_t value = CharsetValues[static_cast<size_t>(aIndex)];
  if (aIndex == 0) return ".notdef";
  if (IsCID) return "cid" + std::to_string(value);
  return fParent.StringOfSID(static_cast<int32_t>(value));
}

// Gives the same "cid" name as GlyphName but writes it into the caller's string. False means no
// such name, and aName is then unchanged; glyph 0 is among these cases because its name is
// ".notdef".
bool TCFFFontEntry::CIDGlyphName(int32_t aIndex, std::u16string& aName) const {
  if (!IsCID || aIndex <= 0 || static_cast<size_t>(aIndex) >= CharsetValues.size()) return false;
  // Ten digits hold the largest 32-bit value, 4294967295; they are filled from the right.
  char16_t digits[10];
  char16_t* at = std::end(digits);
  uint32_t value = CharsetValues[static_cast<size_t>(aIndex)];
  do {
    *--at = static_cast<char16_t>(u'0' + value % 10);
    value /= 10;
  } while (value != 0);
  aName.assign(u"cid");
  aName.append(at, std::end(digits));
  return true;
}

void TCFFFontEntry::LoadFDSelect(std::span<const uint8_t> aTable, size_t aOffset) {
  FDSelect.clear();
  const size_t glyphs = static_cast<size_t>(GlyphCount());
  const TBigEndianReader r(aTable);
  const uint8_t format = r.UInt8At(aOffset);
  if (format == 0) {
    const auto bytes = r.BytesAt(aOffset + 1, glyphs);
    FDSelect.assign(bytes.begin(), bytes.end());
  } else if (format == 3) {
    // Each range is its Font DICT and the first glyph of the next range, so only the very first
    // glyph is read ahead. First 0, then the pairs 0, 5 and 1, 8 give glyphs 0 to 4 Font DICT 0
    // and glyphs 5 to 7 Font DICT 1.
    const size_t ranges = r.UInt16At(aOffset + 1);
    uint32_t first = r.UInt16At(aOffset + 3);
    for (size_t i = 0; i < ranges && FDSelect.size() < glyphs; ++i) {
      const size_t at = aOffset + 5 + 3 * i;
      const uint8_t fd = r.UInt8At(at);
      const uint32_t next = r.UInt16At(at + 1);
      // Ranges that run backwards add nothing; the list never grows beyond the glyph count.
      for (uint32_t g = first; g < next && FDSelect.size() < glyphs; ++g) FDSelect.push_back(fd);
      first = next;
    }
  } else {
    RaiseFontException("Unsupported FDSelect format!");
  }
}

// A CID font keeps its local subroutines in the Font DICT that FDSelect names for the glyph, other
// fonts in the entry itself. The reference is valid as long as the entry.
const TCFFSubroutines& TCFFFontEntry::LocalSubroutinesFor(int32_t aIndex) const {
  if (!IsCID) return Subrs;
  if (aIndex < 0 || static_cast<size_t>(aIndex) >= FDSelect.size())
    RaiseFontExceptionFmt("Glyph %d has no FDSelect entry", {aIndex});
  const size_t fd = FDSelect[static_cast<size_t>(aIndex)];
  if (fd >= FDArray.size()) RaiseFontExceptionFmt("Font DICT %d does not exist", {fd});
  return FDArray[fd]->Subrs;
}

std::shared_ptr<const TCFFCIDKeying> TCFFFontEntry::CIDKeying() const {
  if (!IsCID) return nullptr;
  auto keying = std::make_shared<TCFFCIDKeying>();
  keying->Registry = Registry, keying->Ordering = Ordering, keying->Supplement = Supplement;
  keying->CIDCount = CIDCount;
  keying->Values = DictValues;
  keying->CIDOfGlyph = CIDs;
  for (const auto& fd : FDArray) keying->FontDicts.push_back({fd->FontName, fd->DictValues, fd->PrivateValues});
  // A glyph without a charset entry is CID 0's; a glyph without an FDSelect entry or with one
  // naming no Font DICT leaves its CID without one.
  for (size_t g = 0; g < CIDs.size() && g < FDSelect.size(); ++g) {
    if (FDSelect[g] >= FDArray.size()) continue;
    const size_t cid = CIDs[g];
    // CIDs need not be dense, so gaps are filled with -1: CIDs 0 and 5 make a list of six with -1
    // at 1 to 4. When two glyphs share a CID, the later one counts.
    if (keying->FontDictOfCID.size() <= cid) keying->FontDictOfCID.resize(cid + 1, -1);
    keying->FontDictOfCID[cid] = FDSelect[g];
  }
  return keying;
}

// ---- font set ----

void TCFFFont::Clear() {
  fFonts.clear();
  fBytes.clear();
  fSharedBytes.reset();
  fTable = {};
  fLocalSubrsBytes = 0;
  NonStdStrings.Clear();
  SubrsGlobal.ClearAll();
}

std::string TCFFFont::StringOfSID(int32_t aSID) const {
  if (aSID < 0) return {};
  if (aSID < static_cast<int32_t>(cCFFStandardStringCount)) return std::string(cCFFStandardStrings[static_cast<size_t>(aSID)]);
  // SID 391 is item 0 of the font's own strings; one past their end gives an empty string.
  const int32_t i = aSID - static_cast<int32_t>(cCFFStandardStringCount);
  if (i >= NonStdStrings.Count()) return {};
  const auto& bytes = NonStdStrings.Item(i);
  return std::string(bytes.begin(), bytes.end());
}

void TCFFFont::LoadFromBytes(std::span<const uint8_t> aTable) { LoadFromOwnBytes(std::vector<uint8_t>(aTable.begin(), aTable.end())); }

void TCFFFont::LoadFromOwnBytes(std::vector<uint8_t> aTable) {
  Clear();
  fBytes = std::move(aTable);
  // Has to follow the move, so that the view covers the bytes the font set now owns; the entries
  // built by Load point into them.
  fTable = fBytes;
  Load();
}

// aKeeper must keep the bytes of aTable alive. It is passed by value, so reloading from the same
// shared bytes does not free them when Clear drops the old keeper.
void TCFFFont::LoadFromSharedBytes(std::span<const uint8_t> aTable, std::shared_ptr<const void> aKeeper) {
  Clear();
  fSharedBytes = std::move(aKeeper);
  fTable = aTable;
  Load();
}

void TCFFFont::Load() {
  const std::span<const uint8_t> aTable = fTable;
  fWorkLeft = WorkBudget(aTable.size());
  const TBigEndianReader r(aTable);
  if (!r.Has(0, 4)) RaiseFontException("Invalid CFF header");
  const uint8_t major = r.UInt8At(0), hdrSize = r.UInt8At(2), offSize = r.UInt8At(3);
  if (major > 1 || hdrSize < 4 || offSize > 4) RaiseFontException("Invalid CFF header");
  // Reads without a Has check before them, as in LoadCharset and LoadFDSelect, report a table that
  // is too short by EReadError, which becomes a font exception here.
  try {
    TCFFIndex names, topDicts;
    // Starts at the header size given in the file, so a header longer than 4 bytes is skipped.
    // Each INDEX then starts where the one before ended.
    size_t at = names.LoadFromBytes(aTable, hdrSize);
    at = topDicts.LoadFromBytes(aTable, at);
    // The strings have to be in place before LoadTopDict runs, because it resolves SIDs through
    // StringOfSID while it reads.
    at = NonStdStrings.LoadFromBytes(aTable, at);
    SubrsGlobal.LoadFromBytes(aTable, at);
    if (names.Count() != topDicts.Count())
      RaiseFontException("Invalid CFF data, name index count does not match top dictionary count");
    // A table without fonts loads without an error and leaves no entry.
    if (names.Count() == 0) return;
    TCFFFontEntry& entry = AddEntry();
    const auto& name = names.Item(0);
    entry.FontName.assign(name.begin(), name.end());
    entry.LoadTopDict(aTable, topDicts.Item(0), false);
    // Waits for the Top DICT, which can change the charstring type that the bias depends on.
    SubrsGlobal.CalculateBias(entry.CharStringType);
  } catch (const EReadError&) {
    RaiseFontException("CFF table is truncated");
  }
}

// ---- table ----

TTableCFF::TTableCFF(std::string_view aTableTag) : TBinaryTable(aTableTag) {
  CheckTableTag("TTableCFF", "CFF ", aTableTag);
}

void TTableCFF::LoadFromBytes(std::span<const uint8_t> aBytes) {
  // Goes in before loading because the FontMatrix is scaled by it while the Top DICT is read; a
  // later change would not reach Matrix2.
  fFont.UnitsPerEm = UnitsPerEm;
  fFont.LoadFromBytes(aBytes);
}

void TTableCFF::LoadFromSharedBytes(std::span<const uint8_t> aBytes, std::shared_ptr<const void> aKeeper) {
  fFont.UnitsPerEm = UnitsPerEm;
  fFont.LoadFromSharedBytes(aBytes, std::move(aKeeper));
}

void TTableCFF::LoadFromStream(TStream& aStream) {
  fFont.UnitsPerEm = UnitsPerEm;
  fFont.LoadFromOwnBytes(ReadRemainingBytes(aStream));
}

std::string TTableCFF::GlyphName(int32_t aIndex) const {
  const TCFFFontEntry* first = FirstFont();
  return first ? first->GlyphName(aIndex) : std::string();
}

// Without a font nothing is drawn and nothing raised; with one, an index outside CharStrings
// raises.
void TTableCFF::GetGlyphOutlines(int32_t aIndex, const TTableCmap* aCmap, ICFFOutlineSink& aSink) const {
  if (const TCFFFontEntry* first = FirstFont()) first->GetGlyphOutline(aIndex, aCmap, aSink);
}

}  // namespace vm::fe
