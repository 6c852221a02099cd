#pragma once
// An SVG glyph document made ready for one glyph: parsed as XML without a DTD, entities or
// external references (a document that declares entities, or is not well-formed, does not parse),
// and the attribute id="glyph<index>" of its root element removed.
#include <cstdint>
#include <span>
#include <vector>

namespace vm::fe {

// The document for glyph aGlyph; aParsed tells whether it parsed (when not, the bytes come back
// unchanged).
std::vector<uint8_t> PrepareSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed);

}  // namespace vm::fe
