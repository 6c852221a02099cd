#pragma once
// Named, typed resources of a module: blocks of bytes looked up by a type (the section, such as
// "RCDBMAIN") and a name (such as "UPG_0122"). Programs carry them inside their own file: the
// build turns resource files into generated sources that register their bytes here when the
// program asks for them (a generated registration function, see cmake/EmbedResources.cmake).
//
// A module here is the program with every library linked into it, so all modules of a process
// read one process-wide table; the module name is kept for messages only. Types and names are
// matched without regard to ASCII case, as resource names always were; a resource registered
// under a number is named "#" followed by the number.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/utils/exceptions.h"

namespace vm {

VM_EXCEPTION(EModuleResourcesException, Exception);

class TModuleResources : public TObjectEx {
  VM_CLASS(TModuleResources, EModuleResourcesException)

  // aModule names the module whose resources are read (empty: the program itself).
  explicit TModuleResources(std::string aModule = std::string());

  const std::string& Module() const { return fModule; }

  // Adds the name of every resource of type aSection to aNames (in the order of their upper-case
  // names) and answers the number of names in aNames afterwards.
  int GetResourceNames(std::string_view aSection, std::vector<std::string>& aNames) const;
  // Reads a UTF-16LE text resource that starts with the byte-order mark FF FE into aContent
  // (converted to UTF-8). False when the resource does not exist, lacks the mark or has an odd
  // number of bytes after it.
  bool GetResouceContent(std::string_view aSection, std::string_view aName, std::string& aContent) const;
  // The raw bytes of a resource; false when it does not exist.
  bool GetResourceData(std::string_view aSection, std::string_view aName, std::vector<uint8_t>& aData) const;
  bool ResourceExists(std::string_view aSection, std::string_view aName) const;

  // Registration (process-wide; the bytes are copied). A second registration of the same type and
  // name replaces the first.
  static void RegisterResource(std::string_view aType, std::string_view aName, const void* aData,
                               std::size_t aSize);
  static void RegisterResource(std::string_view aType, uint16_t aId, const void* aData, std::size_t aSize);
  // Removes a resource; false when there was none.
  static bool UnregisterResource(std::string_view aType, std::string_view aName);

 private:
  std::string fModule;
};

}  // namespace vm
