#pragma once
// Languages as the reports and the font index name them: the Windows locale identifier (LCID) of a
// language tag, taken through a fixed table so that the same environment gives the same number on
// every run, and the language's English name.
#include <cstdint>
#include <string_view>

namespace vm {

// English (United States), for any tag the table does not know.
inline constexpr uint16_t kDefaultLocaleId = 0x0409;

struct TLanguageInfo {
  uint16_t LocaleId = kDefaultLocaleId;
  std::string_view EnglishName = "English";  // "German", "Chinese" ...: the language, not the region
};

// The language of a tag such as "de-DE", "pt_BR", "zh-Hant-TW" or a locale name "de_AT.UTF-8@euro"
// (case-insensitive, "-" or "_"). A tag whose region the table does not list falls back to the
// language's primary locale ("de-LU" unknown would give 0x0407); an unknown language gives
// kDefaultLocaleId and "English".
TLanguageInfo LanguageOfTag(std::string_view aTag);
inline uint16_t LocaleIdOfLanguageTag(std::string_view aTag) { return LanguageOfTag(aTag).LocaleId; }

}  // namespace vm
