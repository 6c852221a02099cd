/*
 * Parses SVG documents into owned copies, inflating gzip data, and writes them back with each one
 * compressed. Loading raises when the version or the record list is unusable, but a single bad
 * document only costs a warning. The zlib helpers work on whole buffers in memory.
 */
#include "fontengine/tables/tablesvg.h"

#include <zlib.h>

#include "fontengine/core/unitwarningcollector.h"
#include "fontengine/tables/svgdocuments.h"

namespace vm::fe {

TTableSVG::TTableSVG(std::string_view aTableTag) : TBinaryTable(aTableTag) { CheckTableTag("TTableSVG", "SVG ", aTableTag); }

bool GunzipBytes(std::span<const uint8_t> aData, size_t aLimit, std::vector<uint8_t>& aOut) {
  z_stream z{};
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  aOut.clear();
  z.next_in = const_cast<Bytef*>(aData.data());
  z.avail_in = static_cast<uInt>(aData.size());
  int rc = Z_OK;
  uint8_t buffer[16384];
  while (rc == Z_OK) {
    z.next_out = buffer;
    z.avail_out = sizeof buffer;
    // When the input ends just as the buffer fills, zlib may still hold output, so the loop runs
    // again; input used up with buffer space left over means a truncated stream.
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    aOut.insert(aOut.end(), buffer, buffer + (sizeof buffer - z.avail_out));
    // The limit is tested after appending, so aOut can pass it by at most one 16384-byte buffer
    // before the call fails; exactly aLimit bytes are accepted.
    if (aOut.size() > aLimit) rc = Z_MEM_ERROR;
    else if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) rc = Z_DATA_ERROR;  // the stream ends early
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END;
}

std::vector<uint8_t> GzipBytes(std::span<const uint8_t> aData) {
  z_stream z{};
  deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  // The output is sized for the worst case up front, since a single deflate call with Z_FINISH has
  // to take all of it; the vector is then cut to the bytes produced.
  std::vector<uint8_t> out(deflateBound(&z, static_cast<uLong>(aData.size())) + 32);
  z.next_in = const_cast<Bytef*>(aData.data());
  z.avail_in = static_cast<uInt>(aData.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

void TTableSVG::LoadFromBytes(std::span<const uint8_t> aBytes) {
  Documents.clear();
  const TPaddedReader r(aBytes);
  Version = r.U16(0);
  if (Version != 0) RaiseFontExceptionFmt("Unknown SVG table version (%d)", {static_cast<int32_t>(Version)});
  const size_t list = r.U32(2);
  // Reads past the end give 0, so an empty table passes the version check and is stopped here.
  if (!r.Has(list, 2)) RaiseFontException("SVG table: the document list lies outside the table");
  const size_t count = r.U16(list);
  if (!r.Has(list + 2, 12 * count)) RaiseFontException("SVG table: the document records lie outside the table");
  size_t held = 0;
  for (size_t i = 0; i < count; ++i) {
    const size_t at = list + 2 + 12 * i;
    TSvgDocument doc;
    doc.StartGlyphID = r.U16(at);
    doc.EndGlyphID = r.U16(at + 2);
    // Document offsets count from the list, not the table: with the list at 10, a stored offset of
    // 26 means table byte 36.
    const size_t offset = list + static_cast<size_t>(r.U32(at + 4)), length = r.U32(at + 8);
    if (!r.Has(offset, length)) {
      TWarningCollector::AddFmt("SVG document %d lies outside the table", {static_cast<int64_t>(i)});
      continue;
    }
    const std::span<const uint8_t> data = aBytes.subspan(offset, length);
    if (length > 2 && data[0] == 0x1F && data[1] == 0x8B && data[2] == 0x08) {
      doc.Compressed = GunzipBytes(data, cMaxDocumentSize, doc.Data);
      if (!doc.Compressed) {
        TWarningCollector::AddFmt("SVG document %d: its gzip data is damaged or too large; kept as stored",
                                  {static_cast<int64_t>(i)});
        // Replaces whatever partial output the failed inflation left in doc.Data.
        doc.Data.assign(data.begin(), data.end());
      }
    } else {
      doc.Data.assign(data.begin(), data.end());
    }
    // held grows only after this test passes, so the subtraction cannot wrap. A 1 MiB table gets
    // the 16 MiB minimum, a 4 MiB table gets 32 MiB.
    if (doc.Data.size() > DocumentBudget(aBytes.size()) - held) {
      TWarningCollector::AddFmt("SVG table: its documents take more than %d bytes; document %d and the rest are left out",
                                {static_cast<int64_t>(DocumentBudget(aBytes.size())), static_cast<int64_t>(i)});
      break;
    }
    held += doc.Data.size();
    Documents.push_back(std::move(doc));
  }
}

std::vector<uint8_t> TTableSVG::SaveToBytes() {
  Version = 0;
  std::vector<uint8_t> out;
  TBigEndianWriter w(out);
  w.WriteUInt16(0);
  w.WriteUInt32(10);
  w.WriteUInt32(0);
  const size_t count = Documents.size();
  w.WriteUInt16(static_cast<uint16_t>(count));
  std::vector<std::vector<uint8_t>> stored;
  // Documents start after the count and the 12-byte records, so with two documents the first
  // offset is 2 + 24 = 26. The bytes are held in stored until all records are written, in the same
  // order as the offsets.
  size_t offset = 2 + 12 * count;
  for (const TSvgDocument& d : Documents) {
    stored.push_back(GzipBytes(d.Data));
    w.WriteUInt16(d.StartGlyphID);
    w.WriteUInt16(d.EndGlyphID);
    w.WriteUInt32(static_cast<uint32_t>(offset));
    w.WriteUInt32(static_cast<uint32_t>(stored.back().size()));
    offset += stored.back().size();
  }
  for (const auto& s : stored) out.insert(out.end(), s.begin(), s.end());
  return out;
}

void TTableSVG::AddDocument(int32_t aGlyphIndex, std::span<const uint8_t> aColorSVGDocument) {
  TSvgDocument& doc = Documents.emplace_back();
  doc.StartGlyphID = doc.EndGlyphID = static_cast<uint16_t>(aGlyphIndex);
  bool parsed = false;
  doc.Data = TagSvgDocument(aColorSVGDocument, aGlyphIndex, parsed);
}

}  // namespace vm::fe
