// The bridge library loaded by ordinal and the device notifications of the
// command line, against the stand-in library that lies beside this test.
#include <windows.h>
#include <dbt.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/Notification.h"
#include "platform/win32/BridgeLibrary.h"
#include "platform/win32/DeviceNotifications.h"

namespace stelvane::win32 {
namespace {

std::string Text(const ProductString& s) { return std::string(s.data()); }

TEST(BridgeLibrary, ReachesTheBoxThroughEveryEntry) {
  std::string error;
  auto lib = BridgeLibrary::Load(error, "StandInBridge.dll");
  ASSERT_NE(lib, nullptr) << error;
  EXPECT_NE(lib->Path().find("StandInBridge.dll"), std::string::npos);

  EXPECT_EQ(lib->SetTimeouts(2000, 2000), kBridgeOk);
  std::uint32_t count = 0;
  ASSERT_EQ(lib->GetNumDevices(count), kBridgeOk);
  ASSERT_EQ(count, 1u);
  ProductString vid{}, pid{};
  ASSERT_EQ(lib->GetProductString(0, vid, kProductVid), kBridgeOk);
  ASSERT_EQ(lib->GetProductString(0, pid, kProductPid), kBridgeOk);
  EXPECT_EQ(Text(vid), "10C4");
  EXPECT_EQ(Text(pid), "EA61");

  DeviceHandle h = kNoHandle;
  ASSERT_EQ(lib->Open(0, h), kBridgeOk);
  // D5 asks whether an ESC answers; the simulated one does, with one byte.
  const std::uint8_t ask[] = {0xD5};
  std::uint32_t written = 0;
  ASSERT_EQ(lib->Write(h, ask, written), kBridgeOk);
  EXPECT_EQ(written, 1u);
  std::uint32_t queued = 0, queueStatus = 0;
  for (int i = 0; i < 200 && queued == 0; ++i) {
    ASSERT_EQ(lib->CheckRxQueue(h, queued, queueStatus), kBridgeOk);
    Sleep(5);
  }
  ASSERT_EQ(queued, 1u);
  std::uint8_t reply[4] = {};
  std::uint32_t read = 0;
  EXPECT_EQ(lib->Read(h, std::span(reply, 1), read), kBridgeOk);
  EXPECT_EQ(read, 1u);

  EXPECT_EQ(lib->Close(h), kBridgeOk);
  // A closed handle never reaches the library again.
  EXPECT_NE(lib->Write(h, ask, written), kBridgeOk);
  EXPECT_NE(lib->Close(h), kBridgeOk);
  EXPECT_NE(lib->Read(kNoHandle, std::span(reply, 1), read), kBridgeOk);
}

TEST(BridgeLibrary, MissingLibraryOrEntryIsNamed) {
  struct Case {
    const char* file;
    std::vector<std::string> said;
  } cases[] = {
      {"NoSuchBridge.dll", {"NoSuchBridge.dll", "was not found", "--simulate"}},
      {"StandInLacking12.dll", {"StandInLacking12.dll", "ordinal", "12 (receive-queue check)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string error;
    EXPECT_EQ(BridgeLibrary::Load(error, c.file), nullptr);
    for (const auto& part : c.said) EXPECT_NE(error.find(part), std::string::npos) << error;
    // Only the missing one is named.
    EXPECT_EQ(error.find("(read)"), std::string::npos) << error;
  }
}

// A library planted in the current folder and on PATH, where anyone may
// write, is never loaded; the one beside the program is, whatever the
// current folder.
TEST(BridgeLibrary, IsLoadedOnlyFromTheProgramsOwnFolderOrTheSystemFolder) {
  char exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
  const std::string ownFolder = std::string(exe).substr(0, std::string(exe).find_last_of('\\'));
  char system[MAX_PATH] = {};
  ASSERT_GT(GetSystemDirectoryA(system, MAX_PATH), 0u);

  char temp[MAX_PATH] = {};
  ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
  const std::string planted =
      std::string(temp) + "stelvane-planted-" + std::to_string(GetCurrentProcessId());
  ASSERT_TRUE(CreateDirectoryA(planted.c_str(), nullptr));
  const std::string plantedLib = planted + "\\PlantedBridge.dll";
  ASSERT_TRUE(CopyFileA((ownFolder + "\\StandInBridge.dll").c_str(), plantedLib.c_str(), FALSE));
  char oldFolder[MAX_PATH] = {};
  GetCurrentDirectoryA(MAX_PATH, oldFolder);
  char oldPath[32767] = {};
  GetEnvironmentVariableA("PATH", oldPath, sizeof oldPath);
  ASSERT_TRUE(SetCurrentDirectoryA(planted.c_str()));
  SetEnvironmentVariableA("PATH", (planted + ";" + oldPath).c_str());

  std::string plantedError, ownError;
  auto fromPlanted = BridgeLibrary::Load(plantedError, "PlantedBridge.dll");
  auto fromOwn = BridgeLibrary::Load(ownError, "StandInBridge.dll");
  const bool plantedLoaded = GetModuleHandleA(plantedLib.c_str()) != nullptr;

  SetCurrentDirectoryA(oldFolder);
  SetEnvironmentVariableA("PATH", oldPath);
  fromPlanted.reset();
  if (plantedLoaded) FreeLibrary(GetModuleHandleA(plantedLib.c_str()));
  DeleteFileA(plantedLib.c_str());
  RemoveDirectoryA(planted.c_str());

  EXPECT_EQ(fromPlanted, nullptr);
  EXPECT_FALSE(plantedLoaded);
  // The message says where the library was looked for.
  for (const std::string& part : {std::string("PlantedBridge.dll was not found in "), ownFolder,
                                  std::string(system)}) {
    EXPECT_NE(plantedError.find(part), std::string::npos) << plantedError;
  }
  ASSERT_NE(fromOwn, nullptr) << ownError;
  EXPECT_EQ(fromOwn->Path(), ownFolder + "\\StandInBridge.dll");
}

// Two boxes behind the library, each answering 20 ms after a write: a thread
// per box, each opening its own box by its path and asking it 40 times, take
// the time of one box asking alone.
TEST(BridgeLibrary, CallsOnTwoHandlesNeverWaitForEachOther) {
  char exe[MAX_PATH] = {};
  ASSERT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
  const std::string folder = std::string(exe).substr(0, std::string(exe).find_last_of('\\'));
  // A copy under a name of its own makes its world afresh, at its first call.
  const std::string copy = folder + "\\StandInSlowPair.dll";
  ASSERT_TRUE(CopyFileA((folder + "\\StandInBridge.dll").c_str(), copy.c_str(), FALSE));
  std::string error;
  _putenv("STELVANE_STANDIN_WORLD=esc,boxes=2,latency=20");
  auto lib = BridgeLibrary::Load(error, "StandInSlowPair.dll");
  std::uint32_t count = 0;
  const BridgeStatus counted = lib ? lib->GetNumDevices(count) : kBridgeDeviceNotFound;
  _putenv("STELVANE_STANDIN_WORLD=");
  ASSERT_NE(lib, nullptr) << error;
  ASSERT_EQ(counted, kBridgeOk);
  ASSERT_EQ(count, 2u);
  ASSERT_EQ(lib->SetTimeouts(2000, 2000), kBridgeOk);
  std::string paths[2];
  for (std::uint32_t i = 0; i < 2; ++i) {
    ProductString s{};
    ASSERT_EQ(lib->GetProductString(i, s, kProductLinkName), kBridgeOk);
    paths[i] = Text(s);
  }

  const auto ask = [&lib](const std::string& path) {
    DeviceHandle h = kNoHandle;
    if (lib->OpenPath(path, h) != kBridgeOk) return false;
    bool ok = true;
    for (int i = 0; i < 40 && ok; ++i) {
      const std::uint8_t question[] = {0xD5};
      std::uint8_t reply[1] = {};
      std::uint32_t n = 0;
      ok = lib->Write(h, question, n) == kBridgeOk && lib->Read(h, reply, n) == kBridgeOk && n == 1;
    }
    return lib->Close(h) == kBridgeOk && ok;
  };
  const auto seconds = [](auto run) {
    const ULONGLONG start = GetTickCount64();
    run();
    return static_cast<double>(GetTickCount64() - start) / 1000;
  };
  bool alone = false;
  const double one = seconds([&] { alone = ask(paths[0]); });
  EXPECT_TRUE(alone);
  bool first = false, second = false;
  const double both = seconds([&] {
    std::thread a([&] { first = ask(paths[0]); });
    std::thread b([&] { second = ask(paths[1]); });
    a.join();
    b.join();
  });
  EXPECT_TRUE(first);
  EXPECT_TRUE(second);
  EXPECT_LE(both, 1.15 * one) << "one box alone " << one << " s, two at once " << both << " s";
  // A path the library does not list opens nothing.
  DeviceHandle h = kNoHandle;
  EXPECT_EQ(lib->OpenPath("9-9", h), kBridgeDeviceNotFound);
}

TEST(DeviceNotifications, WindowMessagesReachTheSinkOnlyInPoll) {
  DeviceNotifications source;
  std::vector<std::pair<std::uint32_t, std::vector<std::uint8_t>>> got;
  source.SetNotifySink([&](std::uint32_t event, std::vector<std::uint8_t> record) {
    got.emplace_back(event, std::move(record));
  });
  HWND window = FindWindowExA(HWND_MESSAGE, nullptr, "StelvaneDeviceNotifications", nullptr);
  ASSERT_NE(window, nullptr);

  // What the system sends: a removal with the device's path, an arrival, and
  // an event of no interest.
  const auto removal = MakeNotifyRecord(kDeviceTypeInterface, kBridgeInterfaceGuid, "\\\\?\\usb#box");
  const auto arrival = MakeNotifyRecord(kDeviceTypeInterface, kBridgeInterfaceGuid, "");
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE,
               reinterpret_cast<LPARAM>(removal.data()));
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(arrival.data()));
  SendMessageA(window, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
  EXPECT_TRUE(got.empty());

  source.Poll();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].first, kDeviceRemoveComplete);
  EXPECT_EQ(got[0].second, removal);
  EXPECT_EQ(DecodeNotifyRecord(got[0].second).path, "\\\\?\\usb#box");
  EXPECT_EQ(got[1].first, kDeviceArrival);
  EXPECT_EQ(got[1].second, arrival);
}

}  // namespace
}  // namespace stelvane::win32
