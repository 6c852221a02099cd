// libFuzzer target: the layout model's readers of ClassDef tables, value records and anchors over
// arbitrary bytes. The first byte selects the reader (and, for value records, the second byte is
// the ValueFormat); the rest is the subtable. What was read is written and read again: the second
// reading must give the same classes, values or anchors. Nothing may crash, leak, read outside
// the bytes or allocate beyond what the bytes can describe.
//   build/fuzz/fontengine/layout_fuzz -max_total_time=60 build/fuzz/fontengine/fuzz-corpus/layout_fuzz
// The seeds are ClassDef tables and value records cut from the GDEF and GPOS of Debian's fonts,
// written at build time by fontengine/fuzz/make_seeds.py.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "fontengine/layout/anchors.h"
#include "fontengine/layout/classdef.h"
#include "fontengine/layout/valuerecord.h"

using namespace vm::fe;

namespace {

void Fail(const char* aWhat) {
  std::fprintf(stderr, "%s\n", aWhat);
  std::abort();
}

// The classes of a table without class 0, each sorted (the writer sorts them).
std::vector<std::vector<uint16_t>> Sorted(const TOTClassDef& aClassDef) {
  auto classes = aClassDef.Classes();
  classes.erase(classes.begin());
  for (auto& c : classes) std::sort(c.begin(), c.end());
  while (!classes.empty() && classes.back().empty()) classes.pop_back();
  return classes;
}

void FuzzClassDef(const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize);
  TOTClassDef first;
  first.LoadFromStream(in);
  TMemoryStream out;
  first.SaveToStream(out);
  out.SetPosition(0);
  TOTClassDef second;
  second.LoadFromStream(out);
  // A glyph listed in two classes is written in one of them: compare only tables without such.
  std::vector<uint8_t> seen(65536, 0);
  for (int c = 1; c < first.ClassCount(); ++c)
    for (uint16_t g : first.GetClass(c))
      if (seen[g]++) return;
  if (Sorted(first) != Sorted(second)) Fail("a ClassDef read back differs from the one written");
}

void FuzzValueRecord(uint8_t aFormat, const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize);
  TOTGPOSValue value;
  const TValueRecordDevices devices = ReadValueRecord(in, aFormat, value);
  TMemoryStream out;
  WriteValueRecord(out, aFormat, value, devices);
  if (out.Size() != ValueRecordSize(aFormat)) Fail("a value record was written at the wrong size");
  out.SetPosition(0);
  TOTGPOSValue again;
  ReadValueRecord(out, aFormat, again);
  if (!again.Matches(&value)) Fail("a value record read back differs from the one written");
}

void FuzzAnchors(const uint8_t* aData, size_t aSize) {
  TMemoryStream in(aData, aSize);
  TOTGPOSAnchorList list;
  list.LoadFromStream(in);
  TOTGPOSAnchorList qs;
  qs.LoadFromStreamQS14(in);
  for (const TOTGPOSAnchorList* l : {&list, &qs}) {
    TMemoryStream out;
    l->SaveToStream(out);
    out.SetPosition(0);
    TOTGPOSAnchorList back;
    back.LoadFromStream(out);
    if (!back.Matches(*l)) Fail("an anchor list read back differs from the one written");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* aData, size_t aSize) {
  if (aSize < 2) return 0;
  switch (aData[0] % 3) {
    case 0: FuzzClassDef(aData + 1, aSize - 1); break;
    case 1: FuzzValueRecord(aData[1], aData + 2, aSize - 2); break;
    default: FuzzAnchors(aData + 1, aSize - 1); break;
  }
  return 0;
}
