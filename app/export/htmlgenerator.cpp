/*
 * Builds the HTML catalogue by sorting fonts into 28 sections, cutting each section into pages and
 * filling templates. DoWork copies the assets, reads the templates, writes the index and then goes
 * through the sections, calling FontItem once per font. FontItem holds the grabbed font just long
 * enough to draw its picture and fill its entry. The section helpers supply the names and
 * navigation bars, so links and written files agree because both use SectionPageName. Stop is
 * asked between fonts and while waiting for one, and the output options decide whether existing
 * files are replaced.
 */
#include "app/export/htmlgenerator.h"

#include <QFont>
#include <QImage>
#include <QPainter>

#include <cmath>
#include <ctime>
#include <fstream>
#include <sstream>

#include "app/export/grabone.h"
#include "app/export/pngwriter.h"
#include "app/typara/fontgrabber.h"
#include "app/typara/placeholders.h"
#include "app/typara/vmcexecutor.h"
#include "common/tallowmere/summarygenerator/summary.h"
#include "common/utils/exceptionhandler.h"
#include "common/utils/readerwriter.h"
#include "platform/codepage.h"
#include "platform/launch.h"

namespace vm::app {

namespace fs = std::filesystem;

namespace {

// The files copied from the template folder, in this order: the style sheets, the pages' icon and
// the eight font-type icons of the classic set, then the four type names that set left out
// (TypeIconName gives them too), so that no page links a picture the export did not write.
constexpr const char* kAssets[] = {"screen.css",           "print.css",          "favicon.ico",
                                   "images/ft-ot-cff.png", "images/ft-ot-cff-var.png", "images/ft-ot-ttf.png",
                                   "images/ft-ot-ttf-var.png", "images/ft-ps.png", "images/ft-tt.png",
                                   "images/ft-ttc.png",    "images/ft-ttc-var.png", "images/ft-tt-var.png",
                                   "images/ft-ps-var.png", "images/ft-unknown.png", "images/ft-unknown-var.png"};

// aText and aTitle go into the markup as they are, so the caller passes text that is already
// escaped or needs no escaping.
std::string Link(int aSection, int aPage, const std::string& aText, const std::string& aTitle = "") {
  std::string out = "<a href=\"./" + SectionPageName(aSection, aPage) + "\"";
  if (!aTitle.empty()) out += " title=\"" + aTitle + "\"";
  return out + ">" + aText + "</a>";
}

std::string Hot(const std::string& aText) { return "<span class=\"hot\">" + aText + "</span>"; }

std::string Lower(std::string_view aText) {
  std::string out(aText);
  // tolower is defined only for unsigned char values and EOF, so a byte above 127 must not arrive
  // as a negative char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// One pass over aTemplate with the named values (names in lower case); other braces stay.
std::string Fill(const std::string& aTemplate, const std::map<std::string, std::string>& aValues) {
  // Returning false leaves the placeholder in the text. FontItem relies on this: names unknown
  // here survive for ExpandSummaryPlaceholders.
  return ExpandBracedPlaceholders(aTemplate, [&](std::string_view aName, std::string& aValue) {
    const auto it = aValues.find(Lower(aName));
    if (it == aValues.end()) return false;
    aValue = it->second;
    return true;
  });
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  // localtime_r fills a local structure, where localtime would share a static one with other
  // threads.
  std::tm local{};
  localtime_r(&t, &local);
  char text[32];
  std::strftime(text, sizeof text, "%d-%m-%Y %H:%M:%S", &local);
  return text;
}

}  // namespace

// Only the first byte counts. "Courier" gives 'C' - 'A' + 1 = 3, while a name starting with a
// non-ASCII letter goes to 27, as an empty one does.
int LetterSection(std::string_view aFamilyName) {
  if (aFamilyName.empty()) return 27;
  const unsigned char c = static_cast<unsigned char>(aFamilyName[0]);
  if (c >= '0' && c <= '9') return 0;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 1;
  if (c >= 'a' && c <= 'z') return c - 'a' + 1;
  return 27;
}

std::string SectionLabel(int aSection) {
  if (aSection == 0) return "#";
  if (aSection == 27) return "?";
  return std::string(1, static_cast<char>('A' + aSection - 1));
}

// Used in file names in place of the label, because "#" and "?" would start a fragment or a query
// in a link.
std::string SectionKey(int aSection) {
  if (aSection == 0) return "no";
  if (aSection == 27) return "un";
  return std::string(1, static_cast<char>('a' + aSection - 1));
}

std::string SectionTitle(int aSection) {
  if (aSection == 0) return "Fonts starting with a digit";
  if (aSection == 27) return "Other fonts";
  return "Fonts starting with letter " + SectionLabel(aSection);
}

std::string SectionPageName(int aSection, int aPage) {
  return "fonts-" + SectionKey(aSection) + "-" + std::to_string(aPage) + ".html";
}

std::string AlphabetBar(const std::vector<int>& aCounts, int aCurrent) {
  std::string out;
  for (int s = 0; s < kSectionCount; ++s) {
    // Sections beyond the end of aCounts count as empty.
    const int count = s < static_cast<int>(aCounts.size()) ? aCounts[static_cast<size_t>(s)] : 0;
    // The "?" section is last and is left out altogether when empty, even if it is the current
    // one; empty letters stay as plain text.
    if (s == 27 && count == 0) break;
    if (s > 0) out += " ";
    const std::string label = EscapeHtmlText(SectionLabel(s));
    if (s == aCurrent) out += Hot(label);
    else if (count == 0) out += label;
    else out += Link(s, 1, label, count == 1 ? "1 font" : std::to_string(count) + " fonts");
  }
  return out;
}

std::string PageBar(int aSection, int aFonts, int aPerPage, int aPage) {
  // Rounds up without a remainder test: 50 fonts at 50 per page give 49 / 50 + 1 = 1 page, 51 give
  // 2. An empty section still counts as one page. aPerPage must not be 0.
  const int pages = aFonts < 1 ? 1 : (aFonts - 1) / aPerPage + 1;
  const int p = aPage;
  std::string out;
  if (p != 1) out += Link(aSection, p - 1, "Prev") + " ";
  if (p > 11) out += Link(aSection, 1, "1") + "... ";
  // For 120 fonts at 50 per page, page 2 shows Prev, a link to 1, a highlighted 2, a link to 3,
  // and Next.
  for (int i = 1; i <= pages; ++i) {
    if (i == p) out += Hot(std::to_string(p)) + " ";
    else if (std::abs(i - p) < 10 || p == 11 || p == pages - 10) out += Link(aSection, i, std::to_string(i)) + " ";
  }
  if (p < pages - 10) out += "... " + Link(aSection, pages, std::to_string(pages));
  if (p < pages) out += " " + Link(aSection, p + 1, "Next");
  return out;
}

std::string TypeIconName(int aFontType, bool aVariable) {
  std::string name;
  switch (aFontType) {
    case 1: name = "ft-tt"; break;
    case 2: name = "ft-ot-ttf"; break;
    case 3: name = "ft-ot-cff"; break;
    case 4: case 6: case 7: name = "ft-ttc"; break;
    case 5: name = "ft-ps"; break;
    default: name = "ft-unknown"; break;
  }
  return aVariable ? name + "-var" : name;
}

std::string TPreviewNames::Next(std::string_view aFullFontName) {
  std::string name;
  // Takes the first 32 bytes, keeps ASCII letters and digits in lower case and turns spaces into
  // underscores. Everything else is dropped, so a name with nothing left becomes "font".
  for (const char c : aFullFontName.substr(0, 32)) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 && u < 128) name.push_back(static_cast<char>(std::tolower(u)));
    else if (c == ' ') name.push_back('_');
  }
  if (name.empty()) name = "font";
  auto it = fUsed.find(name);
  if (it != fUsed.end()) {
    // The stored number is the next suffix for this base name: three fonts called "Arial" give
    // "arial", "arial1" and "arial2".
    const int c = it->second++;
    name += std::to_string(c);
  }
  // Suffixed names are entered as well, so a later font called "Arial1" finds "arial1" taken and
  // becomes "arial11".
  fUsed.emplace(name, 1);
  return name + ".png";
}

std::string ReadTemplate(const fs::path& aPath) {
  std::ifstream in(aPath, std::ios::binary);
  if (!in) throw EThreadExException("Cannot open the template " + aPath.string());
  std::string bytes{std::istreambuf_iterator<char>(in), {}};
  std::string text;
  if (bytes.rfind("\xEF\xBB\xBF", 0) == 0) {
    text = bytes.substr(3);
  } else if (bytes.size() >= 2 && (bytes.rfind("\xFF\xFE", 0) == 0 || bytes.rfind("\xFE\xFF", 0) == 0)) {
    // The first byte of the mark tells the byte order: after FF FE the bytes 41 00 make U+0041.
    const bool little = bytes[0] == '\xFF';
    std::u16string wide;
    // Starts behind the mark and takes whole pairs, so an odd last byte is dropped.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2) {
      const auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
      wide.push_back(static_cast<char16_t>(little ? a | (b << 8) : (a << 8) | b));
    }
    text = Utf16ToUtf8(wide);
  } else if (!platform::CodePageToUtf8(1252, bytes, text)) {
    // Bytes 1252 leaves undefined: take them one by one, undefined ones as U+FFFD.
    text.clear();
    // Reached when converting the text as a whole failed, so one undefined byte does not cost the
    // rest of the template.
    for (const char c : bytes) {
      std::string one;
      text += platform::CodePageToUtf8(1252, std::string_view(&c, 1), one) ? one : "\xEF\xBF\xBD";
    }
  }
  std::string out;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // getline removes just the LF. Dropping a CR as well lets LF and CR LF files give the same
    // text, and a last line without an ending gains one.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out += line + "\r\n";
  }
  return out;
}

void WritePage(const fs::path& aPath, const std::string& aText) {
  std::ofstream out(aPath, std::ios::binary | std::ios::trunc);
  out << "\xEF\xBB\xBF" << aText;
  if (!aText.empty() && aText.back() != '\n') out << "\r\n";
  if (!out) throw EThreadExException("Cannot write " + aPath.string());
}

QColor ColorFromValue(int64_t aValue) {
  // Keeps the low 32 bits, so a negative stored value works: the default background -16777211 is
  // 0xFF000005, system colour 5, and becomes white.
  const auto v = static_cast<uint32_t>(aValue);
  if ((v & 0xFF000000u) == 0xFF000000u) {
    // System colours: 5 is the window background, 8 the window text; others as a neutral grey.
    switch (v & 0xFF) {
      case 5: return QColor(255, 255, 255);
      case 8: return QColor(0, 0, 0);
      default: return QColor(240, 240, 240);
    }
  }
  // Red is in the lowest byte: 0x000000FF is pure red.
  return QColor(static_cast<int>(v & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>((v >> 16) & 0xFF));
}

THTMLGenerator::THTMLGenerator(const std::vector<TBasicFontInfo>& aIds, THtmlExportOptions aOptions,
                               typara::TTyparaFontGrabber& aGrabber)
    : TProgressThreadEx("THTMLGenerator"), fIds(aIds), fOptions(std::move(aOptions)), fGrabber(aGrabber) {
  AfterConstruction();
}

// The worker must have ended before the members that DoWork uses are destroyed, so the wait
// belongs in this destructor and not just in the base class.
THTMLGenerator::~THTMLGenerator() { TerminateAndWait(); }

void THTMLGenerator::Write(const fs::path& aPath, const std::string& aText) {
  // A page kept because it already exists is not listed in Pages().
  if (!fOptions.OverwriteFiles && fs::exists(aPath)) return;
  WritePage(aPath, aText);
  fPages.push_back(aPath);
}

void SaveFontPreview(const THtmlExportOptions& aOptions, TFontSummary& aSummary, const fs::path& aPath,
                     const std::string& aDrawingFont) {
  try {
    const int w = aOptions.PreviewImageDimensionWidth, h = aOptions.PreviewImageDimensionHeight;
    // Checked before the image is allocated; the upper bound is the one EncodePng applies.
    if (w < 1 || h < 1 || w > kMaxPngSide || h > kMaxPngSide)
      throw Exception("Preview size " + std::to_string(w) + " x " + std::to_string(h) + " is out of range");
    const QColor background = ColorFromValue(aOptions.PreviewImageBackground);
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(background);
    QRect rect(2, 1, w - 4, h - 2);
    // Moves the left edge and keeps the right one. With the defaults the left edge goes from 2 to
    // 14.
    rect.setLeft(rect.left() + aOptions.PreviewImageLeftMargin);
    // Expanded without HTML mode, since the text is drawn and escapes would show in the picture.
    const std::string text = ExpandSummaryPlaceholders(aOptions.PreviewImageText, aSummary, false);
    QFont font(QString::fromStdString(aDrawingFont.substr(0, 31)));
    font.setPixelSize(std::max(1, aOptions.PreviewImageFontSize));
    const TFontInformation* info = aSummary.FontInfo();
    // Weights outside 1 to 1000, the range QFont accepts, leave the default weight.
    if (info && info->fWeight >= 1 && info->fWeight <= 1000) font.setWeight(static_cast<QFont::Weight>(info->fWeight));
    font.setItalic(info && info->fItalic == u'Y');
    // NoFontMerging stops Qt from borrowing missing glyphs from other fonts, so the preview shows
    // what this font itself contains.
    font.setStyleStrategy(static_cast<QFont::StyleStrategy>(QFont::PreferAntialias | QFont::NoFontMerging));
    {
      // The inner scope ends the painter before the image is read for encoding.
      QPainter painter(&image);
      painter.setRenderHint(QPainter::TextAntialiasing);
      painter.setFont(font);
      painter.setPen(ColorFromValue(aOptions.PreviewImageForeground));
      // Raises the top edge and leaves the bottom, which moves the centred text up by half the
      // amount. Size 36 gives lround(7.2) = 7, so the top goes from 1 to -6 and the text rises
      // about 3.5 pixels.
      rect.setTop(rect.top() - static_cast<int>(std::lround(aOptions.PreviewImageFontSize * 0.2)));
      painter.drawText(rect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, QString::fromStdString(text));
    }
    // The background doubles as the transparent colour. Only pixels of exactly that colour vanish;
    // the blended edges of the letters stay opaque.
    WritePng(image, aOptions.PreviewImageTransparent ? std::optional<QColor>(background) : std::nullopt, aPath);
  } catch (const std::exception& e) {
    HandleException(Exception("Exception in THTMLGenerator.SaveFontPreview for font " + std::to_string(aSummary.FontId()) +
                              ": " + e.what()));
  }
}

std::string THTMLGenerator::FontItem(const std::string& aTemplate, const TBasicFontInfo& aFont) {
  // The record and its summary are used only while this object lives, since its destructor flushes
  // the collection.
  TGrabbedFont grabbed(fGrabber, aFont, false, [this] { return Stop(); });
  typara::TFontGrabInfo* record = grabbed.Record();
  // A stopped wait or a record without a summary gives an empty entry, and no preview name is used
  // up.
  if (record == nullptr || !record->fSummary) return {};
  TFontSummary& summary = *record->fSummary;
  // The name is taken even when an existing picture is kept, so the numbering of later fonts does
  // not depend on which files are there.
  const std::string file = fNames.Next(aFont.fFullFontName);
  const fs::path picture = fOptions.FolderOutput / "images" / "fonts" / file;
  const TFontInformation* info = summary.FontInfo();
  const bool variable = info && info->fVariation == u'Y';
  if (fOptions.OverwriteFiles || !fs::exists(picture))
    SaveFontPreview(summary, picture, variable && info ? info->fFullFontName : record->fCachedInfo.FullNameLoad);
  // The worker's own values first (names it made, numbers), then the font's, escaped, in one pass.
  const std::string own = Fill(aTemplate, {
      {"font_type_rel", "images/" + TypeIconName(info ? static_cast<int>(info->fFontType) : 0, variable) + ".png"},
      {"web_export_font_id", fs::path(file).stem().string()},
      {"font_preview_rel", "images/fonts/" + file},
      {"font_preview_width", std::to_string(fOptions.PreviewImageDimensionWidth)},
      {"font_preview_height", std::to_string(fOptions.PreviewImageDimensionHeight)},
  });
  // Fills the placeholders that the first pass left, this time in HTML mode.
  return ExpandSummaryPlaceholders(own, summary, true);
}

void THTMLGenerator::DoWork() {
  SetProgress(kProgressTitle, 0, true);
  const fs::path in = fOptions.FolderInput, out = fOptions.FolderOutput;
  fs::create_directories(out / "images" / "fonts");
  for (const char* asset : kAssets) {
    std::error_code ec;
    // An asset the template folder lacks is skipped, and copy errors go into ec without ending the
    // export.
    if (!fs::exists(in / asset)) continue;
    fs::create_directories((out / asset).parent_path(), ec);
    fs::copy_file(in / asset, out / asset,
                  fOptions.OverwriteFiles ? fs::copy_options::overwrite_existing : fs::copy_options::skip_existing, ec);
  }
  const int perPage = fOptions.MaxFontsPerPage < 1 ? 999999999 : fOptions.MaxFontsPerPage;
  std::vector<std::vector<const TBasicFontInfo*>> sections(kSectionCount);
  // The sections hold pointers into fIds, which must not change during the run. Each section keeps
  // the order of the incoming list.
  for (const TBasicFontInfo& font : fIds) sections[static_cast<size_t>(LetterSection(font.fFamilyName))].push_back(&font);
  std::vector<int> counts;
  for (const auto& s : sections) counts.push_back(static_cast<int>(s.size()));

  // All three templates are read before the first page is written, so an unreadable one ends the
  // run without leaving pages that lack their neighbours.
  const std::string mainPage = ReadTemplate(in / "mainpage.htf");
  const std::string fontPage = ReadTemplate(in / "fontpage.htf");
  const std::string fontItem = ReadTemplate(in / "fontitem.htf");
  const std::string total = std::to_string(fIds.size());
  if (Stop()) AbortTask();
  // Section -1 matches none, so the index highlights no letter.
  Write(out / "index.html", Fill(mainPage, {{"title", "Fonts"}, {"font_count", total},
                                            {"nav_alphabet", AlphabetBar(counts, -1)}, {"gen_date_time", Now()}}));
  size_t processed = 0;
  for (int s = 0; s < kSectionCount && !Stop(); ++s) {
    const auto& fonts = sections[static_cast<size_t>(s)];
    // A section of 120 fonts at 50 per page starts pages at 0, 50 and 100, the same three that
    // PageBar counts. An empty section writes no page, and AlphabetBar gives it no link.
    for (size_t start = 0, page = 1; start < fonts.size() && !Stop(); start += static_cast<size_t>(perPage), ++page) {
      std::string list;
      for (size_t i = start; i < fonts.size() && i < start + static_cast<size_t>(perPage) && !Stop(); ++i) {
        list += FontItem(fontItem, *fonts[i]);
        ++processed;
      }
      // font_count is the total of the whole catalogue, not of this section.
      std::string text = Fill(fontPage, {{"title", SectionTitle(s)},
                                         {"font_list", list},
                                         {"font_count", total},
                                         {"cur_sub_col", EscapeHtmlText(SectionLabel(s))},
                                         {"nav_alphabet", AlphabetBar(counts, s)},
                                         {"nav_sub_pages", PageBar(s, static_cast<int>(fonts.size()), perPage, static_cast<int>(page))}});
      // NUL characters are not allowed in HTML text, so they become spaces.
      for (char& c : text)
        if (c == '\0') c = ' ';
      Write(out / SectionPageName(s, static_cast<int>(page)), text);
      // After 50 of 120 fonts this reports 5000 / 120 = 41 percent.
      SetProgress(kProgressTitle, static_cast<int32_t>(processed * 100 / std::max<size_t>(1, fIds.size())));
    }
  }
  if (Stop()) AbortTask();
  if (fOptions.OpenMainPage) {
    // A handler that is set replaces the launch entirely, and fMainPageNotShown then stays false.
    if (OnOpenMainPage) {
      OnOpenMainPage(out / "index.html");
    } else {
      TvmcExecutor executor;
      // The quotes keep a path with spaces together as one file name.
      executor.FileName = "\"" + (out / "index.html").string() + "\"";
      // The worker does not wait for the browser to close.
      executor.Wait = false;
      executor.HideOwner = false;
      // The page's associated program, else the desktop's opener (which honours BROWSER too).
      fMainPageNotShown = executor.Execute() && !platform::OpenWithDesktop(out / "index.html");
    }
  }
}

}  // namespace vm::app
