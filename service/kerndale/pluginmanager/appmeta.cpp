#include "service/kerndale/pluginmanager/appmeta.h"

#include <filesystem>

#include "common/utils/strings.h"
#include "platform/registry.h"
#include "service/kerndale/pluginmanager/installer.h"

namespace vm {

namespace fs = std::filesystem;

namespace {

bool IsDelimiter(char c) { return c == '/' || c == '\\'; }

std::string ApplyPathFunction(const std::string& aFunction, const std::string& aValue) {
  const std::string f = LowerCaseAscii(aFunction);
  size_t last = aValue.size();
  while (last > 0 && !IsDelimiter(aValue[last - 1])) --last;
  if (f == "extractfilepath") return aValue.substr(0, last);
  if (f == "extractfiledir") return last == 0 ? std::string() : aValue.substr(0, last - 1);
  if (f == "extractfilename") return aValue.substr(last);
  if (f == "includetrailingpathdelimiter") return !aValue.empty() && IsDelimiter(aValue.back()) ? aValue : aValue + "/";
  if (f == "excludetrailingpathdelimiter") {
    std::string v = aValue;
    while (!v.empty() && IsDelimiter(v.back())) v.pop_back();
    return v;
  }
  RaiseErrorOf<TApplicationMetaData>("Unknown path function \"" + aFunction + "\"");
}

}  // namespace

// ---- Sections ----

TAbstractAppMetaDataSection::TAbstractAppMetaDataSection(TApplicationMetaData& aParent, std::string aName)
    : fName(std::move(aName)), fParent(aParent), fIniData(aParent.IniData()) {}

std::string TAbstractAppMetaDataSection::Read(std::string_view aKey) const {
  return fParent.Resolve(fIniData.ReadString(fName, aKey, ""));
}

bool TRegistryAppMetaDataSection::Evaluate() {
  const std::string action = LowerCaseAscii(Read("action"));
  if (action != "readdefaultvalue" && action != "readdefaultvalue64")
    RaiseError("Unknown registry action \"" + action + "\"");
  std::string path = Read("key");
  platform::RegistryHive hive = platform::RegistryHive::LocalMachine;
  for (std::string_view prefix : {"HKEY_LOCAL_MACHINE\\", "HKLM\\", "HKEY_CURRENT_USER\\", "HKCU\\"}) {
    if (path.size() >= prefix.size() && SameTextAscii(std::string_view(path).substr(0, prefix.size()), prefix)) {
      if (prefix[2] == 'C' || prefix[5] == 'C') hive = platform::RegistryHive::CurrentUser;
      path.erase(0, prefix.size());
      break;
    }
  }
  fValue.clear();
  auto key = platform::RegistryKey::Open(hive, path, platform::RegistryAccess::Read, false,
                                         action == "readdefaultvalue64" ? platform::RegistryView::View64
                                                                        : platform::RegistryView::Default);
  if (!key || !key->ReadString("", fValue)) return false;
  return !fValue.empty();
}

bool TRegistryAppMetaDataSection::GetValue(const std::string& aName, std::string& aValue) {
  if (aName != "value") return false;
  aValue = fValue;
  return true;
}

bool TModuleAppMetaDataSection::Evaluate() {
  fValid = false;
  const std::string action = LowerCaseAscii(Read("action"));
  if (action != "readversion") RaiseError("Unknown module action \"" + action + "\"");
  const std::string file = Read("file");
  std::error_code ec;
  if (file.empty() || !fs::is_regular_file(file, ec)) return false;
  fValid = ReadPluginFileVersion(file, fVersionInfo, true);
  return true;
}

bool TModuleAppMetaDataSection::GetValue(const std::string& aName, std::string& aValue) {
  uint16_t part = 0;
  if (aName == "major")
    part = fVersionInfo.Major;
  else if (aName == "minor")
    part = fVersionInfo.Minor;
  else if (aName == "release")
    part = fVersionInfo.Release;
  else if (aName == "build")
    part = fVersionInfo.Build;
  else
    return false;
  aValue = fValid ? std::to_string(part) : "-";
  return true;
}

bool TEvalAppMetaDataSection::Evaluate() {
  const std::string operand = LowerCaseAscii(Read("operand"));
  fValue1 = Read("value1");
  fValue2 = Read("value2");
  if (operand != "equals") RaiseError("Unknown eval operand \"" + operand + "\"");
  fResult = fValue1 == fValue2;
  return fResult;
}

bool TEvalAppMetaDataSection::GetValue(const std::string& aName, std::string& aValue) {
  if (aName == "value1")
    aValue = fValue1;
  else if (aName == "value2")
    aValue = fValue2;
  else if (aName == "result")
    aValue = fResult ? "True" : "False";
  else
    return false;
  return true;
}

bool TInfoAppMetaDataSection::Evaluate() {
  fAppInstallPath = Read("app_install_path");
  fPlgInstallPath = Read("plg_install_path");
  fPlgInstallName = Read("plg_install_name");
  return true;
}

bool TInfoAppMetaDataSection::GetValue(const std::string& aName, std::string& aValue) {
  const std::string* v = nullptr;
  if (aName == "plg_install_path")
    v = &fPlgInstallPath;
  else if (aName == "plg_install_name")
    v = &fPlgInstallName;
  else if (aName == "app_install_path")
    v = &fAppInstallPath;
  if (!v || !fIniData.ValueExists(fName, aName)) return false;
  aValue = *v;
  return true;
}

// ---- Factory ----

TAbstractAppMetaDataSection& TAppMetaDataFactory::CreateInstance(const std::string& aType, const std::string& aName,
                                                                 TApplicationMetaData& aMeta) {
  std::unique_ptr<TAbstractAppMetaDataSection> section;
  const std::string type = LowerCaseAscii(aType);
  if (type == "registry")
    section = std::make_unique<TRegistryAppMetaDataSection>(aMeta, aName);
  else if (type == "module")
    section = std::make_unique<TModuleAppMetaDataSection>(aMeta, aName);
  else if (type == "eval")
    section = std::make_unique<TEvalAppMetaDataSection>(aMeta, aName);
  else if (type == "info")
    section = std::make_unique<TInfoAppMetaDataSection>(aMeta, aName);
  else
    RaiseErrorOf<TApplicationMetaData>("AppMeta class \"" + aType + "\" does not exist for section \"" + aName + "\"");
  aMeta.fSections.push_back(std::move(section));
  return *aMeta.fSections.back();
}

// ---- Metadata ----

void TApplicationMetaData::Clear() {
  fSections.clear();
  fAppInstalled = false;
  fAppInstallPath.clear();
  fPlgInstallPath.clear();
  fPlgInstallName.clear();
}

std::string TApplicationMetaData::Resolve(const std::string& aText) const {
  std::string out;
  size_t at = 0;
  while (at < aText.size()) {
    const size_t open = aText.find('%', at);
    const size_t close = open == std::string::npos ? std::string::npos : aText.find('%', open + 1);
    if (close == std::string::npos) {
      out.append(aText, at, std::string::npos);
      break;
    }
    out.append(aText, at, open - at);
    const std::string ref = aText.substr(open + 1, close - open - 1);
    const size_t dot = ref.find('.');
    if (dot == std::string::npos) RaiseError("Malformed reference \"%" + ref + "%\"");
    const std::string section = ref.substr(0, dot);
    std::string name = ref.substr(dot + 1);
    std::string function;
    if (const size_t f = name.find(".^"); f != std::string::npos) {
      function = name.substr(f + 2);
      name.resize(f);
    }
    std::string value;
    bool found = false;
    for (const auto& s : fSections) {
      if (s->Name() == section) {
        found = s->GetValue(name, value);
        break;
      }
    }
    if (!found) RaiseError("Unknown reference \"%" + ref + "%\"");
    out += function.empty() ? value : ApplyPathFunction(function, value);
    at = close + 1;
  }
  return out;
}

bool TApplicationMetaData::Parse(const std::string& aMetaData) {
  Clear();
  LogInfo("Parsing meta data");
  std::string current;
  try {
    fIniData.SetText(aMetaData);
    for (const std::string& name : fIniData.ReadSections()) {
      current = name;
      const std::string type = fIniData.ReadString(name, "type", "");
      TAbstractAppMetaDataSection& section = TAppMetaDataFactory::CreateInstance(type, name, *this);
      if (!section.Evaluate()) {
        LogInfo("Evaluation failed for section \"" + name + "\"");
        fSections.clear();
        return true;
      }
    }
    current.clear();
    TAbstractAppMetaDataSection* info = nullptr;
    for (const auto& s : fSections)
      if (s->Name() == "metainfo") {
        info = s.get();
        break;
      }
    if (!info) RaiseError("Parse succeeded, but no metainfo section found!");
    current = info->Name();
    fAppInstalled = true;
    if (!info->GetValue("app_install_path", fAppInstallPath))
      RaiseError("Parse succeeded and metainfo section found, but no app_install_path!");
    if (!info->GetValue("plg_install_path", fPlgInstallPath))
      RaiseError("Parse succeeded and metainfo section found, but no plg_install_path!");
    if (!info->GetValue("plg_install_name", fPlgInstallName))
      RaiseError("Parse succeeded and metainfo section found, but no plg_install_name!");
    return true;
  } catch (const std::exception& e) {
    LogError("Failed to evaluate AppMeta for section \"" + current + "\": " + e.what());
    return false;
  }
}

}  // namespace vm
