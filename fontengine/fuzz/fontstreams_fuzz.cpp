// libFuzzer target: the engine's stream readers over arbitrary bytes. The first byte picks the
// reader, the rest is its stream: the counted string and block codecs, the font-form records
// (F2Dot14 tuples, STAT axis-value pairs, loca offsets) and the project-stream blocks (tuples,
// coordinates, name lists, integer lists, named instances, style attributes, variable-font
// definitions, tag settings). A reader must end with its value or one of its own errors
// (FontException, EReadError, EListError). Where the record has a writer of the same form, what
// was read is written, read back and written again: both writings must be the same bytes.
//   build/fuzz/fontengine/fontstreams_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/fontstreams_fuzz
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "fontengine/core/fontlists.h"
#include "fontengine/core/fontstreams.h"
#include "fontengine/core/namedatatypes.h"
#include "fontengine/core/tagsettings.h"
#include "fontengine/variations/vardatatypes.h"
#include "fontengine/variations/vartuples.h"

using namespace vm;
using namespace vm::fe;

namespace {

using TBytes = std::vector<uint8_t>;
// Reads a fresh record from the stream and writes it to the second one; false when the reader
// has no writer of the same form.
using TReadWrite = std::function<bool(TStream& aIn, TStream& aOut)>;

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

void Check(const TReadWrite& aReader, const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize), first;
  try {
    if (!aReader(in, first)) return;
  } catch (const FontException&) {
    return;
  } catch (const EReadError&) {
    return;
  } catch (const EListError&) {
    return;
  } catch (const EWriteError&) {
    return;  // read, but too large for the writer's fields
  }
  first.Seek(0, TSeekOrigin::soBeginning);
  TMemoryStream second;
  try {
    aReader(first, second);
  } catch (const vm::Exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    Fail("the reader refuses what its writer wrote");
  }
  if (first.Bytes() != second.Bytes()) Fail("writing what was read back changes the bytes");
}

TVariationAxes& Axes() {
  static TVariationAxes* axes = [] {
    auto* a = new TVariationAxes;
    a->AddAxis("wght");
    a->AddAxis("wdth");
    a->AddAxis("opsz", false);
    return a;
  }();
  return *axes;
}

// aParameter: a byte of the input for the readers that take a count or a form.
std::vector<TReadWrite> Readers(uint8_t aParameter) {
  const int32_t small = aParameter % 16;
  return {
      [](TStream& in, TStream& out) { WriteUnicodeString(out, ReadUnicodeString(in)); return true; },
      [](TStream& in, TStream& out) { WriteShortString(out, ReadShortString(in)); return true; },
      [=](TStream& in, TStream&) { (void)ReadAnsiString(in, aParameter); return false; },
      [](TStream& in, TStream& out) { WriteUTF16BEStringWithLength(out, ReadUTF16BEStringWithLength(in)); return true; },
      [](TStream& in, TStream& out) {
        TMemoryStream block;
        ReadMemoryStream(in, block);
        WriteMemoryStream(out, block);
        return true;
      },
      [=](TStream& in, TStream& out) {
        TVarTuple t;
        t.LoadFromStream(in, small);
        t.SaveToStream(out);
        return true;
      },
      [](TStream& in, TStream& out) {
        TVarTuple t;
        t.LoadFromStreamEx2(in);
        t.SaveToStreamEx2(out);
        return true;
      },
      [](TStream& in, TStream&) {
        TVarTuple t;
        t.LoadFromStreamExOld(in);
        return false;
      },
      [](TStream& in, TStream& out) {
        TVarCoordinates c;
        c.LoadFromStreamQS14(in);
        c.SaveToStreamQS14(out);
        return true;
      },
      [=](TStream& in, TStream& out) {
        TSingleNameList names;
        names.LoadFromStream(in, aParameter & 1);
        names.SaveToStream(out);
        return (aParameter & 1) == 0;  // the older form is read only
      },
      [](TStream& in, TStream& out) {
        TNameInfoList names;
        names.LoadFromStream(in);
        names.SaveToStream(out);
        return true;
      },
      [](TStream& in, TStream& out) {
        TIntegerList list;
        list.LoadFromStream(in);
        list.SaveToStream(out);
        return true;
      },
      [](TStream& in, TStream&) {
        TIntegerList list;
        list.LoadFromStreamQS13(in);
        return false;
      },
      [=](TStream& in, TStream&) {
        TOffsets offsets;
        offsets.LoadFromFontStream(in, small * 64, aParameter >> 4);
        return false;
      },
      [=](TStream& in, TStream&) {
        TAxisCombinations pairs(&Axes());
        pairs.LoadFromStream(in, small, Axes());
        return false;
      },
      [](TStream& in, TStream& out) {
        TVarInstances instances(&Axes());
        instances.LoadFromProjectStream(in);
        instances.SaveToProjectStream(out);
        return true;
      },
      [](TStream& in, TStream& out) {
        TStyleAttributes attributes(&Axes());
        attributes.LoadFromProjectStream(in);
        attributes.SaveToProjectStream(out);
        return true;
      },
      [](TStream& in, TStream& out) {
        TVFVariableFonts fonts;
        fonts.LoadFromStream(in);
        fonts.SaveToStream(out);
        return true;
      },
      [](TStream& in, TStream& out) {
        TTagSettings tags;
        tags.LoadFromStream(in);
        tags.SaveToStream(out);
        return true;
      },
  };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2 || aSize > 0x100000) return 0;
  const std::vector<TReadWrite> readers = Readers(aData[1]);
  Check(readers[aData[0] % readers.size()], aData + 2, aSize - 2);
  return 0;
}
