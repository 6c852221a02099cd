#include "common/sysinfo/language.h"

#include <iterator>
#include <string>

namespace vm {
namespace {

struct LocaleEntry {
  const char* tag;  // lower case, "-" separated; a bare language is its primary locale
  uint16_t id;
};

struct LanguageName {
  const char* language;  // the first subtag
  const char* name;
};

// Windows locale identifiers. The first entry of a language without a region is the one a tag with
// an unknown region falls back to.
constexpr LocaleEntry kLocales[] = {
    {"af", 0x0436}, {"af-za", 0x0436},
    {"am", 0x045E}, {"am-et", 0x045E},
    {"ar", 0x0401}, {"ar-sa", 0x0401}, {"ar-iq", 0x0801}, {"ar-eg", 0x0C01}, {"ar-ly", 0x1001},
    {"ar-dz", 0x1401}, {"ar-ma", 0x1801}, {"ar-tn", 0x1C01}, {"ar-om", 0x2001}, {"ar-ye", 0x2401},
    {"ar-sy", 0x2801}, {"ar-jo", 0x2C01}, {"ar-lb", 0x3001}, {"ar-kw", 0x3401}, {"ar-ae", 0x3801},
    {"ar-bh", 0x3C01}, {"ar-qa", 0x4001},
    {"as", 0x044D}, {"as-in", 0x044D},
    {"az", 0x042C}, {"az-az", 0x042C}, {"az-latn-az", 0x042C}, {"az-cyrl-az", 0x082C},
    {"ba", 0x046D}, {"ba-ru", 0x046D},
    {"be", 0x0423}, {"be-by", 0x0423},
    {"bg", 0x0402}, {"bg-bg", 0x0402},
    {"bn", 0x0445}, {"bn-in", 0x0445}, {"bn-bd", 0x0845},
    {"bo", 0x0451}, {"bo-cn", 0x0451},
    {"br", 0x047E}, {"br-fr", 0x047E},
    {"bs", 0x141A}, {"bs-ba", 0x141A}, {"bs-latn-ba", 0x141A}, {"bs-cyrl-ba", 0x201A},
    {"ca", 0x0403}, {"ca-es", 0x0403},
    {"co", 0x0483}, {"co-fr", 0x0483},
    {"cs", 0x0405}, {"cs-cz", 0x0405},
    {"cy", 0x0452}, {"cy-gb", 0x0452},
    {"da", 0x0406}, {"da-dk", 0x0406},
    {"de", 0x0407}, {"de-de", 0x0407}, {"de-ch", 0x0807}, {"de-at", 0x0C07}, {"de-lu", 0x1007},
    {"de-li", 0x1407},
    {"dv", 0x0465}, {"dv-mv", 0x0465},
    {"el", 0x0408}, {"el-gr", 0x0408},
    {"en", 0x0409}, {"en-us", 0x0409}, {"en-gb", 0x0809}, {"en-au", 0x0C09}, {"en-ca", 0x1009},
    {"en-nz", 0x1409}, {"en-ie", 0x1809}, {"en-za", 0x1C09}, {"en-jm", 0x2009}, {"en-bz", 0x2809},
    {"en-tt", 0x2C09}, {"en-zw", 0x3009}, {"en-ph", 0x3409}, {"en-in", 0x4009}, {"en-my", 0x4409},
    {"en-sg", 0x4809},
    {"es", 0x0C0A}, {"es-es", 0x0C0A}, {"es-mx", 0x080A}, {"es-gt", 0x100A}, {"es-cr", 0x140A},
    {"es-pa", 0x180A}, {"es-do", 0x1C0A}, {"es-ve", 0x200A}, {"es-co", 0x240A}, {"es-pe", 0x280A},
    {"es-ar", 0x2C0A}, {"es-ec", 0x300A}, {"es-cl", 0x340A}, {"es-uy", 0x380A}, {"es-py", 0x3C0A},
    {"es-bo", 0x400A}, {"es-sv", 0x440A}, {"es-hn", 0x480A}, {"es-ni", 0x4C0A}, {"es-pr", 0x500A},
    {"es-us", 0x540A},
    {"et", 0x0425}, {"et-ee", 0x0425},
    {"eu", 0x042D}, {"eu-es", 0x042D},
    {"fa", 0x0429}, {"fa-ir", 0x0429},
    {"fi", 0x040B}, {"fi-fi", 0x040B},
    {"fil", 0x0464}, {"fil-ph", 0x0464},
    {"fo", 0x0438}, {"fo-fo", 0x0438},
    {"fr", 0x040C}, {"fr-fr", 0x040C}, {"fr-be", 0x080C}, {"fr-ca", 0x0C0C}, {"fr-ch", 0x100C},
    {"fr-lu", 0x140C}, {"fr-mc", 0x180C},
    {"fy", 0x0462}, {"fy-nl", 0x0462},
    {"ga", 0x083C}, {"ga-ie", 0x083C},
    {"gd", 0x0491}, {"gd-gb", 0x0491},
    {"gl", 0x0456}, {"gl-es", 0x0456},
    {"gu", 0x0447}, {"gu-in", 0x0447},
    {"ha", 0x0468}, {"ha-ng", 0x0468}, {"ha-latn-ng", 0x0468},
    {"he", 0x040D}, {"he-il", 0x040D},
    {"hi", 0x0439}, {"hi-in", 0x0439},
    {"hr", 0x041A}, {"hr-hr", 0x041A}, {"hr-ba", 0x101A},
    {"hu", 0x040E}, {"hu-hu", 0x040E},
    {"hy", 0x042B}, {"hy-am", 0x042B},
    {"id", 0x0421}, {"id-id", 0x0421},
    {"ig", 0x0470}, {"ig-ng", 0x0470},
    {"ii", 0x0478}, {"ii-cn", 0x0478},
    {"is", 0x040F}, {"is-is", 0x040F},
    {"it", 0x0410}, {"it-it", 0x0410}, {"it-ch", 0x0810},
    {"iu", 0x085D}, {"iu-ca", 0x085D}, {"iu-latn-ca", 0x085D}, {"iu-cans-ca", 0x045D},
    {"ja", 0x0411}, {"ja-jp", 0x0411},
    {"ka", 0x0437}, {"ka-ge", 0x0437},
    {"kk", 0x043F}, {"kk-kz", 0x043F},
    {"kl", 0x046F}, {"kl-gl", 0x046F},
    {"km", 0x0453}, {"km-kh", 0x0453},
    {"kn", 0x044B}, {"kn-in", 0x044B},
    {"ko", 0x0412}, {"ko-kr", 0x0412},
    {"kok", 0x0457}, {"kok-in", 0x0457},
    {"ky", 0x0440}, {"ky-kg", 0x0440},
    {"lb", 0x046E}, {"lb-lu", 0x046E},
    {"lo", 0x0454}, {"lo-la", 0x0454},
    {"lt", 0x0427}, {"lt-lt", 0x0427},
    {"lv", 0x0426}, {"lv-lv", 0x0426},
    {"mi", 0x0481}, {"mi-nz", 0x0481},
    {"mk", 0x042F}, {"mk-mk", 0x042F},
    {"ml", 0x044C}, {"ml-in", 0x044C},
    {"mn", 0x0450}, {"mn-mn", 0x0450}, {"mn-mong-cn", 0x0850},
    {"mr", 0x044E}, {"mr-in", 0x044E},
    {"ms", 0x043E}, {"ms-my", 0x043E}, {"ms-bn", 0x083E},
    {"mt", 0x043A}, {"mt-mt", 0x043A},
    {"nb", 0x0414}, {"nb-no", 0x0414}, {"no", 0x0414}, {"no-no", 0x0414},
    {"ne", 0x0461}, {"ne-np", 0x0461},
    {"nl", 0x0413}, {"nl-nl", 0x0413}, {"nl-be", 0x0813},
    {"nn", 0x0814}, {"nn-no", 0x0814},
    {"oc", 0x0482}, {"oc-fr", 0x0482},
    {"or", 0x0448}, {"or-in", 0x0448},
    {"pa", 0x0446}, {"pa-in", 0x0446},
    {"pl", 0x0415}, {"pl-pl", 0x0415},
    {"ps", 0x0463}, {"ps-af", 0x0463},
    {"pt", 0x0416}, {"pt-br", 0x0416}, {"pt-pt", 0x0816},
    {"quz", 0x046B}, {"quz-bo", 0x046B}, {"quz-ec", 0x086B}, {"quz-pe", 0x0C6B},
    {"rm", 0x0417}, {"rm-ch", 0x0417},
    {"ro", 0x0418}, {"ro-ro", 0x0418},
    {"ru", 0x0419}, {"ru-ru", 0x0419},
    {"rw", 0x0487}, {"rw-rw", 0x0487},
    {"sa", 0x044F}, {"sa-in", 0x044F},
    {"sah", 0x0485}, {"sah-ru", 0x0485},
    {"se", 0x043B}, {"se-no", 0x043B}, {"se-se", 0x083B}, {"se-fi", 0x0C3B},
    {"si", 0x045B}, {"si-lk", 0x045B},
    {"sk", 0x041B}, {"sk-sk", 0x041B},
    {"sl", 0x0424}, {"sl-si", 0x0424},
    {"sq", 0x041C}, {"sq-al", 0x041C},
    {"sr", 0x241A}, {"sr-rs", 0x241A}, {"sr-latn-rs", 0x241A}, {"sr-cyrl-rs", 0x281A},
    {"sr-me", 0x2C1A}, {"sr-latn-me", 0x2C1A}, {"sr-cyrl-me", 0x301A}, {"sr-ba", 0x181A},
    {"sv", 0x041D}, {"sv-se", 0x041D}, {"sv-fi", 0x081D},
    {"sw", 0x0441}, {"sw-ke", 0x0441},
    {"syr", 0x045A}, {"syr-sy", 0x045A},
    {"ta", 0x0449}, {"ta-in", 0x0449},
    {"te", 0x044A}, {"te-in", 0x044A},
    {"tg", 0x0428}, {"tg-tj", 0x0428}, {"tg-cyrl-tj", 0x0428},
    {"th", 0x041E}, {"th-th", 0x041E},
    {"tk", 0x0442}, {"tk-tm", 0x0442},
    {"tn", 0x0432}, {"tn-za", 0x0432},
    {"tr", 0x041F}, {"tr-tr", 0x041F},
    {"tt", 0x0444}, {"tt-ru", 0x0444},
    {"ug", 0x0480}, {"ug-cn", 0x0480},
    {"uk", 0x0422}, {"uk-ua", 0x0422},
    {"ur", 0x0420}, {"ur-pk", 0x0420},
    {"uz", 0x0443}, {"uz-uz", 0x0443}, {"uz-latn-uz", 0x0443}, {"uz-cyrl-uz", 0x0843},
    {"vi", 0x042A}, {"vi-vn", 0x042A},
    {"wo", 0x0488}, {"wo-sn", 0x0488},
    {"xh", 0x0434}, {"xh-za", 0x0434},
    {"yo", 0x046A}, {"yo-ng", 0x046A},
    {"zh", 0x0804}, {"zh-cn", 0x0804}, {"zh-tw", 0x0404}, {"zh-hk", 0x0C04}, {"zh-sg", 0x1004},
    {"zh-mo", 0x1404}, {"zh-hans-cn", 0x0804}, {"zh-hant-tw", 0x0404}, {"zh-hant-hk", 0x0C04},
    {"zh-hans-sg", 0x1004}, {"zh-hant-mo", 0x1404}, {"zh-hans", 0x0804}, {"zh-hant", 0x0404},
    {"zu", 0x0435}, {"zu-za", 0x0435},
};

// The English name of each language of kLocales, by its first subtag.
constexpr LanguageName kNames[] = {
    {"af", "Afrikaans"}, {"am", "Amharic"}, {"ar", "Arabic"}, {"as", "Assamese"},
    {"az", "Azerbaijani"}, {"ba", "Bashkir"}, {"be", "Belarusian"}, {"bg", "Bulgarian"},
    {"bn", "Bengali"}, {"bo", "Tibetan"}, {"br", "Breton"}, {"bs", "Bosnian"}, {"ca", "Catalan"},
    {"co", "Corsican"}, {"cs", "Czech"}, {"cy", "Welsh"}, {"da", "Danish"}, {"de", "German"},
    {"dv", "Divehi"}, {"el", "Greek"}, {"en", "English"}, {"es", "Spanish"}, {"et", "Estonian"},
    {"eu", "Basque"}, {"fa", "Persian"}, {"fi", "Finnish"}, {"fil", "Filipino"}, {"fo", "Faroese"},
    {"fr", "French"}, {"fy", "Frisian"}, {"ga", "Irish"}, {"gd", "Scottish Gaelic"},
    {"gl", "Galician"}, {"gu", "Gujarati"}, {"ha", "Hausa"}, {"he", "Hebrew"}, {"hi", "Hindi"},
    {"hr", "Croatian"}, {"hu", "Hungarian"}, {"hy", "Armenian"}, {"id", "Indonesian"}, {"ig", "Igbo"},
    {"ii", "Yi"}, {"is", "Icelandic"}, {"it", "Italian"}, {"iu", "Inuktitut"}, {"ja", "Japanese"},
    {"ka", "Georgian"}, {"kk", "Kazakh"}, {"kl", "Greenlandic"}, {"km", "Khmer"}, {"kn", "Kannada"},
    {"ko", "Korean"}, {"kok", "Konkani"}, {"ky", "Kyrgyz"}, {"lb", "Luxembourgish"}, {"lo", "Lao"},
    {"lt", "Lithuanian"}, {"lv", "Latvian"}, {"mi", "Maori"}, {"mk", "Macedonian"},
    {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mr", "Marathi"}, {"ms", "Malay"}, {"mt", "Maltese"},
    {"nb", "Norwegian"}, {"ne", "Nepali"}, {"nl", "Dutch"}, {"nn", "Norwegian"}, {"no", "Norwegian"},
    {"oc", "Occitan"}, {"or", "Odia"}, {"pa", "Punjabi"}, {"pl", "Polish"}, {"ps", "Pashto"},
    {"pt", "Portuguese"}, {"quz", "Quechua"}, {"rm", "Romansh"}, {"ro", "Romanian"}, {"ru", "Russian"},
    {"rw", "Kinyarwanda"}, {"sa", "Sanskrit"}, {"sah", "Sakha"}, {"se", "Sami"}, {"si", "Sinhala"},
    {"sk", "Slovak"}, {"sl", "Slovenian"}, {"sq", "Albanian"}, {"sr", "Serbian"}, {"sv", "Swedish"},
    {"sw", "Swahili"}, {"syr", "Syriac"}, {"ta", "Tamil"}, {"te", "Telugu"}, {"tg", "Tajik"},
    {"th", "Thai"}, {"tk", "Turkmen"}, {"tn", "Tswana"}, {"tr", "Turkish"}, {"tt", "Tatar"},
    {"ug", "Uyghur"}, {"uk", "Ukrainian"}, {"ur", "Urdu"}, {"uz", "Uzbek"}, {"vi", "Vietnamese"},
    {"wo", "Wolof"}, {"xh", "Xhosa"}, {"yo", "Yoruba"}, {"zh", "Chinese"}, {"zu", "Zulu"},
};

int Find(std::string_view aTag) {
  for (size_t k = 0; k < std::size(kLocales); ++k)
    if (aTag == kLocales[k].tag) return static_cast<int>(k);
  return -1;
}

TLanguageInfo InfoOf(int aEntry) {
  const std::string_view tag = kLocales[aEntry].tag;
  const std::string_view language = tag.substr(0, tag.find('-'));
  for (const LanguageName& n : kNames)
    if (language == n.language) return {kLocales[aEntry].id, n.name};
  return {kLocales[aEntry].id, "English"};
}

}  // namespace

TLanguageInfo LanguageOfTag(std::string_view aTag) {
  std::string tag;
  for (char c : aTag) {
    if (c == '.' || c == '@') break;  // a locale name's charset or modifier
    tag.push_back(c == '_' ? '-' : static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
  }
  if (int k = Find(tag); k >= 0) return InfoOf(k);
  // Drop trailing subtags one at a time ("zh-hant-tw-x" -> "zh-hant-tw" -> "zh-hant" -> "zh").
  while (true) {
    const size_t dash = tag.rfind('-');
    if (dash == std::string::npos) return {};
    tag.resize(dash);
    if (int k = Find(tag); k >= 0) return InfoOf(k);
  }
}

}  // namespace vm
