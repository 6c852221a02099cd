#pragma once
// TMemoryStream: a growable byte stream in memory (writing past the end extends it).
#include <string>

#include "common/streams/stream.h"

namespace vm::app {

class TMemoryStream : public TStream {
  VM_CLASS(TMemoryStream, Exception)

  TMemoryStream() = default;
  explicit TMemoryStream(std::string aData) : fData(std::move(aData)) {}

  int64_t Read(void* aBuffer, int64_t aCount) override;
  int64_t Write(const void* aBuffer, int64_t aCount) override;
  int64_t Seek(int64_t aOffset, TSeekOrigin aOrigin) override;
  int64_t Size() override { return static_cast<int64_t>(fData.size()); }

  void SetSize(int64_t aSize);
  void Clear() { fData.clear(); fPosition = 0; }
  // Copies all of aSource from its beginning; the position ends after the copy.
  void CopyFrom(TStream& aSource);
  const std::string& Data() const { return fData; }
  std::string& Data() { return fData; }
  // Raises Exception when the file cannot be read or written.
  void LoadFromFile(const std::string& aFileName);
  void SaveToFile(const std::string& aFileName) const;

 private:
  std::string fData;
  int64_t fPosition = 0;
};

}  // namespace vm::app
