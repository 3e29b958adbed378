// A stand-in for the USB bridge library, for the tests under Wine: a DLL that
// exports the eight entries by number only and answers them from the built-in
// simulator, so that the programs reach it through their real loading path.
// The simulated world is the --simulate text in STELVANE_STANDIN_WORLD ("esc"
// when unset); its dumps (esc-out, flash-out) are written when the library is
// unloaded. With STELVANE_STANDIN_REFUSE_OPEN set, every open fails, as for a
// box another program holds. Written from the entries' argument lists alone.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "port/Clock.h"
#include "sim/SimBridge.h"
#include "sim/SimConfig.h"

namespace {

using stelvane::DeviceHandle;

struct World {
  stelvane::SystemClock clock;
  std::unique_ptr<stelvane::sim::SimBridge> bridge;

  World() {
    const char* env = std::getenv("STELVANE_STANDIN_WORLD");
    const std::string text = env != nullptr ? env : "esc";
    stelvane::sim::SimConfig config;
    std::string error;
    if (stelvane::sim::ParseSimConfig(text, config, error)) {
      bridge = stelvane::sim::MakeSimBridge(clock, config, error);
    }
    if (!bridge) std::fprintf(stderr, "stand-in bridge: %s\n", error.c_str());
  }
  ~World() {
    std::string error;
    if (bridge && !bridge->WriteDumps(error)) std::fprintf(stderr, "stand-in bridge: %s\n", error.c_str());
  }
};

// Made at the first call rather than while the library is being loaded.
World& TheWorld() {
  static World world;
  return world;
}

constexpr int kNoWorld = 0xFF;  // as for a device that is not there

DeviceHandle Handle(HANDLE h) { return reinterpret_cast<DeviceHandle>(h); }

}  // namespace

extern "C" {

int WINAPI StandInCount(DWORD* count) {
  auto& w = TheWorld();
  if (!w.bridge) return kNoWorld;
  std::uint32_t n = 0;
  const int s = w.bridge->GetNumDevices(n);
  *count = n;
  return s;
}

int WINAPI StandInProductString(DWORD index, void* text, DWORD selector) {
  auto& w = TheWorld();
  if (!w.bridge) return kNoWorld;
  stelvane::ProductString s{};
  const int status = w.bridge->GetProductString(index, s, selector);
  std::memcpy(text, s.data(), s.size());
  return status;
}

int WINAPI StandInOpen(DWORD index, HANDLE* handle) {
  auto& w = TheWorld();
  if (!w.bridge) return kNoWorld;
  if (std::getenv("STELVANE_STANDIN_REFUSE_OPEN") != nullptr) return kNoWorld;
  DeviceHandle h = stelvane::kNoHandle;
  const int s = w.bridge->Open(index, h);
  *handle = reinterpret_cast<HANDLE>(h);
  return s;
}

int WINAPI StandInClose(HANDLE handle) {
  auto& w = TheWorld();
  return w.bridge ? w.bridge->Close(Handle(handle)) : kNoWorld;
}

int WINAPI StandInRead(HANDLE handle, void* buffer, DWORD count, DWORD* done,
                                             OVERLAPPED*) {
  auto& w = TheWorld();
  if (!w.bridge) return kNoWorld;
  std::uint32_t n = 0;
  const int s = w.bridge->Read(Handle(handle), {static_cast<std::uint8_t*>(buffer), count}, n);
  *done = n;
  return s;
}

int WINAPI StandInWrite(HANDLE handle, void* buffer, DWORD count, DWORD* done,
                                              OVERLAPPED*) {
  auto& w = TheWorld();
  if (!w.bridge) return kNoWorld;
  std::uint32_t n = 0;
  const int s = w.bridge->Write(Handle(handle), {static_cast<const std::uint8_t*>(buffer), count}, n);
  *done = n;
  return s;
}

int WINAPI StandInSetTimeouts(DWORD readMs, DWORD writeMs) {
  auto& w = TheWorld();
  return w.bridge ? w.bridge->SetTimeouts(readMs, writeMs) : kNoWorld;
}

int WINAPI StandInRxQueue(HANDLE handle, DWORD* queued, DWORD* status) {
  auto& w = TheWorld();
  if (!w.bridge) return kNoWorld;
  std::uint32_t q = 0, st = 0;
  const int s = w.bridge->CheckRxQueue(Handle(handle), q, st);
  *queued = q;
  *status = st;
  return s;
}

}  // extern "C"
