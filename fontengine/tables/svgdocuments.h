#pragma once
// SVG glyph documents and the glyph they draw: parsed as XML without a DTD, entities or external
// references (a document that declares entities, or is not well-formed, does not parse); the
// attribute id="glyph<index>" of the root element ties a document of the SVG table to its glyph.
#include <cstdint>
#include <span>
#include <vector>

namespace vm::fe {

// The document for glyph aGlyph; aParsed tells whether it parsed (when not, the bytes come back
// unchanged).
std::vector<uint8_t> PrepareSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed);
// The document with its root element's id set to "glyph<aGlyph>" (an id it has takes the new
// value, else the attribute is added after the element's name); aParsed as above.
std::vector<uint8_t> TagSvgDocument(std::span<const uint8_t> aDocument, int32_t aGlyph, bool& aParsed);

}  // namespace vm::fe
