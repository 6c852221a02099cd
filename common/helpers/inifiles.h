#pragma once
// An INI document held in memory: named sections of "key=value" lines, in the order they were
// first written. Section and key names compare ignoring ASCII letter case. Reports (error reports,
// the cycle report) are written through it; it is saved as UTF-8 or as UTF-16 little-endian with a
// byte-order mark, always with CR LF line ends, and loading detects either form.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EIniFileException, Exception);

enum class TIniEncoding { Utf8, Utf16LE };

class TIniFile : public TObjectEx {
  VM_CLASS(TIniFile, EIniFileException)

  TIniFile() = default;
  // Loads aFileName when it exists; UpdateFile later writes to it.
  explicit TIniFile(std::filesystem::path aFileName, TIniEncoding aEncoding = TIniEncoding::Utf8);

  const std::filesystem::path& FileName() const { return fFileName; }

  std::string ReadString(std::string_view aSection, std::string_view aKey, std::string_view aDefault) const;
  void WriteString(std::string_view aSection, std::string_view aKey, std::string_view aValue);
  // A value that is not a whole number gives aDefault.
  int32_t ReadInteger(std::string_view aSection, std::string_view aKey, int32_t aDefault) const;
  void WriteInteger(std::string_view aSection, std::string_view aKey, int32_t aValue);
  int64_t ReadInt64(std::string_view aSection, std::string_view aKey, int64_t aDefault) const;
  void WriteInt64(std::string_view aSection, std::string_view aKey, int64_t aValue);
  // "1"/"0"; any other number reads as true.
  bool ReadBool(std::string_view aSection, std::string_view aKey, bool aDefault) const;
  void WriteBool(std::string_view aSection, std::string_view aKey, bool aValue);

  bool SectionExists(std::string_view aSection) const;
  bool ValueExists(std::string_view aSection, std::string_view aKey) const;
  std::vector<std::string> ReadSections() const;
  std::vector<std::string> ReadSection(std::string_view aSection) const;  // the keys, in order
  void EraseSection(std::string_view aSection);
  void DeleteKey(std::string_view aSection, std::string_view aKey);
  void Clear() { fSections.clear(); }

  // The document as text, sections separated by a blank line.
  std::string GetText() const;
  // Replaces the document with a parsed text (UTF-8; "\n" or "\r\n" line ends). Lines outside a
  // section and comment lines (";" or "#") are dropped.
  void SetText(std::string_view aText);

  void LoadFromFile(const std::filesystem::path& aFileName);
  // Raises EIniFileException "SaveToFile: Cannot write <file>" when the file cannot be written.
  void SaveToFile(const std::filesystem::path& aFileName, TIniEncoding aEncoding) const;
  // Saves to FileName in the encoding given at construction.
  void UpdateFile() const;

 private:
  struct Entry {
    std::string key, value;
  };
  struct Section {
    std::string name;
    std::vector<Entry> entries;
  };
  const Section* Find(std::string_view aSection) const;
  Section& Ensure(std::string_view aSection);
  const Entry* FindKey(std::string_view aSection, std::string_view aKey) const;

  std::filesystem::path fFileName;
  TIniEncoding fEncoding = TIniEncoding::Utf8;
  std::vector<Section> fSections;
};

}  // namespace vm
