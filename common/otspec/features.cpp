/*
 * Builds one fixed table of OpenType layout features on first use and answers questions about a
 * tag from it, such as its names and whether it is deprecated. Text becomes a 32-bit tag through a
 * validity check and a packing step, and unpacking turns it back into four characters. Name
 * lookups go through a hash index that points into the table, so the table must not change once it
 * is built. The list class holds tags in the order they were added and exchanges them as
 * comma-separated text.
 */
#include "common/otspec/features.h"

#include <algorithm>
#include <unordered_map>

#include "common/utils/strings.h"

namespace vm {

namespace {

// A source row. The short name and the packed tag are derived from these two strings when the
// table is built.
struct Raw {
  const char* tag;
  const char* description;
};

// Registered features in table order; the character variants and stylistic sets are generated.
constexpr Raw kBefore[] = {
    {"aalt", "Access All Alternates"}, {"abvf", "Above-base Forms"}, {"abvm", "Above-base Mark Positioning"},
    {"abvs", "Above-base Substitutions"}, {"afrc", "Alternative Fractions"}, {"akhn", "Akhand"},
    {"blwf", "Below-base Forms"}, {"blwm", "Below-base Mark Positioning"}, {"blws", "Below-base Substitutions"},
    {"calt", "Contextual Alternates"}, {"case", "Case-Sensitive Forms"}, {"ccmp", "Glyph Composition / Decomposition"},
    {"cfar", "Conjunct Form After Ro"}, {"chws", "Contextual Half-width Spacing"}, {"cjct", "Conjunct Forms"},
    {"clig", "Contextual Ligatures"}, {"cpct", "Centered CJK Punctuation"}, {"cpsp", "Capital Spacing"},
    {"cswh", "Contextual Swash"}, {"curs", "Cursive Positioning"}};
// Continues the table after the generated cvNN rows. The order is not strictly alphabetical
// ("jp04" follows "jp90"), and OpenTypeFeatures hands it out as it stands, so sorting the rows
// would change what callers see.
constexpr Raw kMiddle[] = {
    {"c2pc", "Petite Capitals From Capitals"}, {"c2sc", "Small Capitals From Capitals"}, {"dist", "Distances"},
    {"dlig", "Discretionary Ligatures"}, {"dnom", "Denominators"}, {"dtls", "Dotless Forms"}, {"expt", "Expert Forms"},
    {"falt", "Final Glyph on Line Alternates"}, {"fin2", "Terminal Forms #2"}, {"fin3", "Terminal Forms #3"},
    {"fina", "Terminal Forms"}, {"flac", "Flattened Accent Forms"}, {"frac", "Fractions"}, {"fwid", "Full Widths"},
    {"half", "Half Forms"}, {"haln", "Halant Forms"}, {"halt", "Alternate Half Widths"}, {"hist", "Historical Forms"},
    {"hkna", "Horizontal Kana Alternates"}, {"hlig", "Historical Ligatures"}, {"hngl", "Hangul"},
    {"hojo", "Hojo Kanji Forms (JIS X 0212-1990 Kanji Forms)"}, {"hwid", "Half Widths"}, {"init", "Initial Forms"},
    {"isol", "Isolated Forms"}, {"ital", "Italics"}, {"jalt", "Justification Alternates"}, {"jp78", "JIS78 Forms"},
    {"jp83", "JIS83 Forms"}, {"jp90", "JIS90 Forms"}, {"jp04", "JIS2004 Forms"}, {"kern", "Kerning"},
    {"lfbd", "Left Bounds"}, {"liga", "Standard Ligatures"}, {"ljmo", "Leading Jamo Forms"}, {"lnum", "Lining Figures"},
    {"locl", "Localized Forms"}, {"ltra", "Left-to-right Alternates"}, {"ltrm", "Left-to-right Mirrored Forms"},
    {"mark", "Mark Positioning"}, {"med2", "Medial Forms #2"}, {"medi", "Medial Forms"}, {"mgrk", "Mathematical Greek"},
    {"mkmk", "Mark to Mark Positioning"}, {"mset", "Mark Positioning via Substitution"},
    {"nalt", "Alternate Annotation Forms"}, {"nlck", "NLC Kanji Forms"}, {"nukt", "Nukta Forms"}, {"numr", "Numerators"},
    {"onum", "Oldstyle Figures"}, {"opbd", "Optical Bounds"}, {"ordn", "Ordinals"}, {"ornm", "Ornaments"},
    {"palt", "Proportional Alternate Widths"}, {"pcap", "Petite Capitals"}, {"pkna", "Proportional Kana"},
    {"pnum", "Proportional Figures"}, {"pref", "Pre-base Forms"}, {"pres", "Pre-base Substitutions"},
    {"pstf", "Post-base Forms"}, {"psts", "Post-base Substitutions"}, {"pwid", "Proportional Widths"},
    {"qwid", "Quarter Widths"}, {"rand", "Randomize"}, {"rclt", "Required Contextual Alternates"},
    {"rkrf", "Rakar Forms"}, {"rlig", "Required Ligatures"}, {"rphf", "Reph Forms"}, {"rtbd", "Right Bounds"},
    {"rtla", "Right-to-left Alternates"}, {"rtlm", "Right-to-left Mirrored Forms"}, {"ruby", "Ruby Notation Forms"},
    {"rvrn", "Required Variation Alternates"}, {"salt", "Stylistic Alternates"}, {"sinf", "Scientific Inferiors"},
    {"size", "Optical Size"}, {"smcp", "Small Capitals"}, {"smpl", "Simplified Forms"}};
// Continues after the generated ssNN rows.
constexpr Raw kAfter[] = {
    {"ssty", "Math Script Style Alternates"}, {"stch", "Stretching Glyph Decomposition"}, {"subs", "Subscript"},
    {"sups", "Superscript"}, {"swsh", "Swash"}, {"titl", "Titling"}, {"tjmo", "Trailing Jamo Forms"},
    {"tnam", "Traditional Name Forms"}, {"tnum", "Tabular Figures"}, {"trad", "Traditional Forms"},
    {"twid", "Third Widths"}, {"unic", "Unicase"}, {"valt", "Alternate Vertical Metrics"}, {"vatu", "Vattu Variants"},
    {"vchw", "Vertical Contextual Half-width Spacing"}, {"vert", "Vertical Writing"},
    {"vhal", "Alternate Vertical Half Metrics"}, {"vjmo", "Vowel Jamo Forms"}, {"vkna", "Vertical Kana Alternates"},
    {"vkrn", "Vertical Kerning"}, {"vpal", "Proportional Alternate Vertical Metrics"},
    {"vrt2", "Vertical Alternates and Rotation"}, {"vrtr", "Vertical Alternates for Rotation"}, {"zero", "Slashed Zero"}};
// Kept apart because membership in this array is what sets the Deprecated flag.
constexpr Raw kDeprecated[] = {{"crcy", "Currency"},          {"dpng", "Diphthongs"},     {"jajp", "Japanese Forms"},
                               {"kokr", "Korean Forms"},      {"vivn", "Vietnamese Forms"}, {"zhcn", "Simplified Chinese Forms"},
                               {"zhtw", "Traditional Chinese Forms"}, {"trak", "Trak"},   {"vrot", "Vrot"}};

// The tags behind IsDefaultFeature. An entry also needs a row in the table, because
// AddDefaultFeatures walks the table and only tests against this list.
constexpr const char* kDefaults[] = {"abvf", "abvm", "abvs", "blwm", "blws", "calt", "ccmp", "clig",
                                     "cpsp", "curs", "fin2", "fin3", "fina", "haln", "init", "isol",
                                     "kern", "liga", "ljmo", "locl", "mark", "med2", "medi", "mkmk",
                                     "opbd", "palt", "pres", "psts", "rlig", "size", "tjmo", "vjmo"};

// Packs up to four characters, padding with spaces and ignoring extra ones. "kern" (6B 65 72 6E)
// becomes 0x6E72656B. Nothing is validated here; TextToTag does that first for outside text.
TOpenTypeFeatureTag Tag(std::string_view a) {
  TOpenTypeFeatureTag t = 0;
  // The step through uint8_t stops a negative char from sign-extending and setting the bits of the
  // other characters.
  for (size_t i = 0; i < 4; ++i) t |= static_cast<uint32_t>(static_cast<uint8_t>(i < a.size() ? a[i] : ' ')) << (8 * i);
  return t;
}

// The description's words run together: no parenthetical part, letters and digits only.
std::string ShortOf(std::string_view aDescription) {
  // Without " (" find returns npos and substr keeps the whole text. "Hojo Kanji Forms (JIS X
  // 0212-1990 Kanji Forms)" gives "HojoKanjiForms", and "Terminal Forms #2" gives
  // "TerminalForms2".
  const size_t paren = aDescription.find(" (");
  std::string out;
  for (char c : aDescription.substr(0, paren)) {
    // isalnum is undefined for negative values, hence the cast.
    if (std::isalnum(static_cast<unsigned char>(c))) out += c;
  }
  return out;
}

// The first description of each tag, looked up by tag (shaping asks for every feature it applies).
const TOpenTypeFeatureDesc* Find(TOpenTypeFeatureTag aTag) {
  // Built once, on the first lookup. The stored pointers stay valid because the table is a static
  // vector that is not modified after it is filled.
  static const std::unordered_map<TOpenTypeFeatureTag, const TOpenTypeFeatureDesc*> index = [] {
    std::unordered_map<TOpenTypeFeatureTag, const TOpenTypeFeatureDesc*> m;
    // emplace leaves an existing key alone, so the earlier row wins if a tag occurs twice.
    for (const auto& d : OpenTypeFeatures()) m.emplace(d.Feature, &d);
    return m;
  }();
  const auto it = index.find(aTag);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

// The loops below run in table order, with the two numbered series generated between the literal
// arrays and the deprecated rows last.
const std::vector<TOpenTypeFeatureDesc>& OpenTypeFeatures() {
  static const std::vector<TOpenTypeFeatureDesc> table = [] {
    std::vector<TOpenTypeFeatureDesc> t;
    auto add = [&](const Raw& r, bool deprecated) { t.push_back({deprecated, r.description, ShortOf(r.description), Tag(r.tag)}); };
    for (const Raw& r : kBefore) add(r, false);
    for (int i = 1; i <= 99; ++i) {
      // Pads to two digits, since a tag has exactly four characters: 7 gives "cv07".
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      t.push_back({false, "Character Variants " + n, "CharacterVariants" + n, Tag("cv" + n)});
    }
    for (const Raw& r : kMiddle) add(r, false);
    for (int i = 1; i <= 20; ++i) {
      const std::string n = (i < 10 ? "0" : "") + std::to_string(i);
      // Unlike the character variants, only the tag is padded here: 3 gives "Stylistic Set 3",
      // "StylisticSet3" and "ss03".
      t.push_back({false, "Stylistic Set " + std::to_string(i), "StylisticSet" + std::to_string(i), Tag("ss" + n)});
    }
    for (const Raw& r : kAfter) add(r, false);
    for (const Raw& r : kDeprecated) add(r, true);
    return t;
  }();
  return table;
}

// Accepts one to four printable ASCII characters (0x20 to 0x7E), at least one of them not a space.
// Empty and all-blank text is refused.
bool IsValidTag(std::string_view aText) {
  if (aText.size() > 4) return false;
  bool blank = true;
  for (char c : aText) {
    if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) return false;
    if (c != ' ') blank = false;
  }
  return !blank;
}

// On refusal aTag keeps its old value. Short text is padded, so "ab" and "ab  " give the same tag.
bool TextToTag(std::string_view aText, TOpenTypeFeatureTag& aTag) {
  if (!IsValidTag(aText)) return false;
  aTag = Tag(aText);
  return true;
}

// The inverse of Tag. The result is always four bytes long, with padding spaces kept and
// unprintable bytes passed through.
std::string TagToText(TOpenTypeFeatureTag aTag) {
  std::string s(4, ' ');
  for (size_t i = 0; i < 4; ++i) s[i] = static_cast<char>((aTag >> (8 * i)) & 0xFF);
  return s;
}

// A deprecated tag gets a suffix, so "jajp" gives "Japanese Forms (Deprecated)". An unknown tag
// shows its four characters, padding included.
std::string FeatureDisplayName(TOpenTypeFeatureTag aTag) {
  if (const TOpenTypeFeatureDesc* d = Find(aTag)) return d->Description + (d->Deprecated ? " (Deprecated)" : "");
  std::string text = "Unknown_";
  for (char c : TagToText(aTag)) {
    const auto u = static_cast<unsigned char>(c);
    // Replaces control characters, DEL and the range 0x80 to 0xA0, so that they do not end up in
    // displayed text.
    text += (u < 0x20 || (u >= 0x7F && u <= 0xA0)) ? '_' : c;
  }
  return text;
}

// For an unknown tag the spaces at both ends are dropped, so "ab  " gives "Unknown_ab", while
// FeatureDisplayName keeps them.
std::string FeatureShortName(TOpenTypeFeatureTag aTag) {
  if (const TOpenTypeFeatureDesc* d = Find(aTag)) return d->ShortName + (d->Deprecated ? "_Deprecated" : "");
  std::string text = TagToText(aTag);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  while (!text.empty() && text.front() == ' ') text.erase(0, 1);
  return "Unknown_" + text;
}

bool IsKnownFeature(TOpenTypeFeatureTag aTag) { return Find(aTag) != nullptr; }
bool IsDeprecatedFeature(TOpenTypeFeatureTag aTag) {
  const TOpenTypeFeatureDesc* d = Find(aTag);
  return d != nullptr && d->Deprecated;
}

// Goes by the spelling alone, not by the table: "ss45" gives 2 although the table's sets end at
// ss20.
int FeatureTagKind(TOpenTypeFeatureTag aTag) {
  const std::string t = TagToText(aTag);
  auto digits = std::isdigit(static_cast<unsigned char>(t[2])) && std::isdigit(static_cast<unsigned char>(t[3]));
  if (t == "size") return 1;
  if (t.compare(0, 2, "ss") == 0 && digits) return 2;
  if (t.compare(0, 2, "cv") == 0 && digits) return 3;
  return 0;
}

// Reads just the last two characters and ignores the prefix, so "cv07" gives 7 but "jp78" gives
// 78. Check FeatureTagKind first when the series matters.
int FeatureTagNumber(TOpenTypeFeatureTag aTag) {
  const std::string t = TagToText(aTag);
  if (!std::isdigit(static_cast<unsigned char>(t[2])) || !std::isdigit(static_cast<unsigned char>(t[3]))) return -1;
  return (t[2] - '0') * 10 + (t[3] - '0');
}

bool IsDefaultFeature(TOpenTypeFeatureTag aTag) {
  for (const char* d : kDefaults) {
    if (Tag(d) == aTag) return true;
  }
  return false;
}

// The line break goes between names only, so the text does not end with one, and an empty list
// gives empty text.
std::string FeatureListText(const std::vector<TOpenTypeFeatureTag>& aTags) {
  std::vector<std::string> names;
  for (TOpenTypeFeatureTag t : aTags) names.push_back(FeatureDisplayName(t));
  std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) { return CompareTextAscii(a, b) < 0; });
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) text += (i ? "\r\n" : "") + names[i];
  return text;
}

// Keeps a tag from being added twice; false means it was already there and the list is unchanged.
bool TOpenTypeFeatureTagRecList::AddFeature(TOpenTypeFeatureTag aTag) {
  if (std::find(begin(), end(), aTag) != end()) return false;
  push_back(aTag);
  return true;
}

// False covers both invalid text and a tag already in the list.
bool TOpenTypeFeatureTagRecList::AddFeature(std::string_view aText) {
  TOpenTypeFeatureTag tag = 0;
  return TextToTag(aText, tag) && AddFeature(tag);
}

// Includes the deprecated features. Tags already present keep their place, and the others follow
// in table order.
void TOpenTypeFeatureTagRecList::AddAllKnownFeatures() {
  for (const auto& d : OpenTypeFeatures()) AddFeature(d.Feature);
}

void TOpenTypeFeatureTagRecList::AddDefaultFeatures() {
  for (const auto& d : OpenTypeFeatures()) {
    if (IsDefaultFeature(d.Feature)) AddFeature(d.Feature);
  }
}

// Adds "palt" along with "kern".
void TOpenTypeFeatureTagRecList::AddKernFeature() {
  AddFeature(Tag("kern"));
  AddFeature(Tag("palt"));
}

// Removes the first match only.
bool TOpenTypeFeatureTagRecList::RemoveFeature(TOpenTypeFeatureTag aTag) {
  auto it = std::find(begin(), end(), aTag);
  if (it == end()) return false;
  erase(it);
  return true;
}

// A union: tags new to this list are appended in the order of aSource.
void TOpenTypeFeatureTagRecList::DoInclude(const TOpenTypeFeatureTagRecList& aSource) {
  for (TOpenTypeFeatureTag t : aSource) AddFeature(t);
}

void TOpenTypeFeatureTagRecList::DoExclude(const TOpenTypeFeatureTagRecList& aSource) {
  for (TOpenTypeFeatureTag t : aSource) RemoveFeature(t);
}

// Compares the text, not the number, because the first character sits in the lowest byte. By
// number "zero" (0x6F72657A) would come before "aalt" (0x746C6161).
void TOpenTypeFeatureTagRecList::SortByTag() {
  std::stable_sort(begin(), end(), [](auto a, auto b) { return CompareTextAscii(TagToText(a), TagToText(b)) < 0; });
}

// Joins the four-character texts with commas in a form LoadFromString can read back, for example
// kern,"ab  ".
std::string TOpenTypeFeatureTagRecList::SaveToString() const {
  std::string out;
  for (size_t i = 0; i < size(); ++i) {
    const std::string t = TagToText((*this)[i]);
    if (i) out += ',';
    // Padding spaces count too, so a tag shorter than four characters is always quoted.
    if (t.find_first_of(" ,\"") != std::string::npos) {
      out += '"';
      for (char c : t) out += c == '"' ? std::string("\"\"") : std::string(1, c);
      out += '"';
    } else {
      out += t;
    }
  }
  return out;
}

// Replaces the list's contents. A comma ends an item only outside quotes, and spaces are never
// trimmed: in "kern, palt" the second item has five characters and is dropped.
void TOpenTypeFeatureTagRecList::LoadFromString(std::string_view aText) {
  clear();
  std::string item;
  bool quoted = false;
  auto flush = [&] {
    TOpenTypeFeatureTag tag = 0;
    // Invalid items are skipped silently. Valid ones bypass AddFeature, so repeated tags in the
    // text stay repeated.
    if (TextToTag(item, tag)) push_back(tag);
    item.clear();
  };
  for (size_t i = 0; i < aText.size(); ++i) {
    const char c = aText[i];
    if (quoted) {
      // A doubled quote inside quotes stands for one quote character; the extra step skips its
      // second half.
      if (c == '"' && i + 1 < aText.size() && aText[i + 1] == '"') {
        item += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        item += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      flush();
    } else {
      item += c;
    }
  }
  // The last item has no comma after it to flush it.
  if (!item.empty() || (!aText.empty() && aText.back() == ',')) flush();
}

}  // namespace vm
