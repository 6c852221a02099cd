#pragma once
// The one QApplication of a test program, on the offscreen platform, created on first use.
class QApplication;

namespace vm::testing {
QApplication& TestApplication();
}
