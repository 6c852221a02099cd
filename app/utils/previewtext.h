#pragma once
// The text a font preview shows: the user's preview text, unless the font has no glyphs for most
// of its characters (a font of Arabic, Devanagari or Osage letters only shows a row of empty boxes
// for a Latin text). Such a font shows a text it can draw instead: its own sample text, a word in
// the script it covers most, or a run of that script's characters from its character map. The
// font list, its preview grid and the printed listings draw their samples through it.
#include <QFont>
#include <QRawFont>
#include <QString>

namespace vm::app {

// The characters of aFont's character map, in code point order, that are letters, numbers or
// symbols of the script aFont covers most (the "symbols" of a font with no letters, such as an
// emoji font): at most aCount of them, from the stretch of 128 code points that holds the most.
// Empty when the font has no character map that reads.
QString ScriptSampleFromCharacterMap(const QRawFont& aFont, int aCount = 12);

// The text of a preview of aFont for aText: aText while aFont has glyphs for at least half of its
// characters other than blanks and controls; else the first of aFontSample (the font's own sample
// text), the name of the script it covers most written in that script, or
// ScriptSampleFromCharacterMap that aFont can draw whole; else aText.
QString ShownPreviewText(const QFont& aFont, const QString& aText, const QString& aFontSample = {});
QString ShownPreviewText(const QRawFont& aFont, const QString& aText, const QString& aFontSample = {});

// Whether aFont has a glyph for every character of aText other than blanks and controls (an empty
// text has none to miss).
bool FontShowsText(const QRawFont& aFont, const QString& aText);

}  // namespace vm::app
