#include "platform/libusb/LibusbApi.h"

#include <dlfcn.h>

#include <cstdio>

namespace stelvane::usb {

namespace {

struct Loaded {
  LibusbApi api;
  std::string error;  // empty when `api` is complete
};

Loaded LoadOnce() {
  Loaded out;
  // The program's own dependencies never include libusb, so only the system's
  // library search finds it: no folder of the user's is looked in first.
  void* lib = dlopen(kLibusbSoname, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    const char* why = dlerror();
    out.error = std::string("the USB library ") + kLibusbSoname + " could not be loaded (" +
                (why ? why : "unknown reason") + ")";
    return out;
  }
#define STELVANE_LIBUSB_LOAD(name)                                                     \
  out.api.name = reinterpret_cast<decltype(out.api.name)>(dlsym(lib, "libusb_" #name)); \
  if (!out.api.name && out.error.empty()) {                                            \
    out.error = std::string("the USB library ") + kLibusbSoname + " lacks libusb_" #name \
                " (too old a version)";                                                \
  }
  STELVANE_LIBUSB_FUNCTIONS(STELVANE_LIBUSB_LOAD)
#undef STELVANE_LIBUSB_LOAD
  // Kept loaded: libusb's own threads and the process's USB objects live as
  // long as the process may use them.
  return out;
}

const Loaded& Instance() {
  static const Loaded loaded = LoadOnce();
  return loaded;
}

}  // namespace

const LibusbApi* LoadLibusb(std::string& error) {
  const Loaded& l = Instance();
  if (!l.error.empty()) {
    error = l.error;
    return nullptr;
  }
  return &l.api;
}

const LibusbApi& Libusb() { return Instance().api; }

std::string LibusbVersionText() {
  const libusb_version* v = Libusb().get_version();
  char text[96];
  // A release candidate says so in `rc` ("-rc4"); a release leaves it empty.
  std::snprintf(text, sizeof text, "libusb %u.%u.%u.%u%s (%s)", v->major, v->minor, v->micro, v->nano,
                v->rc != nullptr ? v->rc : "", kLibusbSoname);
  return text;
}

}  // namespace stelvane::usb
