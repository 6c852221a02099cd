/*
 * The first Instance call builds the shared switches; concurrent callers wait for it.
 */
#include "fontengine/core/appsettings.h"

namespace vm::fe {

TAppSettings& TAppSettings::Instance() {
  static TAppSettings settings;
  return settings;
}

}  // namespace vm::fe
