#pragma once
// Program-wide export switches, all off from the program's start: the table optimizer's
// compressing placement of layout tables (FontExportCompressOTLF) and the overlap flag of written
// TrueType outlines (FontExportCalcOverlap). One object for the whole program: the layout writers
// and the glyph layers read the same switches.
#include <atomic>

namespace vm::fe {

struct TAppSettings {
  std::atomic<bool> FontExportCompressOTLF{false};
  std::atomic<bool> FontExportCalcOverlap{false};
  static TAppSettings& Instance();
};

}  // namespace vm::fe
