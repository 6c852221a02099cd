/*
 * Draws the program's icons as vector shapes, hands them out as cached pixmaps and QIcons for the
 * display scale, and brings stray dock panels back onto a screen. A table row gives shape, badge,
 * colour and letter, and DrawIcon scales the 16-unit square to the wanted size and paints the
 * shape, then the badge. TImageList draws a picture when it is first asked for and keeps separate
 * sets for light and dark palettes; TScaledIconEngine joins two such lists in one QIcon.
 * TResourceModule creates the lists and also builds the Unicode tables on a background thread. The
 * picture caches have no lock, so they rely on icon work staying on the main thread.
 */
#include "app/baseforms/resources.h"

#include <QDockWidget>
#include <QGuiApplication>
#include <QIconEngine>
#include <QMainWindow>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <exception>
#include <map>

#include "common/utils/performancemanager.h"
#include "fontengine/unicode/blocks.h"
#include "fontengine/unicode/mirrorjoin.h"
#include "fontengine/unicode/names.h"
#include "fontengine/unicode/scripttags.h"

namespace vm::app {

// Set by the first module constructed and cleared when that same module is destroyed; a second
// module neither replaces nor clears it.
TResourceModule* ResourceModule = nullptr;

namespace {

// The pictures are vector drawings in a 16-unit square, drawn at each list's size.
enum class TShape : uint8_t {
  // DrawShape has a case for each of these and no default, so a new shape draws nothing until it
  // gets a case there.
  kBlank, kLetter, kRefresh, kFolder, kDocument, kFontA, kStarFull, kStarHalf, kStarNone, kArrowLeft, kArrowRight,
  kArrowUp, kArrowDown, kSave, kInfo, kHelp, kWarning, kError, kTick, kPrint, kCut, kCopy, kPaste, kGear, kFind,
  kGlobe, kBin, kPanes, kTag, kDatabase, kClock, kShield, kBook, kHeart, kChart, kPie, kPlus, kMinus, kStatus,
  kExpandRight, kExpandDown, kPlug,
};
// Marks that DrawBadge lays over the lower right corner of a shape; kNone leaves the shape bare.
enum class TBadge : uint8_t { kNone, kPlus, kMinus, kEdit, kRefresh, kCross, kTick, kDown, kWarn };

// One row of the icon table. The letter is read by kLetter, kFolder, kDocument and the up and down
// arrows; for the last four 0 means no letter, while kLetter draws it without a test, so its rows
// must supply one.
struct TIconDef {
  TShape shape;
  TBadge badge;
  QRgb color;
  char letter;
};

// The top byte ff makes these opaque: Fill reads the colour with fromRgba, which takes alpha from
// that byte. The blank rows' 0 would be fully transparent, which does no harm because kBlank is
// never painted.
constexpr QRgb kBlue = 0xff2f6fc1, kGreen = 0xff2e9b3f, kRed = 0xffd23b30, kAmber = 0xffe6a100, kGrey = 0xff6d7278,
               kFolderYellow = 0xffe8b64a, kPurple = 0xff7b4fb8, kTeal = 0xff1f8f8f, kNavy = 0xff24417a,
               kBrown = 0xff9a6a3a, kGold = 0xfff2b705;

using S = TShape;
using B = TBadge;
// Index and picture; the order is the list's order.
constexpr TIconDef kIcons[kIconCount] = {
    {S::kRefresh, B::kNone, kBlue, 0},          {S::kFolder, B::kNone, kFolderYellow, 0},   // 0 Query-Refresh, 1 Open
    {S::kPanes, B::kNone, kTeal, 0},            {S::kLetter, B::kNone, kPurple, 'S'},       // 2 Group, 3 Swap-Colors
    {S::kBlank, B::kNone, 0, 0},                {S::kArrowDown, B::kNone, kBlue, 'A'},      // 4 Blank, 5 Sort-A-to-Z
    {S::kArrowUp, B::kNone, kBlue, 'Z'},        {S::kLetter, B::kCross, kGrey, 'V'},        // 6 Sort-Z-to-A, 7 View-Hide
    {S::kDocument, B::kNone, kBlue, 0},         {S::kTag, B::kPlus, kAmber, 0},             // 8 Details-Show, 9 Categories-Add
    {S::kTag, B::kMinus, kAmber, 0},            {S::kFolder, B::kEdit, kFolderYellow, 0},   // 10 Categories-Delete, 11 Folder-Edit
    {S::kFontA, B::kPlus, kNavy, 0},            {S::kFontA, B::kMinus, kNavy, 0},           // 12 Font-Install, 13 Font-Uninstall
    {S::kFontA, B::kDown, kNavy, 0},            {S::kPanes, B::kNone, kGrey, 0},            // 14 Font-Load, 15 Organize
    {S::kStarFull, B::kNone, kGold, 0},         {S::kStarHalf, B::kNone, kGold, 0},         // 16 Favourites, 17 RatingHalf
    {S::kStarNone, B::kNone, kGrey, 0},         {S::kLetter, B::kNone, kTeal, 'U'},         // 18 RatingNone, 19 Logo-Unicode-2
    {S::kArrowLeft, B::kNone, kGrey, 0},        {S::kArrowRight, B::kNone, kGrey, 0},       // 20 Back-Clear, 21 Forward-Clear
    {S::kFolder, B::kPlus, kFolderYellow, 0},   {S::kFolder, B::kNone, kFolderYellow, 0},   // 22 Folder-Copy, 23 Folder-View
    {S::kSave, B::kNone, kBlue, 0},             {S::kSave, B::kEdit, kBlue, 0},             // 24 Save, 25 Save-As-2
    {S::kFolder, B::kRefresh, kFolderYellow, 0}, {S::kDocument, B::kPlus, kGrey, 0},        // 26 Folder-Refresh, 27 Document-New
    {S::kInfo, B::kNone, kBlue, 0},             {S::kHelp, B::kNone, kBlue, 0},             // 28 About, 29 Help
    {S::kFolder, B::kNone, kFolderYellow, 'A'}, {S::kWarning, B::kNone, kAmber, 0},         // 30 FontFolder, 31 Warning
    {S::kPanes, B::kNone, kBlue, 0},            {S::kPrint, B::kEdit, kGrey, 0},            // 32 Layout-People-Pane, 33 Print-Options
    {S::kDocument, B::kNone, kTeal, 'W'},       {S::kDocument, B::kNone, kTeal, 'F'},       // 34 View-Page-Width, 35 View-Fit-To-Window
    {S::kLetter, B::kNone, kAmber, 'K'},        {S::kPrint, B::kNone, kGrey, 0},            // 36 Key-Primary, 37 Print
    {S::kDocument, B::kNone, kRed, 'P'},        {S::kPrint, B::kNone, kBlue, 0},            // 38 Document-PDF, 39 Print-View
    {S::kLetter, B::kNone, kNavy, 'V'},         {S::kFolder, B::kMinus, kFolderYellow, 'A'},  // 40 Logo-VM-2, 41 FontFolder_Remove
    // 42 to 49: the font list's type icons (Type 1, TrueType, OpenType TT and CFF, collections;
    // the variable kinds with a V).
    {S::kLetter, B::kNone, kRed, '1'},          {S::kLetter, B::kNone, kGrey, 'T'},         // 42 FontType_PostScript, 43 FontType_TrueType
    {S::kLetter, B::kNone, kGreen, 'O'},        {S::kLetter, B::kNone, kGreen, 'V'},        // 44 FontType_OpenType-TT, 45 -TT-VAR
    {S::kLetter, B::kNone, kTeal, 'O'},         {S::kLetter, B::kNone, kTeal, 'V'},         // 46 FontType_OpenType-CFF, 47 -CFF-VAR
    {S::kLetter, B::kNone, kBlue, 'C'},         {S::kLetter, B::kNone, kPurple, 'C'},       // 48 FontType_TTC-5, 49 FontType_TTC-VAR-5
    {S::kError, B::kNone, kRed, 0},             {S::kGlobe, B::kNone, kBlue, 0},            // 50 Delete-Red, 51 Internet
    {S::kGlobe, B::kDown, kBlue, 0},            {S::kCut, B::kNone, kGrey, 0},              // 52 Internet-Save, 53 Cut
    {S::kCopy, B::kNone, kBlue, 0},             {S::kPaste, B::kNone, kBrown, 0},           // 54 Copy, 55 Paste
    {S::kGear, B::kNone, kGrey, 0},             {S::kFind, B::kNone, kBlue, 0},             // 56 Settings, 57 Find
    {S::kLetter, B::kNone, kGrey, 'L'},         {S::kLetter, B::kNone, kGrey, 'C'},         // 58 Align-Left, 59 Align-Center
    {S::kLetter, B::kNone, kGrey, 'R'},         {S::kDocument, B::kPlus, kTeal, 0},         // 60 Align-Right, 61 Contract-Add
    {S::kFontA, B::kPlus, kTeal, 0},            {S::kExpandRight, B::kNone, kGrey, 0},      // 62 SampleAdd, 63 TreeExpanderRight
    {S::kExpandDown, B::kNone, kGrey, 0},       {S::kFontA, B::kDown, kGreen, 0},           // 64 TreeExpanderDown, 65 Font-Export
    {S::kPlug, B::kNone, kPurple, 0},           {S::kError, B::kNone, kRed, 0},             // 66 Plugins, 67 Error
    {S::kDocument, B::kCross, kRed, 0},         {S::kDocument, B::kWarn, kAmber, 0},        // 68 List-Errors, 69 List-Warnings
    {S::kGear, B::kNone, kBlue, 0},             {S::kClock, B::kNone, kBlue, 0},            // 70 PC-Tools, 71 Clock
    {S::kLetter, B::kNone, kBrown, 'B'},        {S::kTag, B::kCross, kRed, 0},              // 72 Bank, 73 Label-Error
    {S::kLetter, B::kNone, kGrey, 'x'},         {S::kTag, B::kTick, kGreen, 0},             // 74 Subscript, 75 Label-Tick
    {S::kTag, B::kWarn, kAmber, 0},             {S::kDocument, B::kNone, kPurple, 'S'},     // 76 Label-Permission, 77 Script
    {S::kLetter, B::kNone, kGrey, 'T'},         {S::kArrowUp, B::kNone, kBlue, 0},          // 78 Control-Text Box, 79 Arrow-Up-Blue
    {S::kArrowDown, B::kNone, kBlue, 0},        {S::kLetter, B::kNone, kGrey, 'I'},         // 80 Arrow-Down-Blue, 81 Item
    {S::kDatabase, B::kDown, kTeal, 0},         {S::kTag, B::kPlus, kGreen, 0},             // 82 Database-Backup, 83 Label-Add
    {S::kBlank, B::kNone, 0, 0},                {S::kTag, B::kEdit, kAmber, 0},             // 84 Blank, 85 Label-Edit
    {S::kDocument, B::kNone, kAmber, 'H'},      {S::kBin, B::kNone, kGrey, 0},              // 86 HTML-Div, 87 Waste-Bin
    {S::kDocument, B::kPlus, kPurple, 'S'},     {S::kDocument, B::kMinus, kPurple, 'S'},    // 88 Script-New, 89 Script-Delete
    {S::kDocument, B::kEdit, kPurple, 'S'},     {S::kSave, B::kNone, kPurple, 0},           // 90 Script-Edit, 91 Script-Save
    {S::kDocument, B::kPlus, kPurple, 0},       {S::kDocument, B::kNone, kPurple, 'D'},     // 92 Script-Add, 93 Script-Details
    {S::kFolder, B::kPlus, kFolderYellow, 'A'}, {S::kLetter, B::kNone, kGrey, '|'},         // 94 Font-Folder-Add, 95 mm-First
    {S::kArrowLeft, B::kNone, kGrey, 0},        {S::kArrowRight, B::kNone, kGrey, 0},       // 96 mm-Back, 97 mm-Forward
    {S::kLetter, B::kNone, kGrey, '|'},         {S::kBlank, B::kNone, 0, 0},                // 98 mm-Last, 99 Blank
    {S::kStatus, B::kNone, kTeal, 0},           {S::kStatus, B::kNone, kGrey, 0},           // 100 FontStatusMix, 101 FontStatusNone
    {S::kStatus, B::kNone, kGreen, 0},          {S::kStatus, B::kNone, kBlue, 0},           // 102 FontStatusInstalled, 103 FontStatusLoaded
    {S::kStatus, B::kNone, kAmber, 0},          {S::kStatus, B::kNone, kPurple, 0},         // 104 FontStatusLoadedUnknown, 105 FontStatusRegOnly
    {S::kTick, B::kNone, kGreen, 0},            {S::kInfo, B::kNone, kBlue, 0},             // 106 Tick, 107 Information
    {S::kWarning, B::kNone, kAmber, 0},         {S::kWarning, B::kNone, kRed, 0},           // 108 Warning, 109 Warn
    {S::kPlus, B::kNone, kGreen, 0},            {S::kPlus, B::kNone, 0xff43c355, 0},        // 110 Item-Add-Green-2, 111 -Hot
    {S::kPlus, B::kNone, 0xff1f7a2d, 0},        {S::kMinus, B::kNone, kRed, 0},             // 112 -Down, 113 Item-Remove-Red-2
    {S::kMinus, B::kNone, 0xffeb5a4f, 0},       {S::kMinus, B::kNone, 0xffa82a22, 0},       // 114 -Hot, 115 -Down
    {S::kInfo, B::kNone, kTeal, 0},             {S::kShield, B::kTick, kGreen, 0},          // 116 Information, 117 Shield-Green Tick
    {S::kShield, B::kWarn, kAmber, 0},          {S::kShield, B::kCross, kRed, 0},           // 118 Shield-Warning, 119 Shield-Red Cross
    {S::kFolder, B::kNone, kBrown, 0},          {S::kFolder, B::kEdit, kBrown, 0},          // 120 Folder-Closed, 121 Folder-Options
    {S::kFolder, B::kNone, kBlue, 0},           {S::kFolder, B::kEdit, kBlue, 0},           // 122 Network Folder, 123 -Options
    {S::kTag, B::kNone, kAmber, 0},             {S::kBook, B::kNone, kBlue, 0},             // 124 Categories, 125 Book-Blue
    {S::kBook, B::kNone, kGreen, 0},            {S::kBook, B::kNone, kRed, 0},              // 126 Book-Green, 127 Book-Red
    {S::kBook, B::kNone, kBrown, 0},            {S::kLetter, B::kEdit, kNavy, 'P'},         // 128 Journal, 129 Pen
    {S::kLetter, B::kNone, kBrown, 'H'},        {S::kLetter, B::kNone, kTeal, '$'},         // 130 Home, 131 Assets
    {S::kLetter, B::kNone, kGrey, '@'},         {S::kLetter, B::kNone, kNavy, 'A'},         // 132 Paperclip, 133 Apartment
    {S::kLetter, B::kNone, kBlue, 'C'},         {S::kDocument, B::kNone, kGreen, '$'},      // 134 Company, 135 Purchase-Order
    {S::kLetter, B::kNone, kRed, 'G'},          {S::kLetter, B::kNone, kGreen, '%'},        // 136 Gift, 137 Sale
    {S::kPlus, B::kNone, kRed, 0},              {S::kLetter, B::kNone, kBlue, 'C'},         // 138 First-Aid-Kit, 139 Cloud
    {S::kGear, B::kNone, kBrown, 0},            {S::kLetter, B::kNone, kGrey, '='},         // 140 Tools, 141 Calculator
    {S::kLetter, B::kNone, kPurple, 'D'},       {S::kLetter, B::kNone, kGreen, 'S'},        // 142 Design, 143 Shopping-Cart
    {S::kLetter, B::kNone, kPurple, 'M'},       {S::kLetter, B::kNone, kRed, 'V'},          // 144 Music, 145 Video
    {S::kBin, B::kNone, kGrey, 0},              {S::kLetter, B::kNone, kNavy, 'C'},         // 146 Waste-Bin, 147 Camera
    {S::kLetter, B::kNone, kTeal, 'P'},         {S::kLetter, B::kNone, kAmber, 'F'},        // 148 Photo, 149 Forecast
    {S::kChart, B::kNone, kBlue, 0},            {S::kPie, B::kNone, kBlue, 0},              // 150 Chart, 151 Chart-Pie
    {S::kDocument, B::kTick, kAmber, 0},        {S::kHeart, B::kNone, kRed, 0},             // 152 Doc-Certificate, 153 Heart
    {S::kDocument, B::kNone, kGrey, 0},         {S::kDocument, B::kNone, kAmber, 'L'},      // 154 View-One-Page, 155 Document-Labels
};

// An icon's colours. On a light background its own fill, outlined darker. On a dark background a
// fill too dark to be seen there is lightened (its hue kept), and the outline is lighter than the
// fill, so that the shape stands out from the background as it does on a light one.
QColor Fill(QRgb aColor, bool aOnDark) {
  QColor c = QColor::fromRgba(aColor);
  // Lightness below 0.5 is raised to exactly 0.5, anything else stays. kNavy (24417a) has (122 +
  // 36) / 2 / 255, about 0.31, and is lifted; kFolderYellow (e8b64a) has about 0.6 and is kept.
  if (aOnDark && c.lightnessF() < 0.5) c.setHslF(c.hslHueF(), c.hslSaturationF(), 0.5, c.alphaF());
  return c;
}

QColor Outline(QRgb aColor, bool aOnDark) {
  // The dark case starts from the lightened fill, not from the raw colour; otherwise the outline
  // of a very dark colour could end up darker than the fill it surrounds.
  return aOnDark ? Fill(aColor, true).lighter(150) : QColor::fromRgba(aColor).darker(150);
}

// Ten corners, 36 degrees apart, alternate between the outer and the inner radius. The first angle
// is -90 degrees, and because y grows downwards that puts corner 0, an outer one, straight above
// the centre; corner 1 follows at -54 degrees on the inner radius.
QPainterPath StarPath(double aCx, double aCy, double aOuter, double aInner) {
  QPainterPath path;
  for (int i = 0; i < 10; ++i) {
    const double r = i % 2 == 0 ? aOuter : aInner;
    const double angle = -M_PI / 2 + i * M_PI / 5;
    const QPointF p(aCx + r * std::cos(angle), aCy + r * std::sin(angle));
    i == 0 ? path.moveTo(p) : path.lineTo(p);
  }
  path.closeSubpath();
  return path;
}

// The outline of a letter in the icons' bold face at a pixel size of 100, its ink centred on the
// origin. Made once per letter: icons of every size share it, so the font is looked up only once.
const QPainterPath& LetterPath(char aLetter) {
  static std::map<char, QPainterPath> paths;  // main thread
  // An existing letter is left alone and added is false, so the font work below runs once per
  // letter. A std::map does not move its elements when others are inserted, which keeps references
  // returned earlier valid.
  auto [it, added] = paths.try_emplace(aLetter);
  if (added) {
    QFont font("DejaVu Sans");
    font.setBold(true);
    font.setPixelSize(100);
    QPainterPath path;
    path.addText(0, 0, font, QString(QChar(aLetter)));
    // The bounding rectangle covers the ink, not the baseline or the side bearings, so shifting by
    // its centre puts low or narrow characters such as '=' and '|' in the middle too.
    it->second = path.translated(-path.boundingRect().center());
  }
  return it->second;
}

// The letter centred in aBox, at a font size of 0.8 of the box's height.
void DrawLetter(QPainter& p, const QRectF& aBox, char aLetter, const QColor& aColor) {
  // The shared path is 100 units high in font size, hence the division. A 13-unit box gives 13 *
  // 0.8 / 100 = 0.104, a letter of 10.4 units, which in a 32-pixel icon becomes 20.8 pixels.
  const double scale = aBox.height() * 0.8 / 100;
  p.save();
  p.translate(aBox.center());
  p.scale(scale, scale);
  p.setPen(Qt::NoPen);
  p.setBrush(aColor);
  p.drawPath(LetterPath(aLetter));
  p.restore();
}

// The arrow is defined pointing right around the origin and turned about the square's centre (8,
// 8). Positive angles turn clockwise on screen: 0 is right, 90 down, 180 left and -90 up. The
// restore matters because a letter or a badge may be drawn next in unturned coordinates.
void DrawArrow(QPainter& p, double aAngle, const QColor& aColor, const QColor& aOutline) {
  p.save();
  p.translate(8, 8);
  p.rotate(aAngle);
  QPainterPath path;
  path.moveTo(-6, -2);
  path.lineTo(1, -2);
  path.lineTo(1, -6);
  path.lineTo(7, 0);
  path.lineTo(1, 6);
  path.lineTo(1, 2);
  path.lineTo(-6, 2);
  path.closeSubpath();
  p.setPen(QPen(aOutline, 0.8));
  p.setBrush(aColor);
  p.drawPath(path);
  p.restore();
}

void DrawDocument(QPainter& p, const QRectF& aBox, const QColor& aColor) {
  QPainterPath path;
  path.moveTo(aBox.left(), aBox.top());
  // The top right corner is cut off by 3 units, so the box has to be clearly wider and higher than
  // that.
  path.lineTo(aBox.right() - 3, aBox.top());
  path.lineTo(aBox.right(), aBox.top() + 3);
  path.lineTo(aBox.right(), aBox.bottom());
  path.lineTo(aBox.left(), aBox.bottom());
  path.closeSubpath();
  p.setPen(QPen(aColor, 1));
  p.setBrush(Qt::white);
  p.drawPath(path);
  p.setPen(QPen(aColor.lighter(130), 0.8));
  // Text lines begin 4 units down, below the cut corner, and stop 1.5 units short of the bottom
  // edge. In the box (3, 1, 10, 14) the bottom is 15 and the limit 13.5, so lines fall at 5, 7.5,
  // 10 and 12.5.
  for (double y = aBox.top() + 4; y < aBox.bottom() - 1.5; y += 2.5) p.drawLine(QPointF(aBox.left() + 2, y), QPointF(aBox.right() - 2, y));
}

// Paints one shape in 16-unit coordinates. The painter is already scaled, so pen widths are in the
// same units and grow with the icon. Parts drawn later cover earlier ones, which makes the order
// of calls inside a case significant. Pen and brush are left changed on return; DrawIcon restores
// them for its caller.
void DrawShape(QPainter& p, const TIconDef& d, bool aOnDark) {
  const QColor c = Fill(d.color, aOnDark);
  const QColor dark = Outline(d.color, aOnDark);
  switch (d.shape) {
    case S::kBlank: return;
    case S::kLetter:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
      DrawLetter(p, QRectF(1.5, 1.5, 13, 13), d.letter, Qt::white);
      return;
    case S::kRefresh: {
      p.setPen(QPen(c, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.setBrush(Qt::NoBrush);
      // Qt measures arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
      // starts at 100 degrees and spans 280, ending at 380, that is 20. The gap from 20 to 100
      // degrees lies at the upper right, where the arrow head goes.
      p.drawArc(QRectF(3, 3, 10, 10), 100 * 16, 280 * 16);
      QPainterPath head;
      head.moveTo(8.5, 0.5);
      head.lineTo(12.5, 3.2);
      head.lineTo(8.5, 6);
      head.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPath(head);
      return;
    }
    case S::kFolder: {
      p.setPen(QPen(dark, 0.8));
      // The tab comes first and in a darker shade; the body then covers its lower half, from 4.5
      // down, and seems to lie in front.
      p.setBrush(c.darker(115));
      p.drawRoundedRect(QRectF(1, 3, 6, 3), 1, 1);
      p.setBrush(c);
      p.drawRoundedRect(QRectF(1, 4.5, 14, 9.5), 1, 1);
      // On a folder the letter takes the outline colour, so it contrasts with the fill on both
      // backgrounds.
      if (d.letter) DrawLetter(p, QRectF(4, 5, 8, 9), d.letter, dark);
      return;
    }
    case S::kDocument:
      DrawDocument(p, QRectF(3, 1, 10, 14), c);
      if (d.letter) DrawLetter(p, QRectF(3.5, 4, 9, 10), d.letter, c);
      return;
    case S::kFontA: {
      QPainterPath a;
      a.moveTo(1.5, 14.5);
      a.lineTo(6.5, 1.5);
      a.lineTo(9.5, 1.5);
      a.lineTo(14.5, 14.5);
      a.lineTo(11.5, 14.5);
      a.lineTo(10.4, 11.2);
      a.lineTo(5.6, 11.2);
      a.lineTo(4.5, 14.5);
      a.closeSubpath();
      // A second closed contour inside the first. QPainterPath fills by the odd-even rule unless
      // told otherwise, so this triangle stays open as the hole in the A.
      a.moveTo(6.4, 8.7);
      a.lineTo(9.6, 8.7);
      a.lineTo(8, 4.3);
      a.closeSubpath();
      p.setPen(QPen(dark, 0.6));
      p.setBrush(c);
      p.drawPath(a);
      return;
    }
    case S::kStarFull:
    case S::kStarHalf:
    case S::kStarNone: {
      // The centre sits at 8.6 rather than 8 because a five-pointed star reaches further up than
      // down: the tip is at 8.6 - 7.4 = 1.2 and the two lower points are at about 14.6, nearly the
      // same margin at both ends.
      const QPainterPath star = StarPath(8, 8.6, 7.4, 3.1);
      if (d.shape != S::kStarNone) {
        p.save();
        // Limits the fill to the left half. The restore below lifts the clip before the outline is
        // drawn, so a half star still has a complete outline.
        if (d.shape == S::kStarHalf) p.setClipRect(QRectF(0, 0, 8, 16));
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawPath(star);
        p.restore();
      }
      p.setPen(QPen(d.shape == S::kStarNone ? c : dark, 0.9));
      p.setBrush(Qt::NoBrush);
      p.drawPath(star);
      return;
    }
    case S::kArrowLeft: DrawArrow(p, 180, c, dark); return;
    case S::kArrowRight: DrawArrow(p, 0, c, dark); return;
    case S::kArrowUp:
    case S::kArrowDown:
      if (d.letter) {
        // With a letter the arrow is paler and the letter lies over it in the upper left 10 by 10
        // units, in the outline colour, so that it can be read where the two overlap.
        DrawArrow(p, d.shape == S::kArrowUp ? -90 : 90, c.lighter(140), dark);
        DrawLetter(p, QRectF(0, 0, 10, 10), d.letter, dark);
      } else {
        DrawArrow(p, d.shape == S::kArrowUp ? -90 : 90, c, dark);
      }
      return;
    case S::kSave:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5));
      p.setBrush(c.lighter(160));
      p.drawRect(QRectF(4, 9, 8, 5.5));
      return;
    case S::kInfo:
    case S::kHelp:
    // Three icons share this disc: the error gets a white cross, the others a white character
    // whose box sits half a unit lower than the disc.
    case S::kError:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      if (d.shape == S::kError) {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
      } else {
        DrawLetter(p, QRectF(1, 1.5, 14, 14), d.shape == S::kInfo ? 'i' : '?', Qt::white);
      }
      return;
    case S::kWarning: {
      QPainterPath t;
      t.moveTo(8, 1);
      t.lineTo(15.2, 14.5);
      t.lineTo(0.8, 14.5);
      t.closeSubpath();
      p.setPen(QPen(dark, 0.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(c);
      p.drawPath(t);
      p.setPen(QPen(Qt::black, 1.6, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
      // A point drawn with a round-capped pen is a dot as wide as the pen, here 1.6 units: the
      // foot of the exclamation mark.
      p.drawPoint(QPointF(8, 12.2));
      return;
    }
    case S::kTick: {
      p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      QPainterPath t;
      t.moveTo(2.5, 8.5);
      t.lineTo(6.5, 12.5);
      t.lineTo(13.5, 3.5);
      p.drawPath(t);
      return;
    }
    case S::kPrint:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 1.5, 8, 5));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(1, 6, 14, 6.5), 1.5, 1.5);
      // Drawn after the body, this lower sheet appears to come out in front of it, whereas the
      // upper sheet was drawn before and has its lower edge hidden by the body.
      p.setBrush(Qt::white);
      p.drawRect(QRectF(4, 10, 8, 5));
      return;
    case S::kCut:
      p.setPen(QPen(c, 1.2));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(1.5, 10, 4.5, 4.5));
      p.drawEllipse(QRectF(10, 10, 4.5, 4.5));
      p.setPen(QPen(dark, 1.4, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(5.2, 10.5), QPointF(11.5, 1.5));
      p.drawLine(QPointF(10.8, 10.5), QPointF(4.5, 1.5));
      return;
    case S::kCopy:
      DrawDocument(p, QRectF(1.5, 1, 8.5, 11), c);
      // The second page is opaque white inside, so it hides the part of the first one that it
      // overlaps.
      DrawDocument(p, QRectF(6, 4.5, 8.5, 11), c);
      return;
    case S::kPaste:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(1.5, 2.5, 10, 12.5), 1, 1);
      p.setBrush(QColor(200, 200, 200));
      p.drawRect(QRectF(4, 1, 5, 3));
      // The sheet is blue whatever colour the row gives; that colour goes to the board behind it.
      DrawDocument(p, QRectF(7, 6, 7.5, 9.5), QColor(kBlue));
      return;
    case S::kGear: {
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      QPainterPath g;
      for (int i = 0; i < 16; ++i) {
        // Corners come in pairs on the same radius: 0 and 1 at 7.2, 2 and 3 at 5.2, and so on.
        // Sixteen corners, 22.5 degrees apart, thus make four teeth and four gaps.
        const double r = (i / 2) % 2 == 0 ? 7.2 : 5.2;
        const double angle = i * M_PI / 8 + M_PI / 16;
        const QPointF pt(8 + r * std::cos(angle), 8 + r * std::sin(angle));
        i == 0 ? g.moveTo(pt) : g.lineTo(pt);
      }
      g.closeSubpath();
      // Under the odd-even rule a circle inside the outline is a hole, so the background shows
      // through the hub.
      g.addEllipse(QPointF(8, 8), 2.2, 2.2);
      g.setFillRule(Qt::OddEvenFill);
      p.drawPath(g);
      return;
    }
    case S::kFind:
      p.setPen(QPen(dark, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
      p.setPen(QPen(c, 1.6));
      // The lens is painted after the handle and overlaps its inner end. White at alpha 200 of 255
      // lets a little of the background through.
      p.setBrush(QColor(255, 255, 255, 200));
      p.drawEllipse(QRectF(1.5, 1.5, 9.5, 9.5));
      return;
    case S::kGlobe:
      p.setPen(QPen(dark, 0.9));
      p.setBrush(c.lighter(150));
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(QRectF(4.5, 1, 7, 14));
      p.drawLine(QPointF(1, 8), QPointF(15, 8));
      p.drawLine(QPointF(8, 1), QPointF(8, 15));
      return;
    case S::kBin:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c.lighter(130));
      p.drawRect(QRectF(2, 3, 12, 2));
      p.drawRect(QRectF(6, 1, 4, 2));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(3, 5, 10, 10), 1, 1);
      p.setPen(QPen(Qt::white, 0.9));
      for (double x : {5.8, 8.0, 10.2}) p.drawLine(QPointF(x, 7), QPointF(x, 13));
      return;
    case S::kPanes:
      p.setPen(QPen(dark, 0.9));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 2, 13, 12));
      p.setBrush(c);
      p.drawRect(QRectF(1.5, 2, 4, 12));
      p.drawRect(QRectF(5.5, 10, 9, 4));
      return;
    case S::kTag: {
      QPainterPath t;
      t.moveTo(1.5, 1.5);
      t.lineTo(8, 1.5);
      t.lineTo(14.5, 8);
      t.lineTo(8, 14.5);
      t.lineTo(1.5, 8);
      t.closeSubpath();
      // Becomes the tag's string hole through the odd-even rule set on the next line, in the same
      // way as the gear's hub.
      t.addEllipse(QPointF(5, 5), 1.3, 1.3);
      t.setFillRule(Qt::OddEvenFill);
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawPath(t);
      return;
    }
    case S::kDatabase:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawRect(QRectF(2, 3.5, 12, 9));
      p.drawEllipse(QRectF(2, 10.5, 12, 4));
      // The side rectangle and the lower ellipse have left outlines running across the cylinder.
      // This fill without a pen paints over them, inset by 0.4 units on the left and right so that
      // the side edges survive. The pen has to be set again for the lid, which is drawn last.
      p.setPen(Qt::NoPen);
      p.drawRect(QRectF(2.4, 3.5, 11.2, 9));
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c.lighter(140));
      p.drawEllipse(QRectF(2, 1.5, 12, 4));
      return;
    case S::kClock:
      p.setPen(QPen(dark, 1));
      p.setBrush(Qt::white);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
      p.drawLine(QPointF(8, 8), QPointF(11.5, 9.5));
      return;
    case S::kShield: {
      QPainterPath s;
      s.moveTo(8, 1);
      s.lineTo(14, 3);
      // The two curves mirror each other about x = 8, so a change to a control point of one needs
      // its counterpart in the other: 14 pairs with 2, and 11 with 5.
      s.cubicTo(14, 10, 11, 13.5, 8, 15);
      s.cubicTo(5, 13.5, 2, 10, 2, 3);
      s.closeSubpath();
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawPath(s);
      return;
    }
    case S::kBook:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(3, 1, 10.5, 14), 1, 1);
      p.setBrush(Qt::white);
      p.drawRect(QRectF(3, 12.5, 10.5, 2.5));
      p.setPen(QPen(dark, 1.2));
      p.drawLine(QPointF(5, 1.5), QPointF(5, 12.5));
      return;
    case S::kHeart: {
      QPainterPath h;
      h.moveTo(8, 14.5);
      // Control points at -2, -1 and 18 lie outside the square, but a curve is only pulled towards
      // them: the left edge of the heart comes to about 2.2 and the top to about 2.7, so nothing
      // is cut off.
      h.cubicTo(-2, 7, 3, -1, 8, 4.5);
      h.cubicTo(13, -1, 18, 7, 8, 14.5);
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawPath(h);
      return;
    }
    case S::kChart:
      p.setPen(QPen(dark, 0.8));
      p.drawLine(QPointF(1.5, 14.5), QPointF(14.5, 14.5));
      p.setBrush(c);
      p.drawRect(QRectF(2.5, 8, 3, 6.5));
      // The middle and right bars are green and amber whatever the row says; its colour reaches
      // only the left bar and, through the outline, the pens.
      p.setBrush(QColor(kGreen));
      p.drawRect(QRectF(6.5, 3, 3, 11.5));
      p.setBrush(QColor(kAmber));
      p.drawRect(QRectF(10.5, 6, 3, 8.5));
      return;
    case S::kPie:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      // Angles are again in sixteenths of a degree, anticlockwise. The first slice covers 90 to
      // 340 degrees, the second 340 to 450, which is 90 again; since 250 + 110 = 360, they meet
      // without a gap.
      p.drawPie(QRectF(1.5, 1.5, 13, 13), 90 * 16, 250 * 16);
      p.setBrush(QColor(kAmber));
      p.drawPie(QRectF(1.5, 1.5, 13, 13), 340 * 16, 110 * 16);
      return;
    case S::kPlus:
    case S::kMinus:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawEllipse(QRectF(1, 1, 14, 14));
      p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
      p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
      if (d.shape == S::kPlus) p.drawLine(QPointF(8, 4.5), QPointF(8, 11.5));
      return;
    case S::kStatus:
      p.setPen(QPen(dark, 0.9));
      p.setBrush(c);
      p.drawEllipse(QRectF(3, 3, 10, 10));
      return;
    case S::kExpandRight:
    case S::kExpandDown: {
      QPainterPath t;
      if (d.shape == S::kExpandRight) {
        t.moveTo(5.5, 3.5);
        t.lineTo(11, 8);
        t.lineTo(5.5, 12.5);
      } else {
        t.moveTo(3.5, 5.5);
        t.lineTo(12.5, 5.5);
        t.lineTo(8, 11);
      }
      t.closeSubpath();
      p.setPen(Qt::NoPen);
      p.setBrush(c);
      p.drawPath(t);
      return;
    }
    case S::kPlug:
      p.setPen(QPen(dark, 0.8));
      p.setBrush(c);
      p.drawRoundedRect(QRectF(3, 5, 10, 7), 2, 2);
      p.drawRect(QRectF(5, 1.5, 1.8, 3.5));
      p.drawRect(QRectF(9.2, 1.5, 1.8, 3.5));
      p.drawRect(QRectF(7, 12, 2, 3));
      return;
  }
}

// Paints a white-rimmed disc from 8.5 to 15.7 in both directions and a white mark on it, placed by
// offsets from the disc's centre at 12.1. The first switch picks the fill, the second the mark, so
// a new badge needs a case in the second at least.
void DrawBadge(QPainter& p, TBadge aBadge, bool aOnDark) {
  if (aBadge == B::kNone) return;
  const QRectF box(8.5, 8.5, 7.2, 7.2);
  // Plus and tick reach the default case below and keep this green.
  QColor fill = QColor(kGreen);
  switch (aBadge) {
    case B::kMinus:
    case B::kCross: fill = QColor(kRed); break;
    // Navy is the one badge fill that is adapted to a dark background; the others look the same on
    // both.
    case B::kEdit: fill = Fill(kNavy, aOnDark); break;
    case B::kRefresh:
    case B::kDown: fill = QColor(kBlue); break;
    case B::kWarn: fill = QColor(kAmber); break;
    default: break;
  }
  p.setPen(QPen(Qt::white, 0.8));
  p.setBrush(fill);
  p.drawEllipse(box);
  p.setPen(QPen(Qt::white, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  const QPointF c = box.center();
  switch (aBadge) {
    case B::kPlus:
      p.drawLine(c - QPointF(2.2, 0), c + QPointF(2.2, 0));
      p.drawLine(c - QPointF(0, 2.2), c + QPointF(0, 2.2));
      break;
    case B::kMinus: p.drawLine(c - QPointF(2.2, 0), c + QPointF(2.2, 0)); break;
    case B::kCross:
      p.drawLine(c - QPointF(1.8, 1.8), c + QPointF(1.8, 1.8));
      p.drawLine(c + QPointF(-1.8, 1.8), c + QPointF(1.8, -1.8));
      break;
    case B::kEdit: p.drawLine(c + QPointF(-2, 2), c + QPointF(2, -2)); break;
    // From 90 degrees through 270 more: three quarters of a circle, open at the upper right.
    case B::kRefresh: p.drawArc(QRectF(c - QPointF(2, 2), QSizeF(4, 4)), 90 * 16, 270 * 16); break;
    case B::kTick: {
      QPainterPath t;
      t.moveTo(c + QPointF(-2, 0));
      t.lineTo(c + QPointF(-0.6, 1.6));
      t.lineTo(c + QPointF(2, -1.6));
      p.drawPath(t);
      break;
    }
    case B::kDown:
      p.drawLine(c - QPointF(0, 2.2), c + QPointF(0, 2));
      p.drawLine(c + QPointF(-1.8, 0.4), c + QPointF(0, 2.2));
      p.drawLine(c + QPointF(1.8, 0.4), c + QPointF(0, 2.2));
      break;
    case B::kWarn:
      p.drawLine(c - QPointF(0, 2.2), c + QPointF(0, 0.6));
      p.drawPoint(c + QPointF(0, 2));
      break;
    default: break;
  }
}

}  // namespace

// Lightness runs from 0 to 255, so 128 is its middle. The palette is read on each call, which is
// how a change of theme is noticed without a signal.
bool IconsOnDarkBackground() { return QGuiApplication::palette().color(QPalette::Window).lightness() < 128; }

// The range tests come first and stop the evaluation, so an index such as -1 never reaches the
// table. Rows 4, 84 and 99 are in range and blank by their shape.
bool IsBlankIcon(int aIndex) { return aIndex < 0 || aIndex >= kIconCount || kIcons[aIndex].shape == S::kBlank; }

// Draws at the painter's current origin, so a caller translates first to place the icon. Size 24
// gives a factor of 1.5, and a 0.8-unit pen becomes 1.2 pixels wide. The badge follows the shape
// in order to lie on top, and the painter's state is as before on return.
void DrawIcon(QPainter& aPainter, int aSize, int aIndex, bool aOnDark) {
  if (IsBlankIcon(aIndex)) return;
  aPainter.save();
  aPainter.setRenderHint(QPainter::Antialiasing);
  aPainter.setRenderHint(QPainter::TextAntialiasing);
  aPainter.scale(aSize / 16.0, aSize / 16.0);
  DrawShape(aPainter, kIcons[aIndex], aOnDark);
  DrawBadge(aPainter, kIcons[aIndex].badge, aOnDark);
  aPainter.restore();
}

TImageList::TImageList(int aSize) : fSize(aSize) {
  // Each set gets its full length here, filled with null pixmaps that mark pictures not drawn yet.
  // Pixmap then fills the slots in place, and since nothing here resizes a set later, the
  // references it returns keep naming the same slot.
  for (auto& images : fImages) images.resize(kIconCount);
}

// The set is chosen by the palette of the moment, so after a theme change the same index yields
// another picture while the earlier one is kept. An index out of range gives a shared null pixmap.
// A blank index in range gives a transparent pixmap that is not null, because DrawIcon returns
// without painting.
const QPixmap& TImageList::Pixmap(int aIndex) const {
  static const QPixmap kNone;
  if (aIndex < 0 || aIndex >= Count()) return kNone;
  const bool onDark = IconsOnDarkBackground();
  QPixmap& image = fImages[onDark ? 1 : 0][static_cast<size_t>(aIndex)];
  if (image.isNull()) {
    image = QPixmap(fSize, fSize);
    // A new QPixmap has undefined contents, and the shapes cover only part of it, so it is cleared
    // first.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    DrawIcon(painter, fSize, aIndex, onDark);
  }
  return image;
}

QPixmap TImageList::ScaledPixmap(int aIndex, int aScale) const {
  // A copy, so that the ratio set below does not stick to the cached picture, which other scales
  // and Draw use as well.
  QPixmap image = Pixmap(aIndex);
  // A 24-pixel picture at scale 150 gets ratio 1.5 and measures 16 logical units. A scale of zero
  // or less is taken as 1, which keeps the ratio above zero.
  if (!image.isNull()) image.setDevicePixelRatio(std::max(aScale, 1) / 100.0);
  return image;
}

void TImageList::Draw(QPainter& aPainter, int aX, int aY, int aIndex) const {
  const QPixmap& image = Pixmap(aIndex);
  if (image.isNull()) return;
  QPixmap marked = image;
  // Giving the copy the target's own ratio maps one picture pixel to one device pixel, provided
  // the painter itself is not scaled. On a device of ratio 2 a 32-pixel picture therefore takes up
  // 16 logical units, while aX and aY remain logical. Without a device the ratio is 1.
  marked.setDevicePixelRatio(aPainter.device() ? aPainter.device()->devicePixelRatioF() : 1.0);
  aPainter.drawPixmap(aX, aY, marked);
}

namespace {

// The icon of an action: the menu list's and the other list's image of one icon, each marked for
// one display scale, gathered into a pixmap icon when the icon is first painted or asked for a
// picture; every question is then answered by that icon. The lists are shared, so the icon may
// outlive the module.
class TScaledIconEngine final : public QIconEngine {
 public:
  TScaledIconEngine(std::shared_ptr<const TImageList> aMenu, std::shared_ptr<const TImageList> aOther, int aIndex,
                    int aScale)
      : fMenu(std::move(aMenu)), fOther(std::move(aOther)), fIndex(aIndex), fScale(aScale) {}

  void paint(QPainter* aPainter, const QRect& aRect, QIcon::Mode aMode, QIcon::State aState) override {
    Icon().paint(aPainter, aRect, Qt::AlignCenter, aMode, aState);
  }
  QSize actualSize(const QSize& aSize, QIcon::Mode aMode, QIcon::State aState) override {
    return Icon().actualSize(aSize, aMode, aState);
  }
  QPixmap pixmap(const QSize& aSize, QIcon::Mode aMode, QIcon::State aState) override {
    return Icon().pixmap(aSize, 1.0, aMode, aState);
  }
  QPixmap scaledPixmap(const QSize& aSize, QIcon::Mode aMode, QIcon::State aState, qreal aScale) override {
    const qreal scale = aScale > 0 ? aScale : 1.0;
    // The size is taken as device pixels, but QIcon::pixmap with a ratio wants logical units,
    // hence the division: 32 by 32 at scale 2 becomes a request for 16 by 16 at ratio 2. Passing
    // it on undivided would apply the scale twice.
    return Icon().pixmap((QSizeF(aSize) / scale).toSize(), scale, aMode, aState);
  }
  QList<QSize> availableSizes(QIcon::Mode aMode, QIcon::State aState) override {
    return Icon().availableSizes(aMode, aState);
  }
  // ScaledIcon returns an empty QIcon for blank indexes before it creates an engine, so an engine
  // has a picture to show.
  bool isNull() override { return false; }
  QString key() const override { return QStringLiteral("TScaledIconEngine"); }
  // The clone shares both lists and takes over the pictures already gathered in fIcon.
  QIconEngine* clone() const override { return new TScaledIconEngine(*this); }

 private:
  // Private, so that copies are made through clone.
  TScaledIconEngine(const TScaledIconEngine&) = default;

  // The pictures for the palette of the moment: drawn again after a change between a light and a
  // dark theme.
  const QIcon& Icon() {
    // An emptied fIcon is the sign that the pictures must be gathered again. The lists keep their
    // light and dark sets, so switching back to an earlier theme collects finished pictures and
    // draws nothing anew.
    if (const bool onDark = IconsOnDarkBackground(); onDark != fOnDark) {
      fOnDark = onDark;
      fIcon = QIcon();
    }
    if (fIcon.isNull()) {
      // Both pictures carry the same ratio, so they differ in logical size and QIcon can choose by
      // the size requested. At scale 200 the lists of 32 and 48 pixels offer 16 and 24 logical
      // units.
      fIcon.addPixmap(fMenu->ScaledPixmap(fIndex, fScale));
      fIcon.addPixmap(fOther->ScaledPixmap(fIndex, fScale));
    }
    return fIcon;
  }

  std::shared_ptr<const TImageList> fMenu, fOther;
  int fIndex, fScale;
  QIcon fIcon;  // null until first used
  bool fOnDark = false;  // fIcon's pictures are drawn for a dark background
};

}  // namespace

TResourceModule::TResourceModule(QObject* aParent) : TVMDataModule(aParent) {
  setObjectName("ResourceModule");
  // Started first, so that the tables build while the rest of the start goes on. The lambda
  // captures nothing and so touches no member of the module. The destructor must join the thread,
  // since destroying a std::thread that is still joinable ends the program.
  fUnicode = std::thread([] {
    TPerformanceManager::StartTimer("InitializeUnicode", "");
    // An exception that left the thread function would end the program. Catching it here also
    // skips the tables after the failing one, which are then left to their first readers; the
    // timer is paused in either case.
    try {
      fe::UnicodeNames();
      fe::UnicodeBlocks();
      fe::UnicodeScripts();
      fe::UnicodeOMPL();
      fe::ArabicShapingEntries();
    } catch (const std::exception&) {
      // A table that did not build is built again by its first reader, which then sees the error.
    }
    TPerformanceManager::PauseTimer("InitializeUnicode");
  });
  int i = 0;
  // MenuListOf depends on this order: places 0 to 3 hold 16, 24, 32 and 48 pixels. A list costs
  // little at this point, as its pictures are drawn on demand.
  for (int size : {16, 24, 32, 48}) fLists[static_cast<size_t>(i++)] = std::make_shared<TImageList>(size);
  if (ResourceModule == nullptr) ResourceModule = this;
}

TResourceModule::~TResourceModule() {
  if (ResourceModule == this) ResourceModule = nullptr;
  // Waits if the tables are still being built, so closing straight after the start can take a
  // moment.
  if (fUnicode.joinable()) fUnicode.join();
}

namespace {
// The place of the menu list for a display scale; the other list is the next one.
size_t MenuListOf(int aScalePercentage) { return aScalePercentage >= 175 ? 2 : aScalePercentage >= 125 ? 1 : 0; }
}  // namespace

const TImageList& TResourceModule::GetScaledIcons(int aScalePercentage, bool aMenu) const {
  // At 150 percent, MenuListOf gives 1: menus get the 24-pixel list and everything else place 2,
  // with 32 pixels. The reference does not keep the list alive, unlike an icon from ScaledIcon.
  return *fLists[MenuListOf(aScalePercentage) + (aMenu ? 0 : 1)];
}

QIcon TResourceModule::ScaledIcon(int aIndex, int aScalePercentage) const {
  if (IsBlankIcon(aIndex)) return QIcon();
  const size_t menu = MenuListOf(aScalePercentage);
  // The QIcon takes ownership of the engine, and the engine in turn holds a share in both lists.
  return QIcon(new TScaledIconEngine(fLists[menu], fLists[menu + 1], aIndex, aScalePercentage));
}

int ScalePercentage(const QWidget* aWidget) {
  // Two scalings are multiplied: the device pixel ratio and the logical DPI relative to 96. Ratio
  // 1.5 at 96 DPI gives 150, and so does ratio 1 at 144 DPI. With no widget the application's
  // ratio is used at 96 DPI, and with no application either the result is 100.
  const double ratio = aWidget ? aWidget->devicePixelRatioF() : qApp ? qApp->devicePixelRatio() : 1.0;
  const int ppi = aWidget ? aWidget->logicalDpiY() : 96;
  return MulDiv(static_cast<int>(std::lround(ratio * 100)), ppi, 96);
}

namespace {

// Measures from the point to the closest edge of each screen, 0 along an axis where the point lies
// within it. For a screen from x = 0 to 1919 and a point at x = 2000 level with it, dx is 81 and
// the distance 6561. Squares are enough for comparing, and 64 bits keep them from overflowing. On
// a tie the earlier screen wins; null means there are no screens.
QScreen* NearestScreen(const QPoint& aPoint) {
  QScreen* best = nullptr;
  int64_t bestDistance = 0;
  for (QScreen* screen : QGuiApplication::screens()) {
    const QRect r = screen->geometry();
    const int dx = aPoint.x() < r.left() ? r.left() - aPoint.x() : aPoint.x() > r.right() ? aPoint.x() - r.right() : 0;
    const int dy = aPoint.y() < r.top() ? r.top() - aPoint.y() : aPoint.y() > r.bottom() ? aPoint.y() - r.bottom() : 0;
    const int64_t distance = int64_t(dx) * dx + int64_t(dy) * dy;
    if (best == nullptr || distance < bestDistance) {
      best = screen;
      bestDistance = distance;
    }
  }
  return best;
}

// Tests the available geometry, which leaves out space reserved by the system such as a task bar,
// so a point under one does not count as visible.
bool OnSomeWorkArea(const QPoint& aPoint) {
  for (QScreen* screen : QGuiApplication::screens())
    if (screen->availableGeometry().contains(aPoint)) return true;
  return false;
}

}  // namespace

// Treats the dock widgets that are direct children of the window. An oversized one is shrunk
// whether docked or floating; after that, only floating ones that are out of reach are moved.
void RepairDockSites(QMainWindow& aWindow) {
  constexpr int kLargest = 20000;
  int i = 0;
  for (QDockWidget* site : aWindow.findChildren<QDockWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // Counts docks that need no repair too, so each has its own step in the cascade below.
    const int index = i++;
    // Done before the frame is read, so that the test below judges the panel by its new size.
    if (site->width() > kLargest || site->height() > kLargest) site->resize(200, 200);
    if (!site->isFloating()) continue;
    const QRect frame = site->frameGeometry();
    const QPoint topCentre(frame.center().x(), frame.top());
    // The top centre stands for the title bar, by which a panel is dragged. Both points must be
    // visible, though they may be on different screens.
    if (OnSomeWorkArea(topCentre) && OnSomeWorkArea(frame.center())) continue;
    QScreen* screen = NearestScreen(frame.center());
    if (screen == nullptr) continue;
    const QRect area = screen->geometry();
    // Steps of a twentieth of the screen keep several rescued panels from landing on one spot: on
    // a 1920 by 1080 screen, index 2 goes 192 right and 108 down from the corner.
    site->move(area.left() + (area.width() / 20) * index, area.top() + (area.height() / 20) * index);
  }
}

// Keeps a floating panel within reach by moving it no further than needed; its size stays as it
// is, and a docked panel is left to its window.
void PlaceFloatingPanel(QDockWidget& aPanel) {
  if (!aPanel.isFloating()) return;
  QRect form = aPanel.frameGeometry();
  QScreen* screen = nullptr;
  // Starting below zero lets the first screen be taken even with no overlap. If no screen shares
  // any area with the panel, most ends at 0, or at -1 without screens, and the nearest screen is
  // looked up instead.
  int64_t most = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect shared = s->availableGeometry().intersected(form);
    const int64_t area = shared.isEmpty() ? 0 : int64_t(shared.width()) * shared.height();
    if (area > most) {
      most = area;
      screen = s;
    }
  }
  if (most <= 0) screen = NearestScreen(form.center());
  if (screen == nullptr) return;
  const QRect work = screen->availableGeometry();
  // A margin of 32 pixels at 96 DPI, scaled to the chosen screen: 64 at 192 DPI.
  const int m = MulDiv(32, static_cast<int>(std::lround(screen->logicalDotsPerInch())), 96);
  // Vertically only the top edge counts: it may not rise above the work area nor come closer than
  // m to its bottom, while the lower part of the panel may hang out.
  if (form.top() < work.top()) form.moveTop(work.top());
  else if (form.top() > work.bottom() - m) form.moveTop(work.bottom() - m);
  // Sideways a strip of about 2 * m has to stay visible. At 96 DPI, with a work area starting at
  // 0, a panel 300 wide that ends at x = 20 moves to 64 - 300 = -236, so its last 64 columns show.
  if (form.right() < work.left() + 2 * m) form.moveLeft(work.left() + 2 * m - form.width());
  else if (form.left() > work.right() - 2 * m) form.moveLeft(work.right() - 2 * m);
  // For a floating window move() places the frame's corner, which is why the frame geometry was
  // used throughout.
  aPanel.move(form.topLeft());
}

}  // namespace vm::app
