// A stand-in desktop file manager for the tests: owns org.freedesktop.FileManager1 on the session
// bus, prints "ready" once it does, and prints each URI that ShowItems is asked to show, one a
// line, until its standard output or the bus goes away.
#include <systemd/sd-bus.h>

#include <cstdio>

namespace {

int ShowItems(sd_bus_message* aMessage, void*, sd_bus_error*) {
  int r = sd_bus_message_enter_container(aMessage, 'a', "s");
  if (r < 0) return r;
  const char* uri = nullptr;
  while ((r = sd_bus_message_read(aMessage, "s", &uri)) > 0) std::printf("ShowItems %s\n", uri);
  std::fflush(stdout);
  return sd_bus_reply_method_return(aMessage, "");
}

const sd_bus_vtable kVTable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("ShowItems", "ass", "", ShowItems, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main() {
  sd_bus* bus = nullptr;
  if (sd_bus_open_user(&bus) < 0) return 1;
  if (sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", kVTable,
                               nullptr) < 0)
    return 2;
  if (sd_bus_request_name(bus, "org.freedesktop.FileManager1", 0) < 0) return 3;
  std::printf("ready\n");
  std::fflush(stdout);
  for (;;) {
    const int r = sd_bus_process(bus, nullptr);
    if (r < 0) return 4;
    if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 5;
  }
}
