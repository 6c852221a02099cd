// libFuzzer target: the font importer over a whole font file. The bytes are one sfnt font (its
// offset table first); the importer reads the directory and every table into a fresh container,
// read-only (as the previews import, from a stream given up to the import) for inputs of odd
// length, those of length 3 modulo 4 with their glyphs left pending and then all read, those of
// length 5 or 7 modulo 8 from a stream viewing bytes shared with their owner, who lets them go
// before the pending glyphs are read (as a font summary shares a file's bytes); editable
// (with the feature set's after-load tidying and the kern conversion) for the others.
// A damaged font may raise the engine's exceptions; nothing may crash, leak, hang or read outside
// the bytes.
//   build/fuzz/fontengine/import_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/import_fuzz
// The seeds are small subsets of Debian's TrueType, CFF, CID-keyed, variable and colour fonts and a
// variable CFF2 font, written by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <memory>
#include <vector>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/import/opentypeimporter.h"

using namespace vm::fe;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  TWarningCollector::SetSink([](std::string_view) {});
  TFontContainer font;
  TOpenTypeImporter importer(font);
  const bool readOnly = (aSize & 1) != 0;
  importer.SetIsReadOnly(readOnly);
  importer.SetDecodeOnFirstUse((aSize & 3) == 3);
  try {
    if (readOnly && (aSize & 5) == 5) {
      {
        auto shared = std::make_shared<const std::vector<uint8_t>>(aData, aData + aSize);
        importer.ImportFromStream(std::make_shared<TMemoryStream>(*shared, shared));
      }
      font.ReadAllPendingGlyphs();
    } else if (readOnly) {
      importer.ImportFromStream(std::make_shared<TMemoryStream>(std::vector<uint8_t>(aData, aData + aSize)));
      font.ReadAllPendingGlyphs();
    } else {
      TMemoryStream stream(std::vector<uint8_t>(aData, aData + aSize));
      importer.ImportFromStream(stream);
    }
  } catch (const vm::Exception&) {
  }
  return 0;
}
