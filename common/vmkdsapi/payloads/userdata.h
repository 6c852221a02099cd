#pragma once
// Payloads of the user data node (UDMG).
//
// Records in the tagged binary value format (common/utils/serialization.h), read from the whole
// packet data:
//   TFAD TFRM TFST  TFontTagData      "i" n, n x "c" font id, "U" tag names joined by ","
//   TIAD TIRM TIST  TFontTagDataById  "i" n, n x "c" font id, "i" m, m x "c" tag id
//   NOTE            TFontNoteData     "i" n, n x "c" font id, "U" note
//   XEAD MIAD       TFontExportData   "U" full path of the exchange file
// Fixed records (payload.h):
//   FTGL TAGL CLUN  0 i32 request id (at least 4 bytes); answered with LRDY (envelope + result set)
//   RFNT            0 i32 font id   4 i32 rating
//   RFTS            TCardinalList: the font ids, then the rating as last element
//   TAGN            envelope; data = "U" new tag name
//   TAGR            envelope; data = "c" tag id, "U" new name
//   TAGM TAGD       envelope; data = TCardinalList of tag ids
// DeSerialize appends to the lists (they are not emptied first) and raises EReadException on a
// buffer that ends early or holds a value of another kind; counts are checked against the bytes
// left before anything is allocated.
#include <string>
#include <string_view>

#include "common/lists/cardinallist.h"
#include "common/utils/serialization.h"
#include "common/vmkdsapi/payload.h"

namespace vm {

inline constexpr uint32_t kUserdataListReadyCommand = MakeSignature("LRDY");

// The node's command codes, for both ends.
inline constexpr uint32_t kUserdataNoteCommand = MakeSignature("NOTE");
inline constexpr uint32_t kUserdataRateFontsCommand = MakeSignature("RFTS");
inline constexpr uint32_t kUserdataRandomRatingCommand = MakeSignature("RRND");
inline constexpr uint32_t kUserdataTagSetCommand = MakeSignature("TFST");
inline constexpr uint32_t kUserdataTagAddCommand = MakeSignature("TFAD");
inline constexpr uint32_t kUserdataTagDeleteCommand = MakeSignature("TFRM");
inline constexpr uint32_t kUserdataTagSetByIdCommand = MakeSignature("TIST");
inline constexpr uint32_t kUserdataTagAddByIdCommand = MakeSignature("TIAD");
inline constexpr uint32_t kUserdataTagDeleteByIdCommand = MakeSignature("TIRM");
inline constexpr uint32_t kUserdataTagListCommand = MakeSignature("TAGL");
inline constexpr uint32_t kUserdataFullTagListCommand = MakeSignature("FTGL");
inline constexpr uint32_t kUserdataDeleteTagsCommand = MakeSignature("TAGD");
inline constexpr uint32_t kUserdataRenameTagCommand = MakeSignature("TAGR");
inline constexpr uint32_t kUserdataDeleteUnusedCommand = MakeSignature("CLUN");
inline constexpr uint32_t kUserdataAddTagCommand = MakeSignature("TAGN");
inline constexpr uint32_t kUserdataMergeTagsCommand = MakeSignature("TAGM");
inline constexpr uint32_t kUserdataExportCommand = MakeSignature("XEAD");
inline constexpr uint32_t kUserdataImportCommand = MakeSignature("MIAD");

namespace userdata_detail {
inline void WriteIds(TBinarySerializer& aWriter, const TCardinalList& aIds) {
  aWriter.WriteInteger(static_cast<int32_t>(aIds.Count()));
  for (uint32_t id : aIds) aWriter.WriteCardinal(id);
}
inline void ReadIds(TBinaryDeSerializer& aReader, TCardinalList& aIds) {
  const int32_t n = aReader.ReadInteger();
  if (n < 0) aReader.RaiseError("Negative count");
  aReader.CheckCount(n, 6, "ReadIds");
  for (int32_t i = 0; i < n; ++i) aIds.Add(aReader.ReadCardinal());
}
}  // namespace userdata_detail

struct TFontTagData {
  TCardinalList fFontIds;
  std::string fTags;
  std::string Serialize() const {
    TBinarySerializer w;
    userdata_detail::WriteIds(w, fFontIds);
    w.WriteString(fTags);
    return w.AsRawByteString();
  }
  void DeSerialize(std::string_view aData) {
    TBinaryDeSerializer r(aData);
    userdata_detail::ReadIds(r, fFontIds);
    fTags = r.ReadString();
  }
};

struct TFontTagDataById {
  TCardinalList fFontIds;
  TCardinalList fTagIds;
  std::string Serialize() const {
    TBinarySerializer w;
    userdata_detail::WriteIds(w, fFontIds);
    userdata_detail::WriteIds(w, fTagIds);
    return w.AsRawByteString();
  }
  void DeSerialize(std::string_view aData) {
    TBinaryDeSerializer r(aData);
    userdata_detail::ReadIds(r, fFontIds);
    userdata_detail::ReadIds(r, fTagIds);
  }
};

struct TFontNoteData {
  TCardinalList fFontIds;
  std::string fNote;
  std::string Serialize() const {
    TBinarySerializer w;
    userdata_detail::WriteIds(w, fFontIds);
    w.WriteString(fNote);
    return w.AsRawByteString();
  }
  void DeSerialize(std::string_view aData) {
    TBinaryDeSerializer r(aData);
    userdata_detail::ReadIds(r, fFontIds);
    fNote = r.ReadString();
  }
};

struct TFontExportData {
  std::string fFilename;
  std::string Serialize() const {
    TBinarySerializer w;
    w.WriteString(fFilename);
    return w.AsRawByteString();
  }
  void DeSerialize(std::string_view aData) {
    TBinaryDeSerializer r(aData);
    fFilename = r.ReadString();
  }
};

// FTGL, TAGL, CLUN   0 i32 request id
struct TUserdataListRequestPayload {
  int32_t RequestId = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(RequestId);
  }
};

// RFNT   0 i32 font id   4 i32 rating
struct TRateFontPayload {
  static constexpr uint32_t kCommand = MakeSignature("RFNT");
  int32_t FontId = 0;
  int32_t Rating = 0;
  template <class IO>
  bool Fields(IO& io) {
    return io.I32(FontId) && io.I32(Rating);
  }
};

}  // namespace vm
