#pragma once
// The printer the program prints on: one QPrinter for the run, set up by the print settings and
// the preview window, read by the page layouts for the paper. Main thread only, except while a
// print job owns it.
#include <QPrinter>
#include <string>

namespace vm::app {

QPrinter& CurrentPrinter();
// The printer's name; empty when there is no printer (or it cannot be asked).
std::string CurrentPrinterName();
// Whether the system has a printer to print on.
bool PrinterInstalled();

}  // namespace vm::app
