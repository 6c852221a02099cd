/*
 * Packs binary resources into a component's stored data and unpacks them again. WriteData puts a
 * 64-byte header before the bytes; ReadData passes the block through SplitStored and puts a short
 * error text in place of the content when the header is not recognised. The group form also sends
 * its body through CompressStream and DecompressStream, which raise on failure. BuildGroupStream
 * lays out the directory that SaveResourceToStream later walks, so the two must change together.
 */
#include "app/forms/resourceinline.h"

#include <zlib.h>

#include "common/utils/strings.h"

namespace vm::app {

const char* const kResourceInlineHeader = "vmcResourceInline v1.0 - Velmora embedded resource data";
const char* const kResourceGroupInlineHeader = "VmcResourceGroupInline v1.0 - Velmora embedded resources";

namespace {

constexpr size_t kHeaderLength = 63;
constexpr uint32_t kMaxGroupSize = 512u << 20;  // larger claims are refused as damage

// Gives one length byte and then exactly 63 characters: a shorter text is padded with blanks, a
// longer one would be cut. The 55 characters of kResourceInlineHeader get 8 blanks, so the body
// starts at byte 64.
std::string Header(const char* aText) {
  std::string text(aText);
  text.resize(kHeaderLength, ' ');
  return std::string(1, static_cast<char>(kHeaderLength)) + text;
}

// The block after a valid header, or false for an invalid one.
bool SplitStored(const std::string& aData, std::string& aBody) {
  if (aData.empty()) return false;
  // The length comes from the data rather than from kHeaderLength, so a header of another length
  // is split correctly too. The cast keeps a byte above 127 from turning negative.
  const size_t n = static_cast<uint8_t>(aData[0]);
  if (aData.size() < n) return false;
  const std::string header = aData.substr(1, n);
  if (header.find("Velmora") == std::string::npos) return false;
  aBody = aData.size() > 1 + n ? aData.substr(1 + n) : std::string();
  return true;
}

// The 22 characters give the length bytes 22 and 0, then the text. SaveResourceToStream would take
// that 22 as an entry count and the letters "Co" as a name length of 28483, which runs past the
// end, so it raises "is damaged".
void SetCorrupt(TMemoryStream& aStream) {
  const std::string text = "Corrupt resource data.";
  aStream.Clear();
  const uint16_t length = static_cast<uint16_t>(text.size());
  aStream.Data() = std::string(1, static_cast<char>(length & 0xFF)) + static_cast<char>(length >> 8) + text;
}

// Does no bounds check: the caller makes sure that four bytes exist at aAt. Each byte passes
// through uint8_t first, as a negative char would otherwise spread its sign over the higher bytes.
uint32_t Le32(const std::string& aData, size_t aAt) {
  return static_cast<uint32_t>(static_cast<uint8_t>(aData[aAt])) | (static_cast<uint32_t>(static_cast<uint8_t>(aData[aAt + 1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(aData[aAt + 2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(aData[aAt + 3])) << 24);
}
uint16_t Le16(const std::string& aData, size_t aAt) {
  return static_cast<uint16_t>(static_cast<uint8_t>(aData[aAt]) | (static_cast<uint8_t>(aData[aAt + 1]) << 8));
}
void PutLe16(std::string& aOut, uint16_t aValue) {
  aOut += static_cast<char>(aValue & 0xFF);
  aOut += static_cast<char>(aValue >> 8);
}
void PutLe32(std::string& aOut, uint32_t aValue) {
  for (int i = 0; i < 4; ++i) aOut += static_cast<char>((aValue >> (8 * i)) & 0xFF);
}

}  // namespace

std::string CompressStream(const std::string& aData) {
  uLongf bound = compressBound(static_cast<uLong>(aData.size()));
  std::string out(4 + bound, '\0');
  std::string size;
  PutLe32(size, static_cast<uint32_t>(aData.size()));
  out.replace(0, 4, size);
  // bound goes in as the room after the 4-byte size and comes back as the length written, which
  // the resize below uses to cut off the spare room.
  if (compress2(reinterpret_cast<Bytef*>(out.data() + 4), &bound, reinterpret_cast<const Bytef*>(aData.data()),
                static_cast<uLong>(aData.size()), Z_BEST_SPEED) != Z_OK) {
    throw EResourceInlineException("Compression failed");
  }
  out.resize(4 + bound);
  return out;
}

std::string DecompressStream(const std::string& aData) {
  if (aData.size() < 4) throw EResourceInlineException("Decompression error: the data is too short");
  const uint32_t size = Le32(aData, 0);
  // The size is only a claim read from the data, so it is limited before a buffer of that length
  // is allocated.
  if (size > kMaxGroupSize) throw EResourceInlineException("Decompression error: the size is out of range");
  std::string out(size, '\0');
  uLongf produced = size;
  const int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &produced,
                            reinterpret_cast<const Bytef*>(aData.data() + 4), static_cast<uLong>(aData.size() - 4));
  // The stream must fill the claimed size exactly. One that unpacks to less returns Z_OK and is
  // caught by the comparison with produced.
  if (rc != Z_OK || produced != size) throw EResourceInlineException("Decompression error: the data is damaged");
  return out;
}

TvmcResourceInline::TvmcResourceInline(QObject* aOwner) : QObject(aOwner) {
  fResource.OnChange = [this] { Changed(); };
}

// Copies the bytes alone. Assigning the whole TvmcResource would also replace OnChange, and this
// component would then report its changes through the source's callback.
void TvmcResourceInline::SetResource(const TvmcResource& aSource) {
  fResource.fStream = TMemoryStream(aSource.fStream.Data());
}

std::string TvmcResourceInline::WriteData() const { return Header(kResourceInlineHeader) + fResource.fStream.Data(); }

void TvmcResourceInline::ReadData(const std::string& aData) {
  std::string body;
  if (SplitStored(aData, body)) fResource.fStream = TMemoryStream(body);
  else SetCorrupt(fResource.fStream);
  fResource.fStream.Seek(0, TSeekOrigin::soBeginning);
}

TvmcResourceGroupInline::TvmcResourceGroupInline(QObject* aOwner) : QObject(aOwner) {
  fResource.OnChange = [this] { Changed(); };
}

void TvmcResourceGroupInline::SetResource(const TvmcResource& aSource) {
  fResource.fStream = TMemoryStream(aSource.fStream.Data());
}

std::string TvmcResourceGroupInline::WriteData() const {
  std::string out = Header(kResourceGroupInlineHeader);
  if (!fResource.fStream.Data().empty()) out += CompressStream(fResource.fStream.Data());
  return out;
}

void TvmcResourceGroupInline::ReadData(const std::string& aData) {
  std::string body;
  if (!SplitStored(aData, body)) {
    SetCorrupt(fResource.fStream);
  } else {
    // A header with nothing after it is a valid empty group, as WriteData stores it.
    // DecompressStream runs before the assignment, so when it raises, the former content stays.
    fResource.fStream = TMemoryStream(body.empty() ? std::string() : DecompressStream(body));
  }
  fResource.fStream.Seek(0, TSeekOrigin::soBeginning);
}

// Offsets count from the start of the whole stream, so the directory's size must be known before
// the first entry is written. Two entries with one-letter names, empty paths and 3 and 4 bytes of
// data need 2 + 2 * 13 = 28 directory bytes; their data starts at 28 and 31, and the stream ends
// at 35.
std::string TvmcResourceGroupInline::BuildGroupStream(const std::vector<TResourceGroupEntry>& aEntries) {
  std::string directory;
  PutLe16(directory, static_cast<uint16_t>(aEntries.size()));
  size_t directorySize = 2;
  for (const auto& e : aEntries) directorySize += 2 + e.Name.size() + 2 + e.SourcePath.size() + 8;
  uint32_t offset = static_cast<uint32_t>(directorySize);
  std::string data;
  for (const auto& e : aEntries) {
    PutLe16(directory, static_cast<uint16_t>(e.Name.size()));
    directory += e.Name;
    PutLe16(directory, static_cast<uint16_t>(e.SourcePath.size()));
    directory += e.SourcePath;
    PutLe32(directory, offset);
    PutLe32(directory, static_cast<uint32_t>(e.Data.size()));
    offset += static_cast<uint32_t>(e.Data.size());
    data += e.Data;
  }
  return directory + data;
}

// Entries have varying lengths, so the directory is walked from the front, and damage before the
// wanted entry raises even if that entry is sound. The target is emptied first and stays empty
// when an exception is raised. A stream too short for a count ends in "not found".
void TvmcResourceGroupInline::SaveResourceToStream(const std::string& aResourceName, TMemoryStream& aResourceStream) {
  aResourceStream.Clear();
  const std::string& s = fResource.fStream.Data();
  const auto damaged = [&] { throw EResourceInlineException("Resource " + aResourceName + " is damaged."); };
  if (s.size() >= 2) {
    const uint16_t count = Le16(s, 0);
    size_t at = 2;
    for (uint16_t i = 0; i < count; ++i) {
      std::string parts[2];
      for (std::string& part : parts) {
        if (at + 2 > s.size()) damaged();
        const uint16_t n = Le16(s, at);
        if (at + 2 + n > s.size()) damaged();
        part = s.substr(at + 2, n);
        at += 2 + n;
      }
      if (at + 8 > s.size()) damaged();
      const uint32_t offset = Le32(s, at), size = Le32(s, at + 4);
      at += 8;
      if (!SameTextAscii(parts[0], aResourceName)) continue;
      // The sum is taken in 64 bits because it could wrap in 32: offset 0xFFFFFFF0 plus size 0x20
      // would become 0x10 and pass the check.
      if (static_cast<uint64_t>(offset) + size > s.size()) damaged();
      aResourceStream.Write(s.data() + offset, size);
      return;
    }
  }
  throw EResourceInlineException("Resource " + aResourceName + " not found.");
}

}  // namespace vm::app
