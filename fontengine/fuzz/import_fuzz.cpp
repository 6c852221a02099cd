// libFuzzer target: the font importer over a whole font file. The bytes are one sfnt font (its
// offset table first); the importer reads the directory and every table into a fresh container,
// read-only (as the previews import) for inputs of odd length, editable (with the feature set's
// after-load tidying and the kern conversion) for the others.
// A damaged font may raise the engine's exceptions; nothing may crash, leak, hang or read outside
// the bytes.
//   build/fuzz/fontengine/import_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/import_fuzz
// The seeds are small subsets of Debian's TrueType, CFF, CID-keyed, variable and colour fonts and a
// variable CFF2 font, written by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <vector>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"

using namespace vm::fe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TWarningCollector::SetSink([](std::string_view) {});
  TMemoryStream stream(std::vector<uint8_t>(aData, aData + aSize));
  TFontContainer font;
  TOpenTypeImporter importer(font);
  importer.SetIsReadOnly((aSize & 1) != 0);
  try {
    importer.ImportFromStream(stream);
  } catch (const vm::Exception&) {
  }
  return 0;
}
