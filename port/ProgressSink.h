#pragma once
// Where a long exchange with the box reports how far it has come: the bar's
// position and text, and a moment for the window to handle its messages and
// repaint between two steps. The caller decides how to show it.
#include <cstdint>
#include <string_view>

namespace stelvane {

class IProgressSink {
 public:
  virtual ~IProgressSink() = default;
  virtual void ShowProgress(std::int32_t pos, std::string_view text) = 0;
  virtual void ServiceWindow() = 0;
};

}  // namespace stelvane
