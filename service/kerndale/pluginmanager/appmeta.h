#pragma once
// The application metadata of a plug-in: INI text telling where the plug-in's host application is
// on this computer and where the plug-in goes. Each section names its kind in its "type" key and
// is evaluated in order; a section that does not evaluate ends the parse with the host counted as
// not installed; the section named "metainfo" (exactly) gives the three paths.
//
// Kinds and their keys (values may refer to an earlier section's result as "%section.name%", or
// apply a path function to it, "%section.name.^extractfilepath%"):
//   registry  key (a path in the machine registry; a leading "HKEY_LOCAL_MACHINE\" or "HKLM\" is
//             dropped, "HKEY_CURRENT_USER\" or "HKCU\" reads the user hive), action
//             ("readdefaultvalue" or "readdefaultvalue64": the key's unnamed value). Evaluates
//             when the value is there and not empty. Result: value.
//   module    file, action ("readversion"). Evaluates when the file exists; its product version
//             (installer.h tells how it is read) gives major, minor, release, build ("-" when the
//             file states none).
//   eval      operand ("equals"), value1, value2. Evaluates when the comparison holds. Results:
//             value1, value2, result ("True"/"False").
//   info      app_install_path, plg_install_path, plg_install_name. Always evaluates.
// Path functions: extractfilepath (the folder with its trailing delimiter), extractfiledir (without
// it), extractfilename, includetrailingpathdelimiter, excludetrailingpathdelimiter.
#include <memory>
#include <string>
#include <vector>

#include "common/helpers/inifiles.h"
#include "common/module/versioninfo.h"
#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EAppMetaDataException, Exception);

class TApplicationMetaData;

class TAbstractAppMetaDataSection : public TObjectEx {
  VM_CLASS(TAbstractAppMetaDataSection, EAppMetaDataException)
  std::string_view LogTagName() const override { return "Modules.PluginManager"; }

  TAbstractAppMetaDataSection(TApplicationMetaData& aParent, std::string aName);
  // Does the section's work; false stops the parse.
  virtual bool Evaluate() = 0;
  // The section's result of that name (exact case); false for a name it does not know.
  virtual bool GetValue(const std::string& aName, std::string& aValue) = 0;
  const std::string& Name() const { return fName; }

 protected:
  // The key's text with its references resolved; empty when the key is absent.
  std::string Read(std::string_view aKey) const;

  std::string fName;
  TApplicationMetaData& fParent;
  const TIniFile& fIniData;
};

class TRegistryAppMetaDataSection final : public TAbstractAppMetaDataSection {
  VM_CLASS(TRegistryAppMetaDataSection, EAppMetaDataException)
  using TAbstractAppMetaDataSection::TAbstractAppMetaDataSection;
  bool Evaluate() override;
  bool GetValue(const std::string& aName, std::string& aValue) override;

 private:
  std::string fValue;
};

class TModuleAppMetaDataSection final : public TAbstractAppMetaDataSection {
  VM_CLASS(TModuleAppMetaDataSection, EAppMetaDataException)
  using TAbstractAppMetaDataSection::TAbstractAppMetaDataSection;
  bool Evaluate() override;
  bool GetValue(const std::string& aName, std::string& aValue) override;

 private:
  bool fValid = false;
  TVersionRec fVersionInfo;
};

class TEvalAppMetaDataSection final : public TAbstractAppMetaDataSection {
  VM_CLASS(TEvalAppMetaDataSection, EAppMetaDataException)
  using TAbstractAppMetaDataSection::TAbstractAppMetaDataSection;
  bool Evaluate() override;
  bool GetValue(const std::string& aName, std::string& aValue) override;

 private:
  std::string fValue1, fValue2;
  bool fResult = false;
};

class TInfoAppMetaDataSection final : public TAbstractAppMetaDataSection {
  VM_CLASS(TInfoAppMetaDataSection, EAppMetaDataException)
  using TAbstractAppMetaDataSection::TAbstractAppMetaDataSection;
  bool Evaluate() override;
  bool GetValue(const std::string& aName, std::string& aValue) override;

 private:
  std::string fPlgInstallPath, fPlgInstallName, fAppInstallPath;
};

// Creates sections by kind (compared without regard to case).
class TAppMetaDataFactory {
 public:
  // A new section of the kind aType named aName, appended to aMeta's sections; raises for a kind
  // that is not registered.
  static TAbstractAppMetaDataSection& CreateInstance(const std::string& aType, const std::string& aName,
                                                     TApplicationMetaData& aMeta);
};

class TApplicationMetaData : public TObjectEx {
  VM_CLASS(TApplicationMetaData, EAppMetaDataException)
  std::string_view LogTagName() const override { return "Modules.PluginManager"; }

  TApplicationMetaData() = default;
  void Clear();
  // Never raises: false when the text could not be evaluated (see the log).
  bool Parse(const std::string& aMetaData);

  bool AppInstalled() const { return fAppInstalled; }
  const std::string& AppInstallPath() const { return fAppInstallPath; }
  const std::string& PlgInstallPath() const { return fPlgInstallPath; }
  const std::string& PlgInstallName() const { return fPlgInstallName; }

  // aText with every "%section.name[.^function]%" replaced; raises for an unknown section, result
  // or function.
  std::string Resolve(const std::string& aText) const;
  const TIniFile& IniData() const { return fIniData; }

 private:
  friend class TAppMetaDataFactory;
  bool fAppInstalled = false;
  std::string fAppInstallPath;
  std::string fPlgInstallPath;
  std::string fPlgInstallName;
  TIniFile fIniData;
  std::vector<std::unique_ptr<TAbstractAppMetaDataSection>> fSections;
};

}  // namespace vm
