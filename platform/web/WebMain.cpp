// The web page's program: the composition every front end starts from, with
// the page as its front end: the built-in simulator with ?simulate[=TEXT],
// otherwise the box over WebUSB; the one controller in the page's window,
// until the window closes.
#include <emscripten.h>
#include <sys/stat.h>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "app/VXDlg.h"
#include "detect/FirmwareConfig.h"
#include "platform/factory/Composition.h"
#include "platform/web/WebClock.h"
#include "platform/web/WebWindowSystem.h"

EM_JS(int, web_simulate_text, (char* out, int size), {
  const text = StelvanePage.simulateText();
  if (text === null) return 0;
  stringToUTF8(text, out, size);
  return 1;
});
EM_JS(void, web_load_saved, (const char* name, const char* path), {
  StelvanePage.loadSaved(UTF8ToString(name), UTF8ToString(path));
});
EM_JS(void, web_store_saved, (const char* name, const char* text), {
  StelvanePage.storeSaved(UTF8ToString(name), UTF8ToString(text));
});
EM_JS(void, web_started, (int simulated), { StelvanePage.started(simulated !== 0); });

namespace {

const stelvane::CVXDlg* g_dialog = nullptr;

std::optional<std::string> SimulateText() {
  std::array<char, 1024> text{};
  if (web_simulate_text(text.data(), static_cast<int>(text.size())) == 0) return std::nullopt;
  return std::string(text.data());
}

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// Whether leaving the page now would cut an update short.
extern "C" EMSCRIPTEN_KEEPALIVE int WebUpdating() { return g_dialog != nullptr && g_dialog->Updating() ? 1 : 0; }

int main() {
  using namespace stelvane;
  web::WebClock clock;
  web::WebWindowSystem window(clock);

  // "Firmware.cfg" beside the program, in memory, kept in the browser's
  // local storage between visits.
  const std::string folder = std::string(web::kExecutablePath).substr(0, std::string(web::kExecutablePath).rfind('/'));
  ::mkdir(folder.c_str(), 0755);
  const std::string configPath = ResolveFirmwareConfigPath(folder);
  web_load_saved(kFirmwareConfigName, configPath.c_str());
  std::string savedConfig = FileText(configPath);
  window.SetAfterEvent([&] {
    const std::string now = FileText(configPath);
    if (now != savedConfig) {
      savedConfig = now;
      web_store_saved(kFirmwareConfigName, now.c_str());
    }
  });

  BridgeRequest request;
  request.simulate = SimulateText();
  Composition composition(request, clock);
  if (composition.Problem() == BridgeProblem::None) web_started(composition.Connection().Simulated() ? 1 : 0);
  const int code = RunWindowProgram(composition, window, [](CVXDlg& dialog) { g_dialog = &dialog; });
  g_dialog = nullptr;
  return code;
}
