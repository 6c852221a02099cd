// The font loader on its own thread: a font file parsed into a container handed over on the GUI
// thread (glyph count, layout scripts beside fontTools), empty and cut files giving a notice
// without a container, and a loader released while it works never calling back.
#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

#include "app/preview/fontloader.h"
#include "app/preview/opentypepreview.h"
#include "app/tests/moduletesting.h"
#include "app/tests/qtapp.h"
#include "common/utils/garbagecollector.h"
#include "fontengine/container/fontcontainer.h"
#include "fontengine/import/importedlayout.h"
#include "platform/testsupport/files.h"
#include "platform/testsupport/process.h"

namespace vm::app {
namespace {

namespace vt = vm::testing;
using moduletest::TMainLoop;

const char* kDejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct TResult {
  bool Called = false;
  std::unique_ptr<fe::TFontContainer> Container;
};

// Loads aBytes and waits for the notice on this (the GUI) thread.
// Starts a loader its stream was given to by aInit and waits for its notice on the GUI thread.
TResult LoadWith(const std::function<void(TFontLoader&)>& aInit) {
  vt::TestApplication();
  TResult result;
  auto loader = std::make_unique<TFontLoader>();
  aInit(*loader);
  const std::thread::id gui = std::this_thread::get_id();
  loader->OnLoaded = [&](TFontLoader* aSender) {
    EXPECT_EQ(std::this_thread::get_id(), gui);
    EXPECT_EQ(aSender, loader.get());
    result.Called = true;
    result.Container = aSender->TakeFontContainer();
  };
  loader->Start();
  EXPECT_TRUE(TMainLoop::RunUntil([&] { return result.Called; }));
  TFontLoader::Release(std::move(loader));
  return result;
}

TResult Load(const std::vector<uint8_t>& aBytes) {
  return LoadWith([&](TFontLoader& aLoader) { aLoader.InitStream(aBytes.data(), aBytes.size()); });
}

TEST(FontLoader, AFontFileBecomesAContainerOnTheGuiThread) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP();
  TResult r = Load(vt::ReadWholeFileBytes(kDejaVu));
  ASSERT_NE(r.Container, nullptr);
  std::istringstream theirs(vt::RunCommand(
      "/usr/bin/python3 -c \"import sys; from fontTools.ttLib import TTFont; f = TTFont(sys.argv[1]); "
      "print(f['maxp'].numGlyphs); print(len({r.ScriptTag for t in ('GSUB', 'GPOS') for r in f[t].table.ScriptList.ScriptRecord}))\" " +
      std::string(kDejaVu)));
  int32_t glyphs = 0, scripts = 0;
  theirs >> glyphs >> scripts;
  EXPECT_EQ(r.Container->GlyphCount(), glyphs);
  fe::TImportedLayout* layout = PreviewLayout(*r.Container);
  ASSERT_NE(layout, nullptr);
  EXPECT_EQ(layout->FeatureSet.Scripts().Count(), scripts);
  EXPECT_GT(layout->FeatureSet.Lookups().Count(), 0);
  TFontLoader::ReleaseContainer(std::move(r.Container));
}

TEST(FontLoader, EmptyAndCutFilesGiveANoticeWithoutAContainer) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP();
  const std::vector<uint8_t> bytes = vt::ReadWholeFileBytes(kDejaVu);
  for (size_t cut : {size_t{0}, size_t{4}, size_t{12}, size_t{200}, size_t{5000}, bytes.size() / 3}) {
    const TResult r = Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)));
    EXPECT_TRUE(r.Called) << cut;
    EXPECT_EQ(r.Container, nullptr) << cut;
  }
  std::vector<uint8_t> garbage(4096, 0xA5);
  EXPECT_EQ(Load(garbage).Container, nullptr);
}

// Loads the first aSize bytes of shared bytes, which the loader alone holds from then on.
TResult LoadShared(std::shared_ptr<const uint8_t[]> aBytes, size_t aSize) {
  return LoadWith([&](TFontLoader& aLoader) { aLoader.InitStream(std::move(aBytes), aSize); });
}

// A font summary's bytes, shared: the loaded font reads them where they lie, stays whole after
// every other holder let them go, and lets them go with it; a file that cannot be read keeps
// nothing of them.
TEST(FontLoader, SharedBytesAreKeptByTheFontLoadedFromThemAlone) {
  for (const char* path : {kDejaVu, "/usr/share/fonts/opentype/urw-base35/NimbusSans-Regular.otf"}) {
    SCOPED_TRACE(path);
    if (!std::filesystem::exists(path)) continue;
    const std::vector<uint8_t> bytes = vt::ReadWholeFileBytes(path);
    for (size_t size : {bytes.size(), bytes.size() / 3}) {
      SCOPED_TRACE(size);
      auto shared = std::make_shared_for_overwrite<uint8_t[]>(bytes.size());
      std::copy(bytes.begin(), bytes.end(), shared.get());
      std::weak_ptr<const uint8_t[]> watched = shared;
      TResult r = LoadShared(std::move(shared), size);
      ASSERT_TRUE(r.Called);
      ASSERT_TRUE(TMainLoop::RunUntil([] { return !TGarbageCollector::Instance().IsBusy(); }));
      if (size < bytes.size()) {
        EXPECT_EQ(r.Container, nullptr);
        EXPECT_TRUE(watched.expired());
        continue;
      }
      ASSERT_NE(r.Container, nullptr);
      EXPECT_FALSE(watched.expired());
      // Every glyph read now, from the bytes the font alone keeps, as from a private copy.
      TResult copy = Load(bytes);
      ASSERT_NE(copy.Container, nullptr);
      ASSERT_EQ(r.Container->GlyphCount(), copy.Container->GlyphCount());
      for (int32_t i = 0; i < r.Container->GlyphCount(); ++i) {
        fe::TGlyphContainer &a = r.Container->Glyph(i), &b = copy.Container->Glyph(i);
        ASSERT_EQ(a.Name, b.Name) << i;
        ASSERT_EQ(a.Metrics().ValueAW(), b.Metrics().ValueAW()) << i;
        ASSERT_EQ(a.MainOutline().BoundingBox(), b.MainOutline().BoundingBox()) << i;
      }
      TFontLoader::ReleaseContainer(std::move(r.Container));
      TFontLoader::ReleaseContainer(std::move(copy.Container));
      ASSERT_TRUE(TMainLoop::RunUntil([] { return !TGarbageCollector::Instance().IsBusy(); }));
      EXPECT_TRUE(watched.expired());
    }
  }
}

TEST(FontLoader, AReleasedLoaderNeverCallsBack) {
  if (!std::filesystem::exists(kDejaVu)) GTEST_SKIP();
  vt::TestApplication();
  const std::vector<uint8_t> bytes = vt::ReadWholeFileBytes(kDejaVu);
  bool called = false;
  for (int i = 0; i < 3; ++i) {
    auto loader = std::make_unique<TFontLoader>();
    loader->InitStream(bytes.data(), bytes.size());
    loader->OnLoaded = [&](TFontLoader*) { called = true; };
    loader->Start();
    const auto started = std::chrono::steady_clock::now();
    TFontLoader::Release(std::move(loader));  // while importing: handed over, not waited for
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
  }
  // The collector ends the imports and frees the loaders; their posted notices find no one.
  ASSERT_TRUE(TMainLoop::RunUntil([] { return !TGarbageCollector::Instance().IsBusy(); }));
  TMainLoop::RunUntil([] { return false; }, std::chrono::milliseconds(20));
  EXPECT_FALSE(called);
}

}  // namespace
}  // namespace vm::app
