/*
 * Maps script names to OpenType script tags, tags to display names, and code points to the script
 * whose range holds them. One constant table drives both directions: its rows are indexed by tag
 * for names, and its names are reduced to identifiers so that the script names of a data file can
 * be matched to tags. Loading a script list resolves each distinct name to a tag once and sorts
 * the ranges, so a later code-point lookup is a binary search followed by two array reads. Names
 * and tags are parallel arrays addressed by the index kept in each range. The process-wide
 * instance is filled on first use from the embedded text.
 */
#include "fontengine/unicode/scripttags.h"

#include <algorithm>
#include <array>
#include <unordered_map>
#include <vector>

#include "fontengine/unicode/resources.h"
#include "fontengine/unicode/textlines.h"


namespace vm::fe {

namespace {

struct ScriptRow {
  std::string_view tag;
  std::u16string_view name;
};

// The OpenType script tag registry, in this order; kana occurs twice (Hiragana first).
constexpr ScriptRow kScripts[] = {
    {"adlm", u"Adlam"}, {"ahom", u"Ahom"}, {"hluw", u"Anatolian Hieroglyphs"}, {"arab", u"Arabic"},
    {"armn", u"Armenian"}, {"avst", u"Avestan"}, {"bali", u"Balinese"}, {"bamu", u"Bamum"},
    {"bass", u"Bassa Vah"}, {"batk", u"Batak"}, {"beng", u"Bengali"}, {"bng2", u"Bengali v.2"},
    {"bhks", u"Bhaiksuki"}, {"bopo", u"Bopomofo"}, {"brah", u"Brahmi"}, {"brai", u"Braille"},
    {"bugi", u"Buginese"}, {"buhd", u"Buhid"}, {"byzm", u"Byzantine Music"}, {"cans", u"Canadian Syllabics"},
    {"cari", u"Carian"}, {"aghb", u"Caucasian Albanian"}, {"cakm", u"Chakma"}, {"cham", u"Cham"},
    {"cher", u"Cherokee"}, {"chrs", u"Chorasmian"}, {"hani", u"CJK Ideographic"}, {"copt", u"Coptic"},
    {"cprt", u"Cypriot Syllabary"}, {"cpmn", u"Cypro-Minoan"}, {"cyrl", u"Cyrillic"}, {"DFLT", u"Default"},
    {"dsrt", u"Deseret"}, {"deva", u"Devanagari"}, {"dev2", u"Devanagari v.2"}, {"diak", u"Dives Akuru"},
    {"dogr", u"Dogra"}, {"dupl", u"Duployan"}, {"egyp", u"Egyptian Hieroglyphs"}, {"elba", u"Elbasan"},
    {"elym", u"Elymaic"}, {"ethi", u"Ethiopic"}, {"geor", u"Georgian"}, {"glag", u"Glagolitic"},
    {"goth", u"Gothic"}, {"gran", u"Grantha"}, {"grek", u"Greek"}, {"gujr", u"Gujarati"},
    {"gjr2", u"Gujarati v.2"}, {"gong", u"Gunjala Gondi"}, {"guru", u"Gurmukhi"}, {"gur2", u"Gurmukhi v.2"},
    {"hang", u"Hangul"}, {"jamo", u"Hangul Jamo"}, {"rohg", u"Hanifi Rohingya"}, {"hano", u"Hanunoo"},
    {"hatr", u"Hatran"}, {"hebr", u"Hebrew"}, {"kana", u"Hiragana"}, {"armi", u"Imperial Aramaic"},
    {"phli", u"Inscriptional Pahlavi"}, {"prti", u"Inscriptional Parthian"}, {"java", u"Javanese"},
    {"kthi", u"Kaithi"}, {"knda", u"Kannada"}, {"knd2", u"Kannada v.2"}, {"kana", u"Katakana"},
    {"kali", u"Kayah Li"}, {"khar", u"Kharosthi"}, {"kits", u"Khitan Small Script"}, {"khmr", u"Khmer"},
    {"khoj", u"Khojki"}, {"sind", u"Khudawadi"}, {"lao ", u"Lao"}, {"latn", u"Latin"}, {"lepc", u"Lepcha"},
    {"limb", u"Limbu"}, {"lina", u"Linear A"}, {"linb", u"Linear B"}, {"lisu", u"Lisu"}, {"lyci", u"Lycian"},
    {"lydi", u"Lydian"}, {"mahj", u"Mahajani"}, {"maka", u"Makasar"}, {"mlym", u"Malayalam"},
    {"mlm2", u"Malayalam v.2"}, {"mand", u"Mandaic, Mandaean"}, {"mani", u"Manichaean"}, {"marc", u"Marchen"},
    {"gonm", u"Masaram Gondi"}, {"math", u"Mathematical Alphanumeric Symbols"}, {"medf", u"Medefaidrin"},
    {"mtei", u"Meitei Mayek"}, {"mend", u"Mende Kikakui"}, {"merc", u"Meroitic Cursive"},
    {"mero", u"Meroitic Hieroglyphs"}, {"plrd", u"Miao"}, {"modi", u"Modi"}, {"mong", u"Mongolian"},
    {"mroo", u"Mro"}, {"mult", u"Multani"}, {"musc", u"Musical Symbols"}, {"mymr", u"Myanmar"},
    {"mym2", u"Myanmar v.2"}, {"nbat", u"Nabataean"}, {"nand", u"Nandinagari"}, {"newa", u"Newa"},
    {"talu", u"New Tai Lue"}, {"nko ", u"N'Ko"}, {"nshu", u"N\u00FCshu"}, {"hmnp", u"Nyiakeng Puachue Hmong"},
    {"orya", u"Odia"}, {"ory2", u"Odia v.2"}, {"ogam", u"Ogham"}, {"olck", u"Ol Chiki"}, {"ital", u"Old Italic"},
    {"hung", u"Old Hungarian"}, {"narb", u"Old North Arabian"}, {"perm", u"Old Permic"},
    {"xpeo", u"Old Persian Cuneiform"}, {"sogo", u"Old Sogdian"}, {"sarb", u"Old South Arabian"},
    {"orkh", u"Old Turkic, Orkhon Runic"}, {"ougr", u"Old Uyghur"}, {"osge", u"Osage"}, {"osma", u"Osmanya"},
    {"hmng", u"Pahawh Hmong"}, {"palm", u"Palmyrene"}, {"pauc", u"Pau Cin Hau"}, {"phag", u"Phags-pa"},
    {"phnx", u"Phoenician"}, {"phlp", u"Psalter Pahlavi"}, {"rjng", u"Rejang"}, {"runr", u"Runic"},
    {"samr", u"Samaritan"}, {"saur", u"Saurashtra"}, {"shrd", u"Sharada"}, {"shaw", u"Shavian"},
    {"sidd", u"Siddham"}, {"sgnw", u"Sign Writing"}, {"sinh", u"Sinhala"}, {"sogd", u"Sogdian"},
    {"sora", u"Sora Sompeng"}, {"soyo", u"Soyombo"}, {"xsux", u"Sumero-Akkadian Cuneiform"},
    {"sund", u"Sundanese"}, {"sylo", u"Syloti Nagri"}, {"syrc", u"Syriac"}, {"tglg", u"Tagalog"},
    {"tagb", u"Tagbanwa"}, {"tale", u"Tai Le"}, {"lana", u"Tai Tham"}, {"tavt", u"Tai Viet"},
    {"takr", u"Takri"}, {"taml", u"Tamil"}, {"tml2", u"Tamil v.2"}, {"tnsa", u"Tangsa"}, {"tang", u"Tangut"},
    {"telu", u"Telugu"}, {"tel2", u"Telugu v.2"}, {"thaa", u"Thaana"}, {"thai", u"Thai"}, {"tibt", u"Tibetan"},
    {"tfng", u"Tifinagh"}, {"tirh", u"Tirhuta"}, {"toto", u"Toto"}, {"ugar", u"Ugaritic Cuneiform"},
    {"vai ", u"Vai"}, {"vith", u"Vithkuqi"}, {"wcho", u"Wancho"}, {"wara", u"Warang Citi"}, {"yezi", u"Yezidi"},
    {"yi  ", u"Yi"}, {"zanb", u"Zanabazar Square"},
};
// Makes the build fail when a row is added or dropped without this count being changed too.
static_assert(std::size(kScripts) == 174);

// A row's identifier, upper-cased: the display name without blanks, hyphens, commas and
// apostrophes, u with diaeresis as u, and " v.2" as V2.
std::string IdentifierOf(std::u16string_view aName) {
  std::u16string name(aName);
  // This must come before the loop, which keeps dots: "Bengali v.2" becomes "BengaliV2" here and
  // "BENGALIV2" at the end, distinct from "BENGALI".
  const size_t v2 = name.find(u" v.2");
  if (v2 != std::u16string::npos) name.replace(v2, 4, u"V2");
  std::string id;
  for (char16_t c : name) {
    if (c == u' ' || c == u'-' || c == u',' || c == u'\'') continue;
    // Folding to a small u before the upper-casing step lets both forms end as U, so the name with
    // the diaeresis gives "NUSHU". It also leaves only ASCII in the table's names, which makes the
    // narrowing cast below lossless.
    if (c == 0x00FC || c == 0x00DC) c = u'u';
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
    id.push_back(static_cast<char>(c));
  }
  return id;
}

// Built once, in the order of kScripts, so that an index into this list is also the row number
// there. ScriptNameToTag depends on that.
const std::vector<std::string>& Identifiers() {
  static const std::vector<std::string> ids = [] {
    std::vector<std::string> v;
    for (const ScriptRow& r : kScripts) v.push_back(IdentifierOf(r.name));
    return v;
  }();
  return ids;
}

// The first row of each tag, looked up by tag.
const ScriptRow* RowOf(uint32_t aTag) {
  static const std::unordered_map<uint32_t, const ScriptRow*> index = [] {
    std::unordered_map<uint32_t, const ScriptRow*> m;
    // emplace leaves an existing key alone, so the earlier row wins for a repeated tag: "kana"
    // yields Hiragana, not Katakana. The stored pointers stay good because the table is a constant
    // with static lifetime.
    for (const ScriptRow& r : kScripts) m.emplace(ScriptTagValue(r.tag), &r);
    return m;
  }();
  const auto it = index.find(aTag);
  return it == index.end() ? nullptr : it->second;
}

}  // namespace

TOpenTypeScriptTag TOpenTypeScriptTag::FromString(std::string_view aTag) { return {ScriptTagValue(aTag)}; }

std::string TOpenTypeScriptTag::ToAnsiString() const {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = Tag(i);
  return s;
}

std::u16string TOpenTypeScriptTag::ToString() const {
  std::u16string s(4, u' ');
  // The step through uint8_t prevents sign extension where char is signed: byte 0xE9 becomes
  // U+00E9 rather than U+FFE9.
  for (int i = 0; i < 4; ++i) s[static_cast<size_t>(i)] = static_cast<char16_t>(static_cast<uint8_t>(Tag(i)));
  return s;
}

// Strips the padding of short tags, so "nko " shows as "nko". Zero bytes and other control values
// at either end go as well, and a tag made only of such bytes gives an empty string. The unsigned
// comparison keeps bytes from 0x80 up from counting as blanks.
std::string ScriptTagToDisplayString(uint32_t aTag) {
  std::string s = TOpenTypeScriptTag{aTag}.ToAnsiString();
  size_t b = 0, e = s.size();
  while (b < e && static_cast<uint8_t>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<uint8_t>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::u16string ScriptTagToName(uint32_t aTag) {
  const ScriptRow* r = RowOf(aTag);
  return r ? std::u16string(r->name) : std::u16string(u"Unknown");
}

// The test is exact, including case and padding blanks. Version 2 tags such as "dev2" pass because
// they have rows of their own.
bool IsKnownScriptTag(uint32_t aTag) { return RowOf(aTag) != nullptr; }
bool IsValidScriptTag(uint32_t aTag) { return IsKnownScriptTag(aTag); }

// Tries the table first, ignoring underscores and ASCII case, then a short list of names that the
// table spells differently. "Old_Italic" becomes "OLDITALIC" and matches the row "Old Italic",
// giving "ital"; "Devanagari" finds "deva" and leaves as "dev2". A name found in neither place
// gives ScriptUnknown.
uint32_t ScriptNameToTag(std::string_view aScriptName) {
  std::string key;
  for (char c : aScriptName) {
    if (c == '_') continue;
    key.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c);
  }
  const std::vector<std::string>& ids = Identifiers();
  for (size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == key) return ScriptTagToVersion2(ScriptTagValue(kScripts[i].tag));
  }
  // Reached only when no identifier matched: "Han" is here because its row is called "CJK
  // Ideographic". These names are compared as passed in, with case and underscores significant,
  // and their tags are returned without the version 2 step.
  static constexpr std::pair<std::string_view, uint32_t> kOthers[] = {
      {"Common", ScriptCommon},        {"Oriya", ScriptTagValue("orya")},   {"Canadian_Aboriginal", ScriptWithoutTag},
      {"Han", ScriptTagValue("hani")}, {"Inherited", ScriptInherited},      {"Ugaritic", ScriptTagValue("ugar")},
      {"Cypriot", ScriptTagValue("cprt")}, {"Old_Persian", ScriptTagValue("xpeo")},
      {"Kharoshthi", ScriptTagValue("khar")}, {"Cuneiform", ScriptWithoutTag},
      {"Meetei_Mayek", ScriptTagValue("mtei")}, {"Old_Turkic", ScriptTagValue("orkh")},
      {"Mandaic", ScriptTagValue("mand")},
  };
  for (const auto& [name, tag] : kOthers) {
    if (name == aScriptName) return tag;
  }
  return ScriptUnknown;
}

// Tags without a newer form, and those already in version 2, come back unchanged, so applying this
// twice is harmless.
uint32_t ScriptTagToVersion2(uint32_t aTag) {
  static constexpr std::pair<uint32_t, uint32_t> kV2[] = {
      {ScriptTagValue("beng"), ScriptTagValue("bng2")}, {ScriptTagValue("deva"), ScriptTagValue("dev2")},
      {ScriptTagValue("gujr"), ScriptTagValue("gjr2")}, {ScriptTagValue("guru"), ScriptTagValue("gur2")},
      {ScriptTagValue("knda"), ScriptTagValue("knd2")}, {ScriptTagValue("mlym"), ScriptTagValue("mlm2")},
      {ScriptTagValue("mymr"), ScriptTagValue("mym2")}, {ScriptTagValue("orya"), ScriptTagValue("ory2")},
      {ScriptTagValue("taml"), ScriptTagValue("tml2")}, {ScriptTagValue("telu"), ScriptTagValue("tel2")},
  };
  for (const auto& [from, to] : kV2) {
    if (from == aTag) return to;
  }
  return aTag;
}

// Merges the scripts of two pieces of text, the less specific one giving way: unknown yields
// first, then inherited, then common. Thus inherited with common gives common, and common with
// "latn" gives "latn". Two different values left after that give ScriptMixed, which then persists
// against any specific script. The order of the tests carries this ranking and the result does not
// depend on the argument order.
uint32_t CombineScripts(uint32_t a, uint32_t b) {
  if (a == ScriptUnknown) return b;
  if (b == ScriptUnknown) return a;
  if (a == ScriptInherited) return b;
  if (b == ScriptInherited) return a;
  if (a == ScriptCommon) return b;
  if (b == ScriptCommon) return a;
  if (a != b) return ScriptMixed;
  return a;
}

bool IsRightToLeftScript(uint32_t aTag) {
  // The blank in "nko " is part of the tag, since tags are compared as whole four-byte values.
  for (std::string_view t : {"arab", "hebr", "syrc", "samr", "mand", "thaa", "nko ", "adlm"}) {
    if (ScriptTagValue(t) == aTag) return true;
  }
  return false;
}

bool IsComplexScript(uint32_t aTag) {
  for (std::string_view t : {"arab", "syrc", "hebr", "thaa", "thai", "deva", "dev2", "telu", "tel2", "beng"}) {
    if (ScriptTagValue(t) == aTag) return true;
  }
  return false;
}

// Direction 0 accepts scripts that are not right-to-left and 1 accepts those that are; any other
// value places no restriction and matches every tag.
bool MatchesScriptDirection(uint32_t aTag, uint8_t aDirection) {
  if (aDirection == 0) return !IsRightToLeftScript(aTag);
  if (aDirection == 1) return IsRightToLeftScript(aTag);
  return true;
}

// Replaces the earlier content. A line such as "0041..005A ; Latin # note" loses its comment, then
// splits into the codes and the name, giving the range 0x41 to 0x5A. Lines without codes or a
// name, such as blank and comment lines, are skipped.
void TUnicodeScripts::LoadFromText(std::string_view aText) {
  fRanges.clear();
  fNames.clear();
  fTags.clear();
  const std::string text = DecodeUnicodeText(aText);
  ForEachTextLine(text, [this](std::string_view aLine) {
    std::string_view rest = CutField(aLine, '#');
    const std::string_view codes = TrimText(CutField(rest, ';'));
    const std::string_view name = TrimText(rest);
    if (codes.empty() || name.empty()) return;
    const size_t dots = codes.find("..");
    // Without ".." dots is npos, so substr takes the whole field and the range covers that single
    // code point.
    const int32_t first = HexToIntDef(codes.substr(0, dots));
    const int32_t last = dots == std::string_view::npos ? first : HexToIntDef(codes.substr(dots + 2));
    if (first < 0 || last < first) return;
    // Each distinct name is stored once, with its tag pushed at the same position; fNames and
    // fTags must grow together because a range keeps only the shared index.
    auto it = std::find(fNames.begin(), fNames.end(), name);
    if (it == fNames.end()) {
      fNames.emplace_back(name);
      fTags.push_back(ScriptNameToTag(name));
      // The append may have reallocated the vector, so the iterator is taken afresh before the
      // index is computed from it.
      it = fNames.end() - 1;
    }
    fRanges.push_back({first, last, static_cast<uint32_t>(it - fNames.begin())});
  });
  // Find needs ascending starts, whereas the input may list its ranges in another order, for
  // example grouped by script.
  std::stable_sort(fRanges.begin(), fRanges.end(), [](const Range& a, const Range& b) { return a.first < b.first; });
}

// upper_bound gives the first range starting after the code point, so the one before it is the
// only candidate. With ranges 0x41-0x5A and 0x61-0x7A, 0x5F selects the first and fails its end
// test, giving null. This relies on ranges not overlapping. A negative code point lies before
// every start and also gives null.
const TUnicodeScripts::Range* TUnicodeScripts::Find(int32_t aCodePoint) const {
  auto it = std::upper_bound(fRanges.begin(), fRanges.end(), aCodePoint,
                             [](int32_t v, const Range& r) { return v < r.first; });
  if (it == fRanges.begin()) return nullptr;
  --it;
  return aCodePoint <= it->last ? &*it : nullptr;
}

// The view refers to the loaded names and must not be kept across another load of the same object.
std::string_view TUnicodeScripts::ScriptNameOf(int32_t aCodePoint) const {
  const Range* r = Find(aCodePoint);
  return r ? std::string_view(fNames[r->name]) : std::string_view("Unknown");
}

// Underscores become blanks, as in "Old Italic"; the one name handled apart takes a hyphen
// instead.
std::string ScriptDisplayName(std::string_view aScriptName) {
  if (aScriptName == "Phags_Pa") return "Phags-Pa";
  std::string s(aScriptName);
  std::replace(s.begin(), s.end(), '_', ' ');
  return s;
}

// Reports the single range as it was loaded, without joining neighbours of the same script. aBlock
// is left untouched when the result is false.
bool TUnicodeScripts::GetScriptBlock(int32_t aCodePoint, TUnicodeScript& aBlock) const {
  const Range* r = Find(aCodePoint);
  if (!r) return false;
  aBlock = {r->first, r->last, ScriptDisplayName(fNames[r->name]), fTags[r->name]};
  return true;
}

uint32_t TUnicodeScripts::ScriptOf(int32_t aCodePoint) const {
  const Range* r = Find(aCodePoint);
  return r ? fTags[r->name] : ScriptUnknown;
}

const TUnicodeScripts& UnicodeScripts() {
  // Initialisation of a function-local static runs once even when several threads arrive together,
  // so no reader sees a partly loaded table.
  static const TUnicodeScripts* const scripts = [] {
    auto* s = new TUnicodeScripts;  // lives for the process: readers may run until exit
    s->LoadFromText(EmbeddedUnicodeFile("Scripts.txt"));
    return s;
  }();
  return *scripts;
}

int32_t ScriptTableCount() { return static_cast<int32_t>(std::size(kScripts)); }
// The index is not checked here or in ScriptTableName: it must be from 0 to ScriptTableCount() -
// 1. Walking the table meets "kana" twice, under two names.
uint32_t ScriptTableTag(int32_t aIndex) { return ScriptTagValue(kScripts[static_cast<size_t>(aIndex)].tag); }
std::u16string_view ScriptTableName(int32_t aIndex) { return kScripts[static_cast<size_t>(aIndex)].name; }

}  // namespace vm::fe
