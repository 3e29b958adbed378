#include "sim/SimFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <iterator>
#include <vector>

#include "file/RegularFile.h"
#include "sim/SimBridge.h"

#include <unistd.h>

namespace stelvane::sim {

FlashImage FreshFlash() {
  FlashImage flash;
  flash.fill(0xFF);
  // Stand-in bootloader code, so that a dump shows those pages kept their
  // content through every load.
  for (std::size_t i = 0; i < kFirstAppPage * kPageSize; ++i) {
    flash[i] = static_cast<std::uint8_t>(i * 7 + 3);
  }
  return flash;
}

bool LoadFlashImage(const std::string& path, FlashImage& out, std::string& error) {
  // Looked at before it is opened: a device file such as /dev/zero never ends,
  // a FIFO may never deliver, and a folder is not an image.
  switch (KindOf(path)) {
    case FileKind::Unreachable:
      error = "cannot open flash-in file '" + path + "': " + std::strerror(errno);
      return false;
    case FileKind::Other:
      error = "flash-in file '" + path + "' is not a regular file";
      return false;
    case FileKind::Regular:
      break;
  }
  std::error_code ec;
  if (const std::uintmax_t size = std::filesystem::file_size(path, ec); !ec && size > kFlashSize) {
    error = "flash-in file '" + path + "' is longer than " + std::to_string(kFlashSize) +
            " bytes";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open flash-in file '" + path + "': " + std::strerror(errno);
    return false;
  }
  // One byte more than the flash holds, so that a file grown since the look
  // above is still refused.
  std::vector<char> bytes(kFlashSize + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (in.bad()) {
    error = "cannot read flash-in file '" + path + "'";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kFlashSize) {
    error = "flash-in file '" + path + "' is longer than " + std::to_string(kFlashSize) +
            " bytes";
    return false;
  }
  out.fill(0xFF);
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = static_cast<std::uint8_t>(bytes[i]);
  return true;
}

bool CheckWritable(const std::string& path, std::string& error) {
  // Opened for appending, so that an existing file keeps its content until the
  // dump replaces it; a file this call made is taken away again.
  const bool existed = ::access(path.c_str(), F_OK) == 0;
  std::FILE* f = std::fopen(path.c_str(), "ab");
  if (!f) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  std::fclose(f);
  if (!existed) std::remove(path.c_str());
  return true;
}

std::string EscOutPath(const SimConfig& config, std::size_t index) {
  if (config.escCount == 0) return config.escOut;
  return config.escOut + "." + std::to_string(index + 1);
}

bool WriteBinaryFile(const std::string& path, std::span<const std::uint8_t> bytes,
                     std::string& error) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "cannot write '" + path + "'";
    return false;
  }
  return true;
}

bool SimBridge::WriteDumps(std::string& error) const {
  const std::lock_guard<std::mutex> hold(mutex_);
  for (const Device& d : devices_) {
    if (!d.box) continue;  // nothing was there to receive anything
    const SimConfig& c = *d.config;
    const SimBox& box = *d.box;
    if (!c.escOut.empty() && c.escCount > 0) {
      // A bench: one image per ESC that was plugged in, PATH.1, PATH.2, ...
      for (std::size_t i = 0; i < box.EscsServed(); ++i) {
        if (!WriteBinaryFile(EscOutPath(c, i), box.EscAt(i).Image(), error)) return false;
      }
    } else if (!c.escOut.empty() && !WriteBinaryFile(c.escOut, box.Esc().Image(), error)) {
      return false;
    }
    if (!c.flashOut.empty() && !WriteBinaryFile(c.flashOut, box.Bootloader().Flash(), error)) {
      return false;
    }
    // Without boxes=N the dumps are those of the first box only.
    if (config_.perBox.empty()) break;
  }
  return true;
}

std::unique_ptr<SimBridge> MakeSimBridge(IClock& clock, const SimConfig& config,
                                         std::string& error) {
  if (config.flashIn.empty()) return std::make_unique<SimBridge>(clock, config);
  FlashImage flash;
  if (!LoadFlashImage(config.flashIn, flash, error)) return nullptr;
  return std::make_unique<SimBridge>(clock, config, &flash);
}

}  // namespace stelvane::sim
