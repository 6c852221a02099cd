#include "common/module/resources.h"

#include <map>
#include <mutex>
#include <utility>

#include "common/utils/readerwriter.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

struct Resource {
  std::string name;  // as registered
  std::vector<uint8_t> data;
};

// The process-wide table: type (upper case) -> name (upper case) -> resource.
struct ResourceTable {
  std::mutex lock;  // guards types: registration may happen on any thread
  std::map<std::string, std::map<std::string, Resource>> types;
};

ResourceTable& Table() {
  static ResourceTable* table = new ResourceTable();  // never freed: used until the process ends
  return *table;
}

}  // namespace

TModuleResources::TModuleResources(std::string aModule) : fModule(std::move(aModule)) {}

int TModuleResources::GetResourceNames(std::string_view aSection, std::vector<std::string>& aNames) const {
  ResourceTable& table = Table();
  std::lock_guard guard(table.lock);
  auto type = table.types.find(UpperCaseAscii(aSection));
  if (type != table.types.end()) {
    for (const auto& [key, resource] : type->second) aNames.push_back(resource.name);
  }
  return static_cast<int>(aNames.size());
}

bool TModuleResources::GetResourceData(std::string_view aSection, std::string_view aName,
                                       std::vector<uint8_t>& aData) const {
  ResourceTable& table = Table();
  std::lock_guard guard(table.lock);
  auto type = table.types.find(UpperCaseAscii(aSection));
  if (type == table.types.end()) return false;
  auto item = type->second.find(UpperCaseAscii(aName));
  if (item == type->second.end()) return false;
  aData = item->second.data;
  return true;
}

bool TModuleResources::ResourceExists(std::string_view aSection, std::string_view aName) const {
  ResourceTable& table = Table();
  std::lock_guard guard(table.lock);
  auto type = table.types.find(UpperCaseAscii(aSection));
  return type != table.types.end() && type->second.count(UpperCaseAscii(aName)) != 0;
}

bool TModuleResources::GetResouceContent(std::string_view aSection, std::string_view aName,
                                         std::string& aContent) const {
  try {
    std::vector<uint8_t> data;
    if (!GetResourceData(aSection, aName, data)) return false;
    if (data.size() < 2 || data[0] != 0xFF || data[1] != 0xFE) {
      RaiseError("Upgrade script %s does not appear to be in UTF-16 format!", {aName});
    }
    // Size - 2 bytes of text must be whole code units, or the read comes up short.
    if ((data.size() - 2) % 2 != 0) return false;
    aContent = Utf16LEBytesToUtf8(data.data() + 2, data.size() - 2);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void TModuleResources::RegisterResource(std::string_view aType, std::string_view aName, const void* aData,
                                        std::size_t aSize) {
  Resource resource;
  resource.name = std::string(aName);
  const auto* bytes = static_cast<const uint8_t*>(aData);
  if (aSize > 0) resource.data.assign(bytes, bytes + aSize);
  ResourceTable& table = Table();
  std::lock_guard guard(table.lock);
  table.types[UpperCaseAscii(aType)][UpperCaseAscii(aName)] = std::move(resource);
}

void TModuleResources::RegisterResource(std::string_view aType, uint16_t aId, const void* aData,
                                        std::size_t aSize) {
  RegisterResource(aType, "#" + std::to_string(aId), aData, aSize);
}

bool TModuleResources::UnregisterResource(std::string_view aType, std::string_view aName) {
  ResourceTable& table = Table();
  std::lock_guard guard(table.lock);
  auto type = table.types.find(UpperCaseAscii(aType));
  if (type == table.types.end()) return false;
  return type->second.erase(UpperCaseAscii(aName)) != 0;
}

}  // namespace vm
