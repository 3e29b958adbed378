/*
 * Loads the USB bridge DLL by full path, resolves its entries by ordinal into a table of typed
 * pointers, and forwards the bridge operations through that table. An object exists only once Load
 * has filled the whole table. Calls on the device list or settings run under listMutex_; calls on
 * a handle go through OnHandle, which finds that handle's own lock in open_. tableMutex_ is the
 * innermost lock: it may be taken under either of the others, and neither is taken under it.
 * Inspection uses the same folder order but reads the file as data.
 */
#include "platform/win32/BridgeLibrary.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "file/SelfPath.h"

namespace stelvane::win32 {

namespace {

// The library's entries follow the platform's convention for library calls
// (stdcall, which only the 32-bit build tells apart). Handles are the
// library's own opaque values.
using CountFn = int(WINAPI*)(DWORD* count);
using ProductFn = int(WINAPI*)(DWORD index, void* text, DWORD selector);
using OpenFn = int(WINAPI*)(DWORD index, HANDLE* handle);
using CloseFn = int(WINAPI*)(HANDLE handle);
using ReadFn = int(WINAPI*)(HANDLE handle, void* buffer, DWORD count, DWORD* done, OVERLAPPED* unused);
using WriteFn = int(WINAPI*)(HANDLE handle, void* buffer, DWORD count, DWORD* done, OVERLAPPED* unused);
using TimeoutsFn = int(WINAPI*)(DWORD readMs, DWORD writeMs);
using QueueFn = int(WINAPI*)(HANDLE handle, DWORD* bytesInQueue, DWORD* queueStatus);

constexpr bool k64Bit = sizeof(void*) == 8;

// Gives the system's text with the number kept for reports: on an English system code 5 becomes
// "Access is denied (Windows error 5)". A code the system has no text for gives "Windows error N"
// alone.
std::string SystemText(DWORD code) {
  char* text = nullptr;
  // ALLOCATE_BUFFER makes the system allocate the text and store its address in `text`, hence the
  // cast of a pointer to a pointer. IGNORE_INSERTS is needed because no arguments are passed to
  // fill placeholders such as %1.
  const DWORD n = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string s = n > 0 && text != nullptr ? std::string(text, n) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break; callers put this text in the middle of
  // their own sentences.
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ' || s.back() == '.')) {
    s.pop_back();
  }
  return s.empty() ? "Windows error " + std::to_string(code)
                   : s + " (Windows error " + std::to_string(code) + ")";
}

// With length -1 the count includes the terminator: "abc" gives n = 4 and a string of 3, and the
// second call writes its zero onto the string's own terminator. A failed conversion gives an empty
// string.
std::wstring Wide(const char* text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_ACP, 0, text, -1, w.data(), n);
  return w;
}

std::wstring WideFromUtf8(const std::string& text) {
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n > 0 ? n - 1 : 0), L'\0');
  if (n > 1) MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, w.data(), n);
  return w;
}

// Paths are shown in messages in the 8-bit text the rest of the program uses.
std::string Utf8(const std::wstring& text) {
  // The last two arguments must be null for CP_UTF8, or the call fails.
  const int n = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
  std::string s(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
  if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, s.data(), n, nullptr, nullptr);
  return s;
}

// The full path of a module, however long; empty when it cannot be had.
std::wstring ModulePathW(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  while (path.size() <= 32768) {
    // A cut-off path shows as a return value equal to the buffer size, so only a smaller n is a
    // whole path. One of 300 characters fills the first 260 and fits on the second try, at 520.
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
  return {};
}

std::string ModulePath(HMODULE module) { return Utf8(ModulePathW(module)); }

// Leaves out the separator, so callers add their own: C:\app\tool.exe gives C:\app. A path without
// a separator gives an empty string, which LibraryFolders drops.
std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? std::wstring() : path.substr(0, cut);
}

std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // When the buffer is too small the call returns the size it needs instead of a length, so n must
  // be checked against MAX_PATH before it is used.
  return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

std::string ExecutableName() {
  const std::string path = SelfExecutablePath();
  const std::size_t cut = path.find_last_of("\\/");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

HANDLE AsHandle(DeviceHandle h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

// Defined here so that the header needs no Windows types. Load fills every field or returns null,
// which is why the methods call through them without checking.
struct BridgeLibrary::Entries {
  CountFn count;
  ProductFn product;
  OpenFn open;
  CloseFn close;
  ReadFn read;
  WriteFn write;
  TimeoutsFn timeouts;
  QueueFn queue;
};

namespace {

// Only the program's own folder and the system folder, each by its full
// path: a library of that name in the current folder or on PATH, which
// anyone who can write there could have put, is never loaded and run.
std::vector<std::wstring> LibraryFolders() {
  std::vector<std::wstring> places;
  // The order is the precedence: the program's folder wins over the system folder. An empty folder
  // must not be listed, since joined with "\" and the name it would point at the root of the
  // current drive.
  if (const std::wstring own = FolderOf(ModulePathW(nullptr)); !own.empty()) places.push_back(own);
  if (const std::wstring system = SystemFolder(); !system.empty()) places.push_back(system);
  return places;
}

// The whole file, up to a size no bridge library comes near.
bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  constexpr LONGLONG kMaxLibrary = 64LL << 20;
  // Sharing for reading only keeps others from opening the file for writing between the size query
  // and the read.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = "it cannot be read: " + SystemText(GetLastError());
    return false;
  }
  LARGE_INTEGER size{};
  bool ok = GetFileSizeEx(file, &size) != 0;
  if (ok && size.QuadPart > kMaxLibrary) {
    error = "it is larger than any bridge library (" + std::to_string(size.QuadPart) + " bytes)";
    ok = false;
  } else if (!ok) {
    error = "it cannot be read: " + SystemText(GetLastError());
  }
  if (ok) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD got = 0;
    // An empty file skips the read and counts as read, leaving it to ReadPeImage to judge. The
    // size limit above keeps the cast to DWORD from cutting anything off.
    ok = bytes.empty() || (ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr) &&
                           got == bytes.size());
    if (!ok) error = "it cannot be read: " + SystemText(GetLastError());
  }
  CloseHandle(file);
  return ok;
}

}  // namespace

// An empty `missing` says something only when `path` is set and `unreadable` is empty; a library
// that was not found or not understood leaves it empty too.
BridgeLibraryFacts InspectBridgeLibrary(const char* fileName) {
  BridgeLibraryFacts facts;
  const std::wstring name = Wide(fileName);
  for (const std::wstring& folder : LibraryFolders()) {
    facts.lookedIn.push_back(Utf8(folder));
    const std::wstring path = folder + L"\\" + name;
    // The first match wins, as in Load. After a good find the loop goes on only to complete
    // `lookedIn`.
    if (!facts.path.empty() || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    facts.path = Utf8(path);
    facts.version = LibraryVersion(facts.path);
    std::vector<std::uint8_t> bytes;
    if (!ReadWholeFile(path, bytes, facts.unreadable)) break;
    if (!ReadPeImage(bytes, facts.image, facts.unreadable)) break;
    for (const BridgeEntry& e : kBridgeEntries) {
      if (facts.image.ordinals.count(static_cast<std::uint32_t>(e.ordinal)) == 0) facts.missing.push_back(e);
    }
  }
  return facts;
}

std::string LibraryVersion(const std::string& path) {
  // Read as data: nothing of the file runs, whatever its bitness.
  const std::wstring file = WideFromUtf8(path);
  DWORD unused = 0;
  const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &unused);
  std::vector<std::uint8_t> info(size);
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  // The order of the tests matters: each call needs the one before it to have succeeded. `fixed`
  // then points into `info`, so that buffer must outlive its use.
  if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, info.data()) ||
      !VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || fixed == nullptr ||
      length < sizeof(VS_FIXEDFILEINFO) || fixed->dwSignature != 0xFEEF04BD) {
    return "no version information";
  }
  return "version " + std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
         std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) +
         "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}

std::uint16_t ProgramMachine() {
  // The loaded image's own headers: what it was built for, not what the
  // system reports (an emulated program sees its own machine here).
  const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
  // The module handle of the running program is the address its image is mapped at, where the DOS
  // header lies; e_lfanew is the offset from there to the NT headers.
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  return nt->FileHeader.Machine;
}

// Finds the file, loads it, resolves all ordinals, and builds the object last. Every failure sets
// `error` and returns null, and a module that lacks entries is freed first.
std::unique_ptr<BridgeLibrary> BridgeLibrary::Load(std::string& error, const char* fileName) {
  const std::wstring name = Wide(fileName);
  const std::vector<std::wstring> places = LibraryFolders();

  HMODULE module = nullptr;
  for (const std::wstring& folder : places) {
    const std::wstring path = folder + L"\\" + name;
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) continue;  // look on
    // Found: this one is loaded or refused, never one further down the list.
    // No "cannot find the library" box from the system: the caller says it.
    const UINT oldMode = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // What the library itself needs comes from its own folder and the system
    // folder too; systems without these flags search from the library's folder.
    module = LoadLibraryExW(path.c_str(), nullptr,
                            LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    // An older system rejects the search flags with this error, which says nothing about the
    // library itself, so the load is tried once more without them.
    if (module == nullptr && GetLastError() == ERROR_INVALID_PARAMETER) {
      module = LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    }
    // Saved before SetErrorMode and the message building, which may overwrite the thread's last
    // error. The error mode belongs to the whole process, so it is restored on success and failure
    // alike.
    const DWORD loadError = module == nullptr ? GetLastError() : 0;
    SetErrorMode(oldMode);
    if (module != nullptr) break;
    const std::string shown = Utf8(path);
    if (loadError == ERROR_BAD_EXE_FORMAT) {
      const std::string own = k64Bit ? "64" : "32", other = k64Bit ? "32" : "64";
      error = "the USB bridge library " + shown + " is not a " + own + "-bit library, so this " + own +
              "-bit program cannot load it. Use the " + other + "-bit " + ExecutableName() +
              " of the package with it.";
    } else if (loadError == ERROR_MOD_NOT_FOUND) {
      error = "the USB bridge library " + shown +
              " could not be loaded: a library it needs is missing (Windows error 126).";
    } else {
      error = "the USB bridge library " + shown + " could not be loaded: " + SystemText(loadError) +
              ".";
    }
    return nullptr;
  }
  // Still null here means that no folder held the file, as a failed load has already returned. Two
  // folders read "A nor in B", three would read "A, B nor in C".
  if (module == nullptr) {
    std::string where;
    for (std::size_t i = 0; i < places.size(); ++i) {
      where += (i == 0 ? "" : i + 1 == places.size() ? " nor in " : ", ") + Utf8(places[i]);
    }
    error = std::string("the USB bridge library ") + fileName + " was not found in " + where +
            ". Put it beside " + ExecutableName() +
            " (or in the Windows system folder), or use --simulate to run on the built-in simulator.";
    return nullptr;
  }

  auto entries = std::make_unique<Entries>();
  FARPROC found[kBridgeEntries.size()] = {};
  std::string missing;
  for (std::size_t i = 0; i < kBridgeEntries.size(); ++i) {
    // MAKEINTRESOURCEA passes the number in place of a name pointer, which makes this a lookup by
    // ordinal. The loop runs on past a missing entry so that the message can name them all.
    found[i] = GetProcAddress(module, MAKEINTRESOURCEA(kBridgeEntries[i].ordinal));
    if (found[i] == nullptr) {
      if (!missing.empty()) missing += ", ";
      missing += std::to_string(kBridgeEntries[i].ordinal) + " (" + kBridgeEntries[i].role + ")";
    }
  }
  if (!missing.empty()) {
    // The path must be asked for before FreeLibrary, after which the module handle is no longer
    // valid.
    const std::string path = ModulePath(module);
    FreeLibrary(module);
    error = "the USB bridge library " + (path.empty() ? std::string(fileName) : path) +
            " lacks the entries with the ordinal numbers " + missing +
            "; it is not a library this program can use.";
    return nullptr;
  }
  // Entries are looked up as untyped addresses and called through the types
  // above; the detour through void* keeps the compiler from warning about
  // function-pointer casts.
  auto as = [](FARPROC p, auto& slot) {
    void* raw;
    std::memcpy(&raw, &p, sizeof raw);
    std::memcpy(&slot, &raw, sizeof slot);
  };
  // These indexes are positions in kBridgeEntries, not ordinals: found[4] is ordinal 6, "read".
  // Reordering that table without these lines would call an entry through the wrong type.
  as(found[0], entries->count);
  as(found[1], entries->product);
  as(found[2], entries->open);
  as(found[3], entries->close);
  as(found[4], entries->read);
  as(found[5], entries->write);
  as(found[6], entries->timeouts);
  as(found[7], entries->queue);
  return std::unique_ptr<BridgeLibrary>(
      new BridgeLibrary(ModulePath(module), std::move(entries)));
}

BridgeLibrary::BridgeLibrary(std::string path, std::unique_ptr<Entries> entries)
    : path_(std::move(path)), entries_(std::move(entries)) {}

// The library stays loaded: handles the controller still holds stay valid
// until the process ends, as the controller never closes them itself.
BridgeLibrary::~BridgeLibrary() = default;

// Returns a shared copy, so the mutex outlives its table entry while a caller still waits on it.
// tableMutex_ is released on return, so nobody waits for a handle while holding it.
std::shared_ptr<std::mutex> BridgeLibrary::HandleLock(DeviceHandle handle) {
  const std::lock_guard<std::mutex> table(tableMutex_);
  const auto it = open_.find(handle);
  return it == open_.end() ? nullptr : it->second;
}

template <class Call>
BridgeStatus BridgeLibrary::OnHandle(DeviceHandle handle, Call call) {
  const std::shared_ptr<std::mutex> lock = HandleLock(handle);
  if (!lock) return kBridgeInvalidHandle;
  const std::lock_guard<std::mutex> hold(*lock);
  // Comparing the locks, not just looking for an entry, also catches a handle value that was
  // closed and opened again: it then has a new mutex, at another address because `lock` keeps the
  // old one alive.
  if (HandleLock(handle) != lock) return kBridgeInvalidHandle;  // closed while this call waited
  return call(AsHandle(handle));
}

BridgeStatus BridgeLibrary::GetNumDevices(std::uint32_t& count) {
  const std::lock_guard<std::mutex> list(listMutex_);
  DWORD n = 0;
  const BridgeStatus s = entries_->count(&n);
  count = n;
  return s;
}

BridgeStatus BridgeLibrary::ProductStringAt(std::uint32_t index, ProductString& out,
                                            std::uint32_t selector) {
  // Cleared first, so a failing call cannot leave the text of an earlier device.
  out.fill(0);
  const BridgeStatus s = entries_->product(index, out.data(), selector);
  out.back() = 0;  // whatever the library wrote, the text ends inside the buffer
  return s;
}

BridgeStatus BridgeLibrary::GetProductString(std::uint32_t index, ProductString& out,
                                             std::uint32_t selector) {
  const std::lock_guard<std::mutex> list(listMutex_);
  return ProductStringAt(index, out, selector);
}

// Takes no list lock itself: Open and OpenPath already hold it, and locking a std::mutex twice on
// one thread is not allowed.
BridgeStatus BridgeLibrary::OpenIndex(std::uint32_t index, DeviceHandle& handle) {
  HANDLE h = INVALID_HANDLE_VALUE;
  const BridgeStatus s = entries_->open(index, &h);
  handle = reinterpret_cast<DeviceHandle>(h);
  if (s == kBridgeOk) {
    const std::lock_guard<std::mutex> table(tableMutex_);
    std::shared_ptr<std::mutex>& lock = open_[handle];
    // A handle value already in the table keeps its lock, so that calls under way and new ones
    // still exclude each other.
    if (!lock) lock = std::make_shared<std::mutex>();
  }
  return s;
}

BridgeStatus BridgeLibrary::Open(std::uint32_t index, DeviceHandle& handle) {
  const std::lock_guard<std::mutex> list(listMutex_);
  return OpenIndex(index, handle);
}

BridgeStatus BridgeLibrary::OpenPath(std::string_view path, DeviceHandle& handle) {
  const std::lock_guard<std::mutex> list(listMutex_);
  DWORD count = 0;
  if (const BridgeStatus s = entries_->count(&count); s != kBridgeOk) return s;
  for (DWORD i = 0; i < count; ++i) {
    ProductString name{};
    // A device whose string cannot be read is passed over, so it does not hide a match further on.
    // With no match `handle` is left as it was.
    if (ProductStringAt(i, name, kProductLinkName) != kBridgeOk) continue;
    if (std::string_view(name.data(), strnlen(name.data(), name.size())) == path) return OpenIndex(i, handle);
  }
  return kBridgeDeviceNotFound;
}

BridgeStatus BridgeLibrary::Close(DeviceHandle handle) {
  return OnHandle(handle, [&](HANDLE h) {
    const BridgeStatus s = entries_->close(h);
    // A refused close keeps the entry, so the handle stays usable and can be closed again. Erasing
    // under the handle's lock makes calls waiting for it fail the second check in OnHandle.
    if (s == kBridgeOk) {
      const std::lock_guard<std::mutex> table(tableMutex_);
      open_.erase(handle);
    }
    return s;
  });
}

BridgeStatus BridgeLibrary::Read(DeviceHandle handle, std::span<std::uint8_t> buffer,
                                 std::uint32_t& bytesRead) {
  // Zeroed up front because OnHandle may return without running the lambda. The library's count is
  // passed on even with a failing status.
  bytesRead = 0;
  return OnHandle(handle, [&](HANDLE h) {
    DWORD done = 0;
    const BridgeStatus s = entries_->read(h, buffer.data(), static_cast<DWORD>(buffer.size()), &done, nullptr);
    bytesRead = done;
    return s;
  });
}

BridgeStatus BridgeLibrary::Write(DeviceHandle handle, std::span<const std::uint8_t> buffer,
                                  std::uint32_t& bytesWritten) {
  bytesWritten = 0;
  return OnHandle(handle, [&](HANDLE h) {
    DWORD done = 0;
    // The entry takes a non-const buffer but only reads it.
    const BridgeStatus s = entries_->write(h, const_cast<std::uint8_t*>(buffer.data()),
                                           static_cast<DWORD>(buffer.size()), &done, nullptr);
    bytesWritten = done;
    return s;
  });
}

// The entry takes no handle, so this does not wait for a read or write under way on another
// thread.
BridgeStatus BridgeLibrary::SetTimeouts(std::uint32_t readMs, std::uint32_t writeMs) {
  const std::lock_guard<std::mutex> list(listMutex_);
  return entries_->timeouts(readMs, writeMs);
}

// Shares the handle's lock with Read and Write, so it waits until a transfer on the same handle
// has returned.
BridgeStatus BridgeLibrary::CheckRxQueue(DeviceHandle handle, std::uint32_t& bytesInQueue,
                                         std::uint32_t& queueStatus) {
  bytesInQueue = 0;
  queueStatus = 0;
  return OnHandle(handle, [&](HANDLE h) {
    DWORD queued = 0, status = 0;
    const BridgeStatus s = entries_->queue(h, &queued, &status);
    bytesInQueue = queued;
    queueStatus = status;
    return s;
  });
}

}  // namespace stelvane::win32
