#pragma once
// The locale identifier (a Windows LCID, the language ids of the name table's Windows platform)
// that stands for the user's language. It is taken through a fixed table from the language tag of
// the environment, so the same environment gives the same identifier on every run; a change of the
// identifier makes the index pick other names and so asks for a full re-index.
#include <cstdint>
#include <string_view>

#include "common/sysinfo/language.h"

namespace vm::sfntfont {

// English (United States), used for any tag the table does not know.
inline constexpr uint16_t kDefaultLocaleId = vm::kDefaultLocaleId;

// The identifier of a language tag such as "de-DE", "pt_BR" or "zh-Hant-TW" (case-insensitive, "-"
// or "_"). A tag whose region the table does not list falls back to the language's primary locale
// ("de-LU" unknown would give 0x0407); an unknown language gives kDefaultLocaleId.
uint16_t LocaleIdOfLanguageTag(std::string_view aTag);

// The identifier of the user's language (platform::UserLanguage).
uint16_t SystemLocaleId();

}  // namespace vm::sfntfont
