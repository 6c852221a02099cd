/*
 * Turns the text of a view source, made of sections with key=value lines, into one SELECT of font
 * ids and the list of values bound to it. Compile has the text parsed into fSource, then Build
 * resets the pieces of the statement and lets the field methods append joins and conditions to
 * them, and Compile finally strings the pieces together. Texts are bound as parameters, while
 * numbers are parsed to int32_t before they are written into the statement. Placeholders occur in
 * the conditions only, so each value must be pushed to fParams in the order its condition is
 * appended.
 */
#include "service/kerndale/viewgenerator/compiler.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <set>

#include "common/utils/strings.h"
#include "platform/casefold.h"

namespace vm {

namespace {

// A decimal integer; false for anything else (blanks around it allowed).
bool ParseInt(std::string_view aText, int32_t& aValue) {
  const std::string t = TrimAscii(aText);
  if (t.empty()) return false;
  const char* first = t.data();
  if (*first == '+') ++first;
  // from_chars takes no leading plus, hence the skip above. It stops at the first character it
  // cannot use, so "12a" is rejected by the end check, and a number outside int32_t by the error
  // code.
  const auto [ptr, ec] = std::from_chars(first, t.data() + t.size(), aValue);
  return ec == std::errc() && ptr == t.data() + t.size();
}

int32_t IntOr0(std::string_view aText) {
  int32_t v = 0;
  // The result has to be checked, as a rejected "12a" has already left 12 in v.
  return ParseInt(aText, v) ? v : 0;
}

// "%" + the value with "\" and "%" escaped + "%", for LIKE ... ESCAPE '\'. An "_" stays a wildcard
// for any one character, as users of saved views write it.
std::string ContainsPattern(std::string_view aValue) {
  // Example: 50% becomes %50\%%, and an empty value becomes %%, which matches every text that is
  // not NULL.
  std::string r = "%";
  for (char c : aValue) {
    if (c == '\\' || c == '%') r.push_back('\\');
    r.push_back(c);
  }
  r.push_back('%');
  return r;
}

struct TCaseLess {
  bool operator()(const std::string& a, const std::string& b) const { return LowerCaseAscii(a) < LowerCaseAscii(b); }
};

}  // namespace

void TViewSource::SetText(std::string_view aText) {
  fSections.clear();
  fEntries.clear();
  std::string section;
  size_t pos = 0;
  // A CR LF pair ends two lines, the second one empty and skipped below. With pos equal to the
  // size the loop runs once more on an empty line and then ends.
  while (pos <= aText.size()) {
    size_t end = aText.find_first_of("\r\n", pos);
    if (end == std::string_view::npos) end = aText.size();
    const std::string line = TrimAscii(aText.substr(pos, end - pos));
    pos = end + 1;
    if (line.empty() || line[0] == ';') continue;
    if (line.front() == '[' && line.back() == ']') {
      // The front and back tests guarantee two characters here, so the length cannot wrap around.
      // A section that occurs twice is listed once and its entries are merged.
      section = LowerCaseAscii(TrimAscii(std::string_view(line).substr(1, line.size() - 2)));
      if (std::find(fSections.begin(), fSections.end(), section) == fSections.end()) fSections.push_back(section);
      continue;
    }
    const size_t eq = line.find('=');
    if (eq == std::string::npos || section.empty()) continue;
    // Only the first "=" splits, so a value may contain more of them. Blanks after it are kept:
    // "Family = Sans" gives the key "family" and the value " Sans".
    fEntries.push_back({section, LowerCaseAscii(TrimAscii(std::string_view(line).substr(0, eq))), line.substr(eq + 1)});
  }
}

bool TViewSource::HasSection(std::string_view aSection) const {
  return std::find(fSections.begin(), fSections.end(), LowerCaseAscii(aSection)) != fSections.end();
}

bool TViewSource::HasKey(std::string_view aSection, std::string_view aKey) const {
  const std::string s = LowerCaseAscii(aSection), k = LowerCaseAscii(aKey);
  return std::any_of(fEntries.begin(), fEntries.end(), [&](const TEntry& e) { return e.Section == s && e.Key == k; });
}

std::string TViewSource::Read(std::string_view aSection, std::string_view aKey, std::string_view aDefault) const {
  const std::string s = LowerCaseAscii(aSection), k = LowerCaseAscii(aKey);
  // Duplicate keys are all stored, and the first one in the text wins.
  for (const TEntry& e : fEntries)
    if (e.Section == s && e.Key == k) return e.Value;
  return std::string(aDefault);
}

bool TViewCompiler::Compile(std::string_view aSource, TCompiledView& aOutput) {
  try {
    if (aSource.size() > kMaxSourceSize) RaiseError("The view source is longer than %d bytes", {static_cast<int32_t>(kMaxSourceSize)});
    fSource.SetText(aSource);
    Build();
    // The order is fixed by SQL, and each piece after the first brings its own leading blank.
    // aOutput is not touched until Build has succeeded.
    aOutput.Sql = fSelColumns + fJoinTables + fExpressions + fGroupBy;
    aOutput.Params = fParams;
    return true;
  } catch (const std::exception& e) {
    LogWarning("Got an error during the compile of a view: \"%s\"", {std::string(e.what())});
    return false;
  }
}

void TViewCompiler::AddTable(std::string_view aTable) { fJoinTables += aTable; }

void TViewCompiler::Build() {
  fSelColumns = "SELECT DISTINCT T1.id AS font_id";
  fJoinTables = " FROM fonts AS T1, fonts_data AS T2";
  // This condition is always present, so every later one can simply start with " AND ".
  fExpressions = " WHERE T1.id = T2.font_id";
  fGroupBy.clear();
  fParams.clear();
  fFamiliesJoined = false;
  // Without the section the statement keeps its font_id column but yields no rows, since NULL < 0
  // is not true. A section without any keys instead selects every font that has a fonts_data row.
  if (!fSource.HasSection("fields")) {
    fSelColumns = "SELECT NULL AS font_id WHERE font_id < 0";
    fJoinTables.clear();
    fExpressions.clear();
    return;
  }
  TextField("fullfontname", "T2.fullfontname");
  TextField("fontname", "(T3.name || ' ' || T2.style)");
  TextField("family", "T3.name");
  TextField("foundry", "T4.name");
  FlagField("installed", "T1.installed");
  FlagField("loaded", "T1.loaded");
  for (const char* key : {"regular", "italic", "monospaced", "symbol", "variation"}) FlagField(key, std::string("T2.") + key);
  if (fSource.HasKey("fields", "available")) {
    int32_t v = 0;
    // Only a number equal to zero turns the condition round: "0" asks for fonts without available
    // resources, while "1", "yes" or a blank value ask for fonts with them.
    const bool on = !ParseInt(fSource.Read("fields", "available"), v) || v != 0;
    // The subquery has no row for a collection without available resources. The LEFT JOIN keeps
    // such fonts with a NULL count, which IFNULL below turns into 0.
    AddTable(" LEFT JOIN (SELECT collection_id, COUNT(*) AS count_available FROM resources WHERE available = 'Y' "
             "GROUP BY collection_id) AS T5 ON T5.collection_id = T1.collection_id");
    fExpressions += on ? " AND IFNULL(T5.count_available, 0) > 0" : " AND IFNULL(T5.count_available, 0) = 0";
  }
  IntegerField("weight", "T2.weight");
  IntegerField("width", "T2.width");
  IntegerField("classification", "T2.classification");
  if (fSource.HasKey("fields", "color")) {
    int32_t v = 0;
    const bool on = !ParseInt(fSource.Read("fields", "color"), v) || v != 0;
    fExpressions += on ? " AND T2.color > 0" : " AND T2.color = 0";
  }
  const char* features[] = {"features", "features2", "features3"};
  // Each feature needs its own alias, because one features_fonts row holds a single feature:
  // features=5 and features2=7 test T10 for 5 and T11 for 7, and the font must have both. The loop
  // stops at the first missing key, so features3 counts only when features2 is there.
  for (int i = 0; i < 3 && fSource.HasKey("fields", features[i]); ++i) {
    const std::string alias = "T" + std::to_string(10 + i);
    AddTable(", features_fonts AS " + alias);
    fExpressions += " AND " + alias + ".font_id = T1.id AND " + alias + ".feature_id = " +
                    std::to_string(IntOr0(fSource.Read("fields", features[i])));
  }
  if (fSource.HasKey("fields", "tags")) CompileTagsField(fSource.Read("fields", "tags"));
  TextField("comment", "T9.comment");
}

// The condition depends on a second key, the name plus "op": family=Sans with familyop=like binds
// %Sans%. With a missing or blank operation the value is ignored, and any operation but "like"
// raises an error that makes Compile return false.
void TViewCompiler::TextField(std::string_view aKey, const std::string& aColumn) {
  if (!fSource.HasKey("fields", aKey)) return;
  const std::string op = fSource.Read("fields", std::string(aKey) + "op");
  if (TrimAscii(op).empty()) return;
  if (LowerCaseAscii(TrimAscii(op)) != "like") RaiseError("Operation %s is not supported (yet)", {op});
  // A table is joined only once its field is known to be used, and always together with the
  // condition linking it to the font. These are inner joins, so a font without a matching row
  // drops out.
  if (aKey == "fontname" || aKey == "family") {
    // Name and family together join the families table once.
    if (!fFamiliesJoined) {
      AddTable(", families AS T3");
      fExpressions += " AND T2.family_id = T3.id";
      fFamiliesJoined = true;
    }
  } else if (aKey == "foundry") {
    AddTable(", foundries AS T4");
    fExpressions += " AND T2.foundry_id = T4.id";
  } else if (aKey == "comment") {
    AddTable(", fonts_userdata AS T9");
    fExpressions += " AND T9.font_id = T1.id";
  }
  fExpressions += " AND " + aColumn + " LIKE ? ESCAPE '\\'";
  fParams.push_back(ContainsPattern(fSource.Read("fields", aKey)));
}

void TViewCompiler::FlagField(std::string_view aKey, std::string_view aColumn) {
  if (!fSource.HasKey("fields", aKey)) return;
  int32_t v = 0;
  const bool on = !ParseInt(fSource.Read("fields", aKey), v) || v != 0;
  fExpressions += " AND " + std::string(aColumn) + (on ? " = 'Y'" : " = 'N'");
}

// An operation not handled here adds no condition, and a value that is not a number counts as 0.
void TViewCompiler::IntegerField(std::string_view aKey, std::string_view aColumn) {
  if (!fSource.HasKey("fields", aKey)) return;
  const std::string op = LowerCaseAscii(TrimAscii(fSource.Read("fields", std::string(aKey) + "op")));
  if (op.empty()) return;
  const int32_t value = IntOr0(fSource.Read("fields", aKey));
  const std::string col = " AND " + std::string(aColumn);
  if (op == "is") {
    fExpressions += col + " = " + std::to_string(value);
  } else if (op == "isnot") {
    fExpressions += col + " <> " + std::to_string(value);
  } else if (op == "below") {
    fExpressions += col + " < " + std::to_string(value);
  } else if (op == "above") {
    fExpressions += col + " > " + std::to_string(value);
  } else if (op == "between") {
    const std::string rkey = std::string(aKey) + "r";
    if (!fSource.HasKey("fields", rkey)) return;
    const int32_t upper = IntOr0(fSource.Read("fields", rkey));
    // Both bounds are included: weight=400 and weightr=700 give BETWEEN 400 AND 700. The condition
    // is added only if the first is below the second.
    if (value < upper) fExpressions += col + " BETWEEN " + std::to_string(value) + " AND " + std::to_string(upper);
  }
}

// Splits the list at commas into wanted tags and, with a leading "-", unwanted ones. A blank value
// selects no fonts, whereas a missing key, tested by Build, sets no restriction.
void TViewCompiler::CompileTagsField(const std::string& aValue) {
  if (TrimAscii(aValue).empty()) {
    fExpressions += " AND 1=2";
    return;
  }
  LogInfo(SafeFormat("CompileTagsField: %s", {aValue}));
  // Case-insensitive sorted list without duplicates; the raw entries (blanks kept) are compared.
  std::set<std::string, TCaseLess> entries;
  size_t pos = 0;
  while (true) {
    const size_t comma = aValue.find(',', pos);
    entries.insert(aValue.substr(pos, comma == std::string::npos ? std::string::npos : comma - pos));
    if (comma == std::string::npos) break;
    pos = comma + 1;
  }
  if (entries.empty()) {
    fExpressions += " AND 1=2";
    return;
  }
  std::vector<std::string> included, excluded;
  for (const std::string& raw : entries) {
    const std::string entry = TrimAscii(raw);
    if (entry.empty()) continue;
    if (entry[0] == '-') {
      const std::string name = TrimAscii(std::string_view(entry).substr(1));
      if (!name.empty()) excluded.push_back(name);
    } else {
      included.push_back(entry);
    }
  }
  // With "tagop" = "like" each entry is a text that a tag's name contains, letter case folded in
  // every script (casefold, service/db/sqlite3.h); the font carries, for every included entry, a
  // tag that contains it, and none that contains an excluded one.
  const std::string op = LowerCaseAscii(TrimAscii(fSource.Read("fields", "tagop")));
  if (!op.empty() && op != "like") RaiseError("Operation %s is not supported (yet)", {op});
  if (op == "like") {
    // A subquery per entry lets different tags of the font satisfy different entries, and needs
    // neither join nor grouping. The pattern is folded like the name, as otherwise the two could
    // differ in case.
    const std::string tagged = "T1.id IN (SELECT TX.font_id FROM tags_fonts AS TX, tags AS TY WHERE TY.id = TX.tag_id "
                               "AND casefold(TY.name) LIKE ? ESCAPE '\\')";
    for (const std::string& name : included) {
      fExpressions += " AND " + tagged;
      fParams.push_back(ContainsPattern(platform::FoldCase(name)));
    }
    for (const std::string& name : excluded) {
      fExpressions += " AND NOT " + tagged;
      fParams.push_back(ContainsPattern(platform::FoldCase(name)));
    }
    return;
  }
  auto placeholders = [](size_t n) {
    std::string r;
    for (size_t i = 0; i < n; ++i) r += i == 0 ? "?" : ", ?";
    return r;
  };
  if (!included.empty()) {
    AddTable(", tags_fonts AS T7, tags AS T8");
    // Yields a row for each tag of the font that is in the list, so one match is enough here; the
    // HAVING clause below demands the rest.
    fExpressions += " AND T7.font_id = T1.id AND T8.id = T7.tag_id AND T8.name COLLATE NOCASE IN (" +
                    placeholders(included.size()) + ")";
    fParams.insert(fParams.end(), included.begin(), included.end());
  }
  if (!excluded.empty()) {
    // Exclusion has to look at all tags of the font: a test on the joined rows would still let it
    // through by another tag.
    fExpressions += " AND T1.id NOT IN (SELECT TX.font_id FROM tags_fonts AS TX, tags AS TY WHERE TY.id = TX.tag_id "
                    "AND TY.name COLLATE NOCASE IN (" + placeholders(excluded.size()) + "))";
    fParams.insert(fParams.end(), excluded.begin(), excluded.end());
  }
  if (!included.empty()) {
    // For "Serif,Book,-Old" the count must be 2, so a font tagged only Serif is dropped. DISTINCT
    // keeps rows repeated by other joins from being counted twice.
    fGroupBy = " GROUP BY T1.id HAVING COUNT(DISTINCT LOWER(T8.name)) = " + std::to_string(included.size());
  }
}

}  // namespace vm
