#include "fontengine/unicode/blocks.h"

#include <algorithm>
#include <unordered_set>

#include "common/utils/readerwriter.h"
#include "fontengine/unicode/glyphnames.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/resources.h"
#include "fontengine/unicode/textlines.h"

namespace vm::fe {

namespace {

TUnicodeBlock FixedBlock(int32_t aStart, int32_t aEnd, int32_t aSize, std::u16string_view aName) {
  TUnicodeBlock b;
  b.StartCode = aStart;
  b.EndCode = aEnd;
  b.Size = aSize;
  b.BlockName = aName;
  return b;
}

std::u16string AsciiText(std::string_view aText) {
  std::u16string out;
  for (char c : aText) out.push_back(static_cast<char16_t>(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

int32_t TUnicodeBlock::BlockSize() const {
  const int64_t d = static_cast<int64_t>(EndCode) - StartCode;
  return d < 0 ? 1 : static_cast<int32_t>(d + 1);
}

void TUnicodeBlock::MarkKnownChar(const TUnicodeMapping& aUnicodeMapping) {
  ++Size;
  LastChar = aUnicodeMapping.UnicodeValue;
  if (Size == 1) {
    CharNameFirst = aUnicodeMapping.UnicodeName;
  } else {
    CharNameLast = aUnicodeMapping.UnicodeName;
  }
}

void TUnicodeBlock::CalcSizeAndKnown() {
  CharCount = Size;
  if (Size < 3 || StartCode == 0xE000 || StartCode == 0xF0000 || StartCode == 0x100000) {
    HasKnownUnicodeNames = false;
    CharCount = (LastChar > 0 ? LastChar : EndCode) - StartCode + 1;
  }
}

TUnicodeBlocks::TUnicodeBlocks()
    : fFixed{FixedBlock(0, 0xEFFF, 0, u"Reserved"),      FixedBlock(0xF000, 0xF0FF, 224, u"Symbol"),
             FixedBlock(0xF100, 0xFFFF, 0, u"Reserved"),  FixedBlock(0, 255, 256, u"ANSI character set"),
             FixedBlock(0, 65535, 24068, u"Simplified Chinese"), FixedBlock(0, 65535, 19849, u"Traditional Chinese"),
             FixedBlock(0, 65535, 17364, u"Korean"),      FixedBlock(0, 244, 245, u"PostScript Western 2")} {}

void TUnicodeBlocks::LoadFromFile(const std::filesystem::path& aFilename) {
  std::error_code ec;
  if (std::filesystem::exists(aFilename, ec)) {
    ParseBlocks(ReadUnicodeTextFile(aFilename));
  } else {
    fBlocks.clear();
    UpdateOrdered();
  }
}

void TUnicodeBlocks::LoadFromStream(TStream& aData) { ParseBlocks(ReadUnicodeTextStream(aData)); }

void TUnicodeBlocks::LoadFromText(std::string_view aText) { ParseBlocks(DecodeUnicodeText(aText)); }

TUnicodeBlock& TUnicodeBlocks::AddBlock() {
  fBlocks.push_back(std::make_unique<TUnicodeBlock>());
  fOrdered = false;  // the caller fills it; searches scan until UpdateOrdered runs again
  return *fBlocks.back();
}

void TUnicodeBlocks::ParseBlocks(std::string_view aText) {
  fBlocks.clear();
  ForEachTextLine(aText, [this](std::string_view aLine) {
    const size_t dots = aLine.find("..");
    const std::string_view first = dots == std::string_view::npos ? aLine : aLine.substr(0, dots);
    if (first.empty() || first[0] == '#') return;
    std::string_view rest = dots == std::string_view::npos ? std::string_view() : aLine.substr(dots + 2);
    auto block = std::make_unique<TUnicodeBlock>();
    block->StartCode = HexToIntDef(first, 0);
    block->EndCode = HexToIntDef(TrimLeftText(CutField(rest, ';')), 0);
    block->BlockName = AsciiText(TrimText(rest));
    fBlocks.push_back(std::move(block));
  });
  UpdateOrdered();
}

void TUnicodeBlocks::UpdateOrdered() {
  fOrdered = true;
  for (size_t i = 0; i < fBlocks.size(); ++i) {
    if (fBlocks[i]->EndCode < fBlocks[i]->StartCode ||
        (i > 0 && fBlocks[i]->StartCode <= fBlocks[i - 1]->EndCode)) {
      fOrdered = false;
      return;
    }
  }
}

const TUnicodeBlock* TUnicodeBlocks::GetUnicodeBlock(int32_t aValue) const {
  if (fOrdered) {
    auto it = std::upper_bound(fBlocks.begin(), fBlocks.end(), aValue,
                               [](int32_t v, const std::unique_ptr<TUnicodeBlock>& b) { return v < b->StartCode; });
    if (it == fBlocks.begin()) return nullptr;
    --it;
    return (*it)->Contains(aValue) ? it->get() : nullptr;
  }
  for (const auto& b : fBlocks) {
    if (b->Contains(aValue)) return b.get();
  }
  return nullptr;
}

const TUnicodeBlock* TUnicodeBlocks::GetUnicodeBlockByValue(int32_t aValue, const TUnicodeBlock* aCurrentBlock,
                                                            bool aIsSymbol) const {
  if (aIsSymbol) {
    if (aValue >= 1 && aValue <= 0xEFFF) return &fFixed[0];
    if (aValue >= 0xF000 && aValue <= 0xF0FF) return &fFixed[1];
    if (aValue >= 0xF100 && aValue <= 0xFFFF) return &fFixed[2];
    return nullptr;
  }
  if (aCurrentBlock && aCurrentBlock->Contains(aValue)) return aCurrentBlock;
  return GetUnicodeBlock(aValue);
}

void TUnicodeBlocks::CalculateBlockSizes(const TUnicodeNames& aUnicodeNames) {
  UpdateOrdered();
  for (auto& b : fBlocks) {
    b->HasKnownUnicodeNames = true;
    b->Size = 0;
  }
  const TUnicodeBlock* current = nullptr;
  for (const TUnicodeMapping& m : aUnicodeNames.Records()) {
    if (m.IsControl()) continue;
    current = GetUnicodeBlockByValue(m.UnicodeValue, current, false);
    // The lookup answers the table's own blocks, which this object owns and may change.
    if (current) const_cast<TUnicodeBlock*>(current)->MarkKnownChar(m);
  }
  for (auto& b : fBlocks) b->CalcSizeAndKnown();
}

void TUnicodeBlocks::Extend(const TUnicodeBlocks& aBlocksSource) {
  fBlocks.clear();
  int64_t next = 0;
  for (const auto& source : aBlocksSource.fBlocks) {
    if (source->StartCode > next) {
      auto filler = std::make_unique<TUnicodeBlock>();
      filler->StartCode = static_cast<int32_t>(next);
      filler->EndCode = source->StartCode - 1;
      filler->Size = static_cast<int32_t>(source->StartCode - next);
      filler->BlockName = u"Reserved";
      fBlocks.push_back(std::move(filler));
    }
    auto copy = std::make_unique<TUnicodeBlock>();
    copy->StartCode = source->StartCode;
    copy->EndCode = source->EndCode;
    copy->Size = source->Size;
    copy->BlockName = source->BlockName;
    fBlocks.push_back(std::move(copy));
    next = static_cast<int64_t>(source->EndCode) + 1;
  }
  UpdateOrdered();
}

std::u16string CodePointToString(int32_t aCodePoint, bool aIsSymbol) {
  if (aIsSymbol) {
    if (aCodePoint >= 0xF020 && aCodePoint <= 0xF07E) return std::u16string(1, static_cast<char16_t>(aCodePoint - 0xF000));
    return {};
  }
  if (aCodePoint < 0) return u" ";
  if (aCodePoint < 0x10000) return std::u16string(1, static_cast<char16_t>(aCodePoint));
  return {HighSurrogateOf(aCodePoint), LowSurrogateOf(aCodePoint)};
}

// ---- TCharacterSelection

namespace {

bool IsValidCodePoint(int32_t aValue) {
  return (aValue >= 0 && aValue <= 0xD7FF) || (aValue >= 0xE000 && aValue <= 0x10FFFF);
}

void TrimLeftControls(std::u16string_view& aText) {
  while (!aText.empty() && aText.front() <= u' ') aText.remove_prefix(1);
}

std::string Utf8(std::u16string_view aText) { return Utf16ToUtf8(std::u16string(aText)); }

std::string InvalidNumberMessage(int32_t aNumber, std::u16string_view aRest, std::u16string_view aContext) {
  if (aNumber >= 0) return "Invalid code-point [" + Utf8(aContext) + "].";
  if (!aRest.empty()) return "Unexpected character [" + Utf8(aRest.substr(0, 1)) + "] near [" + Utf8(aContext) + "].";
  return "Unexpected content [" + Utf8(aContext) + "].";
}

}  // namespace

int32_t TCharacterSelection::FetchNumber(std::u16string_view& aText) {
  TrimLeftControls(aText);
  std::u16string token;
  while (!aText.empty()) {
    const char16_t c = aText.front();
    const bool take = c == u'$' || (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f') ||
                      (c == u'x' && token == u"0");
    if (!take) break;
    token.push_back(c);
    aText.remove_prefix(1);
  }
  return token.empty() ? -1 : ParseCodePoint(token);
}

std::string TCharacterSelection::ParseText(std::u16string_view aInput) {
  Clear();
  std::u16string_view text = aInput;
  TrimLeftControls(text);
  while (!text.empty() && text.back() <= u' ') text.remove_suffix(1);
  while (!text.empty()) {
    const std::u16string_view context = text.substr(0, 16);
    const int32_t number = FetchNumber(text);
    if (!IsValidCodePoint(number)) return InvalidNumberMessage(number, text, context);
    if (text.empty()) {
      Add(number);
      break;
    }
    const char16_t c = text.front();
    if (c == u' ') {
      Add(number);
      TrimLeftControls(text);
    } else if (c == u',') {
      Add(number);
      text.remove_prefix(1);
      TrimLeftControls(text);
      if (text.empty()) return "Unexpected end of content [" + Utf8(context) + "].";
    } else if (c == u'-') {
      text.remove_prefix(1);
      const int32_t last = FetchNumber(text);
      if (!IsValidCodePoint(last)) return InvalidNumberMessage(last, text, context);
      if (last < number) return "Invalid end of range [" + Utf8(context) + "].";
      for (int32_t v = number; v <= last; ++v) Add(v);
      std::u16string_view rest = text;
      TrimLeftControls(rest);
      if (!rest.empty() && rest.front() == u',') {
        rest.remove_prefix(1);
        TrimLeftControls(rest);
        text = rest;
        if (text.empty()) return "Unexpected end of content [" + Utf8(context) + "].";
      }
    } else {
      return "Unexpected character [" + Utf8(text.substr(0, 1)) + "] near [" + Utf8(context) + "].";
    }
  }
  return {};
}

void TCharacterSelection::AssignStringEx(std::u16string_view aInput) {
  Clear();
  for (size_t i = 0; i < aInput.size(); ++i) {
    int32_t cp = aInput[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < aInput.size() && aInput[i + 1] >= 0xDC00 && aInput[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (aInput[i + 1] - 0xDC00);
      ++i;
    }
    if (cp > 32) Add(cp);
  }
}

void TCharacterSelection::AssignCharactersEx(std::u16string_view aInput) {
  const std::string message = ParseText(aInput);
  if (!message.empty()) throw ECharacterSelectionException(message);
}

bool TCharacterSelection::TryAssignCharactersEx(std::u16string_view aInput) { return ParseText(aInput).empty(); }

std::u16string TCharacterSelection::ToStringEx(bool aSort) {
  if (aSort) Sort();
  std::u16string out;
  const std::vector<int32_t>& items = Items();
  size_t i = 0;
  while (i < items.size()) {
    size_t run = 1;
    while (i + run < items.size() && static_cast<int64_t>(items[i + run]) == static_cast<int64_t>(items[i + run - 1]) + 1) {
      ++run;
    }
    if (!out.empty()) out += u", ";
    if (run == 1) {
      out += FormatCodePoint(items[i]);
    } else if (run == 2) {
      out += FormatCodePoint(items[i]) + u", " + FormatCodePoint(items[i + 1]);
    } else {
      out += FormatCodePointRange(items[i], items[i + run - 1]);
    }
    i += run;
  }
  return out;
}

int32_t TCharacterSelection::RemoveDuplicates() {
  if (Count() < 2) return 0;
  int32_t deleted = 0;
  std::unordered_set<int32_t> seen;
  for (int32_t i = 0; i < Count();) {
    if (!seen.insert((*this)[i]).second) {
      Delete(i);
      ++deleted;
    } else {
      ++i;
    }
  }
  return deleted;
}

int32_t TCharacterSelection::SortAndRemoveDuplicates() {
  if (Count() < 2) return 0;
  Sort();
  int32_t deleted = 0;
  for (int32_t i = Count() - 1; i > 0; --i) {
    if ((*this)[i] == (*this)[i - 1]) {
      Delete(i);
      ++deleted;
    }
  }
  return deleted;
}

bool TCharacterSelection::MatchesEx(TCharacterSelection& aList) {
  Sort();
  aList.Sort();
  return Matches(aList);
}

bool IsUndefinedOrControl(int32_t aCodePoint) {
  const TUnicodeBlock* block = UnicodeBlocks().GetUnicodeBlock(aCodePoint);
  if (!block) return true;
  if (block->HasKnownUnicodeNames) {
    const TUnicodeMapping* m = UnicodeNames().GetUnicodeCodePointInfo(aCodePoint);
    return !m || m->IsControl();
  }
  return block->LastChar > 0 && block->LastChar < aCodePoint;
}

const TUnicodeBlocks& UnicodeBlocks() {
  static const TUnicodeBlocks* const blocks = [] {
    auto* b = new TUnicodeBlocks;  // lives for the process: readers may run until exit
    b->LoadFromText(EmbeddedUnicodeFile("Blocks.txt"));
    b->CalculateBlockSizes(UnicodeNames());
    return b;
  }();
  return *blocks;
}

}  // namespace vm::fe
