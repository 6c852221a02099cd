#pragma once
// The group clipboard: fonts of a group copied or cut in the font list or the groups panel and
// pasted into another group, on the system clipboard under a private MIME type whose data is the
// byte form of a TCardinalList:
//
//   font ids...                      the fonts, in the order given
//   source group id                  cut only
//   source Recursive   (0 or 1)      cut only
//   source KeepInSync  (0 or 1)      cut only
//   action             (1 cut, 2 copy)
//
// A payload that does not have this shape (no fonts, an unknown action, a cut without its three
// source values, flags other than 0 and 1, bytes that are no id list) is ignored when pasted.
#include <cstdint>

#include "common/lists/cardinallist.h"

namespace vm::typara {

// The group a font view shows.
struct TGroupViewData {
  int32_t GroupId = 0;
  bool Recursive = false;
  bool KeepInSync = false;
  bool Networked = false;
  void Init() { *this = TGroupViewData(); }
};

enum class TGroupPasteAction : uint8_t { gpaNone = 0, gpaCut = 1, gpaCopy = 2 };

class TTY4ClipBoard {
 public:
  // The MIME type of the private format.
  static constexpr const char* kGroupFontsFormat = "application/x-velmora-ty4groupfonts";

  // The program's clipboard object (main thread).
  static TTY4ClipBoard& Instance();

  // Puts the ids on the clipboard, replacing what it held, for a copy. aFontList gets the action
  // appended (the callers discard it).
  void CopyGroupFonts(TCardinalList& aFontList);
  // The same for a move out of aCurrent: its id and two flags, then the action, are appended.
  void CutGroupFonts(TCardinalList& aFontList, const TGroupViewData& aCurrent);
  // Reads the clipboard back. aSourceGroup is reset first. True with the font ids, the action and
  // (for a cut) the source group when the clipboard holds a well-formed payload; false otherwise,
  // with aFontList and aAction untouched.
  bool PasteGetGroupFonts(TCardinalList& aFontList, TGroupPasteAction& aAction, TGroupViewData& aSourceGroup);

  // The reading of a payload's bytes, apart from the clipboard.
  static bool DecodeGroupFonts(const void* aData, int64_t aSize, TCardinalList& aFontList, TGroupPasteAction& aAction,
                               TGroupViewData& aSourceGroup);

 private:
  TTY4ClipBoard() = default;
  void Put(const TCardinalList& aPayload);
};

}  // namespace vm::typara
