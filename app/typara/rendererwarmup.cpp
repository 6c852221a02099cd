#include "app/typara/rendererwarmup.h"

#include <exception>

#include "fontengine/qtdraw/qtcanvas.h"

namespace vm::typara {

namespace {
std::function<void()>& Probe() {
  static std::function<void()> probe = [] { fe::ProbeDirectDrawing(); };
  return probe;
}
}  // namespace

void SetDirectDrawingProbe(std::function<void()> aProbe) { Probe() = std::move(aProbe); }

void ProbeDirectDrawing() {
  if (!Probe()) return;
  try {
    Probe()();
  } catch (const std::exception&) {
  }
}

}  // namespace vm::typara
