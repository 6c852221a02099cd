// The base form's translation hooks, the inline resource components (their stored form checked
// with Python's zlib) and the density helpers.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <filesystem>

#include "app/Ncl/languagehandlers.h"
#include "app/Ncl/languagemanager.h"
#include "app/baseforms/vmbase.h"
#include "app/forms/resourceinline.h"
#include "app/tests/qtapp.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"
#include "platform/testsupport/raised.h"
#include "platform/testsupport/testroot.h"

namespace vm::app {

// A form that writes each language switch to a log shared with the test. The log is not owned and
// must outlive the form. Its translation keys start with Forms.FormOrder, the class name without
// the T.
class TFormOrder : public TVMBaseForm {
  Q_OBJECT
 public:
  TFormOrder(std::vector<std::string>* aLog, std::string aId) : fLog(aLog), fId(std::move(aId)) {
    auto* label = new QLabel(this);
    // The object name is the last part of the key Forms.FormOrder.lblCaption, which is how the
    // text is found.
    label->setObjectName("lblCaption");
    label->setText("Made in the constructor");
  }
  void LanguageChanged(const std::string& aLang) override { fLog->push_back(fId + ":" + aLang); }
  std::vector<std::string>* fLog;
  std::string fId;
};

namespace {

namespace vt = vm::testing;

TEST(BaseForm, TranslatedAtCreationAndToldOfSwitchesInCreationOrder) {
  vt::TestApplication();
  const auto folder = vt::TestRoot() / "Lang";
  std::filesystem::create_directories(folder);
  vt::WriteWholeFile(folder / "lang.de", "_meta.locale = \"de\";\nForms.FormOrder.lblCaption = \"Im Konstruktor\";\n");
  vt::WriteWholeFile(folder / "lang.en", "_meta.locale = \"en\";\n");
  TLanguageManager& m = TLanguageManager::Instance();
  m.Load(folder.string());
  // Chosen before any form exists, so the forms are created in German and the log starts with the
  // later switch to English.
  ASSERT_TRUE(m.TrySetLang("de", false));
  std::vector<std::string> log;
  auto* first = TVMBaseForm::CreateForm<TFormOrder>(&log, "first");
  EXPECT_EQ(FromQ(first->findChild<QLabel*>("lblCaption")->text()), "Im Konstruktor");
  EXPECT_EQ(FromQ(first->windowTitle()), "FormOrder");  // a form without a caption shows its name
  auto* second = TVMBaseForm::CreateForm<TFormOrder>(&log, "second");
  ASSERT_TRUE(m.TrySetLang("en", false));
  // Only the switch is logged, once for each form; translation at creation does not call
  // LanguageChanged.
  EXPECT_EQ(log, (std::vector<std::string>{"first:en", "second:en"}));
  EXPECT_EQ(FromQ(first->findChild<QLabel*>("lblCaption")->text()), "Im Konstruktor");  // no "en" key: kept
  delete first;
  ASSERT_TRUE(m.TrySetLang("de", false));
  // The deleted form is no longer told: the log grows from 2 entries to 3, not 4.
  EXPECT_EQ(log.back(), "second:de");
  EXPECT_EQ(log.size(), 3u);
  delete second;
  // Frees the shared manager so that the languages loaded here do not reach other tests.
  TLanguageManager::FreeInstance();
}

TEST(Density, ScalingHelpers) {
  // 16 * 144 / 96 = 24, and below 1.5 * 120 / 96 = 1.875.
  EXPECT_EQ(ScaleFrom96(16, 144), 24);
  EXPECT_DOUBLE_EQ(ScaleFloatFrom96(1.5, 120), 1.875);
  EXPECT_EQ(MulDiv(9, 96, 72), 12);
  EXPECT_EQ(MulDiv(-3, 1, 2), -2);  // halves away from zero
  EXPECT_EQ(MulDiv(3, 1, 2), 2);
  // A zero divisor gives -1 instead of a division fault.
  EXPECT_EQ(MulDiv(1, 1, 0), -1);
  vt::TestApplication();
  QWidget w;
  w.resize(40, 10);
  CenterHorizontally(&w, 101);
  // (101 - 40) / 2 is 30.5, cut to 30.
  EXPECT_EQ(w.x(), 30);
}

TEST(ResourceInline, GroupOfTwoFilesRoundTripsAndInflatesWithZlib) {
  const std::vector<TResourceGroupEntry> entries = {
      {"Blocks.txt", "/src/Blocks.txt", "0000..007F; Basic Latin\n0080..00FF; Latin-1 Supplement\n"},
      {"UnicodeData.txt", "/src/UnicodeData.txt", std::string(3000, 'u') + "end"}};
  const std::string stream = TvmcResourceGroupInline::BuildGroupStream(entries);
  TvmcResourceGroupInline group;
  TvmcResource source;
  source.fStream = TMemoryStream(stream);
  group.SetResource(source);
  const std::string stored = group.WriteData();
  // 68 is the 64-byte header plus a 4-byte size, so anything longer holds compressed data.
  ASSERT_GT(stored.size(), 68u);
  // The header is a length byte of 63 followed by 63 characters of text.
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 63);
  EXPECT_EQ(stored.substr(1, 30), "VmcResourceGroupInline v1.0 - ");
  EXPECT_NE(stored.substr(1, 63).find("Velmora"), std::string::npos);

  // Python's zlib inflates the body after the size to the directory and the data, byte for byte.
  const auto body = vt::TestRoot() / "body.bin";
  const auto inflated = vt::TestRoot() / "inflated.bin";
  // From byte 64 on come the inflated size, as a little-endian 32-bit number, and the zlib stream;
  // the script checks that size against what it inflates.
  vt::WriteWholeFile(body, stored.substr(64));
  int status = -1;
  const std::string out = vt::RunCommand(
      "/usr/bin/python3 -c " +
          vt::ShellQuote("import sys, zlib, struct\nd = open(sys.argv[1], 'rb').read()\nn = struct.unpack('<I', d[:4])[0]\n"
                         "x = zlib.decompress(d[4:])\nassert len(x) == n, (len(x), n)\nopen(sys.argv[2], 'wb').write(x)") +
          " " + vt::ShellQuote(body.string()) + " " + vt::ShellQuote(inflated.string()) + " 2>&1",
      &status);
  ASSERT_EQ(status, 0) << out;
  EXPECT_EQ(vt::ReadWholeFile(inflated), stream);

  TvmcResourceGroupInline back;
  back.ReadData(stored);
  EXPECT_EQ(back.Resource().fStream.Data(), stream);
  EXPECT_EQ(back.Resource().fStream.Position(), 0);
  TMemoryStream blocks;
  // Names are found regardless of case.
  back.SaveResourceToStream("BLOCKS.TXT", blocks);
  EXPECT_EQ(blocks.Data(), entries[0].Data);
  back.SaveResourceToStream("unicodedata.txt", blocks);
  // The same target stream is used again, so this also shows that saving replaces earlier contents
  // instead of appending.
  EXPECT_EQ(blocks.Data(), entries[1].Data);
  EXPECT_EQ(vt::RaisedMessage([&] { back.SaveResourceToStream("Missing.txt", blocks); }), "Resource Missing.txt not found.");

  // An empty group stores only the header and reads back empty.
  TvmcResourceGroupInline empty;
  const std::string emptyStored = empty.WriteData();
  // Not even the size field is written for an empty group.
  EXPECT_EQ(emptyStored.size(), 64u);
  TvmcResourceGroupInline emptyBack;
  emptyBack.ReadData(emptyStored);
  EXPECT_EQ(vt::RaisedMessage([&] { emptyBack.SaveResourceToStream("Blocks.txt", blocks); }), "Resource Blocks.txt not found.");

  // A damaged body raises; a directory that points outside the data is refused.
  std::string damaged = stored;
  // Byte 70 lies past the header and the size (64 + 4), so the change hits the zlib stream itself.
  damaged[70] ^= 0x55;
  EXPECT_THROW(TvmcResourceGroupInline().ReadData(damaged), EResourceInlineException);
  std::string lying = stream;
  // The sum is 34: 10 and 15 are the lengths of "Blocks.txt" and "/src/Blocks.txt". With 0x7F as
  // its high byte the offset exceeds two thousand million, far beyond about 3 KB of data.
  lying[2 + 2 + 10 + 2 + 15 + 3] = '\x7F';  // first entry's offset, high byte
  TvmcResourceGroupInline liar;
  source.fStream = TMemoryStream(lying);
  // Set directly, without ReadData, so it is the lookup itself that must notice the bad offset.
  liar.SetResource(source);
  EXPECT_EQ(vt::RaisedMessage([&] { liar.SaveResourceToStream("Blocks.txt", blocks); }), "Resource Blocks.txt is damaged.");
}

TEST(ResourceInline, SingleResourceAndCorruptHeaders) {
  TvmcResourceInline single;
  TvmcResource source;
  // The length is given because the data holds a zero byte, at which a plain literal would end
  // after 6 characters.
  source.fStream = TMemoryStream(std::string("GIF89a\0\1", 8));
  single.SetResource(source);
  const std::string stored = single.WriteData();
  // A single resource follows its header as it is, uncompressed and without a size field: 64 + 8 =
  // 72 bytes.
  EXPECT_EQ(stored.size(), 64u + 8u);
  EXPECT_EQ(stored.substr(1, 25), "vmcResourceInline v1.0 - ");
  TvmcResourceInline back;
  back.ReadData(stored);
  EXPECT_EQ(back.Resource().fStream.Data(), std::string("GIF89a\0\1", 8));
  const std::string corrupt = std::string("\x16", 1) + "Corrupt resource data.";
  // Empty input, a wrong length byte, and the right length byte (0x3F is 63) with the wrong text.
  for (const std::string& bad : {std::string(), std::string("\x05hello world"), std::string("\x3F") + std::string(63, 'x')}) {
    back.ReadData(bad);
    // A bad header does not raise here; the resource becomes a message, led by its length 22
    // (0x16) in two bytes, low byte first.
    EXPECT_EQ(back.Resource().fStream.Data(), std::string("\x16\x00", 2) + "Corrupt resource data.");
  }
  (void)corrupt;
}

}  // namespace
}  // namespace vm::app

#include "baseform_test.moc"
