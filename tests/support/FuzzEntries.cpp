#include "tests/support/FuzzEntries.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <vector>

#include "box_update/HexImage.h"
#include "box_update/ValidationSignature.h"
#include "esc_update/EscTransfer.h"
#include "esc_update/UpdateFile.h"
#include "platform/win32/PeImage.h"
#include "sim/SimBox.h"
#include "sim/SimBoxBootloader.h"
#include "sim/SimConfig.h"
#include "sim/SimFiles.h"

namespace stelvane::testing {

namespace {

std::string_view AsText(FuzzInput data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

// ---- box image ----

// A second reading of the accepted subset, written from the format alone and
// kept deliberately plain: a disagreement with the real reader is a fault in
// one of them, and the fuzzer keeps the input that shows it.
struct ModelImage {
  bool ok = false;
  FlashImage image;
  PageFlags pages{};
};

int ModelDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;  // any other character stands for 0; the checksum catches it
}

ModelImage ReadModelImage(std::string_view text) {
  ModelImage m;
  m.image.fill(0xFF);
  std::size_t at = 0;
  auto byte = [&](int& out) {
    if (text.size() - at < 2) return false;
    out = ModelDigit(text[at]) * 16 + ModelDigit(text[at + 1]);
    at += 2;
    return true;
  };
  while (true) {
    if (at >= text.size() || text[at] != ':') return m;
    ++at;
    int count, hi, lo, type;
    if (!byte(count) || !byte(hi) || !byte(lo) || !byte(type)) return m;
    if (type == 1) {
      m.ok = true;
      return m;
    }
    if (type != 0) return m;
    int sum = count + hi + lo + type;
    const int address = hi * 256 + lo;
    for (int i = 0; i < count; ++i) {
      int b;
      if (!byte(b)) return m;
      const int a = address + i;
      if (a < 0x1400 || a >= 0xFC00) return m;
      m.image[a] = static_cast<std::uint8_t>(b);
      m.pages[a / 512] = 1;
      sum += b;
    }
    int check;
    if (!byte(check) || (sum + check) % 256 != 0) return m;
    if (text.size() - at < 2) return m;
    at += 2;
  }
}

// ---- update file ----

// Lines as the update file defines them: LF ends a line, a CR right before
// it belongs to the line end, a final LF starts no further line.
std::vector<std::string_view> ModelLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t lf = text.find('\n', start);
    if (lf == std::string_view::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    std::string_view line = text.substr(start, lf - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = lf + 1;
  }
  return lines;
}

bool IsUpperHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The first digit position (1-based) that holds no digit, or 0. A line's
// first character starts the record; a lone last character of an even-length
// line belongs to no pair.
std::size_t ModelFirstBadPosition(std::string_view line) {
  const std::size_t pairs = line.size() < 2 ? 0 : (line.size() - 1) / 2;
  for (std::size_t k = 1; k <= 2 * pairs; ++k) {
    if (!IsUpperHexDigit(line[k])) return k + 1;
  }
  return 0;
}

std::string CheckLineDecoding(std::string_view line) {
  const std::vector<std::uint8_t> record = DecodeUpdateLine(line);
  if (record.size() != (line.size() + 1) / 2) return "record length is not (L + 1) / 2";
  if (!record.empty() && record[0] != 0x3A) return "record does not start with 0x3A";
  if (FirstNonHexPosition(line) != ModelFirstBadPosition(line)) {
    return "first non-hex position differs from the digit positions";
  }
  if (ModelFirstBadPosition(line) != 0) return {};
  for (std::size_t i = 1; i < record.size(); ++i) {
    const int value = HexDigitValue(line[2 * i - 1]) * 16 + HexDigitValue(line[2 * i]);
    if (record[i] != value) return "decoded byte differs from its digit pair";
  }
  return {};
}

// What the counting pass must report for `lines` under `limit`.
CountResult ModelCount(const std::vector<std::string_view>& lines, std::int64_t limit) {
  CountResult r;
  for (std::string_view line : lines) {
    ++r.lines;
    if (ModelFirstBadPosition(line) != 0) {
      r.error = CountError::NonHexDigit;
      r.line = r.lines;
      return r;
    }
    r.total += static_cast<std::int64_t>((line.size() + 1) / 2);
    if (r.total > limit) {
      r.error = CountError::TooLarge;
      return r;
    }
  }
  if (r.total == 0) r.error = CountError::NoData;
  return r;
}

std::string CompareCount(const CountResult& got, const CountResult& want) {
  if (got.error != want.error) return "count error differs";
  if (want.error == CountError::NonHexDigit && got.line != want.line) {
    return "non-hex line number differs";
  }
  if (want.error == CountError::None && got.total != want.total) return "byte total differs";
  return {};
}

// ---- simulator ----

constexpr std::size_t kMaxReplyBytes = 9;  // the bootloader's get-info reply

}  // namespace

std::string FuzzHexImage(FuzzInput data) {
  const std::string_view text = AsText(data);
  std::istringstream in{std::string(text)};
  auto image = std::make_unique<FlashImage>();
  PageFlags pages{};
  const bool ok = ReadHexImage(in, *image, pages);

  for (std::size_t a = 0; a < kAppStart; ++a) {
    if ((*image)[a] != 0xFF) return "a byte was stored in the bootloader's pages";
  }
  for (std::size_t p = 0; p < kFirstAppPage; ++p) {
    if (pages[p] != 0) return "a bootloader page is flagged as used";
  }
  for (std::size_t a = 0; a < kFlashSize; ++a) {
    if ((*image)[a] != 0xFF && pages[a / kPageSize] == 0) return "data in a page not flagged";
  }

  const ModelImage model = ReadModelImage(text);
  if (ok != model.ok) return ok ? "accepted a file outside the subset" : "refused a valid file";
  if (!ok) return {};
  if (*image != model.image) return "image differs from the records";
  if (pages != model.pages) return "page flags differ from the records";

  const std::uint8_t last = LastUsedPage(pages);
  if (last != 0 && (last < kFirstAppPage || pages[last] == 0)) return "last used page is not used";
  for (std::size_t p = last + 1u; p < kPageCount; ++p) {
    if (pages[p] != 0) return "a used page lies above the last used page";
  }
  const ImageInfo info = ReadImageInfo(*image, last);
  const std::size_t base = std::size_t{last} * kPageSize;
  if (info.deviceCode != (*image)[base + kInfoDeviceCodeOffset] ||
      info.versionMajor != (*image)[base + kInfoVersionMajorOffset] ||
      info.versionMinor != (*image)[base + kInfoVersionMinorOffset]) {
    return "information block read from the wrong place";
  }
  return {};
}

std::string FuzzUpdateFile(FuzzInput data) {
  const std::string text(AsText(data));
  const std::vector<std::string_view> lines = ModelLines(text);

  {
    std::istringstream in(text);
    std::string line;
    std::size_t i = 0;
    while (ReadUpdateLine(in, line)) {
      if (i >= lines.size() || line != lines[i]) return "line reader splits lines differently";
      if (std::string failure = CheckLineDecoding(line); !failure.empty()) return failure;
      ++i;
    }
    if (i != lines.size()) return "line reader stopped early";
  }

  {
    std::istringstream in(text);
    const CountResult got = CountUpdateBytes(in);
    if (std::string failure = CompareCount(got, ModelCount(lines, kMaxUpdateBytes)); !failure.empty()) {
      return failure;
    }
    if (got.error == CountError::None) {
      // Every percentage the transfer can show for this file, record by record.
      std::int64_t sent = 0;
      std::int64_t previous = 0;
      for (std::string_view line : lines) {
        const std::int64_t p = TransferPercent(sent, got.total);
        if (p < 1 || p > 101 || p < previous) return "percentage out of order or range";
        previous = p;
        sent += static_cast<std::int64_t>((line.size() + 1) / 2);
      }
    }
  }

  // A small byte limit, so that the refusal of a too large total is reached
  // by small inputs too.
  const std::int64_t limit = data.empty() ? 0 : data[0];
  std::istringstream in(text);
  return CompareCount(CountUpdateBytes(in, limit), ModelCount(lines, limit));
}

std::string FuzzSimEscRecords(FuzzInput data) {
  sim::SimConfig config;
  // A box with valid firmware starts its application, which relays to the ESC.
  FlashImage flash = sim::FreshFlash();
  sim::StoreSignature(flash, config.deviceCode, kValidationSignature);
  sim::SimBox box(config, flash);
  // The bootloader request, as the controller sends it through the box; the
  // box relays every byte after it to the ESC.
  const std::uint8_t request = 0xD6;
  const auto first = box.Receive(std::span(&request, 1));
  if (first.size() != 1 || first[0].bytes != std::vector<std::uint8_t>{0xD7}) {
    return "the ESC did not take the bootloader request";
  }
  std::uint32_t accepted = 0;
  for (std::uint8_t byte : data) {
    for (const sim::SimReply& r : box.Receive(std::span(&byte, 1))) {
      if (r.bytes.empty() || r.bytes.size() > kMaxReplyBytes) return "reply of impossible length";
    }
    const std::uint32_t now = box.Esc().RecordsAccepted();
    if (now < accepted) return "accepted records went down";
    accepted = now;
    if (box.Esc().Image().size() > (1u << 20)) return "the ESC image grew beyond any flash";
  }
  return {};
}

std::string FuzzSimBootloader(FuzzInput data) {
  sim::SimConfig config;
  if (!data.empty()) {
    config.deviceCode = data[0];
    data = data.subspan(1);
  }
  const FlashImage start = sim::FreshFlash();
  sim::SimBoxBootloader bootloader(config, start);
  std::vector<sim::SimReply> replies;
  for (std::uint8_t byte : data) {
    replies.clear();
    bootloader.Receive(byte, replies);
    for (const sim::SimReply& r : replies) {
      if (r.bytes.empty() || r.bytes.size() > kMaxReplyBytes) return "reply of impossible length";
    }
  }
  const FlashImage& flash = bootloader.Flash();
  if (!std::equal(flash.begin(), flash.begin() + kAppStart, start.begin())) {
    return "the bootloader's own pages changed";
  }
  const std::size_t end = (std::size_t{bootloader.LastAppPage()} + 1) * kPageSize;
  if (end < kFlashSize && !std::equal(flash.begin() + end, flash.end(), start.begin() + end)) {
    return "a page above the last application page changed";
  }
  return {};
}

std::string FuzzSimConfig(FuzzInput data) {
  sim::SimConfig config;
  std::string error;
  const bool ok = sim::ParseSimConfig(AsText(data), config, error);
  if (!ok) return error.empty() ? "refusal without a message" : std::string{};
  for (const sim::SimFault& f : config.faults) {
    if (f.atWrite == 0) return "a fault at write 0";
  }
  if (config.latencyMs > 60000) return "latency beyond its limit";
  return {};
}

std::string FuzzPeImage(FuzzInput data) {
  win32::PeImage image;
  std::string error;
  const bool ok = win32::ReadPeImage(data, image, error);
  if (!ok) return error.empty() ? "refusal without a reason" : std::string{};
  // What was accepted, read again from the bytes by hand: the machine sits
  // after "PE\0\0", wherever the MZ header says that is.
  auto at = [&](std::size_t offset, int width) {
    std::uint32_t v = 0;
    for (int i = width - 1; i >= 0; --i) v = (v << 8) | data[offset + static_cast<std::size_t>(i)];
    return v;
  };
  const std::uint64_t pe = data.size() >= 0x40 ? at(0x3C, 4) : data.size();
  if (pe + 6 > data.size()) return "accepted a file whose PE header lies outside it";
  if (image.machine != at(static_cast<std::size_t>(pe) + 4, 2)) return "machine differs from the header's";
  // Every entry has its 4-byte address in the file.
  if (image.ordinals.size() > data.size() / 4) return "more entries than the file has addresses for";
  if (win32::MachineText(image.machine).empty()) return "no text for the machine";
  win32::PeImage again;
  std::string againError;
  if (!win32::ReadPeImage(data, again, againError) || again.machine != image.machine ||
      again.ordinals != image.ordinals) {
    return "a second reading differs";
  }
  return {};
}

}  // namespace stelvane::testing
