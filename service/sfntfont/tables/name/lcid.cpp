#include "service/sfntfont/tables/name/lcid.h"

#include "common/sysinfo/language.h"
#include "platform/sysinfo.h"

namespace vm::sfntfont {

// The table of tags and identifiers is the one the error reports use (common/sysinfo/language.h).
uint16_t LocaleIdOfLanguageTag(std::string_view aTag) { return vm::LocaleIdOfLanguageTag(aTag); }

uint16_t SystemLocaleId() { return LocaleIdOfLanguageTag(platform::UserLanguage()); }

}  // namespace vm::sfntfont
