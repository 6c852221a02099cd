/*
 * Keeps one high-resolution QPrinter for all callers, created with A4 paper on first use, and
 * reports its name and whether the system has printers.
 */
#include "app/print/printer.h"

#include <QPrinterInfo>
#include <memory>

#include "app/Ncl/languagehandlers.h"

namespace vm::app {

QPrinter& CurrentPrinter() {
  static const std::unique_ptr<QPrinter> printer = [] {
    auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
    p->setPageSize(QPageSize(QPageSize::A4));
    return p;
  }();
  return *printer;
}

std::string CurrentPrinterName() {
  // Any exception becomes an empty name.
  try {
    return FromQ(CurrentPrinter().printerName());
  } catch (...) {
    return {};
  }
}

bool PrinterInstalled() { return !QPrinterInfo::availablePrinters().isEmpty(); }

}  // namespace vm::app
