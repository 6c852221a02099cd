#pragma once
// The HTML catalogue: a progress worker that writes a browsable catalogue of a list of fonts into
// an output folder: "index.html", pages per initial letter of the family ("fonts-a-1.html", ...),
// a preview picture per font ("images/fonts/NAME.png") and the style sheets and icons of the
// template folder (every icon a page can name). Pages come from three templates ("mainpage.htf", "fontpage.htf",
// "fontitem.htf") whose placeholders the worker fills; fonts come one at a time from the grabber.
//
// Every outside text reaches a page escaped: the font placeholders in HTML mode (links only for
// http, https and mailto), and the section labels through EscapeHtmlText. Placeholders expand in
// one pass, so nothing that was put in is searched for placeholders again: the worker's own
// values of a font item go in first (file names it made and numbers), the font's values after.
//
// Threads: the work runs on the worker; drawing uses a private image and font.
#include <QColor>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/dialogs/progressthread.h"
#include "app/fonttypes/fonttypes.h"

namespace vm {
class TFontSummary;
namespace typara {
class TTyparaFontGrabber;
}
}  // namespace vm

namespace vm::app {

class TvmcExecutor;

inline constexpr int kSectionCount = 28;

// 0 for a digit, 1 to 26 for a letter (either case), 27 for anything else.
int LetterSection(std::string_view aFamilyName);
std::string SectionLabel(int aSection);  // "#", "A" ... "Z", "?"
std::string SectionKey(int aSection);    // "no", "a" ... "z", "un"
std::string SectionTitle(int aSection);
std::string SectionPageName(int aSection, int aPage);  // "fonts-a-1.html"

// The alphabet bar for the font counts of the 28 sections, aCurrent the section shown (-1: none).
std::string AlphabetBar(const std::vector<int>& aCounts, int aCurrent);
// The page bar of a section of aFonts fonts at aPerPage per page, on page aPage.
std::string PageBar(int aSection, int aFonts, int aPerPage, int aPage);
// "ft-tt" ... "ft-unknown", with "-var" for a variable font.
std::string TypeIconName(int aFontType, bool aVariable);

// Preview file names unique within one run ("arial.png", "arial1.png", ...).
class TPreviewNames {
 public:
  std::string Next(std::string_view aFullFontName);

 private:
  std::map<std::string, int> fUsed;
};

// A template file's text: with a byte-order mark as marked (UTF-8, UTF-16), otherwise in the
// Windows-1252 page; lines joined with CR LF, each ending in CR LF. Raises when it cannot be read.
std::string ReadTemplate(const std::filesystem::path& aPath);
// Writes UTF-8 with a byte-order mark, lines ending in CR LF (the text's own are kept).
void WritePage(const std::filesystem::path& aPath, const std::string& aText);

// A colour value as stored: 0x00BBGGRR, or a system colour (0xFF0000nn).
QColor ColorFromValue(int64_t aValue);

struct THtmlExportOptions;

// One preview picture of aSummary drawn with the family aDrawingFont and written to aPath as the
// options say; errors are reported (error report) and swallowed.
void SaveFontPreview(const THtmlExportOptions& aOptions, TFontSummary& aSummary, const std::filesystem::path& aPath,
                     const std::string& aDrawingFont);

struct THtmlExportOptions {
  std::filesystem::path FolderInput, FolderOutput;
  int32_t MaxFontsPerPage = 50;
  bool OverwriteFiles = true;
  bool OpenMainPage = true;
  int32_t PreviewImageDimensionWidth = 740, PreviewImageDimensionHeight = 80;
  std::string PreviewImageText = "{Font_Name}";
  int32_t PreviewImageFontSize = 36, PreviewImageLeftMargin = 12;
  bool PreviewImageTransparent = true;
  int64_t PreviewImageForeground = 0, PreviewImageBackground = -16777211;
};

class THTMLGenerator final : public TProgressThreadEx {
  VM_CLASS(THTMLGenerator, EThreadExException)

  static constexpr const char* kProgressTitle = "Exporting pages";

  // aIds and the grabber must outlive the worker.
  THTMLGenerator(const std::vector<TBasicFontInfo>& aIds, THtmlExportOptions aOptions, typara::TTyparaFontGrabber& aGrabber);
  ~THTMLGenerator() override;

  // Draws and writes one preview picture of aSummary with the font family aDrawingFont.
  void SaveFontPreview(TFontSummary& aSummary, const std::filesystem::path& aPath, const std::string& aDrawingFont) {
    app::SaveFontPreview(fOptions, aSummary, aPath, aDrawingFont);
  }
  // The pages written by the run, in order (read once it ended).
  const std::vector<std::filesystem::path>& Pages() const { return fPages; }
  // Opens the main page (the executor) once a run ended well; the test's seam.
  std::function<void(const std::filesystem::path& aMainPage)> OnOpenMainPage;
  // The run was to display the main page and no browser could be started for it.
  bool MainPageNotShown() const { return fMainPageNotShown; }

 protected:
  void DoWork() override;

 private:
  bool Stop() const { return Terminated() || Aborted(); }
  void Write(const std::filesystem::path& aPath, const std::string& aText);
  std::string FontItem(const std::string& aTemplate, const TBasicFontInfo& aFont);

  const std::vector<TBasicFontInfo>& fIds;
  THtmlExportOptions fOptions;
  typara::TTyparaFontGrabber& fGrabber;
  TPreviewNames fNames;
  std::vector<std::filesystem::path> fPages;
  bool fMainPageNotShown = false;
};

}  // namespace vm::app
