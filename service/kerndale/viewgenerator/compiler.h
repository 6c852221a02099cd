#pragma once
// The view compiler: turns a user view's source (INI text with the sections "ident" and "fields")
// into one SELECT statement yielding the ids of the matching fonts, column font_id.
//
// The statement never contains text taken from the source: text values and tag names travel as
// bound parameters (Params, in the order of their "?" in Sql), integers are written as decimal
// numbers. Text filters are case-insensitive "contains" matches: "%" and "\" in a value are escaped
// for LIKE ... ESCAPE '\' and match themselves, an "_" matches any one character. The compiler
// touches no database.
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EViewCompilerException, Exception);

struct TCompiledView {
  std::string Sql;
  std::vector<std::string> Params;
};

// A parsed INI text: sections and keys compared without regard to ASCII case; the first
// occurrence of a key wins.
class TViewSource {
 public:
  void SetText(std::string_view aText);
  bool HasSection(std::string_view aSection) const;
  bool HasKey(std::string_view aSection, std::string_view aKey) const;
  std::string Read(std::string_view aSection, std::string_view aKey, std::string_view aDefault = {}) const;

 private:
  struct TEntry {
    std::string Section;
    std::string Key;
    std::string Value;
  };
  std::vector<std::string> fSections;
  std::vector<TEntry> fEntries;
};

class TViewCompiler : public TObjectEx {
  VM_CLASS(TViewCompiler, EViewCompilerException)
  std::string_view LogTagName() const override { return "Modules.ViewGenerator.Compiler"; }

  // Longest source accepted (characters of UTF-8 text); a longer one does not compile.
  static constexpr size_t kMaxSourceSize = 64 * 1024;

  // True with the statement in aOutput; false (aOutput untouched) when the source does not compile.
  bool Compile(std::string_view aSource, TCompiledView& aOutput);
  // The display name of the last compiled source (section "ident", key "dispname").
  std::string DisplayName() const { return fSource.Read("ident", "dispname"); }

 private:
  void Build();
  void TextField(std::string_view aKey, const std::string& aColumn);
  void FlagField(std::string_view aKey, std::string_view aColumn);
  void IntegerField(std::string_view aKey, std::string_view aColumn);
  void CompileTagsField(const std::string& aValue);
  void AddTable(std::string_view aTable);

  TViewSource fSource;
  std::string fSelColumns;
  std::string fJoinTables;
  std::string fExpressions;
  std::string fGroupBy;
  std::vector<std::string> fParams;
  bool fFamiliesJoined = false;
};

}  // namespace vm
