/*
 * Keeps the font container's side lists and moves them between memory, streams and text. Variation
 * sequences only point at glyphs, so copying and loading look each glyph up again in the list's
 * own container, by index or by name. Gasp ranges and raw tables are owned on the heap, so a
 * reference to an entry outlives growth of its list but not the entry's removal. Their stream
 * loaders weigh the count against the bytes that remain before adding entries.
 */
#include "fontengine/container/containerlists.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {

void SaveTextFile(const std::filesystem::path& aPath, std::string_view aText) {
  // Binary mode keeps line ends as given on every platform. Opening already empties an existing
  // file.
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  if (out) out.write(aText.data(), static_cast<std::streamsize>(aText.size()));
  // Closing flushes the buffer, so a full disk may show only here; the stream has to be tested
  // after it.
  if (out) out.close();
  if (!out) throw EWriteError("Cannot create file \"" + aPath.string() + "\".");
}

// ---- variation sequences ----

bool TUniVarSequences::Exists(int32_t aBase, int32_t aSelector) const {
  return std::any_of(fItems.begin(), fItems.end(), [&](const auto& s) { return s.Base == aBase && s.Selector == aSelector; });
}

// Reads the flag through the pointer, so it must run while the marked glyphs still exist.
// Sequences without a glyph stay.
void TUniVarSequences::DeleteMarkedGlyphs() {
  std::erase_if(fItems, [](const TUniVarSequence& s) { return s.Glyph && s.Glyph->Has(gsDeletePending); });
}

void TUniVarSequences::SortByBase() {
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) {
    return a.Base != b.Base ? a.Base < b.Base : a.Selector < b.Selector;
  });
}

// The list is emptied first, so aSource must be another object. If a glyph lookup raises, the
// sequences copied before it remain.
void TUniVarSequences::Assign(const TUniVarSequences& aSource) {
  Clear();
  for (const auto& s : aSource.fItems)
    AddSequence(s.Base, s.Selector, s.Glyph ? &fFontContainer->Glyph(s.Glyph->Index()) : nullptr);
}

void TUniVarSequences::SaveToStream(TStream& aStream) const { SaveToStream(aStream, nullptr); }

void TUniVarSequences::SaveToStream(TStream& aStream, const std::function<bool(const TGlyphContainer&)>& aWhich) const {
  // Collected first because the count is written ahead of the records.
  std::vector<const TUniVarSequence*> items;
  // Without a filter, sequences that have no glyph are written too; with one, they are left out.
  for (const auto& s : fItems)
    if (!aWhich || (s.Glyph && aWhich(*s.Glyph))) items.push_back(&s);
  WriteUInt32BE(aStream, static_cast<uint32_t>(items.size()));
  for (const TUniVarSequence* s : items) {
    WriteUInt32BE(aStream, static_cast<uint32_t>(s->Base));
    WriteUInt32BE(aStream, static_cast<uint32_t>(s->Selector));
    // No glyph is written as index 0, so EqualsBinary does not tell it from a sequence on glyph 0.
    WriteUInt32BE(aStream, static_cast<uint32_t>(s->Glyph ? s->Glyph->Index() : 0));
  }
}

// The order of the sequences counts, and glyphs compare by index, so lists of two containers can
// be compared.
bool TUniVarSequences::EqualsBinary(const TUniVarSequences& aSource) const {
  TMemoryStream a, b;
  SaveToStream(a);
  aSource.SaveToStream(b);
  return a.Bytes() == b.Bytes();
}

namespace {

// A decimal, "$" or "0x" hexadecimal integer; -1 when unreadable.
int64_t ParseNumber(std::u16string_view aText) {
  int base = 10;
  if (aText.starts_with(u"$")) {
    base = 16;
    aText.remove_prefix(1);
  } else if (aText.starts_with(u"0x") || aText.starts_with(u"0X")) {
    base = 16;
    aText.remove_prefix(2);
  }
  // Nine digits stay below 2^36 even in hexadecimal, so v cannot overflow. Leading zeros count
  // towards the nine.
  if (aText.empty() || aText.size() > 9) return -1;
  int64_t v = 0;
  for (char16_t c : aText) {
    const int d = c >= u'0' && c <= u'9' ? c - u'0' : base == 16 && c >= u'a' && c <= u'f' ? c - u'a' + 10
                : base == 16 && c >= u'A' && c <= u'F' ? c - u'A' + 10 : -1;
    // One bad character rejects the whole text: "12G" is unreadable, not 12. "$FE00" gives 65024.
    if (d < 0) return -1;
    v = v * base + d;
  }
  return v;
}

// Cuts everything up to and including the space character, so tabs and the carriage return of a
// CRLF line go as well.
std::u16string_view Trim(std::u16string_view s) {
  while (!s.empty() && s.front() <= u' ') s.remove_prefix(1);
  while (!s.empty() && s.back() <= u' ') s.remove_suffix(1);
  return s;
}

// Takes the text up to the next blank (all of it without one) off aLine, trimmed.
std::u16string_view TakeToken(std::u16string_view& aLine) {
  // Only a space separates, and each one does: two in a row give an empty token between them.
  const size_t blank = aLine.find(u' ');
  const std::u16string_view token = aLine.substr(0, blank);
  aLine = blank == std::u16string_view::npos ? std::u16string_view() : aLine.substr(blank + 1);
  return Trim(token);
}

}  // namespace

void TUniVarSequences::LoadFromText(std::u16string_view aText) {
  Clear();
  while (!aText.empty()) {
    const size_t eol = aText.find(u'\n');
    std::u16string_view line = aText.substr(0, eol);
    // Without the test, npos + 1 would wrap to 0 and the last line would be read again for ever.
    aText = eol == std::u16string_view::npos ? std::u16string_view() : aText.substr(eol + 1);
    const std::u16string_view baseText = TakeToken(line);
    // A line that begins with a space has an empty first token and is skipped like a blank one.
    if (baseText.empty() || baseText.starts_with(u"#")) continue;
    const int64_t base = ParseNumber(baseText);
    if (base < 0) continue;
    const int64_t selector = ParseNumber(TakeToken(line));
    if (selector < 0) continue;
    TGlyphContainer* glyph = nullptr;
    // Anything after the third token is ignored, and a repeated base and selector pair is added
    // again.
    if (fFontContainer->GlyphByName(TakeToken(line), glyph))
      AddSequence(static_cast<int32_t>(base), static_cast<int32_t>(selector), glyph);
  }
}

std::u16string TUniVarSequences::SaveToText() const {
  // Both heading lines start with "#", which LoadFromText skips, so the text can be loaded back.
  std::u16string out = u"# Unicode Variation Sequences\n# Base Selector GlyphName\n";
  for (const auto& s : fItems)
    out += FormatCodePoint(s.Base) + u" " + FormatCodePoint(s.Selector) + u" " + (s.Glyph ? std::u16string(s.Glyph->Name) : std::u16string()) + u"\n";
  return out;
}

void TUniVarSequences::LoadFromFile(const std::filesystem::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  // A file that cannot be opened leaves the list as it is.
  if (!in) throw EReadError("Cannot open file \"" + aPath.string() + "\".");
  std::ostringstream text;
  text << in.rdbuf();
  LoadFromText(FromUtf8(text.str()));
}

void TUniVarSequences::SaveToFile(const std::filesystem::path& aPath) const { SaveTextFile(aPath, ToUtf8(SaveToText())); }

// ---- gasp ranges ----

TGaspRange& TGaspRanges::AddGaspRange(int32_t aRangeMaxPPEM, int32_t aRangeGaspBehavior) {
  // A heap object of its own keeps the returned reference good when the vector grows.
  auto r = std::make_unique<TGaspRange>();
  r->RangeMaxPPEM = aRangeMaxPPEM;
  r->RangeGaspBehavior = aRangeGaspBehavior;
  fItems.push_back(std::move(r));
  return *fItems.back();
}

void TGaspRanges::Assign(const TGaspRanges& aSource) {
  Clear();
  for (const auto& r : aSource.fItems) AddGaspRange(r->RangeMaxPPEM, r->RangeGaspBehavior);
}

void TGaspRanges::Generate(int32_t aWeight) {
  Clear();
  // The limits belong to the heavier side: 399 gives 9, 400 gives 8 and 700 gives 7.
  AddGaspRange(aWeight < 400 ? 9 : aWeight < 700 ? 8 : 7, 10);
  AddGaspRange(17, 5);
  AddGaspRange(0xFFFF, 15);
}

void TGaspRanges::ProcessMetrics(const TVariationMetrics& aMetrics) {
  // Range k pairs with value k by position, so sorting or inserting between UpdateMetrics and
  // ProcessMetrics would hand maxima to the wrong ranges.
  for (int32_t k = 0; k < std::min(Count(), 10); ++k) fItems[static_cast<size_t>(k)]->RangeMaxPPEM = aMetrics.GetGasp(k);
}

void TGaspRanges::UpdateMetrics(TVariationMetrics& aMetrics) const {
  for (int32_t k = 0; k < std::min(Count(), 10); ++k) aMetrics.SetGasp(k, fItems[static_cast<size_t>(k)]->RangeMaxPPEM);
}

void TGaspRanges::RebuildIds() {
  for (size_t i = 0; i < fItems.size(); ++i) fItems[i]->Index = static_cast<int32_t>(i);
}

void TGaspRanges::SortRangesByLimit() {
  // Numbered before sorting, so afterwards Index tells where each range stood, not where it stands
  // now.
  RebuildIds();
  std::stable_sort(fItems.begin(), fItems.end(), [](const auto& a, const auto& b) { return a->RangeMaxPPEM < b->RangeMaxPPEM; });
}

void TGaspRanges::ClearSelection() {
  for (auto& r : fItems) r->Selected = false;
}

void TGaspRanges::LoadFromStream(TStream& aStream) {
  Clear();
  (void)ReadInteger(aStream);  // the form's version
  const int32_t count = ReadInteger(aStream);
  // A range takes 4 bytes. The product is formed in 64 bits, since a count of 0x40000000 would
  // wrap in 32. The list is already empty when this raises.
  if (count < 0 || static_cast<int64_t>(count) * 4 > RemainingBytes(aStream))
    throw EReadError("Gasp ranges: count " + std::to_string(count) + " exceeds the stream");
  for (int32_t i = 0; i < count; ++i) {
    // Read into a local first: the order in which two arguments are evaluated is unspecified, and
    // the maximum comes first in the stream.
    const int32_t maximum = ReadUInt16BE(aStream);
    AddGaspRange(maximum, ReadUInt16BE(aStream));
  }
}

void TGaspRanges::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, 1);
  WriteInteger(aStream, Count());
  for (const auto& r : fItems) {
    WriteUInt16BE(aStream, static_cast<uint16_t>(r->RangeMaxPPEM));
    WriteUInt16BE(aStream, static_cast<uint16_t>(r->RangeGaspBehavior));
  }
}

// ---- raw tables ----

TStreamTable& TRawTables::Add(std::string_view aTag) {
  fItems.push_back(std::make_unique<TStreamTable>(aTag));
  return *fItems.back();
}

void TRawTables::Assign(const TRawTables& aSource) {
  Clear();
  // The bytes are copied, so later edits to one list's table do not reach the other.
  for (const auto& t : aSource.fItems) Add(t->TableTag()).MemoryStream().Bytes() = t->MemoryStream().Bytes();
}

TStreamTable* TRawTables::TableByTag(std::string_view aTag) const {
  // A shorter tag is not padded here: "cvt" matches only a stored tag of exactly those three
  // characters.
  for (const auto& t : fItems)
    if (std::string_view(t->TableTag()).substr(0, 4) == aTag.substr(0, 4)) return t.get();
  return nullptr;
}

// Removes every table of the tag, where TableByTag finds just the first; pointers to them end
// here.
void TRawTables::RemoveTable(std::string_view aTag) {
  std::erase_if(fItems, [&](const auto& t) { return std::string_view(t->TableTag()).substr(0, 4) == aTag.substr(0, 4); });
}

void TRawTables::LoadFromStream(TStream& aStream) {
  if (ReadInteger(aStream) == 1) return;  // the first form carries no tables
  const int32_t count = ReadInteger(aStream);
  // Each table needs at least 8 bytes, its tag and its length, even when it holds no data.
  if (count < 0 || static_cast<int64_t>(count) * 8 > RemainingBytes(aStream))
    throw EReadError("Raw tables: count " + std::to_string(count) + " exceeds the stream");
  for (int32_t i = 0; i < count; ++i) {
    // The table joins the list before its bytes are read, so a failure leaves it there along with
    // the earlier ones.
    Add(ReadTag(aStream)).LoadFromStreamEx(aStream);  // checked against what remains
  }
}

void TRawTables::SaveToStream(TStream& aStream) const {
  WriteInteger(aStream, 2);
  WriteInteger(aStream, Count());
  for (const auto& t : fItems) {
    WriteTag(aStream, t->TableTag());
    t->SaveToStreamEx(aStream);
  }
}

}  // namespace vm::fe
