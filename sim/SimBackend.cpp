/*
 * Turns a --simulate text into a bridge backend. MakeSimBackend parses the text, tries the dump
 * paths and builds the bridge, in that order, and gives up with null at the first failure. The
 * SimBackend it returns owns the bridge, forwards calls to it and writes the dumps in Finish.
 */
#include "sim/SimBackend.h"

#include <vector>

#include "sim/SimBridge.h"
#include "sim/SimConfig.h"
#include "sim/SimFiles.h"

namespace stelvane::sim {

namespace {

class SimBackend final : public IBridgeBackend {
 public:
  SimBackend(std::unique_ptr<SimBridge> bridge, std::string text)
      : bridge_(std::move(bridge)), text_(std::move(text)) {}

  IUsbBridge& Bridge() override { return *bridge_; }
  void SetNotifySink(NotifySink sink) override { bridge_->SetNotifySink(std::move(sink)); }
  void Poll() override { bridge_->Poll(); }
  std::string Description() const override {
    return "the built-in simulator (" + (text_.empty() ? std::string("esc") : text_) + ")";
  }
  bool Simulated() const override { return true; }
  bool Finish(std::string& error) override { return bridge_->WriteDumps(error); }

 private:
  std::unique_ptr<SimBridge> bridge_;
  std::string text_;
};

}  // namespace

std::unique_ptr<IBridgeBackend> MakeSimBackend(IClock& clock, std::string_view text,
                                               std::string& error) {
  SimConfig config;
  if (!ParseSimConfig(text, config, error)) return nullptr;
  // A dump that cannot be written would only show after a whole update.
  std::vector<const SimConfig*> boxes{&config};
  // These pointers lead into config.perBox, so that vector must not grow or move while `boxes` is
  // in use.
  for (const SimConfig& box : config.perBox) boxes.push_back(&box);
  for (const SimConfig* box : boxes) {
    const std::string escOut = box->escOut.empty() ? std::string() : EscOutPath(*box, 0);
    for (const std::string* path : {&escOut, &box->flashOut}) {
      // An empty path means that no dump was asked for, so it is skipped and not reported as
      // unwritable.
      if (!path->empty() && !CheckWritable(*path, error)) return nullptr;
    }
  }
  auto bridge = MakeSimBridge(clock, config, error);
  if (!bridge) return nullptr;
  return std::make_unique<SimBackend>(std::move(bridge), std::string(text));
}

}  // namespace stelvane::sim
