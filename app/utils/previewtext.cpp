#include "app/utils/previewtext.h"

#include <QByteArray>
#include <QChar>
#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace vm::app {

namespace {

// Code points looked at in one character map, at most (a CJK font maps some 45,000).
constexpr uint32_t kMaxCodePoints = 0x30000;
// The bucket of the characters that belong to no script of their own (symbols, emoji, digits).
constexpr int kSymbols = -1;
// Fewer letters of any one script than this, and a font's symbols stand for it.
constexpr size_t kFewLetters = 8;

struct TRange {
  uint32_t First, Last;
};

uint32_t Read(const QByteArray& aData, qsizetype aAt, int aBytes, bool& aOk) {
  if (aAt < 0 || aAt + aBytes > aData.size()) {
    aOk = false;
    return 0;
  }
  uint32_t value = 0;
  for (int i = 0; i < aBytes; ++i) value = (value << 8) | static_cast<uint8_t>(aData[aAt + i]);
  return value;
}

// The code point ranges of the subtable at aAt: format 4 (its segments but the last) or 12 (its
// groups); glyph 0 is not told apart here (the caller asks the font for every character it uses).
std::vector<TRange> SubtableRanges(const QByteArray& aCmap, qsizetype aAt) {
  std::vector<TRange> ranges;
  bool ok = true;
  const uint32_t format = Read(aCmap, aAt, 2, ok);
  if (!ok) return ranges;
  if (format == 4) {
    const uint32_t segments = Read(aCmap, aAt + 6, 2, ok) / 2;
    for (uint32_t s = 0; ok && s < segments; ++s) {
      const uint32_t last = Read(aCmap, aAt + 14 + 2 * s, 2, ok);
      const uint32_t first = Read(aCmap, aAt + 16 + 2 * (segments + s), 2, ok);
      if (ok && first <= last && first != 0xFFFF) ranges.push_back({first, std::min<uint32_t>(last, 0xFFFE)});
    }
  } else if (format == 12) {
    const uint32_t groups = Read(aCmap, aAt + 12, 4, ok);
    for (uint32_t g = 0; ok && g < groups; ++g) {
      const uint32_t first = Read(aCmap, aAt + 16 + 12 * static_cast<qsizetype>(g), 4, ok);
      const uint32_t last = Read(aCmap, aAt + 20 + 12 * static_cast<qsizetype>(g), 4, ok);
      if (ok && first <= last && last <= 0x10FFFF) ranges.push_back({first, last});
    }
  }
  return ranges;
}

// The ranges of the character map's Unicode subtable: a format 12 one of platform 0 or of (3, 10)
// first, else a format 4 one of platform 0 or of (3, 1), else the symbol subtable (3, 0).
std::vector<TRange> CharacterMapRanges(const QByteArray& aCmap) {
  bool ok = true;
  const uint32_t count = Read(aCmap, 2, 2, ok);
  qsizetype best = -1;
  int bestRank = 0;
  for (uint32_t i = 0; ok && i < count; ++i) {
    const qsizetype record = 4 + 8 * static_cast<qsizetype>(i);
    const uint32_t platform = Read(aCmap, record, 2, ok), encoding = Read(aCmap, record + 2, 2, ok);
    const qsizetype offset = Read(aCmap, record + 4, 4, ok);
    const uint32_t format = Read(aCmap, offset, 2, ok);
    if (!ok) break;
    const bool unicode = platform == 0 || (platform == 3 && (encoding == 1 || encoding == 10));
    int rank = 0;
    if (unicode && format == 12) rank = 3;
    else if (unicode && format == 4) rank = 2;
    else if (platform == 3 && encoding == 0 && format == 4) rank = 1;
    if (rank > bestRank) {
      bestRank = rank;
      best = offset;
    }
  }
  return best < 0 ? std::vector<TRange>{} : SubtableRanges(aCmap, best);
}

// The bucket of a character: its script for letters and numbers of a script; kSymbols for
// symbols and for the letters and numbers every script shares; no bucket (false) for marks,
// punctuation, blanks and controls.
bool Bucket(uint32_t aCodePoint, int& aBucket) {
  const QChar::Category category = QChar::category(static_cast<char32_t>(aCodePoint));
  const bool letter = category >= QChar::Letter_Uppercase && category <= QChar::Letter_Other;
  const bool number = category >= QChar::Number_DecimalDigit && category <= QChar::Number_Other;
  const bool symbol = category >= QChar::Symbol_Math && category <= QChar::Symbol_Other;
  if (!letter && !number && !symbol) return false;
  const QChar::Script script = QChar::script(static_cast<char32_t>(aCodePoint));
  aBucket = symbol || script == QChar::Script_Common || script == QChar::Script_Inherited ? kSymbols : static_cast<int>(script);
  return true;
}

// The characters of the bucket the character map fills most, in code point order, and that bucket.
std::vector<uint32_t> MostCoveredScript(const QRawFont& aFont, int& aBucket) {
  std::map<int, std::vector<uint32_t>> buckets;
  uint32_t looked = 0;
  for (const TRange& r : CharacterMapRanges(aFont.fontTable("cmap"))) {
    for (uint32_t c = r.First; c <= r.Last && looked < kMaxCodePoints; ++c, ++looked) {
      int bucket = 0;
      if (Bucket(c, bucket)) buckets[bucket].push_back(c);
    }
  }
  // The script with the most letters; the symbols for a font with hardly any letters; else the
  // script of the few letters there are.
  std::vector<uint32_t>* most = nullptr;
  const auto take = [&](int aKey, std::vector<uint32_t>& aMembers) {
    most = &aMembers;
    aBucket = aKey;
  };
  for (auto& [bucket, members] : buckets)
    if (bucket != kSymbols && members.size() >= kFewLetters && (!most || members.size() > most->size())) take(bucket, members);
  if (!most && buckets.count(kSymbols)) take(kSymbols, buckets[kSymbols]);
  if (!most)
    for (auto& [bucket, members] : buckets)
      if (!most || members.size() > most->size()) take(bucket, members);
  if (!most) return {};
  std::vector<uint32_t> members = std::move(*most);
  std::sort(members.begin(), members.end());
  return members;
}

QString SampleFrom(const QRawFont& aFont, const std::vector<uint32_t>& aMembers, int aCount) {
  if (aMembers.empty() || aCount <= 0) return {};
  // The stretch of 128 code points that holds the most of them (the first of equal ones).
  size_t start = 0, bestStart = 0, bestCount = 0;
  for (size_t end = 0; end < aMembers.size(); ++end) {
    while (aMembers[end] - aMembers[start] >= 128) ++start;
    if (end - start + 1 > bestCount) {
      bestCount = end - start + 1;
      bestStart = start;
    }
  }
  QString text;
  int taken = 0;
  for (size_t i = bestStart; i < aMembers.size() && taken < aCount; ++i) {
    if (!aFont.supportsCharacter(aMembers[i])) continue;
    const char32_t c = aMembers[i];
    text += QString::fromUcs4(&c, 1);
    ++taken;
  }
  return text;
}

// The name of a script in its own letters.
QString ScriptName(int aBucket) {
  struct TName {
    QChar::Script Script;
    const char* Text;
  };
  static const TName kNames[] = {
      {QChar::Script_Arabic, "العربية"},     {QChar::Script_Hebrew, "עברית"},
      {QChar::Script_Syriac, "ܣܘܪܝܝܐ"},      {QChar::Script_Thaana, "ދިވެހި"},
      {QChar::Script_Devanagari, "देवनागरी"}, {QChar::Script_Bengali, "বাংলা"},
      {QChar::Script_Gurmukhi, "ਗੁਰਮੁਖੀ"},    {QChar::Script_Gujarati, "ગુજરાતી"},
      {QChar::Script_Oriya, "ଓଡ଼ିଆ"},         {QChar::Script_Tamil, "தமிழ்"},
      {QChar::Script_Telugu, "తెలుగు"},       {QChar::Script_Kannada, "ಕನ್ನಡ"},
      {QChar::Script_Malayalam, "മലയാളം"},   {QChar::Script_Sinhala, "සිංහල"},
      {QChar::Script_Thai, "ภาษาไทย"},        {QChar::Script_Lao, "ພາສາລາວ"},
      {QChar::Script_Tibetan, "བོད་ཡིག"},     {QChar::Script_Myanmar, "မြန်မာ"},
      {QChar::Script_Georgian, "ქართული"},   {QChar::Script_Armenian, "Հայերեն"},
      {QChar::Script_Greek, "Ελληνικά"},     {QChar::Script_Cyrillic, "Кириллица"},
      {QChar::Script_Ethiopic, "ግዕዝ"},        {QChar::Script_Khmer, "ខ្មែរ"},
      {QChar::Script_Han, "漢字"},             {QChar::Script_Hangul, "한글"},
      {QChar::Script_Hiragana, "ひらがな"},     {QChar::Script_Katakana, "カタカナ"},
      {QChar::Script_Cherokee, "ᏣᎳᎩ"},         {QChar::Script_Latin, "The quick brown fox"},
  };
  for (const TName& n : kNames)
    if (static_cast<int>(n.Script) == aBucket) return QString::fromUtf8(n.Text);
  return {};
}

bool Counts(uint32_t aCodePoint) {
  const QChar::Category category = QChar::category(static_cast<char32_t>(aCodePoint));
  return !QChar::isSpace(static_cast<char32_t>(aCodePoint)) && category != QChar::Other_Control &&
         category != QChar::Other_Format;
}

}  // namespace

QString ScriptSampleFromCharacterMap(const QRawFont& aFont, int aCount) {
  if (!aFont.isValid()) return {};
  int bucket = 0;
  return SampleFrom(aFont, MostCoveredScript(aFont, bucket), aCount);
}

bool FontShowsText(const QRawFont& aFont, const QString& aText) {
  if (!aFont.isValid()) return false;
  for (const char32_t c : aText.toUcs4())
    if (Counts(c) && !aFont.supportsCharacter(c)) return false;
  return true;
}

QString ShownPreviewText(const QRawFont& aFont, const QString& aText, const QString& aFontSample) {
  if (!aFont.isValid()) return aText;
  int counted = 0, shown = 0;
  for (const char32_t c : aText.toUcs4()) {
    if (!Counts(c)) continue;
    ++counted;
    if (aFont.supportsCharacter(c)) ++shown;
  }
  if (counted == 0 || 2 * shown >= counted) return aText;
  if (!aFontSample.trimmed().isEmpty() && FontShowsText(aFont, aFontSample)) return aFontSample;
  int bucket = 0;
  const std::vector<uint32_t> members = MostCoveredScript(aFont, bucket);
  if (members.empty()) return aText;
  if (const QString name = ScriptName(bucket); !name.isEmpty() && FontShowsText(aFont, name)) return name;
  const QString sample = SampleFrom(aFont, members, 12);
  return sample.isEmpty() ? aText : sample;
}

QString ShownPreviewText(const QFont& aFont, const QString& aText, const QString& aFontSample) {
  return ShownPreviewText(QRawFont::fromFont(aFont), aText, aFontSample);
}

}  // namespace vm::app
