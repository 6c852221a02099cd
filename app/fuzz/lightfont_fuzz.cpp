// libFuzzer target: the light sfnt reader and renamer over arbitrary file bytes. A file it reads
// is renamed where it may be, written and read back: the copy has the same tables in the same
// order with the same bytes (but for the head table's checksum adjustment), and with a head
// table the whole file sums to 0xB1B0AFBA. Renaming straight from the bytes (RenameData) writes
// the same file, declines where the name may not change, and fails where the reader fails. A bad
// file ends with the reader's own errors (ESimpleTrueTypeFontException, EStreamGuardException);
// nothing may crash, leak or read outside the bytes.
//   build/fuzz/app/lightfont_fuzz -max_total_time=60 build/fuzz/app/fuzz-corpus/lightfont_fuzz
// The seeds are small fonts written at build time by app/fuzz/make_seeds.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string>

#include "app/streams/memorystream.h"
#include "app/streams/streamguard.h"
#include "app/utils/lightfont.h"

using namespace vm;
using namespace vm::app;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

uint32_t WholeSum(const std::string& aBytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < aBytes.size(); i += 4) {
    uint8_t word[4] = {0, 0, 0, 0};
    std::memcpy(word, aBytes.data() + i, std::min<size_t>(4, aBytes.size() - i));
    sum += static_cast<uint32_t>(word[0]) << 24 | word[1] << 16 | word[2] << 8 | word[3];
  }
  return sum;
}

// The table's bytes, with a head table's checkSumAdjustment (bytes 8 to 11) left out.
std::string Comparable(const TTrueTypeTableInfo& aTable) {
  std::string bytes = aTable.fStream.Data().substr(0, aTable.Entry.Length);
  if (aTable.GetTag() == "head" && bytes.size() >= 12) bytes.replace(8, 4, 4, '\0');
  return bytes;
}

}  // namespace

// RenameData's file, or "declined" / "raised".
std::string Direct(const uint8_t* aData, size_t aSize) {
  std::string out;
  try {
    if (!TSimpleTrueTypeFont::RenameData(std::span(aData, aSize), "Fuzzed Family", [&](size_t aBytes) {
          out.assign(aBytes, '\x55');
          return reinterpret_cast<uint8_t*>(out.data());
        }))
      return "declined";
  } catch (const ESimpleTrueTypeFontException&) {
    return "raised";
  }
  return out;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize > 0x400000) return 0;
  TSimpleTrueTypeFont font;
  TMemoryStream written;
  const std::string direct = Direct(aData, aSize);
  bool renamable = false;
  // What renaming from the bytes must answer where the reader raised: it declines a file whose
  // name may not change before it writes anything.
  const auto refused = [&] {
    if (direct != (renamable ? "raised" : "declined") && direct != "raised")
      Fail("renaming from the bytes accepts a file the reader refuses");
    return 0;
  };
  try {
    TMemoryStream file(std::string(reinterpret_cast<const char*>(aData), aSize));
    font.LoadFromStream(file);
    renamable = font.CanChangeFontName();
    if (renamable) font.SetFontName("Fuzzed Family");
    font.SaveToStream(written);
  } catch (const ESimpleTrueTypeFontException&) {
    return refused();
  } catch (const EStreamGuardException&) {
    return refused();
  }
  if (direct != (renamable ? written.Data() : std::string("declined"))) Fail("renaming from the bytes writes another file");

  TSimpleTrueTypeFont copy;
  try {
    written.Seek(0, TSeekOrigin::soBeginning);
    copy.LoadFromStream(written);
  } catch (const vm::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Fail("the reader refuses a file its writer wrote");
  }
  if (copy.Tables().Count() != font.Tables().Count()) Fail("the copy has another number of tables");
  for (size_t i = 0; i < font.Tables().Count(); ++i) {
    const TTrueTypeTableInfo &a = font.Tables().Item(i), &b = copy.Tables().Item(i);
    if (a.GetTag() != b.GetTag() || Comparable(a) != Comparable(b)) Fail("a table changed on the way through the writer");
  }
  if (font.Tables().Find("head") && WholeSum(written.Data()) != 0xB1B0AFBAu) Fail("the file does not sum to 0xB1B0AFBA");
  return 0;
}
