#pragma once
// Fonts of the user's session: fonts loaded "for the session" by the session client, the list of
// every font the session's programs see, and the font-change broadcast.
//
// Session font folder: SessionFontsFolder(), below the user's runtime folder. Loading a font file
// places a link to it there (under a name made unique per loaded path) and counts the loads of
// that path; unloading counts down and removes the link when the count reaches zero. The counts
// live in the folder (file ".counts", changed under an exclusive lock of ".lock"), so every client
// of the session shares them.
//
// fontconfig sees the folder through SessionFontConfigFile(), which this unit writes: outside a
// VELMORA_ROOT it includes the system's configuration (/etc/fonts/fonts.conf) and names the
// session folder, and a snippet in the user's fontconfig conf.d folder names the folder as well,
// so every program of the user that uses fontconfig sees the session's fonts; under a root it
// names only the session folder and a cache folder of the root. RefreshSessionFontCache runs
// fc-cache on the folder with that configuration.
//
// The font-change broadcast that tells the session's programs is in platform/sessionbus.h.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sessionbus.h"

namespace vm::platform {

// The session font folder (not created).
std::filesystem::path SessionFontsFolder();
// The fontconfig configuration that names the session font folder (not necessarily written yet).
std::filesystem::path SessionFontConfigFile();
// Writes the configuration (and the user's conf.d snippet outside a root) unless they hold the
// expected text, and creates the session folder (mode 0700). False with the reason.
bool WriteSessionFontConfig(std::string& aError);

// The number of font faces in aFile as fontconfig reads it (0 for a file that is not a font).
int FontFaceCount(const std::filesystem::path& aFile);

// Loads aPath for the session: aPath is a file, or a Type 1 pair "metrics|outline" whose parts are
// loaded together. A bare file name means a file of the machine's fonts folder
// (platform/fontregistration.h). aFaces gets the number of faces loaded (0 when no part is a
// font: nothing is placed then and the result is false). Each call adds one to the path's count.
bool AddSessionFont(std::string_view aPath, int& aFaces, std::string& aError);
// Unloads aPath once: the count goes down by one and the link goes at zero. aWasLoaded tells
// whether the path was loaded at all (unloading a path that is not loaded is no failure). False
// only when the session folder could not be changed.
bool RemoveSessionFont(std::string_view aPath, bool& aWasLoaded, std::string& aError);
// How often aPath is loaded now (0 when it is not).
int SessionFontLoadCount(std::string_view aPath);
// Runs fc-cache on the session folder with SessionFontConfigFile() (writing it first when
// needed) and waits for it. False with the reason.
bool RefreshSessionFontCache(std::string& aError);

// One font face as fontconfig lists it under SessionFontConfigFile().
struct SessionFontFace {
  std::string Family;    // the first family name
  std::string FullName;  // the first full name; family and style when the font names none
  std::string Style;     // the first style name
  bool Italic = false;   // slant other than roman
  bool Symbol = false;   // the font has a symbol character map
  bool Mono = false;     // spacing mono or charcell
  int Weight = 400;      // OpenType weight class (100 thin .. 900 black)
  std::string Format;    // fontconfig's font format: "TrueType", "CFF", "Type 1", "PCF" ...
  bool OpenTypeLayout = false;  // the font has OpenType layout tables
  std::string File;
};
// Every face of every font the session configuration names, in fontconfig's order. False with the
// reason when the configuration cannot be loaded.
bool ListSessionFonts(std::vector<SessionFontFace>& aFaces, std::string& aError);

}  // namespace vm::platform
