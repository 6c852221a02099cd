#pragma once
// Components that carry binary resources inside a form's or data module's own stored data, so that
// data travels inside the program without separate files: TvmcResourceInline holds one resource,
// TvmcResourceGroupInline a compressed directory of named files.
//
// Stored "Data":
//   single:  [63][63 bytes "vmcResourceInline v1.0 - <notice>" padded with blanks][resource bytes]
//   group:   [63][63 bytes "VmcResourceGroupInline v1.0 - <notice>"][uncompressed size u32 LE]
//            [zlib stream, fastest level]   (nothing after the header when the group is empty)
// Uncompressed group stream (directory first, then the data of the entries):
//   count u16 LE; per entry: name (u16 LE length + 8-bit characters), source path (the same
//   form; informational), offset u32 LE (from the start of the stream), size u32 LE; then data.
// A header without the word "Velmora" (or an empty block) makes the resource hold the short
// text "Corrupt resource data." (u16 length + characters). A damaged zlib body raises.
#include <QObject>
#include <functional>
#include <string>
#include <vector>

#include "app/streams/memorystream.h"
#include "common/utils/exceptions.h"

namespace vm::app {

VM_EXCEPTION(EResourceInlineException, Exception);

class TvmcResource {
 public:
  TMemoryStream fStream;
  std::function<void()> OnChange;
};

class TvmcResourceInline : public QObject {
  Q_OBJECT

 public:
  explicit TvmcResourceInline(QObject* aOwner = nullptr);
  TvmcResource& Resource() { return fResource; }
  void SetResource(const TvmcResource& aSource);
  // The stored property "Data".
  std::string WriteData() const;
  void ReadData(const std::string& aData);
  virtual void Changed() {}

 private:
  TvmcResource fResource;
};

struct TResourceGroupEntry {
  std::string Name;
  std::string SourcePath;
  std::string Data;
};

class TvmcResourceGroupInline : public QObject {
  Q_OBJECT

 public:
  explicit TvmcResourceGroupInline(QObject* aOwner = nullptr);
  TvmcResource& Resource() { return fResource; }
  void SetResource(const TvmcResource& aSource);
  std::string WriteData() const;
  void ReadData(const std::string& aData);
  // Empties aStream and copies in the data of the first entry named aName (ASCII case ignored);
  // raises "Resource <name> not found." otherwise.
  void SaveResourceToStream(const std::string& aResourceName, TMemoryStream& aResourceStream);
  virtual void Changed() {}

  // The uncompressed group stream of a set of entries.
  static std::string BuildGroupStream(const std::vector<TResourceGroupEntry>& aEntries);

 private:
  TvmcResource fResource;
};

extern const char* const kResourceInlineHeader;
extern const char* const kResourceGroupInlineHeader;

// The zlib forms of a group body: 4-byte uncompressed size, then the stream.
std::string CompressStream(const std::string& aData);
std::string DecompressStream(const std::string& aData);

}  // namespace vm::app
