#include "clientlib/glint/librarylist.h"

#include <cstdint>
#include <cstring>

#include "common/utils/serialization.h"
#include "common/utils/strings.h"

namespace vm {

namespace {

// One value in transfer form: a text as it is, anything else skipped (empty).
std::string ReadValue(TBinaryDeSerializer& d) {
  switch (d.NextTokenType()) {
    case 'U': case 'W': case 'A': case 'a': case 'w': return d.ReadString();
    case 'I': case 'C': d.ReadInt64(); return {};
    case 'b': d.ReadBoolean(); return {};
    case 'E': case 'f': d.ReadExtended(); return {};
    case '0': d.ReadNull(); return {};
    case 'x': {
      if (d.Remaining() < 5) d.ReadNull();  // raises
      uint32_t length = 0;
      std::memcpy(&length, d.Cursor() + 1, 4);
      if (length > d.Remaining()) d.ReadNull();  // raises
      std::vector<uint8_t> skip(length == 0 ? 1 : length);
      d.Read(skip.data(), static_cast<int64_t>(length));
      return {};
    }
    default: d.ReadInteger(); return {};  // raises for any other kind
  }
}

}  // namespace

std::vector<std::string> LibraryFoldersOf(std::string_view aList) {
  TBinaryDeSerializer d(aList);
  const int32_t columns = d.ReadInteger();
  const int32_t rows = d.ReadInteger();
  d.CheckCount(columns, 6, "columns");
  int32_t pathColumn = -1;
  for (int32_t c = 0; c < columns; ++c)
    if (LowerCaseAscii(d.ReadString()) == "path") pathColumn = c;
  if (pathColumn < 0) throw Exception("The library list has no path column");
  d.CheckCount(static_cast<int64_t>(rows) * columns, 2, "values");
  std::vector<std::string> folders;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < columns; ++c) {
      std::string text = ReadValue(d);
      if (c == pathColumn) folders.push_back(std::move(text));
    }
  return folders;
}

}  // namespace vm
