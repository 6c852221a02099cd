#include "app/typara/samples.h"

namespace vm::typara {

namespace {

std::string Range(char32_t aFirst, char32_t aLast, std::u32string_view aSkip = {}) {
  std::u32string text;
  for (char32_t c = aFirst; c <= aLast; ++c) {
    if (aSkip.find(c) == std::u32string_view::npos) text += c;
  }
  std::string out;
  for (const char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

constexpr const char* kLoremIpsum =
    "Lorem ipsum dolor sit amet, consectetur adipisicing elit, sed do eiusmod tempor incididunt ut labore et "
    "dolore magna aliqua. Ut enim ad minim veniam, quis nostrud exercitation ullamco laboris nisi ut aliquip ex "
    "ea commodo consequat. Duis aute irure dolor in reprehenderit in voluptate velit esse cillum dolore eu fugiat "
    "nulla pariatur. Excepteur sint occaecat cupidatat non proident, sunt in culpa qui officia deserunt mollit "
    "anim id est laborum.";

}  // namespace

void TSampleList::AddTyparaDefaults() {
  Add("Pangrams",
      "The quick brown fox jumps over the lazy dog.\r\nJackdaws love my big sphinx of quartz.\r\n"
      "Cozy lummox gives smart squid who asks for job pen.\r\n"
      "How razorback-jumping frogs can level six piqued gymnasts!\r\nPack my box with five dozen liquor jugs.");
  Add("ASCII Character Set", Range(0x21, 0x2F) + "\r\n" + Range(0x30, 0x40) + "\r\n" + Range(0x41, 0x60) + "\r\n" +
                                 Range(0x61, 0x7E));
  Add("Latin Extended A", Range(0x100, 0x17F));
  Add("Greek", Range(0x37E, 0x37E) + Range(0x384, 0x3CE, U"\u038B\u038D\u03A2"));
  Add("Geometric Shapes", Range(0x25A0, 0x25E6));
  Add("From Any to Zanily",
      "Any Bloke Can Define Eternity Formally Given a Humongous Identity and inexhaustible imperturbability; "
      "Jongleurs Keep  Libations Measured, Nor Ostentatiously Pour Quaffable Rumbullion, Since Tipsiest Uncles "
      "Venture While Xylophones Yammer Zanily.");
  Add("Lorem Ipsum", kLoremIpsum);
  SetItemIndex(0);
}

void TSampleList::AddDefaults() {
  if (fTarget == TAppTarget::atTypara) {
    AddTyparaDefaults();
    return;
  }
  Add("Default",
      "ABCDEFGHIJKLMNOPQRSTUVWXYZ\r\nabcdefghijklmnopqrstuvwxyz\r\n0123456789\r\n!\"%&':;.,?+-~=\u00B1#\r\n"
      "$\u20AC\u00A3\u00A2[](){}<>\\*/\r\n"
      "\u2122@\u00A9\u00AE_|\u2022\u00A4\u00A7\u00B0\u00B6\u2020\u2021^");
  Add("Lorem Ipsum", kLoremIpsum);
  Add("Snow White",
      "Once upon a time there lived a lovely little princess named Snow White. Her stepmother, the proud, vain "
      "queen, asked a magic mirror each morning who was the fairest in the land. One day the mirror answered that "
      "Snow White was, and the queen grew pale with envy.");
  Add("Template Character Set", "<TemplateCharacterSet>");
  SetItemIndex(0);
}

}  // namespace vm::typara
