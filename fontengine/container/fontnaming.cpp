// The font's names: the name lists by OpenType name id, the placeholders of a name text, and the
// names completed and derived from the family and style names.
#include <chrono>
#include <ctime>

#include "fontengine/container/fontcontainer.h"
#include "fontengine/container/projectnaming.h"
#include "fontengine/unicode/glyphnames.h"

namespace vm::fe {
namespace {

std::u16string TrimText(std::u16string_view aText) { return std::u16string(TrimBlanks(aText)); }

// Letters outside A to Z pass unchanged, so accented capitals and their small forms still compare
// as different.
char16_t FoldAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }

// Every occurrence of aFrom (ASCII letters compared without case) becomes aTo.
void ReplaceIgnoringCase(std::u16string& aText, std::u16string_view aFrom, std::u16string_view aTo) {
  // An empty pattern would match at every position without advancing i, and the loop would never
  // end.
  if (aFrom.empty()) return;
  std::u16string result;
  size_t i = 0;
  while (i < aText.size()) {
    bool match = i + aFrom.size() <= aText.size();
    for (size_t k = 0; match && k < aFrom.size(); ++k) match = FoldAscii(aText[i + k]) == FoldAscii(aFrom[k]);
    if (match) {
      // The inserted text goes straight to the result and is not scanned again in this call, so a
      // value that contains its own placeholder cannot loop.
      result += aTo;
      i += aFrom.size();
    } else {
      result += aText[i++];
    }
  }
  aText = std::move(result);
}

// Splits the time in the machine's local zone, so one timestamp can give different days on
// different machines. localtime_r fills the caller's struct instead of a shared static one.
std::tm LocalTime(int64_t aUnixSeconds) {
  const std::time_t t = static_cast<std::time_t>(aUnixSeconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

// The distance between the two epochs: 66 years of 365 days plus 17 leap days are 24107 days of
// 86400 seconds.
constexpr int64_t kSeconds1904To1970 = 2082844800;

}  // namespace

// Font-wide lists can be returned even when there is no default instance; lists that belong to an
// instance then give null, so callers must test the result.
TSingleNameList* TFontContainer::GetSingleNameListByNameID(int32_t aNameID) {
  TVarInstance* instance = GetDefaultVarInstance();
  TVarInstance none;
  TSingleNameList* list = TFontNaming::ListByNameID(fGlobalMetrics, instance ? *instance : none, aNameID);
  if (!instance)
    for (TSingleNameList* own : none.NameLists())
      if (own == list) return nullptr;
  return list;
}

void TFontContainer::AssignNameValuesByID(TSingleNameList& aSingleNameList, int32_t aNameID) {
  if (TSingleNameList* list = GetSingleNameListByNameID(aNameID)) aSingleNameList.Assign(*list);
}

void TFontContainer::ForceNamingRecord(int32_t aLanguageID, int32_t aNameID, std::u16string aContent) {
  if (TSingleNameList* list = GetSingleNameListByNameID(aNameID)) list->ForceName(aLanguageID, std::move(aContent));
}

std::u16string TFontContainer::GetSingleNameOutput(const TVarInstance* aVarInstance, const TSingleName& aSingleName) {
  std::u16string text = aSingleName.Value;
  // Looks in the font-wide lists and the default instance, even when aVarInstance is another one.
  // A missing list gives an empty text, which removes the placeholder.
  const auto byId = [this](int32_t aId) {
    const TSingleNameList* list = GetSingleNameListByNameID(aId);
    return list ? list->DefaultName() : std::u16string();
  };
  const std::tm now = LocalTime(std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::system_clock::now().time_since_epoch()).count());
  ReplaceIgnoringCase(text, u"<Year>", ToU16(std::to_string(now.tm_year + 1900)));
  ReplaceIgnoringCase(text, u"<Family>", fGlobalMetrics.FontName.DefaultName());
  const struct {
    const char16_t* Placeholder;
    int32_t NameID;
  } global[] = {{u"<Copyright>", 0},  {u"<Trademark>", 7}, {u"<License Agreement>", 13},
                {u"<License Agreement URL>", 14}, {u"<Vendor>", 8}, {u"<Vendor URL>", 11},
                {u"<Designer>", 9}, {u"<Designer URL>", 12}};
  // The closing bracket is part of each pattern, so <Vendor> does not match the start of <Vendor
  // URL>.
  for (const auto& g : global) ReplaceIgnoringCase(text, g.Placeholder, byId(g.NameID));
  const int32_t language = aSingleName.Language;
  ReplaceIgnoringCase(text, u"<Family Localized>", fGlobalMetrics.FontName.NameByLanguage(language));
  // Without an instance, the style and instance placeholders stay in the text as written.
  if (aVarInstance) {
    const TVarInstance& i = *aVarInstance;
    const struct {
      const char16_t* Placeholder;
      const TSingleNameList* List;
    } own[] = {{u"<Style>", &i.StyleName}, {u"<Typographic Family>", &i.NameTypographicFamily},
               {u"<Typographic Subfamily>", &i.NameTypographicSubfamily},
               {u"<Style Map Family>", &i.NameFontFamily}, {u"<Style Map Subfamily>", &i.NameFontSubfamily},
               {u"<Full Font>", &i.NameFullFontName}, {u"<Version>", &i.NameVersion},
               {u"<Unique Font ID>", &i.NameUniqueFontID}, {u"<PostScript>", &i.NamePostScript}};
    for (const auto& o : own) ReplaceIgnoringCase(text, o.Placeholder, o.List->DefaultName());
    ReplaceIgnoringCase(text, u"<Style Localized>", i.StyleName.NameByLanguage(language));
    ReplaceIgnoringCase(text, u"<Full Font Localized>", i.NameFullFontName.NameByLanguage(language));
  }
  return text;
}

// Moves names from the style map fields into the family and style names where those are empty,
// then drops style map names that only repeat them. An empty family with a style map family of Foo
// ends as family Foo and no style map family.
void TFontContainer::FixFontNames() {
  TVarInstance* i = GetDefaultVarInstance();
  if (!i) return;
  TSingleNameList& family = fGlobalMetrics.FontName;
  if (family.DefaultName().empty()) family.Assign(i->NameFontFamily);
  if (family.Same(i->NameFontFamily)) i->NameFontFamily.Clear();
  if (i->StyleName.DefaultName().empty()) i->StyleName.Assign(i->NameFontSubfamily);
  if (i->StyleName.Same(i->NameFontSubfamily)) i->NameFontSubfamily.Clear();
  if (TFontMaster* master = fFontMasters.DefaultMaster()) master->SetName(i->StyleName.DefaultName());
}

// Completes the default instance's names from family F and style S. aFamilyNames rebuilds the
// typographic and style map names, and aExtendedNames the PostScript, full, unique and version
// names; without them mainly gaps are filled. Does nothing without a default instance.
void TFontContainer::AutoCalcNaming(bool aAsVariable, bool aFamilyNames, bool aExtendedNames) {
  TVarInstance* instance = GetDefaultVarInstance();
  if (!instance) return;
  TVarInstance& I = *instance;
  TSingleNameList& F = fGlobalMetrics.FontName;
  TSingleNameList& S = I.StyleName;
  const auto hasDefault = [](const TSingleNameList& aList) { return !aList.DefaultName().empty(); };

  if (!hasDefault(F)) F.SetDefaultName(u"Font");
  // Kept before the lists are cleared, because the language loop compares them with the new names
  // to decide whether the short forms stay.
  const std::u16string oldFull = I.NameFullFontName.DefaultName();
  const std::u16string oldPS = I.NamePostScript.DefaultName();

  if (aFamilyNames) {
    I.NameTypographicFamily.Clear();
    I.NameTypographicSubfamily.Clear();
    I.NameFontFamily.Clear();
    I.NameFontSubfamily.Clear();
  } else if (!aAsVariable && hasDefault(I.NameTypographicFamily) && hasDefault(I.NameTypographicSubfamily)) {
    // When family names are not being rebuilt, a static font with a complete typographic pair
    // takes that pair as its family and style, so everything derived below follows it.
    F.Assign(I.NameTypographicFamily);
    S.Assign(I.NameTypographicSubfamily);
  }
  for (TSingleNameList* l : {&F, &S, &I.NameFontFamily, &I.NameFontSubfamily, &I.NameTypographicFamily,
                             &I.NameTypographicSubfamily, &I.NamePostScript, &I.NameFullFontName,
                             &I.NameUniqueFontID, &I.NameVersion})
    l->ClearEmpty();
  if (aFamilyNames) {
    if (TrimText(F.DefaultName()).empty()) F.SetDefaultName(u"Font");
    if (TrimText(S.DefaultName()).empty()) S.SetDefaultName(u"Regular");
  }
  // A list is filled only if its style map counterpart is empty too, so a font named through the
  // style map alone gets no typographic names here.
  if (!hasDefault(I.NameTypographicFamily) && !hasDefault(I.NameFontFamily)) I.NameTypographicFamily.Assign(F);
  if (!hasDefault(I.NameTypographicSubfamily) && !hasDefault(I.NameFontSubfamily)) I.NameTypographicSubfamily.Assign(S);

  const std::u16string V = fGlobalMetrics.FontRevision.ToFontVersionString();
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  // Modified counts seconds from 1904, while the C library counts from 1970.
  const std::tm modified = LocalTime(fGlobalMetrics.Modified - kSeconds1904To1970);
  const std::u16string VS = u"Version " + V + u";" + ToU16(kMonths[modified.tm_mon]) + u" " +
                            ToU16(std::to_string(modified.tm_mday)) + u", " +
                            ToU16(std::to_string(modified.tm_year + 1900)) + u";" + kApplicationName + u" " +
                            kApplicationVersion + u" 64-bit";

  if (aExtendedNames) {
    I.NamePostScript.Clear();
    I.NameFullFontName.Clear();
    I.NameUniqueFontID.Clear();
    I.NameVersion.Clear();
  }
  // Collected up front, since the loop below adds and deletes names in these same lists.
  TIntegerList languages;
  for (const TSingleNameList* l : {&F, &S, &I.NameTypographicFamily, &I.NameTypographicSubfamily,
                                   &I.NameFontFamily, &I.NameFontSubfamily})
    l->CollectLanguages(languages);

  // Only empty names are filled here: Foo and Bold give the full name Foo Bold, and the unique ID
  // adds the version to it.
  if (!aExtendedNames) {
    const std::u16string f = TrimText(F.DefaultName()), s = TrimText(S.DefaultName());
    if (I.NameFullFontName.DefaultName().empty()) I.NameFullFontName.SetDefaultName(f + u" " + s);
    if (I.NameUniqueFontID.DefaultName().empty()) I.NameUniqueFontID.SetDefaultName(f + u" " + s + u":Version " + V);
  }
  const std::u16string f = TrimText(F.DefaultName()), s = TrimText(S.DefaultName());
  const bool bold = I.WeightClass == 700;
  std::u16string r, k;
  SplitStyleName(s, bold, r, k);
  // True when the style map alone can express the style: nothing is left over for the family and
  // the style part equals the whole style. If Light splits into the rest Light and the style
  // Regular, the map family becomes Foo Light and the typographic pair is kept.
  const bool pure = TrimText(f + u" " + r) == f && k == s;

  for (int32_t n = 0; n < languages.Count(); ++n) {
    const int32_t l = languages[n];
    std::u16string fl = TrimText(F.NameByLanguage(l));
    const std::u16string sl = TrimText(S.NameByLanguage(l));
    if (aFamilyNames) {
      std::u16string rl, kl;
      // Only the default language's style is split. In other languages the whole style goes to the
      // style map subfamily and the family gets no addition.
      if (l == cDefaultLanguage) {
        SplitStyleName(sl, bold, rl, kl);
      } else {
        kl = sl;
      }
      const std::u16string mapFamily = fl.empty() ? std::u16string() : TrimText(fl + u" " + rl);
      if (pure) {
        // The typographic names would only repeat the style map names, so they are dropped.
        I.NameTypographicFamily.DeleteName(l);
        I.NameTypographicSubfamily.DeleteName(l);
      } else {
        if (!fl.empty()) I.NameTypographicFamily.ForceName(l, fl);
        if (!sl.empty()) I.NameTypographicSubfamily.ForceName(l, sl);
      }
      if (mapFamily.empty()) I.NameFontFamily.DeleteName(l);
      else I.NameFontFamily.ForceName(l, mapFamily);
      if (kl.empty()) I.NameFontSubfamily.DeleteName(l);
      else I.NameFontSubfamily.ForceName(l, kl);
    }
    if (aExtendedNames) {
      // This fallback must follow the family part, where an empty family for the language deletes
      // the style map entry instead of borrowing the default one.
      if (fl.empty()) fl = f;
      if (l == cDefaultLanguage) {
        const std::u16string p = MakePostScriptName(fl, u"");
        // For the style Regular, an old name made of the family alone is kept: Foo stays Foo and
        // does not become Foo Regular in the full name.
        I.NamePostScript.ForceName(l, oldPS == p && sl == u"Regular" ? oldPS : MakePostScriptName(fl, sl));
        I.NameFullFontName.ForceName(l, oldFull == fl && sl == u"Regular" ? oldFull : fl + u" " + sl);
        I.NameUniqueFontID.ForceName(l, fl + u" " + sl + u":Version " + V);
        I.NameVersion.ForceName(l, VS);
      } else {
        I.NamePostScript.DeleteName(l);
        I.NameFullFontName.DeleteName(l);
        I.NameUniqueFontID.DeleteName(l);
      }
    }
  }
}

// A variable font shows its family alone, and a static one adds its style unless that is Regular:
// Foo with Bold gives Foo Bold. An empty result becomes Font.
std::u16string TFontContainer::DisplayName() {
  std::u16string name = TrimText(fGlobalMetrics.FontName.DefaultName());
  if (!IsVariable()) {
    const TVarInstance* instance = GetDefaultVarInstance();
    const std::u16string style = instance ? instance->StyleName.DefaultName() : std::u16string();
    // The blank only between two words: an empty family or style leaves none at either end.
    if (style != u"Regular") name = TrimText(name + u" " + TrimText(style));
  }
  return name.empty() ? u"Font" : name;
}

// Unlike DisplayName, this passes the style on for variable fonts and for Regular as well.
std::u16string TFontContainer::CalcFileName() {
  const TVarInstance* instance = GetDefaultVarInstance();
  return MakePostScriptName(fGlobalMetrics.FontName.DefaultName(),
                            instance ? instance->StyleName.DefaultName() : std::u16string());
}

// The PostScript name takes aFontName as it is, without going through MakePostScriptName.
void TFontContainer::SetFontTestName(const std::u16string& aFontName) {
  fGlobalMetrics.FontName.SetDefaultName(aFontName);
  if (TVarInstance* instance = GetDefaultVarInstance()) {
    instance->NameFullFontName.SetDefaultName(aFontName);
    instance->NamePostScript.SetDefaultName(aFontName);
  }
}

// Overwrites the names with their expanded text, so the placeholders are gone afterwards and a
// later change of family or year no longer shows.
void TFontContainer::ReplaceNameVariables() {
  const TVarInstance* instance = GetDefaultVarInstance();
  for (int32_t id = 0; id <= 25; ++id) {
    TSingleNameList* list = GetSingleNameListByNameID(id);
    if (!list) continue;
    for (int32_t i = 0; i < list->Count(); ++i) {
      TSingleName& name = *list->Items(i);
      name.Value = GetSingleNameOutput(instance, name);
    }
  }
}

}  // namespace vm::fe
