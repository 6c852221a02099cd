// Adding a character to the application behind the main window: the default backend finds no
// target and nothing happens; a backend with a target types only what the user confirmed.
#include <gtest/gtest.h>

#include "app/preview/backgroundapp.h"

namespace vm::app {
namespace {

// A window system cannot be driven here: a backend that records what it is asked.
struct TRecordingBackend final : IBackgroundApplication {
  bool HasTarget = true, Confirms = false;
  std::string Asked;
  std::u16string Typed;
  bool FindTarget(std::string& aTitle) override {
    aTitle = "Editor";
    return HasTarget;
  }
  bool ConfirmTarget(const std::string& aTitle) override {
    Asked = aTitle;
    return Confirms;
  }
  void TypeText(const std::u16string& aText) override { Typed += aText; }
};

TEST(BackgroundApplication, NothingIsTypedWithoutATargetTheUserConfirmed) {
  EXPECT_FALSE(AddToBackgroundApplication(u"A"));  // the default backend: no target, silently
  const struct {
    bool HasTarget, Confirms;
    std::u16string Text;
    bool Typed;
    std::string Asked;
  } cases[] = {{false, true, u"A", false, ""}, {true, false, u"A", false, "Editor"}, {true, true, u"\u00e9", true, "Editor"},
               {true, true, u"", false, ""}};
  for (const auto& c : cases) {
    TRecordingBackend backend;
    backend.HasTarget = c.HasTarget;
    backend.Confirms = c.Confirms;
    EXPECT_EQ(AddToBackgroundApplication(c.Text, backend), c.Typed);
    EXPECT_EQ(backend.Typed, c.Typed ? c.Text : u"");
    EXPECT_EQ(backend.Asked, c.Asked);
  }
}

}  // namespace
}  // namespace vm::app
