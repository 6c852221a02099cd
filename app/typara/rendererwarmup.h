#pragma once
// The glyph renderer's warm-up before the first preview: the splash screen asks for one drawing on
// the off-screen renderer. The probe is the engine's own test drawing unless another is set.
#include <functional>

namespace vm::typara {

void SetDirectDrawingProbe(std::function<void()> aProbe);
// Runs the installed probe once per call; an error in it only costs the warm-up.
void ProbeDirectDrawing();

}  // namespace vm::typara
