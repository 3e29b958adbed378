/*
 * Parses the text form of a simulated world into a SimConfig and looks up fault names and ESC
 * versions. The preset is applied first, then common items take effect as they are read, so a
 * later item overrides an earlier one or the preset. Items for a single box are set aside and
 * applied to per-box copies once the common keys are complete. The number of ESC versions is
 * checked last, because the ESC count may come after the versions in the text. Parsing works on
 * views into the caller's text, and what ends up in the configuration is copied out of it.
 */
#include "sim/SimConfig.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <utility>
#include <span>

namespace stelvane::sim {

namespace {

struct FaultNameEntry {
  SimFaultKind kind;
  std::string_view name;
};

// Read in both directions, from name to kind and from kind to name. SimFaultNames returns the
// names in this order, so a new entry must keep the order of SimFaultKind.
constexpr FaultNameEntry kFaultNames[] = {
    {SimFaultKind::DropReply, "drop-reply"},   {SimFaultKind::LateReply, "late-reply"},
    {SimFaultKind::CorruptReply, "corrupt-reply"}, {SimFaultKind::FailWrite, "fail-write"},
    {SimFaultKind::FailRead, "fail-read"},     {SimFaultKind::RefuseOpen, "refuse-open"},
    {SimFaultKind::Unplug, "unplug"},          {SimFaultKind::Replug, "replug"},
};

// The longest time a front end may ask for per transaction; beyond it every
// exchange would miss the controller's waits anyway, so it is a typo.
constexpr std::uint32_t kMaxLatencyMs = 60000;
// A bench longer than this is a typo; each ESC costs a few seconds of a run.
constexpr std::uint32_t kMaxEscs = 1000;
constexpr std::string_view kBoxPrefix = "box";

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Exactly `out.size()` bytes as 2 * size hex digits, high nibble first.
bool ParseHexBytes(std::string_view text, std::span<std::uint8_t> out) {
  // Also keeps the index 2 * i + 1 below in range, and refuses an odd number of digits.
  if (text.size() != out.size() * 2) return false;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = HexValue(text[2 * i]);
    const int lo = HexValue(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    // "4F" gives 4 * 16 + 15 = 0x4F. Bytes before a bad digit have already been stored when the
    // parse fails, so a caller must not use the target after false.
    out[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  return true;
}

bool ParseDecimal(std::string_view text, std::uint32_t& out) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;  // from_chars alone would take a sign
  }
  // Digits alone may still exceed 32 bits: 4294967296 is reported as out of range and refused.
  // Leading zeros are accepted, so "007" is 7.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

bool ParseYesNo(std::string_view text, bool& out) {
  if (text == "yes") {
    out = true;
    return true;
  }
  if (text == "no") {
    out = false;
    return true;
  }
  return false;
}

bool ApplyPreset(std::string_view name, SimConfig& c) {
  if (name.empty()) return true;
  // A preset has to be in the table shared with the help texts and also have a branch below; a
  // name in the table alone ends at the last return and is refused.
  if (std::none_of(std::begin(kSimPresets), std::end(kSimPresets),
                   [name](const SimPresetWord& p) { return p.name == name; })) {
    return false;
  }
  if (name == "esc") return true;
  if (name == "no-esc") {
    c.escAttached = false;
    return true;
  }
  if (name == "old-box") {
    c.blVersionMajor = 0xFF;
    c.blVersionMinor = 0xFF;
    return true;
  }
  if (name == "flaky") {
    c.flaky = true;
    return true;
  }
  return false;
}

bool ParseFault(std::string_view value, SimFault& out) {
  const std::size_t at = value.find('@');
  if (at == std::string_view::npos) return false;
  const std::string_view name = value.substr(0, at);
  bool known = false;
  for (const auto& e : kFaultNames) {
    if (e.name == name) {
      out.kind = e.kind;
      known = true;
    }
  }
  // The name is checked first, so a bad name never gets its number parsed. Writes are counted from
  // 1, so a fault at write 0 could never fire. "unplug@5" fires at the fifth write.
  return known && ParseDecimal(value.substr(at + 1), out.atWrite) && out.atWrite >= 1;
}

std::string Quoted(std::string_view word) { return "'" + std::string(word) + "'"; }

// One KEY=VALUE item; the error names the whole item so the user sees where.
bool ApplyOption(std::string_view item, SimConfig& c, std::string& error) {
  // Splits at the first '=', so a path may itself hold one: "esc-out=a=b" gives the value "a=b". A
  // value cannot hold a comma, because the caller has already split there.
  const std::size_t eq = item.find('=');
  if (eq == std::string_view::npos) {
    error = "simulator option without a value: " + Quoted(item);
    return false;
  }
  const std::string_view key = item.substr(0, eq);
  const std::string_view value = item.substr(eq + 1);
  // A key needs an entry in kSimKeys and a branch below; with only one of the two it is reported
  // as unknown.
  if (std::none_of(std::begin(kSimKeys), std::end(kSimKeys), [key](const SimKeyWord& k) { return k.name == key; })) {
    error = "unknown simulator option " + Quoted(key);
    return false;
  }
  bool ok = false;
  std::string_view what = "bad value";

  if (key == "esc") {
    ok = ParseYesNo(value, c.escAttached);
    what = "expected yes or no in";
  } else if (key == "esc-ack-last") {
    ok = ParseYesNo(value, c.escAckLast);
    what = "expected yes or no in";
  } else if (key == "box-d9") {
    ok = ParseYesNo(value, c.boxAnswersD9);
    what = "expected yes or no in";
  } else if (key == "esc-silent") {
    ok = ParseYesNo(value, c.escSilent);
    what = "expected yes or no in";
  } else if (key == "esc-version") {
    // One version per ESC of a bench, separated by '/'.
    c.nextEscVersions.clear();
    std::string_view rest = value;
    ok = true;
    // The first version goes to ESC 1 and the others are appended to the list for the ESCs after
    // it. The list was emptied above, so a repeated key replaces the earlier versions instead of
    // adding to them. A trailing '/' leaves an empty piece, which fails the length check.
    for (bool first = true; ok; first = false) {
      const std::size_t slash = rest.find('/');
      std::array<std::uint8_t, 7> v{};
      ok = ParseHexBytes(rest.substr(0, slash), v);
      if (ok && first) c.escVersion = v;
      if (ok && !first) c.nextEscVersions.push_back(v);
      if (slash == std::string_view::npos) break;
      rest = rest.substr(slash + 1);
    }
    what = "expected 14 hex digits (per ESC, separated by '/') in";
  } else if (key == "escs") {
    // Zero is refused here; the plain world with escCount 0 is reached by leaving the key out.
    ok = ParseDecimal(value, c.escCount) && c.escCount >= 1 && c.escCount <= kMaxEscs;
    what = "expected a number of ESCs (1 to 1000) in";
  } else if (key == "boxes") {
    std::uint32_t n = 0;
    ok = ParseDecimal(value, n) && n >= 1 && n <= kMaxSimBoxes;
    // Only the size matters at this point: ApplyBoxItems reads it as the number of boxes and then
    // replaces the elements. One box is stored as an empty list, so "boxes=1" also undoes an
    // earlier "boxes=3".
    if (ok) c.perBox.resize(n == 1 ? 0 : n);
    what = "expected a number of boxes (1 to 16) in";
  } else if (key == "box-version") {
    ok = ParseHexBytes(value, c.boxVersion);
    what = "expected 6 hex digits in";
  } else if (key == "device") {
    std::uint8_t b[1];
    ok = ParseHexBytes(value, b);
    if (ok) c.deviceCode = b[0];
    what = "expected 2 hex digits in";
  } else if (key == "bl-version") {
    std::uint8_t b[2];
    ok = ParseHexBytes(value, b);
    if (ok) {
      c.blVersionMajor = b[0];
      c.blVersionMinor = b[1];
    }
    what = "expected 4 hex digits in";
  } else if (key == "signature") {
    std::uint8_t b[2];
    ok = ParseHexBytes(value, b);
    // High byte first: "12AB" gives 0x12 << 8 | 0xAB = 0x12AB.
    if (ok) c.signature = static_cast<std::uint16_t>(b[0] << 8 | b[1]);
    what = "expected 4 hex digits in";
  } else if (key == "latency") {
    std::uint32_t ms = 0;
    ok = ParseDecimal(value, ms) && ms <= kMaxLatencyMs;
    if (ok) c.latencyMs = ms;
    what = "expected milliseconds (0 to 60000) in";
  } else if (key == "fault") {
    SimFault f;
    ok = ParseFault(value, f);
    // Faults add up over repeated items, where the other keys replace their earlier value.
    if (ok) c.faults.push_back(f);
    what = "expected NAME@N (N from 1) in";
  } else if (key == "esc-out" || key == "flash-out" || key == "flash-in") {
    ok = !value.empty();
    if (ok) (key == "esc-out" ? c.escOut : key == "flash-out" ? c.flashOut : c.flashIn) = value;
    what = "expected a file path in";
  } else {
    error = "unknown simulator option " + Quoted(key);
    return false;
  }
  // Each `what` ends in "in" to read on into this text, as in: expected yes or no in simulator
  // option 'esc=maybe'.
  if (!ok) error = std::string(what) + " simulator option " + Quoted(item);
  return ok;
}

}  // namespace

std::string_view SimFaultName(SimFaultKind kind) {
  for (const auto& e : kFaultNames) {
    if (e.kind == kind) return e.name;
  }
  return "?";
}

std::vector<std::string_view> SimFaultNames() {
  std::vector<std::string_view> names;
  for (const auto& e : kFaultNames) names.push_back(e.name);
  return names;
}

namespace {

// "boxK.KEY=VALUE": the box's number K (from 1) and the item for that box
// alone; nullopt for an item meant for every box.
std::optional<std::pair<std::uint32_t, std::string_view>> BoxItem(std::string_view item) {
  // Common keys such as "boxes" and "box-version" share the prefix, so the dot and the number
  // decide. "box2.esc=no" gives 2 and "esc=no".
  if (!item.starts_with(kBoxPrefix)) return std::nullopt;
  const std::size_t dot = item.find('.');
  const std::size_t eq = item.find('=');
  // A dot after the '=' belongs to the value, not to a box number.
  if (dot == std::string_view::npos || (eq != std::string_view::npos && eq < dot)) return std::nullopt;
  std::uint32_t k = 0;
  if (!ParseDecimal(item.substr(kBoxPrefix.size(), dot - kBoxPrefix.size()), k)) return std::nullopt;
  return std::make_pair(k, item.substr(dot + 1));
}

// A version for an ESC that never comes is a mistake in the bench.
bool CheckVersions(const SimConfig& c, std::string_view versions, std::string& error) {
  // A count of 0 still means one ESC. With escs=2, three versions are refused, while a single one
  // is fine because EscVersionOf repeats the last version given.
  const std::size_t escs = std::max<std::uint32_t>(c.escCount, 1);
  if (1 + c.nextEscVersions.size() <= escs) return true;
  error = std::to_string(1 + c.nextEscVersions.size()) + " versions for " + std::to_string(escs) +
          (escs == 1 ? " ESC (escs=N sets more) in " : " ESCs in ") + Quoted(versions);
  return false;
}

// Each box of a world of several: the common keys, then the box's own. A
// fault or dump path given for one box replaces the common one for it.
bool ApplyBoxItems(const std::vector<std::pair<std::uint32_t, std::string_view>>& items,
                   std::string_view common, SimConfig& out, std::string& error) {
  // An empty list means one box, so "box1.KEY=VALUE" works without a "boxes" item.
  const std::size_t boxes = std::max<std::size_t>(out.perBox.size(), 1);
  SimConfig base = out;
  // The copies must not carry the placeholder list, or each box would hold a nested world of
  // boxes.
  base.perBox.clear();
  std::vector<SimConfig> perBox(boxes, base);
  std::vector<std::string_view> versions(boxes, common);
  std::vector<bool> ownFaults(boxes, false);
  for (const auto& [k, item] : items) {
    // Box 0 must be refused too, since k - 1 is used as an index below.
    if (k < 1 || k > boxes) {
      error = "no box " + std::to_string(k) + " (boxes=" + std::to_string(boxes) + ") in simulator option " +
              Quoted(std::string(kBoxPrefix) + std::to_string(k) + "." + std::string(item));
      return false;
    }
    const std::string_view key = item.substr(0, item.find('='));
    if (key == "boxes" || key == "flash-in") {
      error = "simulator option " + Quoted(key) + " applies to the whole world, not to box " +
              std::to_string(k);
      return false;
    }
    SimConfig& c = perBox[k - 1];
    // Only the box's first own fault drops the common ones; its later ones are added to it.
    if (key == "fault" && !ownFaults[k - 1]) {
      c.faults.clear();
      ownFaults[k - 1] = true;
    }
    if (!ApplyOption(item, c, error)) {
      error += " (box " + std::to_string(k) + ")";
      return false;
    }
    if (key == "esc-version") versions[k - 1] = item;
  }
  // Waits until all items are applied, because a box's own escs may make a common version list fit
  // or stop fitting.
  for (std::size_t b = 0; b < boxes; ++b) {
    if (!CheckVersions(perBox[b], versions[b], error)) {
      error += " (box " + std::to_string(b + 1) + ")";
      return false;
    }
  }
  if (boxes == 1) {
    out = perBox[0];
    return true;
  }
  // Each box's dumps carry its number, unless the box was given its own path.
  for (std::size_t b = 0; b < boxes; ++b) {
    const std::string suffix = ".box" + std::to_string(b + 1);
    // With "flash-out=f.bin" and two boxes the files become f.bin.box1 and f.bin.box2, so the
    // boxes do not overwrite each other's dumps. The box's path is compared with the common one,
    // so repeating the common path for a box still adds the number.
    if (perBox[b].escOut == base.escOut && !base.escOut.empty()) perBox[b].escOut += suffix;
    if (perBox[b].flashOut == base.flashOut && !base.flashOut.empty()) perBox[b].flashOut += suffix;
  }
  out.perBox = std::move(perBox);
  // The device list must match perBox one to one, as box K plays perBox[K-1].
  out.devices.assign(boxes, SimBoxDevice());
  return true;
}

}  // namespace

bool ParseSimConfig(std::string_view text, SimConfig& out, std::string& error) {
  out = SimConfig{};
  const std::size_t comma = text.find(',');
  const std::string_view preset = text.substr(0, comma);
  if (!ApplyPreset(preset, out)) {
    error = "unknown simulator preset " + Quoted(preset);
    return false;
  }
  if (comma == std::string_view::npos) return true;
  if (preset.empty()) {
    // Options need their preset in front; a leading comma is a typo.
    error = "missing simulator preset before " + Quoted(text.substr(1));
    return false;
  }
  std::string_view rest = text.substr(comma + 1);
  std::string_view versions;  // the last esc-version item
  std::vector<std::pair<std::uint32_t, std::string_view>> boxItems;
  while (true) {
    const std::size_t next = rest.find(',');
    const std::string_view item = rest.substr(0, next);
    // Catches a doubled comma and a trailing one, which leaves an empty last item.
    if (item.empty()) {
      error = "empty simulator option in " + Quoted(text);
      return false;
    }
    if (const auto boxItem = BoxItem(item)) {
      // Applied once every common key is known, whatever their order.
      boxItems.push_back(*boxItem);
    } else {
      if (!ApplyOption(item, out, error)) return false;
      // Kept only so that CheckVersions can quote the item; the last one wins here as it does in
      // the configuration.
      if (item.starts_with("esc-version=")) versions = item;
    }
    if (next == std::string_view::npos) break;
    rest = rest.substr(next + 1);
  }
  if (out.perBox.empty() && boxItems.empty()) return CheckVersions(out, versions, error);
  return ApplyBoxItems(boxItems, versions, out, error);
}

std::array<std::uint8_t, 7> EscVersionOf(const SimConfig& config, std::size_t index) {
  if (index == 0 || config.nextEscVersions.empty()) return config.escVersion;
  // With two entries in the list, index 1 gives entry 0, index 2 gives entry 1, and index 5 is
  // capped to 2 and gives entry 1 again.
  return config.nextEscVersions[std::min(index, config.nextEscVersions.size()) - 1];
}

}  // namespace stelvane::sim
