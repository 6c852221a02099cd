#include "common/utils/settings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "common/hashing/crc32.h"
#include "common/utils/serialization.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

uint32_t NameSignature(std::string_view aName) { return TCRC32Hash::HashString(aName); }

// Smallest serialised value pair: two empty UnicodeStrings of 6 bytes each.
constexpr int64_t kMinPairBytes = 12;

// Integer text of aBits width: optional sign, then decimal digits, or hexadecimal digits after "$"
// or "0x". Hexadecimal covers the unsigned range of the width and is taken as its two's complement
// ("$FFFFFFFF" is -1 as a 32-bit value); decimal must lie within the signed range.
bool ParseInteger(std::string_view aText, int aBits, int64_t& aValue) {
  bool negative = false;
  if (!aText.empty() && (aText[0] == '+' || aText[0] == '-')) {
    negative = aText[0] == '-';
    aText.remove_prefix(1);
  }
  int base = 10;
  if (!aText.empty() && aText[0] == '$') {
    base = 16;
    aText.remove_prefix(1);
  } else if (aText.size() >= 2 && aText[0] == '0' && (aText[1] == 'x' || aText[1] == 'X')) {
    base = 16;
    aText.remove_prefix(2);
  }
  if (aText.empty()) return false;
  uint64_t magnitude = 0;
  auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), magnitude, base);
  if (ec != std::errc() || end != aText.data() + aText.size()) return false;
  const uint64_t unsignedMax = aBits == 64 ? ~uint64_t(0) : (uint64_t(1) << aBits) - 1;
  const uint64_t signedMax = unsignedMax >> 1;
  int64_t value;
  if (base == 16) {
    if (magnitude > unsignedMax) return false;
    uint64_t bits = magnitude;
    if (aBits < 64 && (bits >> (aBits - 1)) & 1) bits |= ~unsignedMax;  // sign-extend the width
    value = static_cast<int64_t>(bits);
    if (negative) value = static_cast<int64_t>(0 - static_cast<uint64_t>(value));
    if (aBits < 64) value = static_cast<int32_t>(static_cast<uint32_t>(value));
  } else {
    if (magnitude > signedMax + (negative ? 1 : 0)) return false;
    value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  }
  aValue = value;
  return true;
}

}  // namespace

// ---- text forms ------------------------------------------------------------------------------

namespace settings_text {

std::string FromBool(bool aValue) { return aValue ? "-1" : "0"; }

std::string FromFloat(double aValue) {
  if (std::isnan(aValue)) return "NAN";
  if (std::isinf(aValue)) return aValue > 0 ? "INF" : "-INF";
  if (aValue == 0) return "0";
  // Round to 15 significant digits; the decimal form of to_chars does not depend on the locale.
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, aValue, std::chars_format::scientific, 14);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  std::string out;
  if (sci[0] == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const size_t ePos = sci.find('e');
  int exponent = 0;
  std::string_view expText = sci.substr(ePos + 1);
  if (!expText.empty() && expText[0] == '+') expText.remove_prefix(1);
  std::from_chars(expText.data(), expText.data() + expText.size(), exponent);
  std::string digits;
  for (char c : sci.substr(0, ePos))
    if (c != '.') digits.push_back(c);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();

  if (exponent >= 15 || exponent < -5) {
    out += digits[0];
    if (digits.size() > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'E';
    out += std::to_string(exponent);
  } else if (exponent >= 0) {
    const size_t intDigits = static_cast<size_t>(exponent) + 1;
    if (digits.size() <= intDigits) {
      out += digits;
      out.append(intDigits - digits.size(), '0');
    } else {
      out.append(digits, 0, intDigits);
      out += '.';
      out.append(digits, intDigits);
    }
  } else {
    out += "0.";
    out.append(static_cast<size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

bool ToFloat(std::string_view aText, double& aValue) {
  bool negative = false;
  if (!aText.empty() && (aText[0] == '+' || aText[0] == '-')) {
    negative = aText[0] == '-';
    aText.remove_prefix(1);
  }
  if (aText.empty() || aText[0] == '+' || aText[0] == '-') return false;
  double v = 0;
  auto [end, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), v, std::chars_format::general);
  if (ec != std::errc() || end != aText.data() + aText.size()) return false;
  aValue = negative ? -v : v;
  return true;
}

bool ToBool(std::string_view aText, bool& aValue) {
  double number;
  if (ToFloat(aText, number)) {
    aValue = number != 0;
    return true;
  }
  if (SameTextAscii(aText, "true")) {
    aValue = true;
    return true;
  }
  if (SameTextAscii(aText, "false")) {
    aValue = false;
    return true;
  }
  return false;
}

bool ToInteger(std::string_view aText, int32_t& aValue) {
  int64_t v;
  if (!ParseInteger(aText, 32, v)) return false;
  aValue = static_cast<int32_t>(v);
  return true;
}

bool ToInt64(std::string_view aText, int64_t& aValue) { return ParseInteger(aText, 64, aValue); }

}  // namespace settings_text

// ---- values and sections ---------------------------------------------------------------------

TSettingsValue::TSettingsValue(std::string aName, std::string aValue)
    : fValue(std::move(aValue)), fName(std::move(aName)), fSignature(NameSignature(fName)) {}

TSettingsSection::TSettingsSection(std::string aName) : fSignature(NameSignature(aName)), fName(std::move(aName)) {}

TSettingsValue* TSettingsSection::FindValue(std::string_view aName, uint32_t aSignature) const {
  for (const auto& v : fValues)
    if (v->Signature() == aSignature && v->Name() == aName) return v.get();
  return nullptr;
}

// ---- abstract and typed access ---------------------------------------------------------------

bool TAbstractSettings::ReadBool(std::string_view aSection, std::string_view aName, bool aDefault) const {
  bool v;
  return ReadBoolEx(aSection, aName, v) ? v : aDefault;
}

double TAbstractSettings::ReadFloat(std::string_view aSection, std::string_view aName, double aDefault) const {
  double v;
  return ReadFloatEx(aSection, aName, v) ? v : aDefault;
}

int64_t TAbstractSettings::ReadInt64(std::string_view aSection, std::string_view aName, int64_t aDefault) const {
  int64_t v;
  return ReadInt64Ex(aSection, aName, v) ? v : aDefault;
}

int32_t TAbstractSettings::ReadInteger(std::string_view aSection, std::string_view aName, int32_t aDefault) const {
  int32_t v;
  return ReadIntegerEx(aSection, aName, v) ? v : aDefault;
}

std::string TAbstractSettings::ReadString(std::string_view aSection, std::string_view aName,
                                          std::string_view aDefault) const {
  std::string v;
  return ReadStringEx(aSection, aName, v) ? v : std::string(aDefault);
}

bool TBaseSettings::ReadBoolEx(std::string_view aSection, std::string_view aName, bool& aValue) const {
  std::string text;
  return ReadStringEx(aSection, aName, text) && settings_text::ToBool(text, aValue);
}

bool TBaseSettings::ReadFloatEx(std::string_view aSection, std::string_view aName, double& aValue) const {
  std::string text;
  return ReadStringEx(aSection, aName, text) && settings_text::ToFloat(text, aValue);
}

bool TBaseSettings::ReadInt64Ex(std::string_view aSection, std::string_view aName, int64_t& aValue) const {
  std::string text;
  return ReadStringEx(aSection, aName, text) && settings_text::ToInt64(text, aValue);
}

bool TBaseSettings::ReadIntegerEx(std::string_view aSection, std::string_view aName, int32_t& aValue) const {
  std::string text;
  return ReadStringEx(aSection, aName, text) && settings_text::ToInteger(text, aValue);
}

void TBaseSettings::WriteBool(std::string_view aSection, std::string_view aName, bool aValue) {
  WriteString(aSection, aName, settings_text::FromBool(aValue));
}

void TBaseSettings::WriteFloat(std::string_view aSection, std::string_view aName, double aValue) {
  WriteString(aSection, aName, settings_text::FromFloat(aValue));
}

void TBaseSettings::WriteInt64(std::string_view aSection, std::string_view aName, int64_t aValue) {
  WriteString(aSection, aName, std::to_string(aValue));
}

void TBaseSettings::WriteInteger(std::string_view aSection, std::string_view aName, int32_t aValue) {
  WriteString(aSection, aName, std::to_string(aValue));
}

// ---- the store -------------------------------------------------------------------------------

TSettingsSection* TCustomSettings::FindSection(std::string_view aName) const {
  const uint32_t signature = NameSignature(aName);
  for (const auto& s : fSections)
    if (s->Signature() == signature && !s->Deleted() && s->Name() == aName) return s.get();
  return nullptr;
}

bool TCustomSettings::ReadStringEx(std::string_view aSection, std::string_view aName, std::string& aValue) const {
  TSettingsSection* section = FindSection(aSection);
  if (!section) return false;
  TSettingsValue* value = section->FindValue(aName, NameSignature(aName));
  if (!value) return false;
  aValue = value->Value();
  return true;
}

bool TCustomSettings::SectionExists(std::string_view aName) const { return FindSection(aName) != nullptr; }

void TCustomSettings::DeleteSection(std::string_view aSection) {
  TSettingsSection* section = FindSection(aSection);
  if (!section) return;
  section->SetDirty(true);
  section->SetDeleted(true);
  Changed();
}

void TCustomSettings::BeginUpdate() { ++fUpdateCount; }

void TCustomSettings::EndUpdate() {
  --fUpdateCount;
  if (fUpdateCount == 0) SaveChanges();
  if (fUpdateCount < 0) RaiseError("Invalid Begin/End update sequence");
}

void TCustomSettings::WriteString(std::string_view aSection, std::string_view aName, std::string_view aValue) {
  TSettingsSection* section = FindSection(aSection);
  TSettingsValue* value = nullptr;
  if (!section) {
    fSections.push_back(std::make_unique<TSettingsSection>(std::string(aSection)));
    section = fSections.back().get();
  } else {
    value = section->FindValue(aName, NameSignature(aName));
    if (value && value->Value() == aValue) return;
  }
  if (value) {
    value->SetValue(std::string(aValue));
  } else {
    section->Values().push_back(std::make_unique<TSettingsValue>(std::string(aName), std::string(aValue)));
    value = section->Values().back().get();
  }
  value->SetDirty(true);
  section->SetDirty(true);
  Changed();
}

std::string TCustomSettings::Serialize() const {
  TBinarySerializer out;
  for (const auto& s : fSections) {
    out.WriteBoolean(true);
    out.WriteString(s->Name());
    out.WriteInteger(static_cast<int32_t>(s->Values().size()));
    for (const auto& v : s->Values()) {
      out.WriteString(v->Name());
      out.WriteString(v->Value());
    }
  }
  out.WriteBoolean(false);
  return out.AsRawByteString();
}

std::string TCustomSettings::SerializeDirty() {
  TBinarySerializer out;
  bool any = false;
  for (const auto& s : fSections) {
    if (!s->Dirty()) continue;
    any = true;
    out.WriteBoolean(true);
    out.WriteString(s->Name());
    if (s->Deleted()) {
      out.WriteShortInt(-1);
      continue;
    }
    int32_t dirty = 0;
    for (const auto& v : s->Values()) dirty += v->Dirty() ? 1 : 0;
    out.WriteInteger(dirty);
    for (const auto& v : s->Values()) {
      if (!v->Dirty()) continue;
      out.WriteString(v->Name());
      out.WriteString(v->Value());
    }
  }
  if (!any) return {};
  out.WriteBoolean(false);
  std::string result = out.AsRawByteString();
  ClearDirty();
  return result;
}

void TCustomSettings::Clear() { fSections.clear(); }

void TCustomSettings::ClearDirty() {
  for (const auto& s : fSections) {
    if (!s->Dirty()) continue;
    for (const auto& v : s->Values()) v->SetDirty(false);
    s->SetDirty(false);
  }
}

void TCustomSettings::Deserialize(std::string_view aData) {
  Clear();
  TBinaryDeSerializer in(aData);
  while (in.ReadBoolean()) {
    auto section = std::make_unique<TSettingsSection>(in.ReadString());
    const int32_t count = in.ReadInteger();
    in.CheckCount(count, kMinPairBytes, "Deserialize");
    section->Values().reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
      std::string name = in.ReadString();
      section->Values().push_back(std::make_unique<TSettingsValue>(std::move(name), in.ReadString()));
    }
    fSections.push_back(std::move(section));
  }
}

void TCustomSettings::DeserializeDirty(std::string_view aData) {
  TBinaryDeSerializer in(aData);
  while (in.ReadBoolean()) {
    std::string name = in.ReadString();
    LogInfo(SafeFormat("DeserializeDirty: %s", {name}));
    TSettingsSection* section = FindSection(name);
    if (!section) {
      fSections.push_back(std::make_unique<TSettingsSection>(std::move(name)));
      section = fSections.back().get();
    }
    section->SetDirty(true);
    const int32_t count = in.ReadInteger();
    if (count == -1) {
      section->SetDeleted(true);
      continue;
    }
    in.CheckCount(count, kMinPairBytes, "DeserializeDirty");
    for (int32_t i = 0; i < count; ++i) {
      std::string valueName = in.ReadString();
      TSettingsValue* value = section->FindValue(valueName, NameSignature(valueName));
      std::string text = in.ReadString();
      if (value) {
        value->SetValue(std::move(text));
      } else {
        section->Values().push_back(std::make_unique<TSettingsValue>(std::move(valueName), std::move(text)));
        value = section->Values().back().get();
      }
      value->SetDirty(true);
      LogInfo(SafeFormat("                 %s : %s", {value->Name(), value->Value()}));
    }
  }
  SaveChanges();
}

}  // namespace vm
