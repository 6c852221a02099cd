#pragma once
// TFileSystemProvider, the locator provider "F" for every path the service can reach itself. Its
// thread lists folders (without following symbolic links, skipping hidden folders, whose names
// begin with a point), makes index data for the font files it finds (a Type 1 metrics file, ".pfm"
// or ".afm", with its ".pfb" or ".t1" outline partner, found whatever the case of either name; an
// outline file without a metrics file beside it or in a sub-folder on its own, so that the indexer
// records what is missing), commits them through the provider base, and later, on the grabber's
// workers, reads each file into memory.
//
// A name that is not valid UTF-8 cannot be stored as it is (paths travel and are stored as text):
// such a font file is handed on under its display form (DisplayFileName), marked, and never read,
// so that the indexer lists it as an invalid resource with the reason "File name is not valid
// UTF-8"; such a folder is skipped with a warning.
//
// A folder walked for a user (TFontLocatorFolder::fReadAs, a library a client asked for) is listed
// with the service's rights, but a child process of that user then tells which of its folders and
// files the user may reach: the others are not walked (a folder) or handed on as not accessible
// without their size (a file), each with a warning naming the user and the reason; and the files
// are read with that user's rights (platform/peerfile.h), so that a folder swapped for a link
// between the walk and the read reaches nothing the user could not read.
#include <string>

#include "service/kerndale/fontlocator.h"

namespace vm {

VM_EXCEPTION(EFileSystemProviderException, Exception);

class TFileSystemProvider : public TAbstractFontLocatorProvider {
  VM_CLASS(TFileSystemProvider, EFileSystemProviderException)
  std::string_view LogTagName() const override { return "FontLocator.Providers.FileSystem"; }

  TFileSystemProvider(TFontLocator& aLocator, TMREWSynchronizer* aSync);
  ~TFileSystemProvider() override;

  char ProvidedLocation() const override { return 'F'; }
  bool CanLocate(const std::string& aPath) override;
  bool GetResources(TFontIndexData& aIndexData) override;

  // Files above this size are never read into memory (512 MiB).
  static constexpr uint32_t kMaxReadSize = 536870912;

 protected:
  void Execute() override;

 private:
  void ScanFolder(TFontLocatorFolder& aItem);
  // Index data for the file aName of the folder (with its Type 1 outline partner when it is a
  // metrics file).
  // aReadable false: the user the folder is walked for may not read the file; it is handed on as
  // not accessible.
  void AddListedFile(TFontLocatorFolder& aItem, const std::string& aName, bool aUtf8, bool aReadable = true);
  void ScanSingleFile(TFontLocatorFolder& aItem);
  void AddPostScriptPartner(TFontLocatorFolder& aItem, TFontIndexData& aIndexData, const std::string& aName);
  void AddResource(TFontIndexData& aIndexData, const std::string& aPath);
  TFontLocatorFolder* NextUnscanned();
};

// True when aExtension (lower case, with its dot) belongs to a registered font format.
bool IsRegisteredFontExtension(const std::string& aExtension);
// True when aText is well-formed UTF-8.
bool IsValidUtf8(std::string_view aText);
// aName with each byte that begins no well-formed UTF-8 sequence written as \xNN (upper-case
// hexadecimal); a UTF-8 name is returned unchanged. Distinct byte names give distinct forms
// unless a real name is spelt with such escapes.
std::string DisplayFileName(std::string_view aName);

}  // namespace vm
