/*
 * Keeps an INI document as a vector of sections, each with a vector of entries, and converts it to
 * and from text. Reads and writes find names by a linear scan that ignores ASCII case, so order is
 * kept and the first match wins. Typed accessors go through the stored strings. Loading turns the
 * file into UTF-8 for SetText, which rebuilds the document through WriteString; saving takes the
 * text from GetText and encodes it on the way out.
 */
#include "common/helpers/inifiles.h"

#include <charconv>
#include <fstream>
#include <sstream>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm {
namespace {

// A carriage return is cut only at the end, where it remains after a CR LF line has been split at
// its line feed.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// UTF-8 to UTF-16LE bytes; malformed sequences become U+FFFD.
std::string Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  auto put = [&out](uint32_t u) {
    out.push_back(char(u & 0xFF));
    out.push_back(char(u >> 8));
  };
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = uint8_t(s[i]);
    // The replacement character stands until a sequence proves well formed, so a stray
    // continuation byte, which matches no branch below, yields it and advances by one.
    uint32_t cp = 0xFFFD;
    size_t n = 1;
    if (c < 0x80) {
      cp = c;
    } else if ((c & 0xE0) == 0xC0) {
      n = 2;
    } else if ((c & 0xF0) == 0xE0) {
      n = 3;
    } else if ((c & 0xF8) == 0xF0) {
      n = 4;
    }
    if (n > 1) {
      // A sequence cut off by the end of the text gives U+FFFD for its lead byte alone; the bytes
      // after it are then looked at one by one.
      if (i + n > s.size()) {
        n = 1;
      } else {
        // The mask keeps the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three and
        // 0x07 for four.
        cp = c & (0xFF >> (n + 1));
        for (size_t k = 1; k < n; ++k) {
          const uint8_t cc = uint8_t(s[i + k]);
          if ((cc & 0xC0) != 0x80) {
            cp = 0xFFFD;
            // Only the bytes before the offending one are consumed, so that one is decoded afresh:
            // C3 41 gives U+FFFD and then "A".
            n = k;
            break;
          }
          cp = (cp << 6) | (cc & 0x3F);
        }
      }
    }
    i += n;
    if (cp >= 0x10000 && cp <= 0x10FFFF) {
      // Code points above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
      // give 0xD83D and lower ten bits 0xDE00.
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      // Four bytes can encode values up to 0x1FFFFF, beyond the end of Unicode; those are replaced
      // as well.
      put(cp > 0x10FFFF ? 0xFFFD : cp);
    }
  }
  return out;
}

template <class T>
bool ParseInt(std::string_view s, T& out) {
  s = Trim(s);
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  // The whole text must be consumed, so "12x", an empty value or a number too large for T fails
  // and the callers fall back to their default.
  return ec == std::errc() && p == s.data() + s.size() && !s.empty();
}

}  // namespace

TIniFile::TIniFile(std::filesystem::path aFileName, TIniEncoding aEncoding)
    : fFileName(std::move(aFileName)), fEncoding(aEncoding) {
  std::error_code ec;
  // With the error code passed, a failing existence test does not throw; it counts as a missing
  // file and the document starts empty.
  if (std::filesystem::exists(fFileName, ec)) LoadFromFile(fFileName);
}

const TIniFile::Section* TIniFile::Find(std::string_view aSection) const {
  for (const Section& s : fSections)
    if (SameTextAscii(s.name, aSection)) return &s;
  return nullptr;
}

// Returns the section, appending an empty one when there is none. Appending may reallocate
// fSections, which invalidates Section pointers and references obtained earlier.
TIniFile::Section& TIniFile::Ensure(std::string_view aSection) {
  if (const Section* s = Find(aSection)) return const_cast<Section&>(*s);
  fSections.push_back({std::string(aSection), {}});
  return fSections.back();
}

const TIniFile::Entry* TIniFile::FindKey(std::string_view aSection, std::string_view aKey) const {
  const Section* s = Find(aSection);
  if (!s) return nullptr;
  for (const Entry& e : s->entries)
    if (SameTextAscii(e.key, aKey)) return &e;
  return nullptr;
}

std::string TIniFile::ReadString(std::string_view aSection, std::string_view aKey, std::string_view aDefault) const {
  const Entry* e = FindKey(aSection, aKey);
  return e ? e->value : std::string(aDefault);
}

void TIniFile::WriteString(std::string_view aSection, std::string_view aKey, std::string_view aValue) {
  // A line break inside a value would start a new line of the file; it is written as a blank.
  std::string value(aValue);
  for (char& c : value)
    if (c == '\r' || c == '\n') c = ' ';
  Section& s = Ensure(aSection);
  for (Entry& e : s.entries) {
    if (SameTextAscii(e.key, aKey)) {
      // An existing key keeps its place and its original spelling; only the value changes.
      e.value = std::move(value);
      return;
    }
  }
  s.entries.push_back({std::string(aKey), std::move(value)});
}

int32_t TIniFile::ReadInteger(std::string_view aSection, std::string_view aKey, int32_t aDefault) const {
  const Entry* e = FindKey(aSection, aKey);
  int32_t v = 0;
  return e && ParseInt(e->value, v) ? v : aDefault;
}

void TIniFile::WriteInteger(std::string_view aSection, std::string_view aKey, int32_t aValue) {
  WriteString(aSection, aKey, std::to_string(aValue));
}

int64_t TIniFile::ReadInt64(std::string_view aSection, std::string_view aKey, int64_t aDefault) const {
  const Entry* e = FindKey(aSection, aKey);
  int64_t v = 0;
  return e && ParseInt(e->value, v) ? v : aDefault;
}

void TIniFile::WriteInt64(std::string_view aSection, std::string_view aKey, int64_t aValue) {
  WriteString(aSection, aKey, std::to_string(aValue));
}

bool TIniFile::ReadBool(std::string_view aSection, std::string_view aKey, bool aDefault) const {
  // The default passes through as 1 or 0, so a value that is not a number, such as "true", gives
  // aDefault.
  return ReadInteger(aSection, aKey, aDefault ? 1 : 0) != 0;
}

void TIniFile::WriteBool(std::string_view aSection, std::string_view aKey, bool aValue) {
  WriteString(aSection, aKey, aValue ? "1" : "0");
}

bool TIniFile::SectionExists(std::string_view aSection) const { return Find(aSection) != nullptr; }

bool TIniFile::ValueExists(std::string_view aSection, std::string_view aKey) const {
  return FindKey(aSection, aKey) != nullptr;
}

std::vector<std::string> TIniFile::ReadSections() const {
  std::vector<std::string> out;
  for (const Section& s : fSections) out.push_back(s.name);
  return out;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view aSection) const {
  std::vector<std::string> out;
  if (const Section* s = Find(aSection))
    for (const Entry& e : s->entries) out.push_back(e.key);
  return out;
}

void TIniFile::EraseSection(std::string_view aSection) {
  std::erase_if(fSections, [&](const Section& s) { return SameTextAscii(s.name, aSection); });
}

void TIniFile::DeleteKey(std::string_view aSection, std::string_view aKey) {
  if (const Section* s = Find(aSection))
    std::erase_if(const_cast<Section*>(s)->entries, [&](const Entry& e) { return SameTextAscii(e.key, aKey); });
}

std::string TIniFile::GetText() const {
  std::string out;
  for (size_t i = 0; i < fSections.size(); ++i) {
    // The blank line goes before each section but the first, so the text does not end with one.
    if (i > 0) out += "\r\n";
    out += "[" + fSections[i].name + "]\r\n";
    for (const Entry& e : fSections[i].entries) out += e.key + "=" + e.value + "\r\n";
  }
  return out;
}

void TIniFile::SetText(std::string_view aText) {
  fSections.clear();
  Section* current = nullptr;
  while (!aText.empty()) {
    const size_t nl = aText.find('\n');
    // Without a line feed nl is npos, and substr then takes the rest of the text as the last line.
    std::string_view line = Trim(aText.substr(0, nl));
    aText.remove_prefix(nl == std::string_view::npos ? aText.size() : nl + 1);
    if (line.empty() || line.front() == ';' || line.front() == '#') continue;
    if (line.front() == '[' && line.back() == ']') {
      // A repeated section header continues the section already there, so its keys are merged into
      // it.
      current = &Ensure(Trim(line.substr(1, line.size() - 2)));
      continue;
    }
    const size_t eq = line.find('=');
    if (!current || eq == std::string_view::npos) continue;
    // The first "=" splits the line, so "a = b=c" gives the key "a" and the value " b=c": blanks
    // after the sign stay, while those at the line's end are already gone.
    const std::string_view key = Trim(line.substr(0, eq));
    const std::string name = current->name;
    // Going through WriteString makes the last of several equal keys win, at the position of the
    // first.
    WriteString(name, key, line.substr(eq + 1));
    current = const_cast<Section*>(Find(name));  // WriteString may not move sections, but be safe
  }
}

// Replaces the document with the file's contents, choosing the decoding by the byte-order mark;
// without one the bytes are taken as UTF-8. Neither fFileName nor fEncoding changes, so a UTF-16
// file opened with the default encoding is written back by UpdateFile as UTF-8.
void TIniFile::LoadFromFile(const std::filesystem::path& aFileName) {
  std::ifstream in(aFileName, std::ios::binary);
  if (!in) RaiseError(SafeFormat("LoadFromFile: Cannot read %s", {aFileName.string()}));
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string data = ss.str();
  if (data.size() >= 2 && uint8_t(data[0]) == 0xFF && uint8_t(data[1]) == 0xFE) {
    SetText(Utf16LEBytesToUtf8(reinterpret_cast<const uint8_t*>(data.data()) + 2, data.size() - 2));
  } else if (data.size() >= 3 && data.compare(0, 3, "\xEF\xBB\xBF") == 0) {
    SetText(std::string_view(data).substr(3));
  } else {
    SetText(data);
  }
}

void TIniFile::SaveToFile(const std::filesystem::path& aFileName, TIniEncoding aEncoding) const {
  const std::string text = GetText();
  // Binary mode keeps the CR LF pairs from GetText as they are and stops any translation from
  // breaking up UTF-16 units.
  std::ofstream out(aFileName, std::ios::binary | std::ios::trunc);
  if (out) {
    if (aEncoding == TIniEncoding::Utf16LE) {
      out.write("\xFF\xFE", 2);
      const std::string wide = Utf8ToUtf16Le(text);
      out.write(wide.data(), static_cast<std::streamsize>(wide.size()));
    } else {
      out.write(text.data(), static_cast<std::streamsize>(text.size()));
    }
    // Flushing brings out errors of buffered writes before the stream is tested; that one test
    // also covers a failed open.
    out.flush();
  }
  if (!out) RaiseError(SafeFormat("SaveToFile: Cannot write %s", {aFileName.string()}));
}

void TIniFile::UpdateFile() const { SaveToFile(fFileName, fEncoding); }

}  // namespace vm
