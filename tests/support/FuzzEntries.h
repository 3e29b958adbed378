#pragma once
// The inputs the fuzzers throw at the readers and at the simulator's parsers.
// Each entry feeds one input through its code and checks the properties that
// must hold for every input; it returns an empty text when they hold, or a
// text naming the broken one. The libFuzzer mains abort on such a text, so the
// input is kept as a crash; the regression test replays the kept inputs and
// the seed corpora through the very same entries without libFuzzer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace stelvane::testing {

using FuzzInput = std::span<const std::uint8_t>;
using FuzzEntry = std::string (*)(FuzzInput);

// The box image reader, and the page search and information block behind it.
std::string FuzzHexImage(FuzzInput data);
// The update file's counting pass, its line reader and line decoder.
std::string FuzzUpdateFile(FuzzInput data);
// The simulated ESC bootloader, fed the input as the bytes after the entry
// request (three entry bytes, then records).
std::string FuzzSimEscRecords(FuzzInput data);
// The simulated box bootloader's command stream; the first byte picks the chip.
std::string FuzzSimBootloader(FuzzInput data);
// The simulator's text form.
std::string FuzzSimConfig(FuzzInput data);
// The Windows library header reader of doctor: a file's machine and the
// entries it exports by number.
std::string FuzzPeImage(FuzzInput data);

struct FuzzTarget {
  std::string_view name;  // also the folder of its corpus and regressions
  FuzzEntry entry;
};

inline constexpr FuzzTarget kFuzzTargets[] = {
    {"hex_image", FuzzHexImage},
    {"update_file", FuzzUpdateFile},
    {"sim_esc_records", FuzzSimEscRecords},
    {"sim_bootloader", FuzzSimBootloader},
    {"sim_config", FuzzSimConfig},
    {"pe_image", FuzzPeImage},
};

}  // namespace stelvane::testing
